// Recording faults as the organiser meets them, on the real audio backend
// (the virtual audio device and the real encoder): an encoder that dies during
// an answer, an encoder that cannot write, and quitting during the test
// recording.
#include "ui/levelmeter.h"

#include <unistd.h>

#include "audio/audiotesting.h"
#include "screens/FiveSec.h"
#include "screens/TaskScreen.h"
#include "screens/TestHard.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "station_testing.h"
#include "support/modal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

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
    }

    // Straight to the task-19 answer screen for participant 0042, the
    // countdown clicked away as soon as it shows.
    void goToAnswer19(int seconds)
    {
        window->StationID = QStringLiteral("2026-12-20_1_000123_0045_1");
        window->StudCode = QStringLiteral("0042");
        window->AnswerTime19 = seconds;
        window->Panel1->show();
        skipCountdown.setInterval(5);
        QObject::connect(&skipCountdown, &QTimer::timeout, [] {
            if (_FiveSec && _FiveSec->isVisible())
                QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
        });
        skipCountdown.start();
        window->StartFrame(11);
    }
    void startAnswer19(int seconds)
    {
        goToAnswer19(seconds);
        ASSERT_TRUE(WaitFor([] { return RecChannel != 0; }, 10000)) << "the answer recording started";
    }

    QString answer19() const { return dir.filePath(QStringLiteral("Answer_2026-12-20_1_000123_0045_1/0042/0042_19.ogg")); }

    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
    QTimer skipCountdown;
};

} // namespace

TEST_F(Faults, EncoderKilledDuringAnAnswerIsReportedAtOnceAndThePeriodEndsOnTime)
{
    BoxAnswerer boxes;
    QElapsedTimer clock;
    startAnswer19(3);
    clock.start();
    QTest::qWait(1200);
    // The meter reads the rig's two tones (-9 dBFS RMS) from the device.
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->levelMeter->isVisible());
    EXPECT_TRUE(screen->levelMeter->hasLevel());
    EXPECT_NEAR(screen->levelMeter->shownRmsDbfs(), -9.2, 1.5);
    const auto encoders = encoderChildren();
    ASSERT_EQ(encoders.size(), 1u);
    ::kill(encoders[0], SIGKILL);
    const qint64 killedAt = clock.elapsed();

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
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); }, 3000));
    const qint64 shownAfter = clock.elapsed() - killedAt;
    EXPECT_LT(shownAfter, 1000) << "the organiser hears of it within a second";
    EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(boxes.seen()[0].parent, window);
    EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Запись прервана")));
    // The header and the panel say the recording has stopped; no level.
    if (CurrentFrame == screen) {
        EXPECT_EQ(window->lblProcessName->text(), screens::TaskScreen::StoppedTitle());
        EXPECT_EQ(screen->Panel1->caption(), QString::fromUtf8(screens::kAnswer19.stoppedCaption));
        screen->levelMeter->refresh();
        EXPECT_FALSE(screen->levelMeter->hasLevel());
    }

    // The period runs out as planned (ticks 1..4 of a 3-second period) and
    // the station goes on to the task-20 preparation.
    ASSERT_TRUE(WaitFor([&] { return stoppedAt >= 0; }, 8000));
    EXPECT_NEAR(double(stoppedAt), 4000.0, 300.0);
    ASSERT_TRUE(WaitFor([] { return CurrentFrame && qobject_cast<screens::TaskScreen*>(CurrentFrame.data()) == nullptr; }, 8000));
    EXPECT_EQ(boxes.seen().size(), 1u) << "one box per interrupted recording";
    EXPECT_TRUE(QFile::exists(answer19())) << "what the encoder wrote stays";
    EXPECT_TRUE(encoderChildren().empty());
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
    ASSERT_TRUE(WaitFor([] { return CurrentFrame && qobject_cast<screens::TaskScreen*>(CurrentFrame.data()) == nullptr; }, 8000));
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
