/*
 * Fills the screen registry with one factory per screen code and manages the two secondary
 * windows. RegisterAll must run before the main window's FormCreate, which already asks for screen
 * 1. CreateSecondaryWindows needs frmMain, the parent it gives both windows.
 */
#include "screens/screens.h"

#include "screens/FinishExam.h"
#include "screens/FiveSec.h"
#include "screens/Instruction.h"
#include "screens/PlayAnswers.h"
#include "screens/Prepare1.h"
#include "screens/Prepare3.h"
#include "screens/RecStudID.h"
#include "screens/Task1.h"
#include "screens/Task3.h"
#include "screens/TestHard.h"
#include "screens/TestRTF.h"
#include "shell/mainwindow.h"
#include "ui/app.h"
#include "ui/frame.h"

#include <exception>

namespace screens {

void RegisterAll()
{
    auto& r = ui::ScreenRegistry::instance();
    // Only the factory is stored; the screen is built when StartFrame asks the registry for its
    // code.
    r.add(1, [](QWidget* owner) { return new TfrmTestHard(owner); });
    r.add(5, [](QWidget* owner) { return new TfrmInstruction(owner); });
    r.add(6, [](QWidget* owner) { return new TfrmRecStudID(owner); });
    r.add(10, [](QWidget* owner) { return new TfrmPrepare1(owner); });
    r.add(11, [](QWidget* owner) { return new TfrmTask1(owner); });
    r.add(30, [](QWidget* owner) { return new TfrmPrepare3(owner); });
    r.add(31, [](QWidget* owner) { return new TfrmTask3(owner); });
    r.add(40, [](QWidget* owner) { return new TfrmPlayAnswers(owner); });
    r.add(50, [](QWidget* owner) { return new TfrmFinishExam(owner); });
}

void CreateSecondaryWindows()
{
    if (!_FiveSec)
        _FiveSec = new T_FiveSec(frmMain);
    // Materials without the sample text: the error box now, and again at each
    // try of the text display test, which then cannot pass.
    if (!frmTestRTF) {
        try {
            frmTestRTF = new TfrmTestRTF(frmMain);
        } catch (const std::exception& e) {
            ui::ShowErrorBox(QString::fromUtf8(e.what()));
        }
    }
}

void DestroySecondaryWindows()
{
    delete _FiveSec;
    // If the parent window has already deleted the dialog, the QPointer is null and this delete
    // does nothing.
    delete frmTestRTF.data();
}

// The three functions share one signature, so only their order here tells them apart.
shell::StationParts StationParts() { return {&RegisterAll, &CreateSecondaryWindows, &DestroySecondaryWindows}; }

} // namespace screens
