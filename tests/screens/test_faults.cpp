// Recording faults as the organiser meets them, on the real audio backend
// (the virtual audio device and the real encoder): an encoder that dies during
// an answer, an encoder that cannot write, quitting during the test
// recording, a full disk and a read-only folder at the code recording, and
// the system stopping the station mid-answer.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "audio/audiotesting.h"
#include "audio/encoderfeed.h"
#include "audio/rigclient.h"
#include "screens/FiveSec.h"
#include "screens/IntakeControls.h"
#include "screens/RecStudID.h"
#include "screens/TaskScreen.h"
#include "screens/TestHard.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "station/answerpaths.h"
#include "station/diskroom.h"
#include "station_testing.h"
#include "support/heldup.h"
#include "support/modal.h"
#include "ui/levelmeter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace testing_support;

namespace {

// The disks a test mounts stay its own and go with its process: a mount
// namespace of its own, taken before any thread exists. Needs root.
const bool g_ownMounts = [] {
    return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// A small disk of its own at the path (made if missing).
bool mountSmallDisk(const QString& path)
{
    QDir().mkpath(path);
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m") == 0;
}
bool remount(const QString& path, bool readOnly)
{
    return ::mount(nullptr, QFile::encodeName(path).constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                   "size=1m") == 0;
}
// Fills the disk to its last byte.
void fill(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (f.write(block) > 0 && f.flush()) { }
    f.close();
}

// Whether the last page of an OGG file ends its stream.
bool endsWithEndOfStream(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    const qsizetype last = all.lastIndexOf("OggS");
    return last >= 0 && last + 5 < all.size() && (quint8(all[last + 5]) & 0x04) != 0;
}

// Encoder processes that are children of this process.
std::vector<pid_t> encoderChildren()
{
    std::vector<pid_t> out;
    for (const audiotest::ChildProcess& c : audiotest::childProcesses())
        if (c.name == "oggenc")
            out.push_back(c.pid);
    return out;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the virtual audio device: run through ctest (audio_rig fixture)";
        ASSERT_TRUE(EnterDemoStationFolder(dir, oldCwd));
        station = shell::Station::Start(audio::createRealBackend(), screens::StationParts());
        window = station->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->AudioReady);
    }
    void TearDown() override
    {
        skipCountdown.stop();
        EndStation(station, oldCwd);
        tearDownMounts();
    }

    void goToAnswer19(int seconds) { GoToAnswer19(window, skipCountdown, seconds); }
    void startAnswer19(int seconds)
    {
        goToAnswer19(seconds);
        ASSERT_TRUE(WaitFor([] { return RecChannel != 0; }, 10000)) << "the answer recording started";
    }

    QString answer19() const
    {
        return dir.filePath(QStringLiteral("Answer_2026-12-20_1_000123_0045_1/0042/0042_19.ogg"));
    }

    // Straight to the code recording of participant 0042.
    screens::TfrmRecStudID* goToCodeRecording()
    {
        window->StationID = QStringLiteral("2026-12-20_1_000123_0045_1");
        window->StudCode = QStringLiteral("0042");
        window->StartFrame(6);
        return qobject_cast<screens::TfrmRecStudID*>(CurrentFrame.data());
    }
    QString stationFolder() const { return dir.filePath(QStringLiteral("Answer_2026-12-20_1_000123_0045_1")); }
    QString participantFolder() const { return stationFolder() + QStringLiteral("/0042"); }
    static void press(QWidget* w)
    {
        ProcessIdle(1);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // A recording of about `ms` on the code recording screen, up to its question.
    void recordCode(screens::TfrmRecStudID* s, int ms)
    {
        press(s->btnRecID);
        ASSERT_TRUE(WaitFor([] { return RecChannel != 0; }, 5000));
        QTest::qWait(ms);
        press(s->btnRecID);
        EXPECT_TRUE(s->pnlTestREC->isVisible());
    }
    // The first press meets the fault: its box, then the screen ready to
    // record again, still showing the recording state it was in.
    QString firstPressFails(screens::TfrmRecStudID* s)
    {
        BoxAnswerer boxes;
        press(s->btnRecID);
        if (!WaitFor([&] { return !boxes.seen().empty() && RecChannel == 0; }, 8000))
            return QString();
        EXPECT_EQ(boxes.seen().size(), 1u) << boxes.texts().join('|').toStdString();
        EXPECT_EQ(s->btnRecID->text(), QStringLiteral("Завершить запись и воспроизвести"));
        EXPECT_TRUE(s->imgMic->isVisible());
        EXPECT_TRUE(s->btnRecID->isEnabled());
        EXPECT_FALSE(s->pnlTestREC->isVisible());
        EXPECT_TRUE(s->btnEndStation->isVisible()) << "a way to end the station";
        return boxes.seen()[0].text;
    }
    void tearDownMounts()
    {
        for (const QString& m : mounts)
            ::umount2(QFile::encodeName(m).constData(), MNT_DETACH);
        mounts.clear();
    }
    QStringList mounts;

    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
    QTimer skipCountdown;
};

} // namespace

// The encoder dies 4 s into an answer: another one writes the file again from
// the first sample; the organiser is not bothered, the period ends on time and
// the file holds the whole answer to its end.
TEST_F(Faults, EncoderKilledDuringAnAnswerIsReplacedAndTheFileHoldsTheWholeAnswer)
{
    BoxAnswerer boxes;
    QElapsedTimer clock;
    startAnswer19(6);
    clock.start();
    QTest::qWait(4000);
    // The meter reads the rig's two tones (-9 dBFS RMS) from the device.
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->levelMeter->isVisible());
    EXPECT_TRUE(screen->levelMeter->hasLevel());
    EXPECT_NEAR(screen->levelMeter->shownRmsDbfs(), -9.2, 1.5);
    const auto encoders = encoderChildren();
    ASSERT_EQ(encoders.size(), 1u);
    ::kill(encoders[0], SIGKILL);

    // Polled from a timer, so it runs inside nested loops too (the countdown
    // of the next screen opens one right after the stop).
    qint64 stoppedAt = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (RecChannel == 0 && stoppedAt < 0)
            stoppedAt = clock.elapsed();
    });
    poll.start();
    // The period runs out as planned (ticks 1..7 of a 6-second period) and
    // the station goes on to the task-20 preparation.
    ASSERT_TRUE(WaitFor([&] { return stoppedAt >= 0; }, 8000));
    EXPECT_NEAR(double(stoppedAt), 7000.0, 300.0);
    ASSERT_TRUE(WaitFor(
        [] { return CurrentFrame && qobject_cast<screens::TaskScreen*>(CurrentFrame.data()) == nullptr; }, 8000));
    ASSERT_TRUE(WaitFor([&] { return !window->recorder.FileFinishing(); }, 5000));
    QTest::qWait(200);
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg(answer19().toStdString(), pcm)) << "the answer decodes to its end";
    EXPECT_NEAR(pcm.seconds(), stoppedAt / 1000.0, 0.15);
    EXPECT_FALSE(QFile::exists(answer19() + QStringLiteral(".part")));
    EXPECT_TRUE(encoderChildren().empty());
}

// The encoder hangs just as the code recording is stopped: the screen keeps
// being served (a timer's ticks keep coming), a note of ours says to wait, and
// after the encoder's limit a fresh encoder writes the whole recording again:
// the file is whole, with its end of stream, and nobody is bothered.
TEST_F(Faults, EncoderHungAtTheStopNeverFreezesTheScreen)
{
    window->StationID = QStringLiteral("2026-12-20_1_000123_0045_1");
    window->StudCode = QStringLiteral("0042");
    window->StartFrame(6);
    ASSERT_TRUE(WaitFor([] { return qobject_cast<screens::TfrmRecStudID*>(CurrentFrame.data()) != nullptr; }, 3000));
    auto* s = qobject_cast<screens::TfrmRecStudID*>(CurrentFrame.data());
    BoxAnswerer boxes;
    QElapsedTimer recorded;
    QTest::mouseClick(s->btnRecID, Qt::LeftButton);
    recorded.start();
    ASSERT_NE(RecChannel, 0u);
    QTest::qWait(1500);
    const auto encoders = encoderChildren();
    ASSERT_EQ(encoders.size(), 1u);
    ::kill(encoders[0], SIGSTOP);
    QTest::qWait(1000); // its pipe fills

    testing_support::HeldUpWatch held;
    qint64 noteAt = -1;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = held.elapsed();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("recordingWaitNote") && w->isVisible() && noteAt < 0)
                noteAt = now;
    });
    ticker.start();
    const double seconds = recorded.elapsed() / 1000.0;
    QTest::mouseClick(s->btnRecID, Qt::LeftButton); // stop: the file is waited for before the playback
    const qint64 handled = held.elapsed();
    QTest::qWait(100);
    ticker.stop();

    EXPECT_LT(held.worstMs(), 50) << "the GUI thread was held up";
    EXPECT_GE(noteAt, 900);
    EXPECT_LT(noteAt, 1500);
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
    EXPECT_GE(handled, audio::EncoderFeedTimes{}.finishPatience.count()) << "not before the encoder's limit";
    EXPECT_LE(handled, audio::kRecordingFinishBoundMs + 1500);
    EXPECT_TRUE(s->pnlTestREC->isVisible()) << "the screen goes on to its question";
    EXPECT_TRUE(WaitFor([] { return encoderChildren().empty(); }, 3000)) << "the hung encoder was ended";
    const QString file = participantFolder() + QStringLiteral("/0042_00.ogg");
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg(file.toStdString(), pcm));
    EXPECT_NEAR(pcm.seconds(), seconds, 0.15) << "the whole recording";
    EXPECT_TRUE(endsWithEndOfStream(file));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".part")));
}

TEST_F(Faults, EncoderThatCannotWriteIsReported)
{
    // An encoder that fails at once, as one does on a full disk or a folder it
    // may not write: the program in the station folder is found first.
    audiotest::writeFile(dir.filePath("oggenc").toStdString(), "#!/bin/sh\necho 'cannot write' >&2\nexit 1\n", true);
    BoxAnswerer boxes;
    goToAnswer19(2);
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); }, 8000));
    // Depending on how soon it dies, the encoder is reported as not starting
    // or as ending the recording; either way the organiser is told.
    const QString text = boxes.seen()[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("Позовите организатора")) ||
                text.startsWith(QStringLiteral("Невозможно запустить процесс сжатия аудиозаписи")))
        << text.toStdString();
    ASSERT_TRUE(WaitFor(
        [] { return CurrentFrame && qobject_cast<screens::TaskScreen*>(CurrentFrame.data()) == nullptr; }, 8000));
    EXPECT_EQ(boxes.seen().size(), 1u) << "the stop adds no second box for the same recording";
}

TEST_F(Faults, QuittingDuringTheTestRecordingLeavesACompleteFileAndNoEncoder)
{
    auto* s = qobject_cast<screens::TfrmTestHard*>(CurrentFrame.data());
    ASSERT_NE(s, nullptr);
    QElapsedTimer clock;
    QTest::mouseClick(s->btnRecTest, Qt::LeftButton);
    clock.start();
    ASSERT_NE(RecChannel, 0u);
    QTest::qWait(1500);
    QTest::mouseClick(s->Button6, Qt::LeftButton); // "Выйти из программы"
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
    station->End(); // the station's shutdown: screen, recording device, output device
    window = nullptr;
    const double wall = clock.elapsed() / 1000.0;

    EXPECT_TRUE(encoderChildren().empty()) << "no encoder outlives the station";
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg(dir.filePath("test.ogg").toStdString(), pcm)) << "test.ogg is playable";
    EXPECT_NEAR(pcm.seconds(), wall, 0.3);
}

// The sound server freezes as an answer ends: the stop returns at once, the
// station goes on to the next screen with its timers ticking, and the
// organiser is told of the device within the bound, not by a frozen station.
TEST_F(Faults, FrozenSoundServerAtTheStopGivesAMessageNotAFrozenStation)
{
    // A server of the test's own to freeze, and the station started on it.
    EndStation(station, oldCwd);
    window = nullptr;
    audiotest::ScratchDir own("zult-rig-own");
    const std::string scripts = std::string(ZULT_SOURCE_DIR) + "/scripts/audio-rig";
    ASSERT_EQ(std::system((audiotest::RigClient::quoted(scripts + "/start.sh") + " " +
                           audiotest::RigClient::quoted(own.path()) + " >/dev/null")
                              .c_str()),
              0);
    struct Restore {
        std::string server = std::getenv("PULSE_SERVER"), conf = std::getenv("ALSA_CONFIG_PATH"), scripts, dir;
        pid_t frozen = -1;
        ~Restore()
        {
            if (frozen > 0)
                ::kill(frozen, SIGCONT);
            ::setenv("PULSE_SERVER", server.c_str(), 1);
            ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
            std::system(
                (audiotest::RigClient::quoted(scripts + "/stop.sh") + " " + audiotest::RigClient::quoted(dir)).c_str());
        }
    } restore;
    restore.scripts = scripts;
    restore.dir = own.path();
    ::setenv("PULSE_SERVER", ("unix:" + own.path() + "/run/pulse/native").c_str(), 1);
    ASSERT_TRUE(audiotest::RigClient::writeConf(own.path(), own / "client.conf", own / "out.raw"));
    ::setenv("ALSA_CONFIG_PATH", (own / "client.conf").c_str(), 1);
    ASSERT_TRUE(EnterDemoStationFolder(dir, oldCwd) || QDir::setCurrent(dir.path()));
    station = shell::Station::Start(audio::createRealBackend(), screens::StationParts());
    window = station->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->AudioReady);

    BoxAnswerer boxes;
    startAnswer19(2);
    QTest::qWait(2700); // the period ends at about 3 s
    const pid_t server = pid_t(std::atoi(audiotest::readFile(own / "pulse.pid").c_str()));
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    restore.frozen = server;

    testing_support::HeldUpWatch held;
    qint64 stoppedAt = -1, boxAt = -1;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = held.elapsed();
        if (RecChannel == 0 && stoppedAt < 0)
            stoppedAt = now;
        if (!boxes.seen().empty() && boxAt < 0)
            boxAt = now;
    });
    ticker.start();
    ASSERT_TRUE(WaitFor([&] { return boxAt >= 0; }, audio::kRecordingFinishBoundMs + 3000)) << "no message";
    ticker.stop();
    ASSERT_GE(stoppedAt, 0);
    EXPECT_LT(held.worstMs(), 50) << "the GUI thread was held up";
    EXPECT_LE(boxAt - stoppedAt, audio::kRecordingFinishBoundMs);
    EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Запись прервана")))
        << boxes.seen()[0].text.toStdString();
    EXPECT_TRUE(CurrentFrame && qobject_cast<screens::TaskScreen*>(CurrentFrame.data()) == nullptr)
        << "the station went on";
    ::kill(server, SIGCONT);
    restore.frozen = -1;
    EndStation(station, oldCwd);
    oldCwd.clear();
    window = nullptr;
}

TEST_F(Faults, FullDiskAtTheCodeRecordingIsNamedAndTheCodeStaysUsable)
{
    if (!g_ownMounts)
        GTEST_SKIP() << "needs root for a small disk of its own (tmpfs in a private mount namespace)";
    ASSERT_TRUE(mountSmallDisk(stationFolder()));
    mounts << stationFolder();
    fill(stationFolder() + QStringLiteral("/filler"));
    auto* s = goToCodeRecording();
    ASSERT_NE(s, nullptr);

    const QString text = firstPressFails(s);
    EXPECT_TRUE(text.contains(QStringLiteral("закончилось свободное место"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("микрофон"))) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(participantFolder())) << "the folder without sound is gone";
    // The way out covers none of the screen's own controls, nor the pictures as drawn.
    const QRect endButton = s->btnEndStation->geometry();
    for (QWidget* w : {static_cast<QWidget*>(s->Button1), static_cast<QWidget*>(s->btnRecID),
                       static_cast<QWidget*>(s->pnlTestREC), static_cast<QWidget*>(s->lblRecID)})
        EXPECT_FALSE(endButton.intersects(w->geometry())) << w->objectName().toStdString();
    EXPECT_FALSE(endButton.intersects(s->imgMic->pictureRect().translated(s->imgMic->pos())));
    EXPECT_FALSE(answers::participantCodeUsed(window->AppDir, window->StationID, QStringLiteral("0042")));

    // Room made: the same code records, is confirmed and goes on to the tasks.
    ASSERT_TRUE(QFile::remove(stationFolder() + QStringLiteral("/filler")));
    {
        BoxAnswerer none;
        recordCode(s, 1200);
        press(s->Button4);
        press(s->Button1);
        ASSERT_TRUE(WaitFor([] { return qobject_cast<screens::TfrmRecStudID*>(CurrentFrame.data()) == nullptr; }));
        EXPECT_TRUE(none.seen().empty()) << none.texts().join('|').toStdString();
    }
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg((participantFolder() + QStringLiteral("/0042_00.ogg")).toStdString(), pcm));
    EXPECT_GT(pcm.seconds(), 0.9);
}

TEST_F(Faults, ReadOnlyFolderAtTheCodeRecordingIsNamedAndTheStationCanBeEnded)
{
    if (!g_ownMounts)
        GTEST_SKIP() << "needs root for a small disk of its own (tmpfs in a private mount namespace)";
    ASSERT_TRUE(mountSmallDisk(stationFolder()));
    mounts << stationFolder();
    ASSERT_TRUE(remount(stationFolder(), true));
    auto* s = goToCodeRecording();
    ASSERT_NE(s, nullptr);

    const QString text = firstPressFails(s);
    EXPECT_TRUE(text.contains(QStringLiteral("нельзя записывать"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Answer_2026-12-20_1_000123_0045_1"))) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(participantFolder()));

    // The way out, declined first: the question of ours, then nothing changes.
    {
        BoxAnswerer no(QStringLiteral("Нет"));
        press(s->btnEndStation);
        ASSERT_EQ(no.seen().size(), 1u);
        EXPECT_EQ(no.seen()[0].caption, QStringLiteral("Внимание!"));
        EXPECT_EQ(no.seen()[0].text, QStringLiteral("Завершить работу станции?"));
        EXPECT_EQ(no.seen()[0].buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    }
    EXPECT_FALSE(window->CanClose);
    EXPECT_EQ(CurrentFrame.data(), s);

    // Writable again: the code records; then the station is ended from here.
    ASSERT_TRUE(remount(stationFolder(), false));
    recordCode(s, 800);
    press(s->Button4);
    {
        BoxAnswerer yes(QStringLiteral("Да"));
        press(s->btnEndStation);
        EXPECT_EQ(yes.seen().size(), 1u);
    }
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
    station->End();
    window = nullptr;
    audiotest::Pcm pcm;
    EXPECT_TRUE(audiotest::decodeOgg((participantFolder() + QStringLiteral("/0042_00.ogg")).toStdString(), pcm));
}

TEST_F(Faults, SigtermDuringAnAnswerFinishesItsFileAndEndsWithTheStationsOwnStatus)
{
    const shell::SystemStop stop;
    startAnswer19(60);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(2500, [] { ::kill(::getpid(), SIGTERM); });
    const int status = station->Run();
    const double wall = clock.elapsed() / 1000.0;
    window = nullptr;
    EXPECT_EQ(status, shell::kExitStoppedBySystem);
    EXPECT_TRUE(encoderChildren().empty()) << "the encoder finished, nothing left running";
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg(answer19().toStdString(), pcm)) << "decodes to its end";
    EXPECT_NEAR(pcm.seconds(), 2.5, 0.5);
    EXPECT_LT(pcm.seconds(), wall + 0.1);
    EXPECT_TRUE(endsWithEndOfStream(answer19())) << "a proper end of stream, not a cut-off file";
}

TEST_F(Faults, TheEquipmentCheckSaysHowManyParticipantsTheDiskHasRoomFor)
{
    auto* check = qobject_cast<screens::TfrmTestHard*>(CurrentFrame.data());
    ASSERT_NE(check, nullptr);
    if (answers::participantsWithRoom(window->AppDir, 120, 120) >= answers::kParticipantsToHaveRoomFor) {
        EXPECT_FALSE(check->lblDiskRoom->isVisible()) << "room enough: no line";
    }
    if (!g_ownMounts)
        GTEST_SKIP() << "needs root for a small disk of its own (tmpfs in a private mount namespace)";

    // A station folder on a 20 MiB disk: room for 5 participants of 2 x 120 s.
    EndStation(station, oldCwd);
    const QString small = dir.filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=20m"), 0);
    mounts << small;
    ASSERT_TRUE(QFile::copy(dir.filePath("kim.zult"), small + QStringLiteral("/kim.zult")));
    oldCwd = QDir::currentPath();
    QDir::setCurrent(small);
    station = shell::Station::Start(audio::createRealBackend(), screens::StationParts());
    window = station->window();
    ASSERT_NE(window, nullptr);
    check = qobject_cast<screens::TfrmTestHard*>(CurrentFrame.data());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(20 * 1024 * 1024 / answers::participantRecordingBytes(120, 120), 5);
    EXPECT_TRUE(check->lblDiskRoom->isVisible());
    EXPECT_EQ(check->lblDiskRoom->text(),
              QStringLiteral("Места на диске хватит на записи только 5 участников. Освободите место."));
    // It covers none of the screen's own controls.
    for (QWidget* w : {static_cast<QWidget*>(check->Button1), static_cast<QWidget*>(check->Button6),
                       static_cast<QWidget*>(check->lblDateRefused), static_cast<QWidget*>(check->edtCompCode)})
        EXPECT_FALSE(check->lblDiskRoom->geometry().intersects(w->geometry())) << w->objectName().toStdString();
}

TEST_F(Faults, ASecondSignalWhileTheStationShutsDownEndsItAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An encoder that takes the sound but does not finish at its end of
    // input, as long as the station lives: the shutdown would wait its bound.
    audiotest::writeFile(dir.filePath("oggenc").toStdString(),
                         "#!/bin/sh\ncat >/dev/null\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.1; done\n", true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EXIT(
        {
            const shell::SystemStop stop;
            goToAnswer19(60);
            WaitFor([] { return RecChannel != 0; }, 10000);
            QTimer::singleShot(500, [] {
                ::kill(::getpid(), SIGTERM);
                std::thread([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                    ::kill(::getpid(), SIGTERM);
                }).detach();
            });
            station->Run();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(shell::kExitStoppedBySystem), "");
    EXPECT_LT(clock.elapsed(), 8000) << "not the encoder's bound of 10 s";
}
