// A long exam day in one process: the equipment check, then N participants
// (default 60) through every screen on the real audio backend, with the
// shortest durations. Prints open file descriptors, threads, child processes
// and resident memory after the 1st, 10th and last participant, so growth over
// a day shows as a difference. Run it through scripts/bench-longday.sh, which
// brings up the virtual audio device.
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

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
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

// The outcome of the wait is ignored and the cast repeated instead: a screen of another type, or
// none, after the time limit gives nullptr, which callers must check.
template <class T>
T* waitScreen()
{
    WaitFor([] { return qobject_cast<T*>(CurrentFrame.data()) != nullptr; }, 20000);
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
    // qWait keeps the event loop running between the two clicks, which a plain sleep would not.
    QTest::qWait(300);
    QTest::mouseClick(s->btnRecTest, Qt::LeftButton);
    QTest::mouseClick(s->Button4, Qt::LeftButton);
    // Armed before the click below, because a window run modally would keep that click from
    // returning; the timer can still fire inside such a nested loop and close it.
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

// Starts and ends on TfrmInstruction, so calls can follow one another; equipmentCheck() must have
// led there before the first.
bool participant(const QString& code)
{
    auto* intake = waitScreen<screens::TfrmInstruction>();
    if (!intake)
        return fail("screen 5");
    QTest::keyClicks(intake->Edit3, code);
    QTest::mouseClick(intake->Button1, Qt::LeftButton);
    auto* rec = waitScreen<screens::TfrmRecStudID>();
    if (!rec)
        return fail("screen 6");
    QTest::mouseClick(rec->btnRecID, Qt::LeftButton);
    QTest::qWait(300);
    QTest::mouseClick(rec->btnRecID, Qt::LeftButton);
    QTest::mouseClick(rec->Button4, Qt::LeftButton);
    ProcessIdle(3);
    QTest::mouseClick(rec->Button1, Qt::LeftButton);
    auto* play = waitScreen<TfrmPlayAnswers>();
    if (!play)
        return fail("screen 40");
    // Each click follows the previous one after about 50 ms, without waiting for the playback to
    // end.
    for (QPushButton* b : {play->btnPlayID, play->btnPlay1, play->btnPlay2_1}) {
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(50);
    }
    QTest::mouseClick(play->Button1, Qt::LeftButton);
    auto* finish = waitScreen<TfrmFinishExam>();
    if (!finish)
        return fail("screen 50");
    QTest::mouseClick(finish->Button1, Qt::LeftButton);
    return waitScreen<screens::TfrmInstruction>() != nullptr || fail("screen 5 again");
}

} // namespace

int main(int argc, char** argv)
{
    // A write to a pipe whose reader has gone then fails with EPIPE instead of killing the whole
    // run.
    std::signal(SIGPIPE, SIG_IGN);
    // Must precede the application object, which picks its platform plugin on construction; a
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::Application app(argc, argv);
    ui::SetApplicationTitle(ApplicationTitleText());
    const int count = argc > 1 ? std::atoi(argv[1]) : 60;

    QTemporaryDir dir;
    QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), dir.filePath(QStringLiteral("kim.zult")));
    // Relative paths now resolve inside the temporary folder, which is deleted when dir is
    // destroyed, after the station in the inner block.
    QDir::setCurrent(dir.path());
    BoxAnswerer boxes; // none expected; counted in the report

    // The countdowns are clicked away as they show, as a participant may.
    QTimer skip;
    skip.setInterval(5);
    QObject::connect(&skip, &QTimer::timeout, [] {
        if (_FiveSec && _FiveSec->isVisible())
            QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
    });
    // The timer fires only while events are processed, so it works during the waits of the steps
    // below.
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
        window.PrepTime19 = window.AnswerTime19 = window.PrepTime20 = window.AnswerTime20 = 0;
        ok = equipmentCheck();
        for (int i = 1; ok && i <= count; ++i) {
            // Gives each participant a different code: 1 becomes "1001" and 60 becomes "1060".
            ok = participant(QStringLiteral("%1").arg(1000 + i, 4, 10, QLatin1Char('0')));
            // One condition covers coinciding marks: a count of 60 gives three samples, 10 gives
            // two, and 1 gives a single one, for which no growth line is printed.
            if (i == 1 || i == 10 || i == count) {
                // Let the last playback run out, so a stream still playing
                // is not counted as growth.
                QTest::qWait(2500);
                samples.push_back(sample(i));
            }
        }
        // Reached after a failed step too, and before the end of the block destroys the station;
        // the report follows both.
        window.StopExam();
    }

    std::printf("long day: %d participants in %.0f s, %zu message boxes\n", count, clock.elapsed() / 1000.0,
                boxes.seen().size());
    std::printf("%12s %6s %8s %9s %10s\n", "participant", "fds", "threads", "children", "RSS KiB");
    for (const auto& s : samples)
        std::printf("%12d %6d %8ld %9d %10ld\n", s.participant, s.fds, s.threads, s.children, s.rssKb);
    for (const auto& s : samples)
        std::printf("after %d: threads [%s]\n  fds [%s]\n", s.participant, s.threadNames.c_str(), s.fdTargets.c_str());
    if (samples.size() >= 2) {
        const auto& a = samples.front();
        const auto& b = samples.back();
        // The plus flag prints the sign of a rise as well: 40 descriptors at first and 43 at last
        // show as +3.
        std::printf("growth 1st -> last: fds %+d, threads %+ld, children %+d, RSS %+ld KiB\n", b.fds - a.fds,
                    b.threads - a.threads, b.children - a.children, b.rssKb - a.rssKb);
    }
    // The status tells only whether every step was reached; growth, however large, does not change
    // it.
    return ok ? 0 : 1;
}
