// Two participants through the whole station in one process, on the real
// audio backend (the virtual audio device and the real encoder) and the demo
// materials, with the durations set short: equipment check, code, spoken
// code, both tasks, playback, next participant, shut down. Then the tree on
// disk is checked file by file.
#include <unistd.h> // audiotesting.h uses getpid

#include "audio/audiotesting.h"
#include "rtfview/dbrichedit.h"
#include "rtfview/richview.h"
#include "screens/FinishExam.h"
#include "screens/FiveSec.h"
#include "screens/Instruction.h"
#include "screens/PlayAnswers.h"
#include "screens/PrepareScreen.h"
#include "screens/RecStudID.h"
#include "screens/TaskScreen.h"
#include "screens/TestHard.h"
#include "screens/TestRTF.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "station_testing.h"
#include "support/modal.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

using namespace testing_support;

namespace {

constexpr const char* kStation = "2026-12-20_1_000123_0045_1";

template <class T>
T* current()
{
    return qobject_cast<T*>(CurrentFrame.data());
}

template <class T>
T* waitScreen(int timeoutMs = 15000)
{
    WaitFor([] { return current<T>() != nullptr; }, timeoutMs);
    return current<T>();
}

// Closes the text display test window as the organiser would, and clicks the
// countdown's panel when asked to (to keep the run short).
class Helper {
public:
    Helper()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (frmTestRTF && frmTestRTF->isVisible() && !rtfClosing) {
                rtfClosing = true;
                QTimer::singleShot(200, [] {
                    if (frmTestRTF && frmTestRTF->isVisible())
                        frmTestRTF->Button1->click();
                });
            }
            if (frmTestRTF && !frmTestRTF->isVisible())
                rtfClosing = false;
            const bool up = _FiveSec && _FiveSec->isVisible();
            if (up && !countdownUp) {
                ++countdowns;
                titleAtCountdown << frmMain->lblProcessName->text();
                if (clickCountdown)
                    QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
            }
            countdownUp = up;
            // The poller runs inside the countdown's own loop too, so these
            // stamps are within a few ms of StartRecording and StopRecording.
            const bool rec = RecChannel != 0;
            if (rec && !recording)
                recordingStartedAt = clock.elapsed();
            if (!rec && recording)
                recordingStoppedAt = clock.elapsed();
            recording = rec;
        });
        clock.start();
        timer.start();
    }
    QElapsedTimer clock;
    bool recording = false;
    qint64 recordingStartedAt = 0;
    qint64 recordingStoppedAt = 0;
    QTimer timer;
    bool rtfClosing = false;
    bool countdownUp = false;
    bool clickCountdown = false;
    int countdowns = 0;
    QStringList titleAtCountdown;
};

QString header()
{
    return QStringLiteral("%1|%2|%3..%4@%5")
        .arg(frmMain->lblProcessName->text(), frmMain->lblProcessTime->text())
        .arg(frmMain->ProcessBar->minimum())
        .arg(frmMain->ProcessBar->maximum())
        .arg(frmMain->ProcessBar->value());
}

QString variantText(int varNo, const char* field)
{
    // The text of that variant's field, as a view shows it, without moving
    // the station's current row.
    materials::MemTable& t = frmMain->complects;
    const int keep = t.currentRow();
    materials::SelectVariant(t, varNo);
    rtf::RichView view;
    view.setRtf(t.fieldBytes(QString::fromLatin1(field)));
    t.first();
    while (t.currentRow() != keep && t.next()) { }
    return view.text();
}

double oggSeconds(const QString& path)
{
    audiotest::Pcm pcm;
    if (!audiotest::decodeOgg(path.toStdString(), pcm))
        return -1;
    return pcm.seconds();
}

class WholeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZULT_AUDIO_RIG_DIR"))
            GTEST_SKIP() << "needs the virtual audio device: run through ctest (audio_rig fixture)";
        ASSERT_TRUE(EnterDemoStationFolder(dir, oldCwd));
    }
    void TearDown() override { EndStation(station, oldCwd); }

    QString answerFile(const QString& code, const char* end) const
    {
        return dir.filePath(QStringLiteral("Answer_%1/%2/%2%3").arg(kStation, code, QString::fromLatin1(end)));
    }

    // Screen 1: both checks answered "Да", the identity typed, then on.
    void equipmentCheck()
    {
        auto* s = waitScreen<screens::TfrmTestHard>();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(window->Panel1->isVisible());
        QTest::mouseClick(s->btnRecTest, Qt::LeftButton);
        ASSERT_NE(RecChannel, 0u) << "the test recording runs";
        QTest::qWait(1000);
        QTest::mouseClick(s->btnRecTest, Qt::LeftButton);
        ASSERT_TRUE(s->pnlTestREC->isVisible());
        QTest::mouseClick(s->Button4, Qt::LeftButton);
        QTest::mouseClick(s->btnTestRTF, Qt::LeftButton);
        ASSERT_TRUE(s->pnlTestRTF->isVisible());
        QTest::mouseClick(s->Button7, Qt::LeftButton);
        QTest::keyClicks(s->edtStationCode, QStringLiteral("123"));
        QTest::keyClicks(s->edtAudCode, QStringLiteral("45"));
        QTest::keyClicks(s->edtCompCode, QStringLiteral("1"));
        ProcessIdle(3);
        ASSERT_TRUE(s->Button1->isEnabled());
        QTest::mouseClick(s->Button1, Qt::LeftButton);
        ASSERT_NE(waitScreen<screens::TfrmInstruction>(), nullptr);
        EXPECT_EQ(window->StationID, QString::fromLatin1(kStation));
        EXPECT_TRUE(QFile::exists(dir.filePath("test.ogg")));
    }

    // Screen 5: the code typed and accepted.
    void enterCode(const QString& code)
    {
        auto* s = waitScreen<screens::TfrmInstruction>();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Edit3->text(), QString()) << "a fresh, empty code field";
        EXPECT_FALSE(window->Panel1->isVisible());
        QTest::keyClicks(s->Edit3, code);
        QTest::mouseClick(s->Button1, Qt::LeftButton);
        ASSERT_NE(waitScreen<screens::TfrmRecStudID>(), nullptr) << code.toStdString();
        EXPECT_EQ(window->StudCode, code);
    }

    // Screen 6: about a second of the spoken code, heard back, confirmed.
    void recordCode()
    {
        auto* s = current<screens::TfrmRecStudID>();
        ASSERT_NE(s, nullptr);
        QTest::mouseClick(s->btnRecID, Qt::LeftButton);
        QTest::qWait(1000);
        QTest::mouseClick(s->btnRecID, Qt::LeftButton);
        ASSERT_TRUE(s->pnlTestREC->isVisible());
        QTest::mouseClick(s->Button4, Qt::LeftButton);
        ProcessIdle(3);
        ASSERT_TRUE(s->Button1->isEnabled());
        QTest::mouseClick(s->Button1, Qt::LeftButton);
    }

    // Screens 10 and 30: the header counted down, the variant's text shown.
    void preparation(int code, const char* title, const char* field, int varNo, int seconds)
    {
        auto* s = waitScreen<screens::PrepareScreen>();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->task().code, code);
        EXPECT_TRUE(window->Panel1->isVisible());
        EXPECT_EQ(header(), QStringLiteral("%1|%2 сек.|0..%2@0").arg(QString::fromUtf8(title)).arg(seconds));
        EXPECT_EQ(s->RxDBRichEdit1->text(), variantText(varNo, field));
        ASSERT_TRUE(WaitFor([&] { return s->ElapsedSeconds == seconds; }, seconds * 1000 + 2000));
        EXPECT_EQ(header(), QStringLiteral("%1|0 сек.|0..%2@%2").arg(QString::fromUtf8(title)).arg(seconds));
    }

    // Screens 11 and 31: recording from the end of the count to the ending
    // tick; returns the wall time of the recording period.
    double answer(int code, const char* field, int varNo, int seconds, const QString& file)
    {
        auto* s = waitScreen<screens::TaskScreen>();
        EXPECT_NE(s, nullptr);
        if (!s)
            return 0;
        EXPECT_EQ(s->task().code, code);
        EXPECT_TRUE(window->Panel1->isVisible());
        EXPECT_EQ(header(), QStringLiteral("Отвечайте! Идет запись:|%1 сек.|0..%1@0").arg(seconds));
        EXPECT_NE(RecChannel, 0u);
        EXPECT_EQ(s->RxDBRichEdit1->text(), variantText(varNo, field));
        EXPECT_TRUE(WaitFor([&] { return s->ElapsedSeconds == seconds; }, seconds * 1000 + 2000));
        EXPECT_EQ(header(), QStringLiteral("Отвечайте! Идет запись:|0 сек.|0..%1@%1").arg(seconds));
        EXPECT_NE(RecChannel, 0u) << "still recording at 0 сек.";
        QPointer<screens::TaskScreen> gone(s);
        EXPECT_TRUE(WaitFor([&] { return CurrentFrame.data() != gone.data(); }, 3000));
        EXPECT_EQ(RecChannel, 0u);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(WaitFor([&] { return helper->recordingStoppedAt > helper->recordingStartedAt; }, 1000));
        return (helper->recordingStoppedAt - helper->recordingStartedAt) / 1000.0;
    }

    // Screen 40: each recording plays; then on to 50.
    void playback(const QString& code)
    {
        auto* s = waitScreen<TfrmPlayAnswers>();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(window->Panel1->isVisible());
        EXPECT_EQ(s->Label1->text(), QStringLiteral("Воспроизвести ответы участника с кодом ") + code);
        for (QPushButton* b : {s->btnPlayID, s->btnPlay1, s->btnPlay2_1}) {
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_NE(AnswerPlayStream, 0u) << b->text().toStdString() << ": the recording opens for playback";
            EXPECT_EQ(BASS_ChannelIsActive(AnswerPlayStream), BASS_ACTIVE_PLAYING);
            QTest::qWait(150);
        }
        QTest::mouseClick(s->Button1, Qt::LeftButton);
        ASSERT_NE(waitScreen<TfrmFinishExam>(), nullptr);
    }

    void participant(const QString& code, int varNo, std::vector<double>& periods)
    {
        enterCode(code);
        recordCode();
        preparation(10, "Подготовка к заданию № 19:", "P19", varNo, window->PrepTime19);
        periods.push_back(answer(11, "T19", varNo, window->AnswerTime19, answerFile(code, "_19.ogg")));
        preparation(30, "Подготовка к заданию № 20:", "P20", varNo, window->PrepTime20);
        periods.push_back(answer(31, "T20", varNo, window->AnswerTime20, answerFile(code, "_20.ogg")));
        playback(code);
        auto* finish = current<TfrmFinishExam>();
        ASSERT_NE(finish, nullptr);
        EXPECT_EQ(finish->Label1->text(), QStringLiteral("ЗУЛТ для участника с кодом %1 завершена!").arg(code));
        EXPECT_FALSE(window->Panel1->isVisible());
    }

    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
    Helper* helper = nullptr;
};

} // namespace

TEST_F(WholeRun, TwoParticipantsFromEquipmentCheckToShutDown)
{
    Helper helper;
    this->helper = &helper;
    BoxAnswerer unexpected; // any box on the way is recorded and checked below
    // Started as a desktop session would start it; the tree must be private all the same.
    const mode_t oldMask = ::umask(022);
    // The journal of the day, the station's standard error, caught in a file.
    QTemporaryDir journalDir;
    const QString journalPath = journalDir.filePath("journal");
    const int savedStderr = ::dup(STDERR_FILENO);
    {
        const int j = ::open(QFile::encodeName(journalPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(j, 0);
        ::dup2(j, STDERR_FILENO);
        ::close(j);
    }
    station = shell::Station::Start(audio::createRealBackend(), screens::StationParts());
    window = station->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->AudioReady);
    window->PrepTime19 = 2;
    window->AnswerTime19 = 3;
    window->PrepTime20 = 2;
    window->AnswerTime20 = 3;

    equipmentCheck();
    std::vector<double> periods;
    // 0042 is even: variant 2; the first participant meets the full countdowns.
    participant(QStringLiteral("0042"), 2, periods);
    // Before 11, 30 and 31; each time the header still shows the screen before.
    EXPECT_EQ(helper.countdowns, 3);
    EXPECT_EQ(helper.titleAtCountdown,
              (QStringList{"Подготовка к заданию № 19:", "Отвечайте! Идет запись:", "Подготовка к заданию № 20:"}));
    EXPECT_TRUE(unexpected.seen().empty()) << unexpected.texts().join('\n').toStdString();

    QTest::mouseClick(current<TfrmFinishExam>()->Button1, Qt::LeftButton);
    auto* intake = waitScreen<screens::TfrmInstruction>();
    ASSERT_NE(intake, nullptr);
    EXPECT_EQ(intake->Edit3->text(), QString());

    EXPECT_EQ(header(), "Отвечайте! Идет запись:|0 сек.|0..3@3") << "the bar keeps the last values, hidden";

    // The first participant's code is refused now.
    QTest::keyClicks(intake->Edit3, QStringLiteral("0042"));
    QTest::mouseClick(intake->Button1, Qt::LeftButton);
    ProcessIdle();
    ASSERT_EQ(unexpected.seen().size(), 1u);
    EXPECT_TRUE(
        unexpected.seen()[0].text.contains(QStringLiteral("Участник с таким кодом уже отвечал на данной станции")));
    EXPECT_EQ(current<screens::TfrmInstruction>(), intake);
    intake->Edit3->clear();

    // 0137 is odd: variant 1.
    helper.clickCountdown = true;
    participant(QStringLiteral("0137"), 1, periods);
    EXPECT_EQ(unexpected.seen().size(), 1u) << unexpected.texts().join('\n').toStdString();
    EXPECT_NE(variantText(1, "T19"), variantText(2, "T19")) << "the two variants differ";

    QTest::mouseClick(current<TfrmFinishExam>()->Button2, Qt::LeftButton);
    ProcessIdle();
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(unexpected.seen().size(), 1u) << "shut down without a question";
    station->End(); // releases the devices as the end of the program does
    window = nullptr;
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    // The tree: three playable recordings per participant, each about as long
    // as its recording period (which runs until the tick after 0 сек.).
    const QStringList codes{"0042", "0137"};
    ASSERT_EQ(periods.size(), 4u);
    for (int p = 0; p < 2; ++p) {
        const QString& code = codes[p];
        SCOPED_TRACE(code.toStdString());
        const double spoken = oggSeconds(answerFile(code, "_00.ogg"));
        EXPECT_GT(spoken, 0.7);
        EXPECT_LT(spoken, 1.6);
        for (int t = 0; t < 2; ++t) {
            const char* end = t == 0 ? "_19.ogg" : "_20.ogg";
            const double len = oggSeconds(answerFile(code, end));
            const double wall = periods[size_t(p * 2 + t)];
            // T + 1 ticks of recording; a late last tick may add a little.
            EXPECT_GT(len, 3.7) << end;
            EXPECT_LT(len, 4.6) << end;
            EXPECT_NEAR(len, wall, 0.4) << end;
        }
        const QStringList files = QDir(QFileInfo(answerFile(code, "_00.ogg")).path()).entryList(QDir::Files);
        EXPECT_EQ(files, (QStringList{code + "_00.ogg", code + "_19.ogg", code + "_20.ogg"}));
    }
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("Answer_%1").arg(kStation))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        codes);
    EXPECT_GT(oggSeconds(dir.filePath("test.ogg")), 0.5);

    // Every folder and file the run made, readable by the station's account only.
    auto mode = [](const QString& path) {
        struct stat st { };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString stationDir = dir.filePath(QStringLiteral("Answer_%1").arg(kStation));
    EXPECT_EQ(mode(stationDir), 0700);
    EXPECT_EQ(mode(dir.filePath("test.ogg")), 0600);
    for (const QString& code : codes) {
        EXPECT_EQ(mode(stationDir + "/" + code), 0700) << code.toStdString();
        for (const char* end : {"_00.ogg", "_19.ogg", "_20.ogg"})
            EXPECT_EQ(mode(answerFile(code, end)), 0600) << code.toStdString() << end;
    }
    ::umask(oldMask);

    // The journal: the day in order, each participant's code and recordings
    // with their lengths, the refusal with its box's text. Nothing of it in
    // the tree.
    QFile journal(journalPath);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    QStringList events;
    for (const QString& line : QString::fromUtf8(journal.readAll()).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u'<'))
            events << line;
    const QString sep = QRegularExpression::escape(QDir::separator());
    const QString folder = QRegularExpression::escape(QStringLiteral(".") + QDir::separator() + "Answer_" + kStation);
    const QStringList expected{
        "^<5>запуск станции в папке " + QRegularExpression::escape(dir.path()) + "$",
        "^<6>материалы загружены: строк [0-9]+$",
        "^<6>запись начата: test\\.ogg$",
        "^<6>запись закончена: test\\.ogg, длина [0-9.]+ с, голос [0-9.]+ с, устройство .+$",
        "^<5>проверка оборудования закончена: станция " + QString::fromLatin1(kStation) + "$",
        "^<5>участник 0042: код принят, вариант 2$",
        "^<6>запись начата: " + folder + sep + "0042" + sep + "0042_00\\.ogg$",
        "^<6>запись закончена: " + folder + sep + "0042" + sep + "0042_00\\.ogg, длина [01]\\.[0-9] с, .+$",
        "^<6>запись начата: " + folder + sep + "0042" + sep + "0042_19\\.ogg$",
        "^<6>запись закончена: " + folder + sep + "0042" + sep + "0042_19\\.ogg, длина [34]\\.[0-9] с, .+$",
        "^<6>запись начата: " + folder + sep + "0042" + sep + "0042_20\\.ogg$",
        "^<6>запись закончена: " + folder + sep + "0042" + sep + "0042_20\\.ogg, длина [34]\\.[0-9] с, .+$",
        "^<4>окно «.+»: .*Участник с таким кодом уже отвечал на данной станции$",
        "^<5>участник 0137: код принят, вариант 1$",
    };
    int at = 0;
    for (const QString& e : expected) {
        const QRegularExpression re(e);
        while (at < events.size() && !re.match(events[at]).hasMatch())
            ++at;
        EXPECT_LT(at, events.size()) << "not in the journal, in this order: " << e.toStdString() << "\n"
                                     << events.join('\n').toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"Answer_" + QString::fromLatin1(kStation), "kim.zult", "test.ogg"}))
        << "nothing new beside the tree";
}
