// Timing of one recorded answer period on the real audio backend: the
// one-second ticks against the wall clock, the recording's length in the OGG
// file against the period, the time from the ending tick to the next screen
// shown, and to the file finished (the encoder ends it behind the next
// screen). Run it through answer-timing.sh, which brings up the virtual
// audio device.
//
//   bench_answer_timing [SECONDS] [RUNS]     (defaults: 120 1)
#include "audio/audiolib.h"
#include "screens/FiveSec.h"
#include "screens/TaskScreen.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/app.h"
#include "ui/frame.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace {

QElapsedTimer g_clock;
double now() { return g_clock.nsecsElapsed() / 1e6; }

double g_nextShownAt = 0;
QEventLoop* g_period = nullptr;

class NextScreen : public ui::Frame {
public:
    using ui::Frame::Frame;
    void Start() override
    {
        g_nextShownAt = now();
        if (g_period)
            g_period->quit();
    }
};

// Stamps each timer event of the period timer before the screen handles it.
class TickStamp : public QObject {
public:
    std::vector<double> ticks;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Timer)
            ticks.push_back(now());
        return false;
    }
};

double oggSeconds(const QString& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.toLocal8Bit().constData(), &vf) != 0)
        return -1;
    const double s = ov_time_total(&vf, -1);
    ov_clear(&vf);
    return s;
}

// One period on the task-19 screen, from its Start to the next screen; false
// when it did not run as a period runs.
bool measureRun(TfrmMain& window, int run, int seconds, const QTemporaryDir& dir)
{
    window.StartFrame(11);
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    // The period timer was enabled right before StartRecording; the
    // recording runs from here.
    const double startedAt = now();
    TickStamp stamp;
    screen->Timer1->installEventFilter(&stamp);
    const QString file = screen->AnswerPath();
    g_nextShownAt = 0;
    {
        // The period runs in an event loop that sleeps between events, as
        // the station's does: a loop polling processEvents() never sleeps,
        // keeps a core busy and makes the ticks look more punctual than
        // they are.
        QEventLoop period;
        g_period = &period;
        QTimer::singleShot((seconds + 30) * 1000, &period, &QEventLoop::quit);
        period.exec();
        g_period = nullptr;
    }
    if (g_nextShownAt == 0) {
        std::fprintf(stderr, "run %d: the period did not end (%zu ticks seen)\n", run + 1, stamp.ticks.size());
        return false;
    }
    // The file is finished behind the next screen: read it only then.
    if (!window.recorder.WaitUntilFinished(file)) {
        std::fprintf(stderr, "run %d: the file was not finished\n", run + 1);
        return false;
    }
    const double finishedAt = now();
    const auto& t = stamp.ticks;
    if (t.size() != size_t(seconds) + 1) {
        std::fprintf(stderr, "expected %d ticks, saw %zu\n", seconds + 1, t.size());
        return false;
    }
    // Drift of tick k from tick 1 + (k - 1) s: the one-second grid itself.
    std::vector<double> drift;
    for (size_t k = 0; k < t.size(); ++k)
        drift.push_back(std::abs(t[k] - t[0] - 1000.0 * double(k)));
    std::sort(drift.begin(), drift.end());
    const double lastDrift = t.back() - t[0] - 1000.0 * double(t.size() - 1);
    const double wall = t.back() - startedAt;
    const double ogg = oggSeconds(file) * 1000.0;
    std::printf("%4d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f\n", run + 1, drift.back(),
                drift[drift.size() / 2], lastDrift, wall, ogg, ogg - wall, g_nextShownAt - t.back(),
                finishedAt - t.back());
    std::printf("     first tick %.1f ms after Start returned; nominal period %d s\n", t[0] - startedAt, seconds + 1);
    QDir(dir.filePath("Answer_bench_1_000001_0001_1/0001")).removeRecursively();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    if (!qEnvironmentVariableIsSet("PULSE_SERVER"))
        std::fprintf(stderr, "note: PULSE_SERVER is not set; run through answer-timing.sh for the virtual device\n");

    QTemporaryDir dir;
    QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), dir.filePath("kim.zult"));
    QDir::setCurrent(dir.path());
    // The station's own start-up, with the screen after the period replaced
    // by one that stamps its Start.
    shell::StationParts parts = screens::StationParts();
    parts.registerScreens = [] {
        screens::RegisterAll();
        ui::ScreenRegistry::instance().add(30, [](QWidget* owner) { return new NextScreen(owner); });
    };
    const auto station = shell::Station::Start(audio::createRealBackend(), std::move(parts));
    if (station->exitStatus()) {
        std::fprintf(stderr, "the station did not start (exit status %d)\n", *station->exitStatus());
        return 1;
    }
    TfrmMain& window = *station->window();
    if (!window.AudioReady) {
        std::fprintf(stderr, "no audio device\n");
        return 1;
    }
    window.StationID = QStringLiteral("bench_1_000001_0001_1");
    window.StudCode = QStringLiteral("0001");
    window.AnswerTime19 = seconds;
    g_clock.start();

    // Skip the countdown: its length is not what is measured.
    QTimer clicker;
    clicker.setInterval(5);
    QObject::connect(&clicker, &QTimer::timeout, [] {
        if (_FiveSec && _FiveSec->isVisible() && !_FiveSec->property("clicked").toBool()) {
            _FiveSec->setProperty("clicked", true);
            QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
        }
        if (_FiveSec && !_FiveSec->isVisible())
            _FiveSec->setProperty("clicked", false);
    });
    clicker.start();

    std::printf("period %d s, %d run(s); times in ms\n", seconds, runs);
    std::printf("%4s %10s %10s %10s %10s %10s %10s %10s %10s\n", "run", "maxdrift", "middrift", "lastdrift", "wall",
                "ogg", "ogg-wall", "end->next", "end->file");
    for (int run = 0; run < runs; ++run)
        if (!measureRun(window, run, seconds, dir))
            return 1;
    station->End();
    return 0;
}
