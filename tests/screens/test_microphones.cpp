// The microphones of a desktop as the station meets them: the real station
// (start-up, screens, recorder) on the real backend, over PulseAudio, or over
// PipeWire with WirePlumber and its PulseAudio service. No microphone plugged
// in at all, and the microphone recorded pulled out in the middle of an
// answer or just before it.
#include <unistd.h> // audiotesting.h uses getpid

#include <QElapsedTimer>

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

#include <QFile>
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

// A desktop of the test's own (a rig in a scratch folder, on the sound
// server of the rig the test runs on) that the station's process is pointed
// at, stopped at the end. Its default microphone "mic" records 440 Hz on the
// left (PipeWire: and 880 Hz on the right; PulseAudio: 440 Hz on both).
class Desk {
public:
    // mic: the default microphone plugged in, or none (PipeWire only).
    Desk(bool pipeWire, bool mic)
        : pipeWire_(pipeWire)
    {
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // PulseAudio's "mic" is plugged in below, on a rig that has none.
        if (!mic || !pipeWire)
            env.insert(QStringLiteral("ZULT_RIG_MIC"), QStringLiteral("none"));
        start.setProcessEnvironment(env);
        start.start(kScripts + "start.sh",
                    {dir(), pipeWire ? QStringLiteral("pipewire") : QStringLiteral("pulseaudio")});
        up_ = start.waitForFinished(60000) && start.exitCode() == 0;
        if (!up_) {
            ADD_FAILURE() << "the desk's rig: " << start.readAllStandardError().toStdString();
            return;
        }
        ::setenv("PULSE_SERVER", ("unix:" + desk_ / "run/pulse/native").c_str(), 1);
        // Its devices listed through the server (PipeWire: its PulseAudio
        // service) and opened by name; ALSA's default records the server's
        // default source, as on a desktop.
        const std::string conf = desk_ / "client.conf";
        if (pipeWire) {
            up_ = audiotest::RigClient::writeConf(desk_.path(), conf, desk_ / "out.raw");
        } else {
            up_ = std::system((audiotest::RigClient::quoted(kScripts.toStdString() + "alsa-conf.sh") + " " +
                               audiotest::RigClient::quoted(conf) + " pulse " +
                               audiotest::RigClient::quoted(desk_ / "out.raw"))
                                  .c_str()) == 0;
            // The default source is the microphone plugged in.
            up_ = up_ && mic && this->mic({QStringLiteral("add"), QStringLiteral("mic"), QStringLiteral("440")}) &&
                  pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
        }
        audiotest::writeFile(conf, audiotest::readFile(conf) + audiotest::RigClient::byName(desk_.path()));
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    ~Desk() { QProcess::execute(kScripts + "stop.sh", {dir()}); }
    bool up() const { return up_; }
    QString dir() const { return QString::fromStdString(desk_.path()); }
    // The record stream on the source from moved to the source to, as a
    // desktop's sound settings (or a headset plugged in) move it. A client's:
    // the rig's own loopback that keeps the source read has none.
    bool moveStream(const QString& from, const QString& to) const
    {
        const QString script = QStringLiteral(
            "src=$(pactl list short sources | awk -v n=\"$1\" '$2 == n { print $1 }')\n"
            "out=$(pactl list short source-outputs | awk -v s=\"$src\" '$2 == s && $3 != \"-\" { print $1 }')\n"
            "[ -n \"$src\" ] && [ -n \"$out\" ] && pactl move-source-output \"$out\" \"$2\"\n");
        return QProcess::execute(QStringLiteral("bash"),
                                 {QStringLiteral("-c"), script, QStringLiteral("move"), from, to}) == 0;
    }
    // pw-mic.sh or pulse-mic.sh on this desk: add NAME HZ, remove NAME.
    bool mic(QStringList args) const
    {
        if (pipeWire_ && args.size() > 2)
            args[2] = QStringLiteral("tone:") + args[2];
        return QProcess::execute(kScripts + (pipeWire_ ? "pw-mic.sh" : "pulse-mic.sh"), QStringList{dir()} + args) == 0;
    }

private:
    bool pactl(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), kScripts + "autospawn-off.conf");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    audiotest::ScratchDir desk_{"zult-desk"};
    bool pipeWire_;
    bool up_ = false;
};

class Microphones : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* rig = std::getenv("ZULT_AUDIO_RIG_DIR");
        if (!rig)
            GTEST_SKIP() << "runs on the audio rigs: through ctest, as <case> and pipewire.<case>";
        pipeWire = audiotest::RigClient::onPipeWire(rig);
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

    bool pipeWire = false;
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
    if (!pipeWire)
        GTEST_SKIP() << "on PulseAudio the silence table records an idle output's monitor";
    desk.emplace(pipeWire, false);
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
    // Named as the server names what it recorded (here a monitor), not by
    // ALSA's word for the default.
    EXPECT_TRUE(boxes.seen()[0].text.contains(QStringLiteral("«Monitor of")))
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
    bool movedAway = false;   // not pulled: a move of the station's stream to the other one tried
};
void PrintTo(const Pulled& p, std::ostream* os) { *os << p.name; }
class MicrophonePulled : public Microphones, public ::testing::WithParamInterface<Pulled> { };

} // namespace

// Two microphones: the default "mic" (440 Hz on the left) and a second one
// (1 kHz). The one recorded is pulled out: the second, chosen on the
// equipment check, 2 s into an answer or just before it starts, or the
// default with nothing chosen, 2 s into the answer; or the second stays and
// someone tries to move the recording's stream to the default. The server
// would move the stream to the microphone left (or to a monitor), or open it
// there, and the answer would be recorded from it without a word; the
// station's stream is held to its source, so the server refuses the move and
// a pulled microphone fails the stream instead: the answer screen says the
// recording has stopped and the interruption's box tells the organiser. The
// file holds the pulled microphone up to the pull and nothing of the other.
TEST_P(MicrophonePulled, TheRecordingStopsAndTheStationSaysSo)
{
    const QString second = QStringLiteral("zultmic-%1").arg(::getpid());
    const Pulled& c = GetParam();
    desk.emplace(pipeWire, true);
    ASSERT_TRUE(desk->up());
    ASSERT_TRUE(desk->mic({QStringLiteral("add"), second, QStringLiteral("1000")}));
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
    QElapsedTimer pulling; // the pull of a microphone mid-answer, to its box
    qint64 pulledIn = 0;
    if (c.beforeTheAnswer) {
        ASSERT_TRUE(desk->mic(pull));
        GoToAnswer19(window, skipCountdown, 5);
    } else {
        startAnswer19(5);
        QTest::qWait(2000);
        if (c.movedAway) {
            // Held to its source: the move is refused, and the answer goes on
            // from the chosen microphone without a word.
            EXPECT_FALSE(desk->moveStream(second, QStringLiteral("mic"))) << "the server moved a held stream";
            QTest::qWait(1000);
            EXPECT_TRUE(box.text().isEmpty()) << box.text().toStdString();
            EXPECT_NE(window->lblProcessName->text(), screens::TaskScreen::StoppedTitle());
            return;
        }
        pulling.start();
        ASSERT_TRUE(desk->mic(pull));
        pulledIn = pulling.elapsed();
    }
    EXPECT_TRUE(WaitFor([&] { return !box.text().isEmpty(); }, 6000)) << "the box";
    if (pulling.isValid())
        std::printf("the box %lld ms after the pull began (the pull itself took %lld ms)\n",
                    static_cast<long long>(pulling.elapsed()), static_cast<long long>(pulledIn));
    EXPECT_TRUE(box.text().startsWith(QStringLiteral("Запись прервана"))) << box.text().toStdString();
    EXPECT_EQ(box.behind(), screens::TaskScreen::StoppedTitle()) << "already under the box";
    EXPECT_TRUE(WaitFor([&] { return window->lblProcessName->text() == screens::TaskScreen::StoppedTitle(); }, 3000))
        << window->lblProcessName->text().toStdString();

    // The period runs on to its end; the file is the answer up to the pull.
    ASSERT_TRUE(WaitFor([&] { return RecChannel == 0 && !window->recorder.FileFinishing(); }, 12000));
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg(answer19().toStdString(), pcm)) << answer19().toStdString();
    const double pulled = toneIn(pcm, 0, c.pulledHz, 0.2, 1.5), other = toneIn(pcm, 0, c.otherHz, 0, pcm.seconds());
    // Its last moments: the sound just before the pull (what the device had
    // not handed over yet is lost with the stream), no silence after it.
    const double last = toneIn(pcm, 0, c.pulledHz, pcm.seconds() - 0.3, pcm.seconds());
    std::printf("answer: %.2f s; the pulled microphone's tone %.4f (its last 0.3 s: %.4f), the other's %.4f\n",
                pcm.seconds(), pulled, last, other);
    if (c.beforeTheAnswer) {
        EXPECT_LT(pcm.seconds(), 0.5) << "nothing recorded";
    } else {
        EXPECT_GT(pcm.seconds(), 1.5);
        EXPECT_LT(pcm.seconds(), 3.0) << "nothing recorded after the pull";
        EXPECT_GT(pulled, 0.01) << "the microphone recorded";
        // A server moving the stream may slip up to about 0.1 s of the
        // burst it hands over into the file's end; the burst itself (0.6 s
        // and more) must not be there.
        EXPECT_GT(last, 0.006) << "the sound kept up to the pull";
    }
    EXPECT_LT(other, 0.001) << "nothing from the other microphone";
}

INSTANTIATE_TEST_SUITE_P(Microphones, MicrophonePulled,
                         ::testing::Values(Pulled{"TheChosenSecondMidAnswer", true, false, 1000, 440},
                                           Pulled{"TheChosenSecondBeforeTheAnswer", true, true, 1000, 440},
                                           Pulled{"TheDefaultNothingChosenMidAnswer", false, false, 440, 1000},
                                           Pulled{"TheChosenSecondsStreamMovedToTheDefault", true, false, 1000, 440,
                                                  true}),
                         [](const ::testing::TestParamInfo<Pulled>& i) { return std::string(i.param.name); });
