// The microphones of a PipeWire desktop as the station meets them: the real
// station (start-up, screens, recorder) on the real backend, over PipeWire
// with WirePlumber and its PulseAudio service. No microphone plugged in at
// all, and the microphone chosen on the equipment check pulled out in the
// middle of an answer.
#include <unistd.h> // audiotesting.h uses getpid

#include "audio/audiotesting.h"
#include "audio/rigclient.h"
#include "screens/DeviceChoice.h"
#include "screens/TaskScreen.h"
#include "screens/TestHard.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "station_testing.h"
#include "support/modal.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace testing_support;

namespace {

const QString kScripts = QStringLiteral(ZULT_SOURCE_DIR "/scripts/audio-rig/");

// Share of one frequency's power in a stretch of one channel, against the
// rig's tones at −12 dBFS (about 0.06): a tone there is far above 0.001,
// none far below.
double toneIn(const audiotest::Pcm& pcm, int channel, double hz, double fromS, double toS)
{
    const size_t from = size_t(fromS * double(pcm.rate)), to = std::min(pcm.frames(), size_t(toS * double(pcm.rate)));
    return to > from ? audiotest::tonePower(pcm.samples, pcm.channels, channel, hz, double(pcm.rate), from, to) : 0.0;
}

// A desktop of the test's own (its PipeWire rig in a scratch folder) that
// the station's process is pointed at, stopped at the end.
class Desk {
public:
    // mic: the default microphone plugged in (the rig's 440/880 Hz) or none.
    explicit Desk(bool mic)
    {
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!mic)
            env.insert(QStringLiteral("ZULT_RIG_MIC"), QStringLiteral("none"));
        start.setProcessEnvironment(env);
        start.start(kScripts + "start.sh", {dir(), QStringLiteral("pipewire")});
        up_ = start.waitForFinished(60000) && start.exitCode() == 0;
        if (!up_) {
            ADD_FAILURE() << "the desk's rig: " << start.readAllStandardError().toStdString();
            return;
        }
        // Its devices listed through its PulseAudio service and opened by node.
        const std::string conf = desk_ / "client.conf";
        up_ = audiotest::RigClient::writeConf(desk_.path(), conf, desk_ / "out.raw");
        audiotest::writeFile(conf, audiotest::readFile(conf) + audiotest::RigClient::byName(desk_.path()));
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + desk_ / "run/pulse/native").c_str(), 1);
    }
    ~Desk() { QProcess::execute(kScripts + "stop.sh", {dir()}); }
    bool up() const { return up_; }
    QString dir() const { return QString::fromStdString(desk_.path()); }
    // pw-mic.sh on this desk.
    bool mic(const QStringList& args) const
    {
        return QProcess::execute(kScripts + "pw-mic.sh", QStringList{dir()} + args) == 0;
    }

private:
    audiotest::ScratchDir desk_{"zult-desk"};
    bool up_ = false;
};

class Microphones : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* rig = std::getenv("ZULT_AUDIO_RIG_DIR");
        if (!rig || !audiotest::RigClient::onPipeWire(rig))
            GTEST_SKIP() << "runs on the PipeWire rig: through ctest, as pipewire.<case>";
        rigDir = rig;
        ASSERT_TRUE(EnterDemoStationFolder(dir, oldCwd));
    }
    void TearDown() override
    {
        skipCountdown.stop();
        EndStation(station, oldCwd);
    }
    void startStation()
    {
        station = shell::Station::Start(audio::createRealBackend(), screens::StationParts());
        window = station->window();
        ASSERT_NE(window, nullptr);
    }
    static void press(QWidget* w)
    {
        ProcessIdle(1);
        QTest::mouseClick(w, Qt::LeftButton);
    }
    void startAnswer19(int seconds)
    {
        GoToAnswer19(window, skipCountdown, seconds);
        ASSERT_TRUE(WaitFor([] { return RecChannel != 0; }, 10000)) << "the answer recording started";
    }
    QString answer19() const
    {
        return dir.filePath(QStringLiteral("Answer_2026-12-20_1_000123_0045_1/0042/0042_19.ogg"));
    }

    std::string rigDir;
    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
    QTimer skipCountdown;
    std::optional<Desk> desk; // stopped after the station has ended
};

} // namespace

// No microphone plugged in: the desk's default source is its output's
// monitor, which opens without a fault and records digital silence. The
// station says so after the test recording, before its question.
TEST_F(Microphones, NoMicrophonePluggedInIsCaughtAsSilenceAfterTheTestRecording)
{
    desk.emplace(false);
    ASSERT_TRUE(desk->up());
    BoxAnswerer boxes;
    startStation();
    ASSERT_TRUE(window->AudioReady) << boxes.texts().join(u'|').toStdString();
    ASSERT_TRUE(boxes.seen().empty()) << "nothing fails at start-up: " << boxes.texts().join(u'|').toStdString();
    auto* check = qobject_cast<screens::TfrmTestHard*>(CurrentFrame.data());
    ASSERT_NE(check, nullptr);
    press(check->btnRecTest);
    ASSERT_TRUE(WaitFor([] { return RecChannel != 0; }, 5000));
    QTest::qWait(1500);
    press(check->btnRecTest);
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); }, 5000)) << "the silence box";
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.texts().join(u'|').toStdString();
    EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Микрофон не записал звука")))
        << boxes.seen()[0].text.toStdString();
    EXPECT_TRUE(WaitFor([&] { return check->pnlTestREC->isVisible(); }, 3000)) << "the quality question follows";

    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg("test.ogg", pcm));
    EXPECT_GT(pcm.seconds(), 1.0);
    int peak = 0;
    for (int16_t v : pcm.samples)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_EQ(peak, 0) << "the monitor of an output nothing plays to";
}

namespace {

struct Pulled {
    const char* name;
    bool chooseSecond;
    bool beforeTheAnswer;     // else 2 s into it
    double pulledHz, otherHz; // left channel: what the pulled one and the other record
};
void PrintTo(const Pulled& p, std::ostream* os) { *os << p.name; }
class MicrophonePulled : public Microphones, public ::testing::WithParamInterface<Pulled> { };

} // namespace

// Two microphones: the default "mic" (440 Hz left, 880 Hz right) and a
// second one (1 kHz). The one recorded is pulled out: the second, chosen on
// the equipment check, 2 s into an answer or just before it starts, or the
// default with nothing chosen, 2 s into the answer. PipeWire would move the
// stream to the microphone left (or to a monitor), or open it there, and the
// answer would be recorded from it without a word; the station's stream is
// held to its node, so it fails instead, the answer screen says the
// recording has stopped and the interruption's box tells the organiser. The
// file holds the pulled microphone up to the pull and nothing of the other.
TEST_P(MicrophonePulled, TheRecordingStopsAndTheStationSaysSo)
{
    const QString second = QStringLiteral("zultmic-%1").arg(::getpid());
    const Pulled& c = GetParam();
    desk.emplace(true);
    ASSERT_TRUE(desk->up());
    ASSERT_TRUE(desk->mic({QStringLiteral("add"), second, QStringLiteral("tone:1000")}));
    {
        BoxAnswerer unexpected;
        startStation();
        ASSERT_TRUE(window->AudioReady) << unexpected.texts().join(u'|').toStdString();
        if (c.chooseSecond) {
            screens::DeviceList* list =
                qobject_cast<screens::TfrmTestHard*>(CurrentFrame.data())->deviceChoice->cmbRecordDevice;
            list->showPopup();
            const int chosen = list->findText(second);
            ASSERT_GE(chosen, 0) << "listed through the PulseAudio service";
            list->hidePopup();
            list->setCurrentIndex(chosen);
            emit list->activated(chosen);
            ASSERT_EQ(window->RecordDevice.id, second);
            ASSERT_TRUE(window->AudioReady);
        }
        ASSERT_TRUE(unexpected.seen().empty()) << unexpected.texts().join(u'|').toStdString();
    }
    const QStringList pull{QStringLiteral("remove"), c.chooseSecond ? second : QStringLiteral("mic")};
    NextBox box([&] { return window->lblProcessName->text(); });
    if (c.beforeTheAnswer) {
        ASSERT_TRUE(desk->mic(pull));
        GoToAnswer19(window, skipCountdown, 5);
    } else {
        startAnswer19(5);
        QTest::qWait(2000);
        ASSERT_TRUE(desk->mic(pull));
    }
    EXPECT_TRUE(WaitFor([&] { return !box.text().isEmpty(); }, 6000)) << "the interruption's box";
    EXPECT_TRUE(box.text().startsWith(QStringLiteral("Запись прервана"))) << box.text().toStdString();
    EXPECT_EQ(box.behind(), screens::TaskScreen::StoppedTitle()) << "already under the box";
    EXPECT_EQ(window->lblProcessName->text(), screens::TaskScreen::StoppedTitle());

    // The period runs on to its end; the file is the answer up to the pull.
    ASSERT_TRUE(WaitFor([&] { return RecChannel == 0 && !window->recorder.FileFinishing(); }, 12000));
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg(answer19().toStdString(), pcm)) << answer19().toStdString();
    const double pulled = toneIn(pcm, 0, c.pulledHz, 0.2, 1.5), other = toneIn(pcm, 0, c.otherHz, 0, pcm.seconds());
    std::printf("answer: %.2f s; the pulled microphone's tone %.4f, the other's %.4f\n", pcm.seconds(), pulled, other);
    if (c.beforeTheAnswer) {
        EXPECT_LT(pcm.seconds(), 0.5) << "nothing recorded";
    } else {
        EXPECT_GT(pcm.seconds(), 1.5);
        EXPECT_LT(pcm.seconds(), 3.0) << "nothing recorded after the pull";
        EXPECT_GT(pulled, 0.01) << "the microphone recorded";
    }
    EXPECT_LT(other, 0.001) << "nothing from the other microphone";
}

INSTANTIATE_TEST_SUITE_P(Microphones, MicrophonePulled,
                         ::testing::Values(Pulled{"TheChosenSecondMidAnswer", true, false, 1000, 440},
                                           Pulled{"TheChosenSecondBeforeTheAnswer", true, true, 1000, 440},
                                           Pulled{"TheDefaultNothingChosenMidAnswer", false, false, 440, 1000}),
                         [](const ::testing::TestParamInfo<Pulled>& i) { return std::string(i.param.name); });
