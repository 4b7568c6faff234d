// Program entry: the application object, then the station with the real
// audio backend and every screen. Only this layer knows both the shell and
// the screens.
#include "audio/audiolib.h"
#include "screens/screens.h"
#include "shell/startup.h"
#include "ui/app.h"

#include <QFont>
#include <csignal>
#include <fontconfig/fontconfig.h>
#include <thread>
#include <utility>

int main(int argc, char** argv)
{
    // A dead encoder must end its recording, not the station.
    std::signal(SIGPIPE, SIG_IGN);

    // First, so that its device checks (on a thread of their own) overlap
    // Qt's platform start-up instead of keeping FormCreate waiting.
    auto backend = audio::createRealBackend();
    // Fontconfig's set-up (about 5 ms) likewise, which the first text laid
    // out would otherwise wait for; done before any widget asks for a font.
    std::thread fonts([] { FcInit(); });
    ui::Application app(argc, argv);
    fonts.join();
    ui::SetApplicationTitle(ApplicationTitleText());
    QApplication::setFont(QFont(QStringLiteral("Arial")));

    return shell::RunStation(std::move(backend), screens::StationParts());
}
