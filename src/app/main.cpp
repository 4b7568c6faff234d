// Program entry: the application object, then the station with the real
// audio backend and every screen. Only this layer knows both the shell and
// the screens.
#include "audio/audiolib.h"
#include "screens/screens.h"
#include "shell/startup.h"
#include "ui/app.h"

#include "station/materialscheck.h"
#include "station/messageslocale.h"
#include "station/textviews.h"
#include "ui/msgbox.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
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

const char* const kHelpRu = "Использование: zult-station\n"
                            "  Станция записи устных ответов. Работает в текущей папке: берёт оттуда\n"
                            "  файл материалов kim.zult и складывает туда записи ответов. Обычно её\n"
                            "  запускает zult-station-launch (в папке станции) или zult-station-kiosk.\n"
                            "\n"
                            "  zult-station --check ПАПКА   запустится ли станция с kim.zult этой папки\n"
                            "                               (0 — да; иначе 1 и причина)\n"
                            "  zult-station --screen-size   напечатать размер экрана: ШИРИНА ВЫСОТА\n"
                            "  zult-station --message ЗАГОЛОВОК ТЕКСТ\n"
                            "                               показать сообщение в окне (для программы запуска)\n"
                            "  zult-station --help | --version\n"
                            "\n"
                            "Коды завершения: 0 — работу завершил организатор; 1 — станцию нельзя\n"
                            "запустить (материалы); 5 — станцию остановила система (SIGTERM, SIGHUP, SIGINT).\n"
                            "Подробнее: man zult-station.\n";
const char* const kHelpEn = "Usage: zult-station\n"
                            "  The recording station for oral answers. Works in the current folder:\n"
                            "  reads the materials file kim.zult there and records the answers there.\n"
                            "  Usually started by zult-station-launch (in the station folder) or by\n"
                            "  zult-station-kiosk.\n"
                            "\n"
                            "  zult-station --check FOLDER  would the station start with that folder's\n"
                            "                               kim.zult (0 yes; else 1 and the reason)\n"
                            "  zult-station --screen-size   print the screen's size: WIDTH HEIGHT\n"
                            "  zult-station --message CAPTION TEXT\n"
                            "                               show a message in a window (for the launcher)\n"
                            "  zult-station --help | --version\n"
                            "\n"
                            "Exit status: 0 the organiser ended the work; 1 the station cannot start\n"
                            "(materials); 5 the system stopped it (SIGTERM, SIGHUP, SIGINT).\n"
                            "See man zult-station.\n";

// zult-station --screen-size: the primary screen's size in the units the
// station's window is laid out in (without any scale factor of ours), so the
// kiosk's launcher can scale the window to fill it on any platform, X11 or
// Wayland, with nothing but Qt.
int printScreenSize(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->geometry().isEmpty())
        return 1;
    std::printf("%d %d\n", screen->geometry().width(), screen->geometry().height());
    return 0;
}

// zult-station --message CAPTION TEXT: the launcher's refusals shown on a
// desktop, in the station's own message box rather than a dialog program the
// kiosk would have to carry.
int showMessage(int argc, char** argv, const char* caption, const char* text)
{
    ui::Application app(argc, argv);
    ui::MessageBox(nullptr, QString::fromLocal8Bit(text), QString::fromLocal8Bit(caption), ui::Buttons::Ok,
                   ui::Icon::Error);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else: neither starts a window or touches a folder.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(station::MessagesInRussian() ? kHelpRu : kHelpEn, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("zult-station " ZULT_VERSION);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return checkOnly(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--screen-size") == 0) {
        int qtArgc = 1;
        return printScreenSize(qtArgc, argv);
    }
    if (argc == 4 && std::strcmp(argv[1], "--message") == 0) {
        int qtArgc = 1;
        return showMessage(qtArgc, argv, argv[2], argv[3]);
    }
    // Qt's own options (-platform, -style, ...) still reach Qt; anything else
    // is a mistake, not a folder or a wish the station would silently ignore.
    if (argc > 1 && (argv[1][0] != '-' || argv[1][1] == '-' || argv[1][1] == '\0')) {
        std::fprintf(stderr,
                     station::MessagesInRussian()
                         ? "zult-station: неизвестный аргумент «%s» (см. zult-station --help)\n"
                         : "zult-station: unknown argument \"%s\" (see zult-station --help)\n",
                     argv[1]);
        return 2;
    }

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
