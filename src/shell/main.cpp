// Program entry: the application, the main window's start-up, the two
// secondary windows, the message loop.
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <csignal>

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
