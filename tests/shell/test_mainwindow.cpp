// The main window with the fake audio backend: start-up order and its
// failures, the screen sequencer and header bar, closing, and the recorder.
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/fakeaudio/fakebackend.h"
#include "support/modal.h"
#include "ui/frame.h"
#include "ui/msgbox.h"

#include <QLabel>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Points at the log of the current fake backend, so that screen destructors and the fake write
// into one list and their order can be compared. Null outside a test, when a screen's destructor
// then skips logging.
std::vector<std::string>* g_log = nullptr;

// A screen that counts its timer's ticks and logs its destruction.
class ProbeScreen : public ui::Frame {
public:
    // The timer is prepared with a 10 ms interval but left stopped; a test that wants ticks sets
    // next and starts it itself.
    explicit ProbeScreen(int code, QWidget* parent)
        : ui::Frame(parent)
        , code(code)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { onTick(); });
    }
    // Writes an entry such as "screen 5 destroyed" into the backend's log, which lets a test place
    // the end of a screen before or after the freeing of the audio devices.
    ~ProbeScreen() override
    {
        if (g_log)
            g_log->push_back("screen " + std::to_string(code) + " destroyed");
    }
    void Start() override
    {
        ++started;
        if (showBar >= 0)
            frmMain->Panel1->setVisible(showBar == 1);
    }
    // Replaces the screen from inside its own timer handler, the case in which a screen destroyed
    // at once would pull the object from under the running call. The timer is stopped first, so
    // this screen asks for one replacement and not another every 10 ms.
    void onTick()
    {
        ++ticks;
        if (next) {
            timer.stop();
            frmMain->StartFrame(next);
        }
    }
    int code;
    // Code of the screen to change to at the next tick; 0 means stay and just count.
    int next = 0;
    int ticks = 0;
    int started = 0;
    int showBar = -1; // -1 leaves the header bar as it is
    // Parented to the screen although it is a member. That is sound because members are destroyed
    // before the QObject base deletes its children, and the timer takes itself off the parent's
    // list by then.
    QTimer timer{this};
};

// Fixture that runs the real start-up against a fake backend. SetUp prepares the first backend but
// does not start, so a test can change fake->script before it calls start(). For another start
// within the same test, newBackend() has to come first, because start() moves the pending backend
// away.
class Station : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        // Relative names such as "test.ogg" now land in a temporary directory of this test, so
        // tests share no recordings.
        QDir::setCurrent(dir.path());
        newBackend();
    }
    void TearDown() override
    {
        // The station goes first, while g_log is still set, so screens destroyed with it can log.
        // The old working directory is restored here because dir removes the temporary one only
        // later, in its own destructor.
        station.reset();
        window = nullptr;
        g_log = nullptr;
        QDir::setCurrent(oldCwd);
    }
    // A fresh fake backend for the next start.
    void newBackend()
    {
        // Ownership sits in pending until start() hands it to the station; fake is a plain pointer
        // to the same object, kept for scripting errors and reading the log.
        pending = std::make_unique<audio::FakeBackend>();
        fake = pending.get();
        g_log = &fake->log;
    }
    // The station's start-up with probe screens and a table of the declared
    // fields holding nothing but a row for each variant (start-up refuses
    // materials without one).
    void start()
    {
        // Without this reset the assignment below would build the new station while the old one
        // still lived, and both would share globals such as CurrentFrame and frmMain.
        station.reset();
        shell::StationParts parts;
        parts.registerScreens = [] {
            auto& reg = ui::ScreenRegistry::instance();
            // Clearing the registry leaves probe screens as its whole content, which current()
            // relies on for its cast.
            reg.clear();
            for (int code : {1, 5, 6, 10, 11, 30, 31, 40, 50})
                reg.add(code, [code](QWidget* owner) { return new ProbeScreen(code, owner); });
        };
        station = shell::Station::Start(std::move(pending), parts, [](materials::MemTable& t) {
            for (int v = 0; v <= 2; ++v) {
                materials::Row row;
                // The row needs a slot for every declared field before VarNo can be set by its
                // index. The index is not checked, so the table must declare VarNo.
                row.entry.values.resize(size_t(t.fieldCount()));
                row.entry.values[size_t(t.fieldIndex(QStringLiteral("VarNo")))] = qint64(v);
                t.appendRow(row);
            }
            t.open();
        });
        window = station->window();
    }
    // The end of the main window, as at the end of the program; the fake stays.
    void end()
    {
        // The station object outlives its window here, so fake and its log can still be read until
        // the next start() or TearDown. The window pointer is cleared because it must not be used
        // from now on.
        station->End();
        window = nullptr;
    }
    // Unchecked cast, valid because start() registers nothing but ProbeScreen. Gives null when
    // there is no current screen.
    ProbeScreen* current() const { return static_cast<ProbeScreen*>(CurrentFrame.data()); }
    // Position of the first matching entry, or npos if there is none. As npos is the largest
    // size_t, EXPECT_LT fails when the entry expected to come first is missing. Clear the log
    // beforehand when only later calls matter.
    size_t indexOf(const std::string& entry) const
    {
        auto it = std::find(fake->log.begin(), fake->log.end(), entry);
        return it == fake->log.end() ? std::string::npos : size_t(it - fake->log.begin());
    }

    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<audio::FakeBackend> pending;
    audio::FakeBackend* fake = nullptr;
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
};

} // namespace

TEST_F(Station, StartUpStateAndFirstScreen)
{
    start();
    EXPECT_TRUE(window->AudioReady);
    EXPECT_FALSE(window->CanClose);
    EXPECT_EQ(window->PrepTime19, 120);
    EXPECT_EQ(window->AnswerTime20, 120);
    EXPECT_EQ(window->StudCode, QStringLiteral("1234567890123"));
    EXPECT_EQ(window->AppDir, QDir::currentPath() + QLatin1Char('/'));
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->code, 1);
    EXPECT_EQ(current()->started, 1);
    EXPECT_EQ(MainWnd, window);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(1016, 713));
    // The recording device first, then the output device.
    EXPECT_LT(indexOf("RecordInit(-1)"), indexOf("Init(-1,44100)"));
}

// The upper 16 bits decide: 0x02040000, 0x02041100 and 0x0204FFFF all have 0x0204 there and pass,
// while 0x0203 and 0x0205 are refused whatever follows.
TEST_F(Station, VersionTestAcceptsEvery24ReleaseOnly)
{
    const std::pair<DWORD, bool> versions[] = {
        {0x02030000, false}, {0x02040000, true}, {0x0204FFFF, true}, {0x02041100, true}, {0x02050000, false}};
    for (auto [version, ok] : versions) {
        newBackend();
        fake->script.version = version;
        fake->log.clear();
        // Has to exist before start(), since the message box opens during start-up and waits for
        // an answer.
        BoxAnswerer boxes;
        start();
        if (ok) {
            EXPECT_EQ(station->exitStatus(), std::nullopt) << std::hex << version;
            EXPECT_TRUE(boxes.seen().empty()) << std::hex << version;
        } else {
            // The status is optional, so it is tested before it is read; an empty one means that
            // start-up went through.
            if (!station->exitStatus())
                ADD_FAILURE() << "version " << std::hex << version << " passed";
            else
                EXPECT_EQ(*station->exitStatus(), 0);
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].text,
                      QStringLiteral("Была загружена некорректная версия библиотеки libportaudio2"));
            EXPECT_TRUE(boxes.seen()[0].hasIcon);
            EXPECT_EQ(indexOf("RecordInit(-1)"), std::string::npos) << "audio started after a failed version test";
            EXPECT_EQ(current(), nullptr);
        }
        end();
        fake->recordFree();
        fake->free();
    }
}

// The recording device is opened before the output device, so a failure of the first means that
// the second is not tried. The box carries the code of the call that failed, and start-up goes on
// to screen 1 in both cases.
TEST_F(Station, AudioStartFailures)
{
    struct Case {
        int recordInitError;
        int initError;
        int shownCode;
        bool outputTried;
    };
    const Case cases[] = {{BASS_ERROR_DEVICE, 0, BASS_ERROR_DEVICE, false},
                          {0, BASS_ERROR_DRIVER, BASS_ERROR_DRIVER, true}};
    for (const auto& c : cases) {
        newBackend();
        fake->script.recordInitError = c.recordInitError;
        fake->script.initError = c.initError;
        BoxAnswerer boxes;
        start();
        EXPECT_FALSE(window->AudioReady);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(
            boxes.seen()[0].text,
            QStringLiteral(
                "Невозможно запустить устройство аудиозаписи.\n\rПроверьте подключение гарнитуры с микрофоном\n(Код ошибки: %1)")
                .arg(c.shownCode));
        EXPECT_FALSE(boxes.seen()[0].hasIcon);
        EXPECT_EQ(boxes.seen()[0].parent, window);
        // True in both sides for the second case: the output device was tried and refused there.
        EXPECT_EQ(indexOf("Init(-1,44100)") != std::string::npos, c.outputTried);
        // The station runs on: screen 1 is there.
        ASSERT_NE(current(), nullptr);
        EXPECT_EQ(current()->code, 1);
        // A failed output device does not undo the recording device: in the second case it stays
        // ready until end() frees it.
        EXPECT_EQ(fake->recordDeviceReady(), c.recordInitError == 0);
        end();
        EXPECT_FALSE(fake->recordDeviceReady());
    }
}

TEST_F(Station, ScreenReplacedFromItsOwnTimerIsGoneAndItsTimerNeverFiresAgain)
{
    start();
    QPointer<ProbeScreen> first = current();
    first->next = 5;
    first->timer.start();
    ASSERT_TRUE(WaitFor([&] { return current() && current()->code == 5; }));
    // A separate wait, because the old screen may be destroyed later than the new one appears. The
    // QPointer turns null by itself when that happens.
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(current()->started, 1);
    // Five times the 10 ms interval, so that leftover ticks would have time to run before the last
    // check.
    QTest::qWait(50);
    EXPECT_EQ(current()->code, 5);
}

TEST_F(Station, ScreenReplacedWhileItsHandlerWaitsInABoxIsHiddenAndSilenced)
{
    start();
    QPointer<ProbeScreen> first = current();
    // The box is open; meanwhile something replaces the screen.
    QTimer::singleShot(30, [&] { window->StartFrame(5); });
    bool wasHidden = false;
    QTimer::singleShot(60, [&] {
        // Either outcome counts: the old screen may already be gone or merely hidden.
        wasHidden = !first || !first->isVisible();
        if (auto* box = QApplication::activeModalWidget())
            box->close();
    });
    ui::MessageBox(window, QStringLiteral("Завершить ответ?"), QStringLiteral("Внимание!"), ui::Buttons::YesNo,
                   ui::Icon::None);
    EXPECT_TRUE(wasHidden);
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(current()->code, 5);
}

// The window is 1016 by 713 and the bar 50 high. With the bar hidden the screen takes the full
// area; with it shown the screen starts at y = 50 and is 713 - 50 = 663 high. Events are processed
// before each check so that the layout has settled.
TEST_F(Station, HeaderBarShrinksAndGrowsTheScreen)
{
    start();
    window->show();
    window->Panel1->hide();
    window->StartFrame(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(current()->geometry(), QRect(0, 0, 1016, 713));
    window->Panel1->show();
    window->StartFrame(6);
    QCoreApplication::processEvents();
    EXPECT_EQ(current()->geometry(), QRect(0, 50, 1016, 663));
    EXPECT_EQ(window->Panel1->geometry(), QRect(0, 0, 1016, 50));
    // The gauge stays put whatever the title says; the title ends 2 px before it.
    const QRect gauge = window->ProcessBar->geometry();
    EXPECT_EQ(gauge.size(), QSize(401, 20));
    window->lblProcessName->setText(QStringLiteral("Подготовка к ответу на задание 19:"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->ProcessBar->geometry(), gauge);
    EXPECT_FALSE(window->ProcessBar->isTextVisible());
}

// Code 77 is not among those start() registers. The old screen is read right after the call, so
// the test also depends on StartFrame hiding it first and not deleting it within the call.
TEST_F(Station, UnknownCodeLeavesNoScreen)
{
    start();
    QPointer<ui::Frame> first = CurrentFrame;
    window->StartFrame(77);
    EXPECT_EQ(CurrentFrame, nullptr);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(Station, CloseIsRefusedUntilStopExam)
{
    start();
    window->show();
    QPointer<ui::Frame> screen = CurrentFrame;
    // Two rounds, with a screen change in between, show that neither a repeated attempt nor a new
    // screen lifts the refusal.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(CurrentFrame, screen);
        window->StartFrame(5);
        screen = CurrentFrame;
    }
    EXPECT_FALSE(window->CanClose);

    screen->setProperty("probe", 1);
    // StopExam allows the closing and hides the window, but the screen object still exists
    // afterwards; it is destroyed by end().
    window->StopExam();
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(screen->isVisible());
    end();
    // The screen is destroyed before the recording device, then the output device.
    const size_t destroyed = indexOf("screen 5 destroyed");
    ASSERT_NE(destroyed, std::string::npos);
    EXPECT_LT(destroyed, indexOf("RecordFree"));
    EXPECT_LT(indexOf("RecordFree"), indexOf("Free"));
}

// Without window frames (the kiosk) the main window stands on a black
// backdrop that fills the screen, so the compositor centres it; the backdrop
// keeps nothing alive: StopExam still ends the run, and it goes with it.
TEST_F(Station, WithoutWindowFramesTheWindowStandsOnABackdropThatEndsWithIt)
{
    // Needed only while start() builds the window. It is unset straight afterwards so that later
    // tests in this process start with ordinary frames.
    qputenv("ZULT_NO_WINDOW_FRAMES", "1");
    start();
    qunsetenv("ZULT_NO_WINDOW_FRAMES");
    QWindow* base = window->windowHandle() ? window->windowHandle()->transientParent() : nullptr;
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->isVisible());
    EXPECT_EQ(base->geometry(), window->screen()->geometry());
    QPointer<QWindow> backdrop = base;
    // Queued, so that it runs once Run() is processing events; the test then shows that a visible
    // backdrop does not keep that loop going.
    QTimer::singleShot(0, window, [this] { window->StopExam(); });
    EXPECT_EQ(station->Run(), 0) << "the run ends with the main window";
    EXPECT_TRUE(backdrop.isNull() || !backdrop->isVisible());
    window = nullptr;
}

TEST_F(Station, RecorderRecordsThroughTheEncoderAndOpensTheFile)
{
    start();
    BoxAnswerer boxes;
    const QString path = QStringLiteral("./Answer_20.12.2026_1_000123_0045_3/0042/0042 с пробелом_19.ogg");
    // The folder is created by the test, relative to its temporary directory; the file name holds
    // a space and Cyrillic letters to show that the path reaches the encoder unsplit.
    QDir().mkpath(QStringLiteral("Answer_20.12.2026_1_000123_0045_3/0042"));
    window->StartRecording(path);
    ASSERT_NE(RecChannel, 0u);
    const auto* rec = fake->recording(RecChannel);
    ASSERT_NE(rec, nullptr);
    EXPECT_FALSE(rec->paused);
    EXPECT_EQ(rec->output, path.toStdString()); // one argument, whatever it holds
    EXPECT_NE(indexOf("RecordStart(44100,2,0x8000)"), std::string::npos);
    EXPECT_TRUE(fake->deliverBlock(RecChannel));

    // Stopping clears RecChannel and opens the finished file as PlayStream, ready for playing
    // back.
    window->StopRecording(path);
    EXPECT_EQ(RecChannel, 0u);
    ASSERT_NE(PlayStream, 0u);
    EXPECT_EQ(fake->stream(PlayStream)->path, path.toStdString());
    EXPECT_TRUE(boxes.seen().empty());

    // The next recording frees that stream, even when it fails to start.
    const HSTREAM previous = PlayStream;
    // Scripted in the middle of the test, so the first recording succeeds and the second fails.
    // BASS_ERROR_BUSY is the 46 in the expected text.
    fake->script.recordStartError = BASS_ERROR_BUSY;
    window->StartRecording(path);
    EXPECT_EQ(fake->stream(previous), nullptr);
    EXPECT_EQ(PlayStream, 0u);
    EXPECT_EQ(RecChannel, 0u);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(
        boxes.seen()[0].text,
        QStringLiteral("Невозможно начать запись. Возможно, работу приложения блокирует антивирус\n(Код ошибки: 46)"));
}

// The encoder fails after the recording has been asked for, so StartRecording must let that
// recording go again. The box must show the encoder's code, 2 for BASS_ERROR_FILEOPEN, and not one
// left by the clean-up.
TEST_F(Station, FailedEncoderStartLeavesNothingRunningAndShowsItsOwnCode)
{
    start();
    BoxAnswerer boxes;
    fake->script.encodeStartError = BASS_ERROR_FILEOPEN;
    window->StartRecording(QStringLiteral("test.ogg"));
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_EQ(fake->liveRecordings(), 0u);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(
        boxes.seen()[0].text,
        QStringLiteral("Невозможно запустить процесс сжатия аудиозаписи...\nПроверьте наличие программы oggenc (пакет "
                       "vorbis-tools)\n(Код ошибки: 2)"));
    // A stop afterwards changes nothing but the playback stream.
    fake->log.clear();
    window->StopRecording(QStringLiteral("test.ogg"));
    EXPECT_EQ(indexOf("ChannelStop(0)"), std::string::npos);
    EXPECT_EQ(PlayStream, 0u) << "no file was written";
}

// The end of the encoder is noticed with the next block: the callback returns false and the
// channel stops. RecChannel keeps the dead handle until StopRecording, so a non-zero value does
// not prove that recording is still going on.
TEST_F(Station, EncoderThatEndsEndsTheRecordingButRecChannelStays)
{
    start();
    BoxAnswerer boxes;
    window->StartRecording(QStringLiteral("test.ogg"));
    const HRECORD h = RecChannel;
    ASSERT_NE(h, 0u);
    fake->endEncoder(h);
    EXPECT_FALSE(fake->deliverBlock(h)); // the callback says stop
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(RecChannel, h);
    window->StopRecording(QStringLiteral("test.ogg"));
    EXPECT_EQ(RecChannel, 0u);
}

// Takes ReleaseEnded through its three states: idle and running, where it changes nothing, and
// ended, where it drops the handle without opening the file. HasRecording tells whether a handle
// is held, IsRecording whether it is still running.
TEST_F(Station, RecorderReleasesOnlyARecordingThatEndedOnItsOwn)
{
    start();
    BoxAnswerer boxes;
    Recorder& recorder = window->recorder;
    recorder.ReleaseEnded();
    EXPECT_FALSE(recorder.HasRecording());
    EXPECT_EQ(indexOf("ChannelStop(0)"), std::string::npos) << "idle: nothing to release";

    window->StartRecording(QStringLiteral("test.ogg"));
    const HRECORD h = RecChannel;
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(recorder.HasRecording());
    EXPECT_TRUE(recorder.IsRecording());
    recorder.ReleaseEnded();
    EXPECT_EQ(RecChannel, h) << "a running answer is not thrown away";
    EXPECT_EQ(fake->liveRecordings(), 1u);

    fake->endEncoder(h);
    EXPECT_FALSE(fake->deliverBlock(h));
    EXPECT_TRUE(recorder.HasRecording());
    EXPECT_FALSE(recorder.IsRecording());
    fake->log.clear();
    recorder.ReleaseEnded();
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_EQ(fake->liveRecordings(), 0u);
    EXPECT_EQ(PlayStream, 0u);
    EXPECT_EQ(indexOf("StreamCreateFile(test.ogg)"), std::string::npos) << "released, not opened for playing back";
    // Gives a report that is still queued time to appear. The loop rules out just the box for a
    // failed stop, not one about the interruption itself.
    QTest::qWait(20);
    for (const auto& box : boxes.seen())
        EXPECT_FALSE(box.text.startsWith(QStringLiteral("Файл записи"))) << "a release is no failed stop";
}

// The two ways a recording can break off: a device failure is reported without a further block,
// while the end of the encoder shows up when a block is delivered. Both must lead to one box with
// the matching code.
TEST_F(Station, RecordingThatEndsOnItsOwnIsReportedOnceAtOnce)
{
    start();
    struct Case {
        const char* what;
        bool device; // device failure rather than encoder end
        int code;
    };
    const Case cases[] = {{"encoder ended", false, BASS_ERROR_ENDED}, {"device failed", true, BASS_ERROR_DRIVER}};
    for (const auto& c : cases) {
        // Made anew for each case, so the count of boxes starts at zero.
        BoxAnswerer boxes;
        window->StartRecording(QStringLiteral("test.ogg"));
        const HRECORD h = RecChannel;
        if (c.device) {
            fake->failDevice(h);
        } else {
            fake->endEncoder(h);
            EXPECT_FALSE(fake->deliverBlock(h));
            EXPECT_FALSE(fake->deliverBlock(h)); // a later block says nothing new
        }
        ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); })) << c.what;
        // Leaves time for a second box, which the count below would catch.
        QTest::qWait(30);
        ASSERT_EQ(boxes.seen().size(), 1u) << c.what;
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(boxes.seen()[0].parent, window);
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Запись прервана")));
        EXPECT_TRUE(boxes.seen()[0].text.endsWith(QStringLiteral("(Код ошибки: %1)").arg(c.code))) << c.what;
        EXPECT_EQ(RecChannel, h) << "the handle stays until StopRecording";
        // The stop that follows adds no second box for the same recording.
        window->StopRecording(QStringLiteral("test.ogg"));
        QTest::qWait(20);
        EXPECT_EQ(boxes.seen().size(), 1u) << c.what;
    }
}

// An encoder error or a missing file is each enough for a box. The last case has the same exit
// error as the second but passes report as false, and stays silent.
TEST_F(Station, StoppedRecordingWithoutAPlayableFileIsReportedUnlessTheCallerJudgesByEar)
{
    start();
    struct Case {
        const char* what;
        int encoderExitError;
        std::string encoderWrites;
        bool report;
        bool expectBox;
    };
    const Case cases[] = {
        {"good file", 0, "OggS", true, false},
        {"encoder failed", BASS_ERROR_ENDED, "OggS", true, true},
        {"no file written", 0, "", true, true},
        {"equipment check", BASS_ERROR_ENDED, "", false, false},
    };
    for (const auto& c : cases) {
        // Removes the file of the previous case, which could otherwise pass for the output of an
        // encoder that wrote nothing.
        QFile::remove(QStringLiteral("answer.ogg"));
        fake->script.encoderExitError = c.encoderExitError;
        fake->script.encoderWrites = c.encoderWrites;
        BoxAnswerer boxes;
        window->StartRecording(QStringLiteral("answer.ogg"));
        window->StopRecording(QStringLiteral("answer.ogg"), c.report);
        EXPECT_EQ(!boxes.seen().empty(), c.expectBox) << c.what;
        if (c.expectBox) {
            EXPECT_TRUE(boxes.seen()[0].text.contains(QStringLiteral("Позовите организатора"))) << c.what;
        }
    }
    // A stop with nothing recording reports nothing, whatever the file.
    BoxAnswerer boxes;
    window->StopRecording(QStringLiteral("missing.ogg"));
    EXPECT_TRUE(boxes.seen().empty());
}

// Closing in the middle of an answer must stop the channel before the output device is freed, and
// must not be taken for a recording that broke off. The wait after end() gives a late report the
// chance to show itself.
TEST_F(Station, ShutdownWhileRecordingEndsTheRecordingQuietly)
{
    start();
    BoxAnswerer boxes;
    window->StartRecording(QStringLiteral("test.ogg"));
    ASSERT_NE(RecChannel, 0u);
    window->StopExam();
    end();
    QTest::qWait(20);
    EXPECT_EQ(fake->liveRecordings(), 0u);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_LT(indexOf("ChannelStop(0x10000)"), indexOf("Free"));
}
