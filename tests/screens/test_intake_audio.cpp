// The intake on real sound: the demo materials, the real audio backend on the
// virtual audio device (two-tone capture, playback copied to a file) and the
// real encoder. One organiser and one participant go from the equipment check
// to the preparation screen.
#include "audio/audiolib.h"
#include "audio/rigclient.h"
#include "intake_fixture.h"
#include "screens/DeviceChoice.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

using namespace intake_test;
using namespace testing_support;

namespace {

// Zero crossings per second of one channel: twice its frequency for a tone.
// Counted in the 10 ms windows where it sounds: a gap the server left is
// silence in the file (told to the organiser), and its encoded hiss would
// cross zero at random.
double crossingsPerSecond(const audiotest::Pcm& pcm, int channel)
{
    const size_t frames = pcm.frames();
    // Skip the first and last tenth of a second (fade-in of the capture).
    const size_t from = size_t(pcm.rate / 10), to = frames > from ? frames - from : 0;
    const size_t window = size_t(pcm.rate / 100);
    constexpr int kSounding = 1000; // the rig's tones peak at half of full scale
    auto at = [&](size_t i) { return int(pcm.samples[i * pcm.channels + channel]); };
    int crossings = 0;
    size_t sounding = 0;
    for (size_t w = from; w + window <= to; w += window) {
        int peak = 0;
        for (size_t i = w; i < w + window; ++i)
            peak = std::max(peak, std::abs(at(i)));
        if (peak < kSounding)
            continue;
        sounding += window;
        for (size_t i = std::max(w, from + 1); i < w + window; ++i)
            crossings += (at(i - 1) < 0) != (at(i) < 0);
    }
    return sounding ? crossings / (double(sounding) / double(pcm.rate)) : 0.0;
}

class IntakeOnRealAudio : public Intake {
protected:
    void SetUp() override
    {
        Intake::SetUp();
        // Before the backend: PortAudio reads the ALSA configuration as it starts.
        ASSERT_TRUE(rig.setUp(serverDevices));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), dir.filePath("kim.zult")))
            << "the demo materials are built into the build tree";
        backend = audio::createRealBackend();
        ASSERT_NE(backend, nullptr) << "the real backend is built in";
        fake = nullptr;
    }
    void TearDown() override
    {
        Intake::TearDown();
        // A backend not started yet checks its devices on a thread of its
        // own, reading the ALSA configuration: it goes before the rig client
        // takes that configuration away.
        backend.reset();
    }
    // Records for about `ms` with the toggle, then stops it; returns the wall time.
    double recordFor(QPushButton* toggle, int ms)
    {
        const auto t0 = std::chrono::steady_clock::now();
        click(toggle);
        QTest::qWait(ms);
        click(toggle);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Whether something is played back (sound reaches the rig's output).
    bool playbackHeard()
    {
        const std::size_t before = rig.outputSize();
        return WaitFor([&] { return rig.playedSince(before).size() > 44100; }, 4000);
    }
    // Records the equipment check's test for 1.5 s and answers "Да"; the
    // recording's zero crossings per second, left and right.
    std::pair<double, double> testRecordingCrossings()
    {
        auto* check = screen<screens::TfrmTestHard>();
        recordFor(check->btnRecTest, 1500);
        click(check->Button4);
        audiotest::Pcm pcm;
        EXPECT_TRUE(audiotest::decodeOgg("test.ogg", pcm));
        int peak = 0;
        for (int16_t v : pcm.samples)
            peak = std::max(peak, std::abs(int(v)));
        const std::pair<double, double> crossings{crossingsPerSecond(pcm, 0), crossingsPerSecond(pcm, 1)};
        std::printf("test.ogg: %.3f s, peak %d, zero crossings %.0f/s left, %.0f/s right\n", pcm.seconds(), peak,
                    crossings.first, crossings.second);
        return crossings;
    }
    void expectTwoTones(const QString& path, double wallSeconds)
    {
        audiotest::Pcm pcm;
        ASSERT_TRUE(audiotest::decodeOgg(path.toStdString(), pcm)) << path.toStdString();
        EXPECT_EQ(pcm.channels, 2);
        EXPECT_EQ(pcm.rate, 44100);
        EXPECT_GT(pcm.seconds(), wallSeconds - 0.5) << path.toStdString();
        EXPECT_LT(pcm.seconds(), wallSeconds + 0.2) << path.toStdString();
        const double left = crossingsPerSecond(pcm, 0), right = crossingsPerSecond(pcm, 1);
        EXPECT_NEAR(left, 880, 30) << "left 440 Hz";
        EXPECT_NEAR(right, 1760, 50) << "right 880 Hz";
        std::printf("%s: %.3f s recorded in %.3f s wall; zero crossings %.0f/s left, %.0f/s right\n", qPrintable(path),
                    pcm.seconds(), wallSeconds, left, right);
    }

    audiotest::RigClient rig;
    bool serverDevices = false; // the server's sources reachable by name
};

} // namespace

TEST_F(IntakeOnRealAudio, OrganiserAndParticipantRecordThroughTheHeadsetAndReachThePreparation)
{
    BoxAnswerer unexpected;
    startWith({}); // the station's own loader: kim.zult
    ASSERT_NE(window, nullptr) << unexpected.texts().join(u'|').toStdString();
    ASSERT_NE(frmTestRTF, nullptr);
    ASSERT_TRUE(window->AudioReady) << unexpected.texts().join(u'|').toStdString();

    // Equipment check.
    auto* check = screen<screens::TfrmTestHard>();
    ASSERT_NE(check, nullptr);
    const double testWall = recordFor(check->btnRecTest, 1500);
    EXPECT_TRUE(check->pnlTestREC->isVisible());
    EXPECT_TRUE(playbackHeard()) << "the test recording is played back at once";
    click(check->Button4);
    expectTwoTones(QStringLiteral("test.ogg"), testWall);
    {
        TestWindowCloser closer;
        click(check->btnTestRTF);
        ASSERT_TRUE(closer.seen());
    }
    click(check->Button7);
    QTest::keyClicks(check->edtStationCode, QStringLiteral("123"));
    QTest::keyClicks(check->edtAudCode, QStringLiteral("45"));
    QTest::keyClicks(check->edtCompCode, QStringLiteral("1"));
    click(check->Button1);
    ASSERT_TRUE(waitForScreen(5));
    const QString stationDir = QStringLiteral("Answer_") + window->StationID;
    EXPECT_TRUE(window->StationID.endsWith(QStringLiteral("_000123_0045_1"))) << window->StationID.toStdString();

    // Code entry.
    auto* entry = screen<screens::TfrmInstruction>();
    QTest::keyClicks(entry->Edit3, QStringLiteral("0042"));
    click(entry->Button1);
    ASSERT_TRUE(waitForScreen(6));

    // Spoken code: one attempt refused, the second accepted, each into the same file.
    auto* rec = screen<screens::TfrmRecStudID>();
    const QString codeFile = stationDir + QStringLiteral("/0042/0042_00.ogg");
    recordFor(rec->btnRecID, 700);
    {
        BoxAnswerer organiser;
        click(rec->Button5);
        EXPECT_EQ(organiser.seen().size(), 1u);
    }
    const double codeWall = recordFor(rec->btnRecID, 1200);
    EXPECT_TRUE(playbackHeard()) << "the code is played back at once";
    click(rec->Button4);
    expectTwoTones(codeFile, codeWall);
    EXPECT_EQ(QDir(stationDir + QStringLiteral("/0042")).entryList(QDir::Files),
              QStringList{QStringLiteral("0042_00.ogg")});

    // A new recording after "Да" still runs when the participant goes on: it
    // is finished into a complete file first.
    click(rec->btnRecID);
    QTest::qWait(800);
    ASSERT_NE(RecChannel, 0u);
    click(rec->Button1);
    ASSERT_TRUE(waitForScreen(10));
    EXPECT_EQ(RecChannel, 0u);
    // The stop hands the file over to the audio layer, which finishes it
    // while the next screen is already up.
    ASSERT_TRUE(WaitFor([&] { return !window->recorder.FileFinishing(); }, 3000));
    audiotest::Pcm last;
    ASSERT_TRUE(audiotest::decodeOgg(codeFile.toStdString(), last)) << "the file is complete";
    EXPECT_GT(last.seconds(), 0.4);
    EXPECT_TRUE(window->Panel1->isVisible());
    EXPECT_TRUE(unexpected.seen().empty()) << unexpected.texts().join(u'|').toStdString();
}

// A double click on the test recording's button, on real sound: the
// recording runs on and holds the headset's sound; a stop too soon after the
// start leaves a file too short to judge, which is said and recorded again.
TEST_F(IntakeOnRealAudio, ADoubleClickKeepsRecordingAndARecordingTooShortIsMadeAgain)
{
    BoxAnswerer boxes;
    startWith({});
    ASSERT_NE(window, nullptr) << boxes.texts().join(u'|').toStdString();
    ASSERT_TRUE(window->AudioReady) << boxes.texts().join(u'|').toStdString();
    auto* check = screen<screens::TfrmTestHard>();
    ASSERT_NE(check, nullptr);
    ProcessIdle(1);
    DoubleClickThroughWindow(check->btnRecTest);
    ASSERT_NE(RecChannel, 0u);
    QTest::qWait(1200);
    EXPECT_NE(RecChannel, 0u) << "still recording";
    toggle(check->btnRecTest);
    ASSERT_TRUE(check->pnlTestREC->isVisible());
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
    click(check->Button5);
    audiotest::Pcm pcm;
    ASSERT_TRUE(audiotest::decodeOgg("test.ogg", pcm));
    EXPECT_GT(pcm.seconds(), 1.0);

    // A desktop set to a quick double click lets a stop come 0.2 s after the start.
    const int interval = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(150);
    toggle(check->btnRecTest);
    ASSERT_NE(RecChannel, 0u);
    QTest::qWait(200);
    toggle(check->btnRecTest);
    QApplication::setDoubleClickInterval(interval);
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Запись слишком короткая")))
        << boxes.seen()[0].text.toStdString();
    EXPECT_FALSE(check->pnlTestREC->isVisible());
    EXPECT_TRUE(check->btnRecTest->isEnabled());
    ASSERT_TRUE(audiotest::decodeOgg("test.ogg", pcm));
    EXPECT_LT(pcm.seconds(), 0.5);
    toggle(check->btnRecTest);
    EXPECT_NE(RecChannel, 0u) << "recorded again";
}

namespace {

// A second microphone on the rig's server, a source of its own (not a
// monitor) with a 1 kHz tone on both channels, where the default device
// records 440 Hz left and 880 Hz right: on PulseAudio a pipe source, on
// PipeWire a loopback node as a plugged-in headset's.
class DeviceChoiceOnRealAudio : public IntakeOnRealAudio {
protected:
    void SetUp() override
    {
        serverDevices = true;
        IntakeOnRealAudio::SetUp();
        ASSERT_EQ(plug(true), 0);
    }
    void TearDown() override
    {
        IntakeOnRealAudio::TearDown();
        plug(false);
        ::unsetenv("ZULT_RECORDING_DEVICE");
    }
    int plug(bool in)
    {
        const QString rigDir = QString::fromStdString(rig.rigDir());
        if (audiotest::RigClient::onPipeWire(rig.rigDir()))
            return QProcess::execute(
                scripts + "pw-mic.sh",
                {rigDir, in ? QStringLiteral("add") : QStringLiteral("remove"), mic, QStringLiteral("tone:1000")});
        return QProcess::execute(scripts + "pulse-mic.sh",
                                 in ? QStringList{rigDir, QStringLiteral("add"), mic, QStringLiteral("1000")}
                                    : QStringList{rigDir, QStringLiteral("remove"), mic});
    }
    screens::DeviceList* recordList() { return screen<screens::TfrmTestHard>()->deviceChoice->cmbRecordDevice; }

    const QString scripts = QStringLiteral(ZULT_SOURCE_DIR "/scripts/audio-rig/");
    const QString mic = QStringLiteral("zultmic-%1").arg(::getpid());
};

constexpr double kOneKiloHertz = 2000; // zero crossings per second

} // namespace

TEST_F(DeviceChoiceOnRealAudio, TheMicrophoneChosenOnTheEquipmentCheckIsTheOneRecorded)
{
    BoxAnswerer unexpected;
    startWith({});
    ASSERT_TRUE(window->AudioReady) << unexpected.texts().join(u'|').toStdString();
    screens::DeviceList* list = recordList();
    EXPECT_TRUE(list->currentText().startsWith(QStringLiteral("По умолчанию"))) << list->currentText().toStdString();

    // Opening the list reads it again: the server's sources, monitors left out.
    list->showPopup();
    const int second = list->findText(mic);
    ASSERT_GE(second, 0);
    EXPECT_EQ(list->findText(QStringLiteral("Monitor of"), Qt::MatchContains), -1);
    list->hidePopup();
    list->setCurrentIndex(second);
    emit list->activated(second);
    EXPECT_EQ(window->RecordDevice.id, mic);
    ASSERT_TRUE(window->AudioReady);
    auto [left, right] = testRecordingCrossings();
    EXPECT_NEAR(left, kOneKiloHertz, 60);
    EXPECT_NEAR(right, kOneKiloHertz, 60);

    // Back to the default: the rig's two tones again.
    list->showPopup();
    list->hidePopup();
    list->setCurrentIndex(0);
    emit list->activated(0);
    EXPECT_TRUE(window->RecordDevice.id.isEmpty());
    std::tie(left, right) = testRecordingCrossings();
    EXPECT_NEAR(left, 880, 30);
    EXPECT_NEAR(right, 1760, 50);
    EXPECT_TRUE(unexpected.seen().empty()) << unexpected.texts().join(u'|').toStdString();
}

TEST_F(DeviceChoiceOnRealAudio, APreferredDeviceIsTakenAtStartUpAndAnAbsentOneFallsBackToTheDefaultWithANote)
{
    struct Case {
        QString preferred;
        bool found;
    };
    // Named in another case, the microphone is still found.
    for (const Case& c : {Case{mic.toUpper(), true}, Case{QStringLiteral("no-such-headset"), false}}) {
        SCOPED_TRACE(c.preferred.toStdString());
        ::setenv("ZULT_RECORDING_DEVICE", c.preferred.toUtf8().constData(), 1);
        if (!backend)
            backend = audio::createRealBackend();
        BoxAnswerer unexpected;
        startWith({});
        ASSERT_TRUE(window->AudioReady) << unexpected.texts().join(u'|').toStdString();
        QLabel* note = screen<screens::TfrmTestHard>()->deviceChoice->lblDeviceNote;
        const auto [left, right] = testRecordingCrossings();
        if (c.found) {
            EXPECT_EQ(window->RecordDevice.id, mic);
            EXPECT_EQ(recordList()->currentText(), mic);
            EXPECT_FALSE(note->isVisible());
            EXPECT_NEAR(left, kOneKiloHertz, 60);
            EXPECT_NEAR(right, kOneKiloHertz, 60);
        } else {
            EXPECT_TRUE(window->RecordDevice.id.isEmpty());
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(note->text(),
                      QStringLiteral("Устройство записи «no-such-headset» из настроек станции не найдено: "
                                     "используется устройство по умолчанию."));
            EXPECT_NEAR(left, 880, 30);
            EXPECT_NEAR(right, 1760, 50);
        }
        EXPECT_TRUE(unexpected.seen().empty()) << unexpected.texts().join(u'|').toStdString();
        station.reset();
    }
}

// A machine whose ALSA configuration is empty, missing or names no "default"
// device as the station starts (PortAudio aborts the whole process listing
// such a configuration; NoDevice covers the machine with no server): with a
// sound server answering, the station records and plays through the server
// alone, so it starts without a box and the equipment check records the
// headset and plays it back.
TEST_F(IntakeOnRealAudio, ABrokenAlsaConfigurationDoesNotTouchTheSoundServersDevices)
{
    struct Case {
        const char* name;
        std::optional<std::string> text; // none: no file at all
    };
    const Case cases[] = {{"empty", ""}, {"missing", std::nullopt}, {"no default", "pcm.mic { type null }\n"}};
    const std::string conf = rig.scratch() / "station.conf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(conf);
        if (c.text)
            audiotest::writeFile(conf, *c.text);
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        backend = audio::createRealBackend();
        BoxAnswerer unexpected;
        startWith({});
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->AudioReady) << unexpected.texts().join(u'|').toStdString();
        auto* check = screen<screens::TfrmTestHard>();
        ASSERT_NE(check, nullptr) << "the equipment check is up";
        const double wall = recordFor(check->btnRecTest, 1500);
        EXPECT_TRUE(playbackHeard()) << "the test recording is played back";
        click(check->Button4);
        expectTwoTones(QStringLiteral("test.ogg"), wall);
        EXPECT_TRUE(unexpected.seen().empty()) << unexpected.texts().join(u'|').toStdString();
        station.reset();
    }
}
