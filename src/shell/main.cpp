// Program entry: the application, the main window's start-up, the two
// secondary windows, the message loop.
#include "audio/audiolib.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <csignal>

namespace {

// The task texts' views find their fields only when their screen is created,
// in the middle of a participant's run; a field the materials lack would then
// leave the station without a screen. Refuse such materials before anyone
// starts, with the message the view would give.
void CheckTaskTextFields(const materials::MemTable& table)
{
    for (const char* field : {"Intro", "P19", "T19", "P20", "T20"})
        if (table.fieldIndex(QString::fromLatin1(field)) < 0)
            throw materials::MaterialsError(std::string("RxDBRichEdit1: Field '") + field + "' not found");
}

} // namespace

int main(int argc, char** argv)
{
    // A dead encoder must end its recording, not the station.
    std::signal(SIGPIPE, SIG_IGN);

    ui::Application app(argc, argv);
    ui::SetApplicationTitle(ApplicationTitleText());
    QApplication::setFont(QFont(QStringLiteral("Arial")));

    audio::setBackend(audio::createRealBackend());
    screens::RegisterAll();

    int status = 0;
    {
        TfrmMain window;
        frmMain = &window;
        try {
            window.FormCreate();
            CheckTaskTextFields(window.complects);
        } catch (const ExitProgram& e) {
            return e.code;
        } catch (const std::exception& e) {
            // Without materials nothing can go on: the box, then a failing exit.
            ui::ShowErrorBox(QString::fromUtf8(e.what()));
            return 1;
        }
        screens::CreateSecondaryWindows();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window.move(screen->geometry().center() - window.rect().center());
        window.show();
        status = app.exec();
    }
    screens::DestroySecondaryWindows();
    audio::setBackend(nullptr);
    return status;
}
