// A long exam day in one process: the equipment check, then N participants
// (default 60) through every screen on the real audio backend, each timed
// period SECONDS long (default 0: it ends at its first tick, one second).
// Prints open file descriptors, threads, child processes and resident memory
// after the 1st, 10th and last participant, so growth over a day shows as a
// difference. It fails when the day was not the one it reports: a message box
// (each is answered, so the run goes on to say which), a participant's
// screens not in the station's order, a recording missing, silent or shorter
// than its period. Run it
// through scripts/bench-longday.sh, which brings up the virtual audio device
// with a microphone that hears a tone.
#include <unistd.h> // audiotesting.h uses getpid

#include "audio/audiotesting.h"
#include "screens/FinishExam.h"
#include "screens/FiveSec.h"
#include "screens/Instruction.h"
#include "screens/PlayAnswers.h"
#include "screens/RecStudID.h"
#include "screens/TestHard.h"
#include "screens/TestRTF.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/modal.h"
#include "ui/app.h"

#include "screens/Prepare1.h"
#include "screens/Prepare3.h"
#include "screens/Task1.h"
#include "screens/Task3.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

// Returns the number after the first line of the status file that starts with the key, or -1 when
// the file or the key is missing. The key must carry its colon, since parsing starts right behind
// it: for "VmRSS:   51200 kB", atol skips the blanks, stops at the unit and gives 51200.
long statusField(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// sample() fills this by position, so the order of the fields must match the order of its
// initialisers.
struct Sample {
    int participant;
    int fds;
    long threads;
    int children;
    long rssKb;
    std::string threadNames;
    std::string fdTargets;
};

// Names of this process's threads and what its descriptors point at, so a
// difference between two samples can be told apart.
std::string listDir(const std::string& path, bool links)
{
    std::vector<std::string> items;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string p = path + "/" + e->d_name;
            if (links) {
                char buf[512];
                // readlink adds no terminating zero, so the string is built from the returned
                // length; a target longer than 511 bytes is cut. In the descriptor listing, the
                // folder opened by opendir appears too, equally in each sample.
                const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
                items.push_back(n > 0 ? std::string(buf, size_t(n)) : "?");
            } else {
                // A thread that ends between the listing and this open leaves the name empty, and
                // it still counts as an item.
                std::ifstream f(p + "/comm");
                std::string name;
                std::getline(f, name);
                items.push_back(name);
            }
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting lets two samples be compared by eye. Duplicates stay, so
    // three threads of one name show three times.
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& i : items)
        out += i + " ";
    return out;
}

Sample sample(int participant)
{
    // Braced initialisers run from left to right, and the lists come afterwards, so the
    // descriptors are counted before this function's own reads of /proc begin.
    Sample s{participant,
             audiotest::openFdCount(),
             audiotest::threadCount(),
             audiotest::childCount(),
             statusField("VmRSS:"),
             {},
             {}};
    s.threadNames = listDir("/proc/self/task", false);
    s.fdTargets = listDir("/proc/self/fd", true);
    return s;
}

// A test recording or a spoken code as long as a person makes it: a
// recording with less than half a second of voice is silent to the station.
constexpr int kSpokenMs = 2000;

// The screens the run has met, in order, and each countdown as it showed.
struct Trail {
    QPointer<QObject> last;
    QStringList seen;
    void look()
    {
        QObject* now = CurrentFrame.data();
        if (now && now != last) {
            last = now;
            seen << QString::fromLatin1(now->metaObject()->className());
        }
    }
};
Trail g_trail;

// What one participant passes, from code entry back to it: task 19's
// preparation counts at once, task 20's after a countdown, and each answer
// after its own.
QStringList expectedTrail()
{
    auto name = [](const QMetaObject& m) { return QString::fromLatin1(m.className()); };
    const QString countdown = QStringLiteral("countdown");
    return {name(screens::TfrmInstruction::staticMetaObject),
            name(screens::TfrmRecStudID::staticMetaObject),
            name(TfrmPrepare1::staticMetaObject),
            name(TfrmTask1::staticMetaObject),
            countdown,
            name(TfrmPrepare3::staticMetaObject),
            countdown,
            name(TfrmTask3::staticMetaObject),
            countdown,
            name(TfrmPlayAnswers::staticMetaObject),
            name(TfrmFinishExam::staticMetaObject),
            name(screens::TfrmInstruction::staticMetaObject)};
}

// The participant's three recordings: each file there, and by the levels it
// got, voiced and at least as long as its period (the code: as spoken).
QString badRecording(const QString& code, int periodSeconds)
{
    const QString folder = frmMain->AppDir + QStringLiteral("Answer_") + frmMain->StationID + QLatin1Char('/') + code;
    const std::pair<const char*, double> files[] = {
        {"_00.ogg", kSpokenMs / 1000.0 - 0.5}, {"_19.ogg", periodSeconds + 0.5}, {"_20.ogg", periodSeconds + 0.5}};
    for (const auto& [suffix, atLeast] : files) {
        const QString path = folder + QLatin1Char('/') + code + QLatin1String(suffix);
        const auto heard = frmMain->recorder.HeardIn(path);
        if (!QFileInfo::exists(path) || !heard)
            return path + QStringLiteral(": none");
        if (heard->silent() || heard->levels.seconds < atLeast)
            return path + QStringLiteral(": %1 s, %2 s of it voiced")
                              .arg(heard->levels.seconds, 0, 'f', 2)
                              .arg(heard->levels.voicedSeconds, 0, 'f', 2);
    }
    return {};
}

// How long a screen may take to come: the four timed periods pass on the
// way to the playback screen, each with its countdown if one is not clicked
// away.
int g_waitMs = 20000;

template <class T>
T* waitScreen()
{
    WaitFor([] { return qobject_cast<T*>(CurrentFrame.data()) != nullptr; }, g_waitMs);
    return qobject_cast<T*>(CurrentFrame.data());
}

// The constant false lets callers write "return fail(...)" or put it after ||, where it prints
// only if the awaited screen never came.
bool fail(const char* what)
{
    std::fprintf(stderr, "longday: stuck at %s\n", what);
    return false;
}

bool equipmentCheck()
{
    auto* s = waitScreen<screens::TfrmTestHard>();
    if (!s)
        return fail("screen 1");
    QTest::mouseClick(s->btnRecTest, Qt::LeftButton);
    QTest::qWait(kSpokenMs);
    QTest::mouseClick(s->btnRecTest, Qt::LeftButton);
    QTest::mouseClick(s->Button4, Qt::LeftButton);
    QTimer::singleShot(200, [] {
        if (frmTestRTF && frmTestRTF->isVisible())
            frmTestRTF->Button1->click();
    });
    QTest::mouseClick(s->btnTestRTF, Qt::LeftButton);
    QTest::mouseClick(s->Button7, Qt::LeftButton);
    QTest::keyClicks(s->edtStationCode, QStringLiteral("123"));
    QTest::keyClicks(s->edtAudCode, QStringLiteral("45"));
    QTest::keyClicks(s->edtCompCode, QStringLiteral("1"));
    ProcessIdle(3);
    QTest::mouseClick(s->Button1, Qt::LeftButton);
    return waitScreen<screens::TfrmInstruction>() != nullptr || fail("screen 5 after the check");
}

bool participant(const QString& code)
{
    auto* intake = waitScreen<screens::TfrmInstruction>();
    if (!intake)
        return fail("screen 5");
    g_trail.seen = QStringList{g_trail.seen.isEmpty() ? QString() : g_trail.seen.last()};
    QTest::keyClicks(intake->Edit3, code);
    QTest::mouseClick(intake->Button1, Qt::LeftButton);
    auto* rec = waitScreen<screens::TfrmRecStudID>();
    if (!rec)
        return fail("screen 6");
    QTest::mouseClick(rec->btnRecID, Qt::LeftButton);
    QTest::qWait(kSpokenMs);
    QTest::mouseClick(rec->btnRecID, Qt::LeftButton);
    QTest::mouseClick(rec->Button4, Qt::LeftButton);
    ProcessIdle(3);
    QTest::mouseClick(rec->Button1, Qt::LeftButton);
    auto* play = waitScreen<TfrmPlayAnswers>();
    if (!play)
        return fail("screen 40");
    for (QPushButton* b : {play->btnPlayID, play->btnPlay1, play->btnPlay2_1}) {
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(50);
    }
    QTest::mouseClick(play->Button1, Qt::LeftButton);
    auto* finish = waitScreen<TfrmFinishExam>();
    if (!finish)
        return fail("screen 50");
    QTest::mouseClick(finish->Button1, Qt::LeftButton);
    if (!waitScreen<screens::TfrmInstruction>())
        return fail("screen 5 again");
    g_trail.look();
    if (g_trail.seen != expectedTrail()) {
        std::fprintf(stderr, "longday: participant %s passed %s\n  instead of %s\n", qPrintable(code),
                     qPrintable(g_trail.seen.join(QStringLiteral(", "))),
                     qPrintable(expectedTrail().join(QStringLiteral(", "))));
        return false;
    }
    if (const QString bad = badRecording(code, frmMain->AnswerTime19); !bad.isEmpty()) {
        std::fprintf(stderr, "longday: participant %s: a recording not as made: %s\n", qPrintable(code),
                     qPrintable(bad));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    ui::SetApplicationTitle(ApplicationTitleText());
    const int count = argc > 1 ? std::atoi(argv[1]) : 60;
    const int period = argc > 2 ? std::atoi(argv[2]) : 0;
    g_waitMs = 20000 + 4 * (period + 1 + 5) * 1000;

    QTemporaryDir dir;
    QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), dir.filePath(QStringLiteral("kim.zult")));
    QDir::setCurrent(dir.path());
    BoxAnswerer boxes; // none expected: each is answered, then the run fails

    // The screens as they come, and the countdowns clicked away as they show,
    // as a participant may.
    QTimer skip;
    skip.setInterval(5);
    QObject::connect(&skip, &QTimer::timeout, [] {
        g_trail.look();
        if (_FiveSec && _FiveSec->isVisible() && !_FiveSec->property("clicked").toBool()) {
            _FiveSec->setProperty("clicked", true);
            g_trail.seen << QStringLiteral("countdown");
            QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
        } else if (_FiveSec && !_FiveSec->isVisible()) {
            _FiveSec->setProperty("clicked", false);
        }
    });
    skip.start();

    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    {
        // The program's own start-up, with the real backend and every screen.
        const auto station = shell::Station::Start(audio::createRealBackend(), screens::StationParts());
        if (!station->window()) {
            std::fprintf(stderr, "the station did not start (exit status %d)\n", station->exitStatus().value_or(-1));
            return 1;
        }
        TfrmMain& window = *station->window();
        window.PrepTime19 = window.AnswerTime19 = window.PrepTime20 = window.AnswerTime20 = period;
        ok = equipmentCheck() && boxes.seen().empty();
        for (int i = 1; ok && i <= count; ++i) {
            ok = participant(QStringLiteral("%1").arg(1000 + i, 4, 10, QLatin1Char('0'))) && boxes.seen().empty();
            if (i == 1 || i == 10 || i == count) {
                // Let the last playback run out, so a stream still playing
                // is not counted as growth.
                QTest::qWait(2500);
                samples.push_back(sample(i));
            }
        }
        window.StopExam();
    }

    for (const SeenBox& b : boxes.seen())
        std::fprintf(stderr, "longday: a message box: %s\n", qPrintable(b.text));
    if (!ok) {
        std::fprintf(stderr, "longday: the run is not the day it would report\n");
        return 1;
    }
    std::printf("long day: %d participants, durations %d s (each period ends at tick %d), in %.0f s, %.1f s each, "
                "no message box\n",
                count, period, period + 1, clock.elapsed() / 1000.0, clock.elapsed() / 1000.0 / std::max(count, 1));
    std::printf("%12s %6s %8s %9s %10s\n", "participant", "fds", "threads", "children", "RSS KiB");
    for (const auto& s : samples)
        std::printf("%12d %6d %8ld %9d %10ld\n", s.participant, s.fds, s.threads, s.children, s.rssKb);
    for (const auto& s : samples)
        std::printf("after %d: threads [%s]\n  fds [%s]\n", s.participant, s.threadNames.c_str(), s.fdTargets.c_str());
    if (samples.size() >= 2) {
        const auto& a = samples.front();
        const auto& b = samples.back();
        std::printf("growth 1st -> last: fds %+d, threads %+ld, children %+d, RSS %+ld KiB\n", b.fds - a.fds,
                    b.threads - a.threads, b.children - a.children, b.rssKb - a.rssKb);
    }
    return 0;
}
