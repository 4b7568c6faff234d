#include "screens/screens.h"

#include "screens/FinishExam.h"
#include "screens/FiveSec.h"
#include "screens/PlayAnswers.h"
#include "screens/Prepare1.h"
#include "screens/Prepare3.h"
#include "screens/Task1.h"
#include "screens/Task3.h"
#include "screens/placeholder.h"
#include "shell/mainwindow.h"
#include "ui/frame.h"

namespace screens {

void RegisterAll()
{
    auto& r = ui::ScreenRegistry::instance();
    // Placeholders until each screen is built: code -> next code.
    const std::pair<int, int> pending[] = {{1, 5}, {5, 6}, {6, 10}, {10, 11}, {11, 30}, {30, 31}, {31, 40}, {40, 50}, {50, 0}};
    for (auto [code, next] : pending)
        r.add(code, [code, next](QWidget* owner) { return new PlaceholderScreen(code, next, owner); }, true);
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
}

void DestroySecondaryWindows()
{
    delete _FiveSec;
}

} // namespace screens
