// Program entry: the application object, then the station with the real
// audio backend and every screen. Only this layer knows both the shell and
// the screens.
#include "audio/audiolib.h"
#include "screens/screens.h"
#include "shell/startup.h"
#include "ui/app.h"

#include "station/materialscheck.h"
#include "station/textviews.h"

#include <QDir>
#include <QFont>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <thread>
#include <utility>

namespace {

// zult-station --check FOLDER: whether the station would start with that
// folder's kim.zult, asked by the launcher before the window opens. The
// load and start-up's refusals are the station's own; nothing is written
// into the folder. Exit status 0 when it would start, else 1 with start-up's
// message on stderr.
int checkOnly(const char* folder)
{
    const QString message = station::StartUpVerdict(
        QDir(QString::fromLocal8Bit(folder)).absoluteFilePath(QStringLiteral("kim.zult")));
    if (message.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return checkOnly(argv[2]);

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
    QApplication::setFont(QFont(QString::fromLatin1(station::kStationFontFamily)));

    return shell::RunStation(std::move(backend), screens::StationParts());
}
