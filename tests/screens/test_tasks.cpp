// The exam task screens on the real demo materials with the fake audio
// backend: the countdown window, the preparation and answer families, the
// playback screen and the end of a participant.
#include "meter_checks.h"
#include "taskfixture.h"

#include "rtfview/dbrichedit.h"
#include "rtfview/richview.h"
#include "screens/FinishExam.h"
#include "screens/PlayAnswers.h"
#include "screens/PrepareScreen.h"
#include "screens/TaskScreen.h"
#include "screens/TestRTF.h"
#include "screens/TimedScreen.h"
#include "screens/screens.h"
#include "station/answerpaths.h"
#include "station/textviews.h"
#include "ui/levelmeter.h"
#include "ui/msgbox.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>

using namespace testing_support;
using namespace tasks_testing;

namespace {

// Records each change of the countdown panel's text while the window is up.
struct PanelWatch {
    // Polls instead of being told of changes: a text is caught if it stands for at least one look
    // of this timer. Repeats in a row are folded, so "3" seen some hundreds of times in its second
    // is one entry, while a text that comes back later is entered again.
    PanelWatch()
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Looks before the window exists and after it is hidden are skipped, so a blank put on
            // the panel once the window has gone adds no entry.
            if (!_FiveSec || !_FiveSec->isVisible())
                return;
            const QString t = _FiveSec->Panel1->text();
            // The emptiness test comes first because last() needs an element. It also lets the
            // blank panel in as the first entry, which the tests rely on to see the blank second.
            if (texts.isEmpty() || texts.last() != t)
                texts << t;
        });
        timer.start();
    }
    QStringList texts;
    // Declared after the list, so it is destroyed before it: the lambda that writes to texts goes
    // with its timer.
    QTimer timer;
};

// What a document view should read for the field: the same RTF bytes put through a view of its own
// and taken back as plain text. The field is read at the moment of the call, so a test selects its
// variant first.
QString shownText(const char* field)
{
    rtf::RichView view;
    view.setRtf(frmMain->complects.fieldBytes(QString::fromLatin1(field)));
    return view.text();
}

} // namespace

// ---------------------------------------------------------------- countdown

using Countdown = StationFixture;

// Four ticks of a second are expected: the panel is blank until the first, then reads "3", "2" and
// "1", and the fourth closes the window. ShowCountdown returns only when the window has closed, so
// whatever must be known about the time in between is gathered by timers set going before the
// call.
TEST_F(Countdown, BlankSecondThenThreeTwoOneAndClosesCoveringTheMainWindow)
{
    start();
    ASSERT_NE(_FiveSec, nullptr);
    EXPECT_TRUE(_FiveSec->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(_FiveSec->size(), window->size());
    EXPECT_FALSE(_FiveSec->isVisible());
    EXPECT_EQ(_FiveSec->Panel1->font().pixelSize(), 107);

    PanelWatch watch;
    bool modalWhileUp = false;
    QRect placeWhileUp;
    QTimer probeTimer;
    // Being modal and having a place can be asked only while the window is up. Each look
    // overwrites the one before, so the values checked below are those of the last look that found
    // it visible.
    probeTimer.setInterval(20);
    QObject::connect(&probeTimer, &QTimer::timeout, [&] {
        if (_FiveSec->isVisible()) {
            modalWhileUp = QApplication::activeModalWidget() == _FiveSec;
            placeWhileUp = _FiveSec->geometry();
        }
    });
    probeTimer.start();
    QElapsedTimer clock;
    clock.start();
    screens::ShowCountdown();
    const qint64 took = clock.elapsed();

    // "0" is painted at the closing tick itself and may be gone before a look.
    QStringList digits = watch.texts;
    ASSERT_FALSE(digits.isEmpty());
    EXPECT_EQ(digits.first(), QString()) << "blank during the first second";
    // Blanks go first so that the count of what is left tells whether the closing "0" was caught:
    // four entries are 3, 2, 1, 0, three are 3, 2, 1. The "0" is then taken out as well and one
    // comparison serves both cases.
    digits.removeAll(QString());
    if (digits.size() == 4) {
        EXPECT_EQ(digits.last(), QStringLiteral("0"));
    }
    digits.removeAll(QStringLiteral("0"));
    EXPECT_EQ(digits, (QStringList{"3", "2", "1"}));
    EXPECT_TRUE(modalWhileUp);
    EXPECT_EQ(placeWhileUp.size(), window->geometry().size());
    EXPECT_EQ(placeWhileUp.center(), window->geometry().center());
    EXPECT_FALSE(_FiveSec->isVisible());
    EXPECT_EQ(_FiveSec->Panel1->text(), QString()) << "the next showing begins blank";
    // The next test finds 3 here during the blank second; four ticks down from 3 give -1, the
    // value at rest between two counts.
    EXPECT_EQ(CountdownDigit, -1);
    EXPECT_GT(took, 3500); // four ticks of one second: a count, not a flash
}

// Two showings in a row. The first has a clicker and must last about one tick; the second has none
// and must run from its blank second. The block ends the life of the first watch and of the
// clicker, or the second count would be clicked away too.
TEST_F(Countdown, ClickInTheBlankSecondEndsAtTheNextTickAndTheNextShowingStartsAtThree)
{
    start();
    {
        PanelWatch watch;
        CountdownClicker clicker;
        QElapsedTimer clock;
        clock.start();
        screens::ShowCountdown();
        EXPECT_EQ(clicker.showings, 1);
        EXPECT_LT(clock.elapsed(), 3000) << "one tick, not four";
        QStringList seen = watch.texts;
        seen.removeAll(QString());
        // The tick that closes the window may paint "0" even after a click, so it is no sign of
        // counting. With the blanks gone as well, anything left would be a digit the click should
        // have prevented.
        seen.removeAll(QStringLiteral("0"));
        EXPECT_TRUE(seen.isEmpty()) << seen.join(',').toStdString();
    }
    // A click does not carry over: the next count starts blank, at 3.
    PanelWatch watch;
    QTimer check;
    // -2 means no look yet. -1 would not do: it is the digit's own value between two counts and
    // could be a real first look.
    int digitAtFirstLook = -2;
    // With a look each 5 ms the first one falls far inside the blank second, before a tick has
    // changed the digit.
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (_FiveSec->isVisible() && digitAtFirstLook == -2)
            digitAtFirstLook = CountdownDigit;
    });
    check.start();
    screens::ShowCountdown();
    EXPECT_EQ(digitAtFirstLook, 3);
    ASSERT_FALSE(watch.texts.isEmpty());
    EXPECT_EQ(watch.texts.first(), QString());
    QStringList seen = watch.texts;
    seen.removeAll(QString());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), QStringLiteral("3"));
}

// Two steps, 50 ms apart, from a timer that runs inside the count. Escape and close() come first;
// the next look must still find the window up, and then Space is pressed on the panel, where the
// click would land.
TEST_F(Countdown, KeysAndWindowCloseDoNotEndTheCountButSpaceActsAsTheClick)
{
    start();
    QTimer keys;
    int phase = 0;
    bool visibleAfterEscape = false;
    keys.setInterval(50);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (!_FiveSec->isVisible())
            return;
        // Reached only with the window visible. Had Escape or close() ended the count, phase would
        // stay at 1 and visibleAfterEscape false, and both checks after the count would fail.
        if (phase == 0) {
            QTest::keyClick(_FiveSec, Qt::Key_Escape);
            _FiveSec->close();
            phase = 1;
        } else if (phase == 1) {
            visibleAfterEscape = _FiveSec->isVisible();
            QTest::keyClick(_FiveSec->Panel1, Qt::Key_Space);
            phase = 2;
        }
    });
    keys.start();
    QElapsedTimer clock;
    clock.start();
    screens::ShowCountdown();
    EXPECT_TRUE(visibleAfterEscape);
    EXPECT_EQ(phase, 2);
    // A full count takes about four seconds. With Space pressed some 100 ms after the window
    // appears, the first tick ends it at about one.
    EXPECT_LT(clock.elapsed(), 3000) << "Space ends the count early";
}

TEST_F(Countdown, ABoxOpenedAndClosedOverTheCountDoesNotStartItAgain)
{
    start();
    PanelWatch watch;
    // Answers the box raised below. MessageBox returns only when its box is closed, so with nobody
    // to answer the timer's slot would stay inside it.
    BoxAnswerer ok;
    // A box of the main window (as a recording fault would raise) over the
    // count, while "2" is up; it takes the activation and gives it back.
    QTimer raise;
    raise.setSingleShot(true);
    // The panel is blank for the first second, shows "3" for the second and "2" from 2000 to 3000
    // ms, so 2400 ms falls inside "2" with some room for a late timer on either side.
    raise.setInterval(2400);
    QObject::connect(&raise, &QTimer::timeout, [] {
        ui::MessageBox(MainWnd, QStringLiteral("over the count"), QStringLiteral("Ошибка"), ui::Buttons::Ok,
                       ui::Icon::None);
        // The count may run out while the box is open, and a hidden window must not be activated.
        if (_FiveSec->isVisible())
            _FiveSec->activateWindow();
    });
    raise.start();
    screens::ShowCountdown();
    ASSERT_EQ(ok.seen().size(), 1u);
    QStringList digits = watch.texts;
    digits.removeAll(QString());
    digits.removeAll(QStringLiteral("0"));
    // A count begun again by the activation would leave repeats here, such as 3, 2, 3, 2, 1, since
    // the watch folds only equal texts that follow each other directly.
    EXPECT_EQ(digits, (QStringList{"3", "2", "1"}));
}

// ---------------------------------------------------------------- preparation

struct PrepareCase {
    // Points into the screens' own task tables, so codes, titles and field names are compared with
    // what the program uses and not with a copy kept here.
    const screens::PrepareTask* task;
    const char* name;
};
// Found by googletest through the type's namespace; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

class Preparation : public StationFixture, public ::testing::WithParamInterface<PrepareCase> { };

// With a period of 2 the header goes from "2 сек." at 0 through "1 сек." at 1 to "0 сек." at 2,
// and the screen changes at the third tick. A period of n seconds thus takes n + 1 ticks.
TEST_P(Preparation, CountsDownInTheHeaderAndMovesOnAtTheTickAfterZero)
{
    const screens::PrepareTask& t = *GetParam().task;
    start();
    // Set before the screen starts, since the end of the period opens this code. The probe in its
    // place records that it was started and keeps a real answer screen with its recording out of
    // the test.
    probe(t.next);
    (*window).*(t.duration) = 2;
    // The bar as the screen before leaves it: only task 20 shows it itself.
    window->Panel1->hide();
    window->lblProcessName->setText(QStringLiteral("previous"));
    materials::SelectVariant(window->complects, 1);

    // Must exist before StartFrame: a task with countdownFirst set shows its count inside that
    // call, and the call comes back when the count has ended.
    CountdownClicker clicker;
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::PrepareScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(clicker.showings, t.countdownFirst ? 1 : 0);
    if (t.countdownFirst) {
        EXPECT_EQ(clicker.titlesDuringCount, QStringList{"previous"}) << "the header waits for the count";
    }
    EXPECT_EQ(window->Panel1->isVisible(), t.showsHeader);

    // Read straight after StartFrame, before the first tick: the whole period is left and the bar
    // is at its start.
    EXPECT_EQ(header(), QString::fromUtf8(t.headerTitle) + "|2 сек.|0..2@0");
    EXPECT_EQ(screen->Panel1->caption(), QString::fromUtf8(t.panelCaption));
    EXPECT_EQ(screen->Button1->text(), QStringLiteral("Я готов!"));
    EXPECT_EQ(screen->Button1->size(), QSize(75, 25));
    EXPECT_EQ(screen->Panel1->height(), 41);
    EXPECT_FALSE(screen->RxDBRichEdit1->isEnabled());
    EXPECT_EQ(screen->RxDBRichEdit1->dataField(), QString::fromLatin1(t.textField));
    EXPECT_FALSE(screen->RxDBRichEdit1->text().isEmpty());
    EXPECT_EQ(screen->RxDBRichEdit1->text(), shownText(t.textField)) << "the selected variant's text";
    EXPECT_EQ(screen->ElapsedSeconds, 0);

    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds == 1; }, 3000));
    EXPECT_EQ(header(), QString::fromUtf8(t.headerTitle) + "|1 сек.|0..2@1");
    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds == 2; }, 3000));
    EXPECT_EQ(header(), QString::fromUtf8(t.headerTitle) + "|0 сек.|0..2@2");
    EXPECT_EQ(CurrentFrame.data(), screen) << "0 сек. stands for a whole second";

    // The plain pointer must not be used once the next screen has started. The guarded one turns
    // null when the screen is destroyed, which is how the test sees that it was really deleted and
    // not just replaced.
    QPointer<screens::PrepareScreen> gone(screen);
    ASSERT_TRUE(WaitFor([&] { return startedProbe(t.next); }, 3000));
    EXPECT_EQ(header(), QString::fromUtf8(t.headerTitle) + "|0 сек.|0..2@2") << "kept for the next screen";
    // Gives a deletion left to the event loop its turn before the pointer is looked at.
    ProcessIdle();
    EXPECT_TRUE(gone.isNull());
    // One start exactly: a timer still running on the screen that was left would open the next one
    // a second time.
    EXPECT_EQ(std::count(startedProbes().begin(), startedProbes().end(), t.next), 1);
}

// The period of 30 is far longer than the test, so a change of screen can come only from the
// button. No is answered after two ticks, which leaves 30 - 2 = 28 in the header, and the tick
// after it gives 27.
TEST_P(Preparation, ReadyNoLosesNoTickAndYesEndsAtTheNextTick)
{
    const screens::PrepareTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 30;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::PrepareScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    {
        // The period goes on under the open question: "Нет" only after two ticks.
        LateAnswer no(QStringLiteral("Нет"), [&] { return screen->ElapsedSeconds >= 2; });
        // The click does not return until the question is closed. LateAnswer closes it from inside
        // the wait, once the screen has counted two ticks.
        QTest::mouseClick(screen->Button1, Qt::LeftButton);
        ASSERT_TRUE(no.seen);
        EXPECT_EQ(no.text, QStringLiteral("Завершить подготовку к заданию?"));
        EXPECT_EQ(no.caption, QStringLiteral("Внимание!"));
        EXPECT_EQ(no.buttons, (QStringList{"Да", "Нет"}));
        EXPECT_FALSE(no.hasIcon);
        EXPECT_EQ(no.parent, nullptr);
    }
    EXPECT_EQ(screen->ElapsedSeconds, 2);
    EXPECT_EQ(window->lblProcessTime->text(), QStringLiteral("28 сек.")) << "the header counted under the box";
    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds == 3; }, 3000));
    EXPECT_EQ(window->lblProcessTime->text(), QStringLiteral("27 сек."));

    BoxAnswerer yes(QStringLiteral("Да"));
    QTest::mouseClick(screen->Button1, Qt::LeftButton);
    // Yes does not leave the screen itself: it sets the seconds far beyond any period used here,
    // and the next tick then finds the period over by the ordinary test.
    EXPECT_EQ(screen->ElapsedSeconds, 1000);
    EXPECT_EQ(window->lblProcessTime->text(), QStringLiteral("27 сек.")) << "no change until the tick";
    EXPECT_FALSE(startedProbe(t.next));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitFor([&] { return startedProbe(t.next); }, 3000));
    // The next tick is at most a second away, while the period would have had 27 seconds to go.
    EXPECT_LT(clock.elapsed(), 2500) << "at the next tick, not at the end of the period";
}

// The answer is held back until the next screen has started, so Yes reaches code whose screen has
// already been left. The test does not touch the screen pointer after the click for the same
// reason.
TEST_P(Preparation, PeriodRunningOutUnderTheQuestionLeavesTheAnswerNothingToTouch)
{
    const screens::PrepareTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 1;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::PrepareScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    LateAnswer late(QStringLiteral("Да"), [&] { return startedProbe(t.next); });
    QTest::mouseClick(screen->Button1, Qt::LeftButton);
    EXPECT_TRUE(late.seen);
    ASSERT_TRUE(startedProbe(t.next));
    ProcessIdle();
    // A late Yes that still acted on the period would show as a second start here, or as another
    // screen in the check below.
    EXPECT_EQ(std::count(startedProbes().begin(), startedProbes().end(), t.next), 1);
    ASSERT_NE(CurrentFrame.data(), nullptr);
    EXPECT_EQ(static_cast<ProbeScreen*>(CurrentFrame.data())->code, t.next);
}

// Here the real answer screen follows the preparation, to show that the question leaves nothing
// behind that would block it. The probe therefore sits one step further on, behind the answer.
TEST_P(Preparation, QuestionAtTheLastSecondClosesWithItsScreenAndTheAnswerScreenStaysUsable)
{
    const screens::PrepareTask& t = *GetParam().task;
    start();
    // The codes run 10, 11, 30, 31, 40: preparation and answer of task 19, the same for task 20,
    // then playback. The screen after answer 11 is 30, and after the other answer, 31, it is 40.
    const int afterAnswer = t.next == 11 ? 30 : 40;
    probe(afterAnswer);
    (*window).*(t.duration) = 1;
    // Long enough for the answer screen to be still running when its own question is opened and
    // answered. Both are set because the case decides which of them is read.
    window->AnswerTime19 = window->AnswerTime20 = 30;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    QPointer<screens::PrepareScreen> prep = qobject_cast<screens::PrepareScreen*>(CurrentFrame.data());
    ASSERT_NE(prep, nullptr);
    // At one second of one the header reads 0 but the period still has a tick to go. A click now
    // opens the question with less than a second left, so the period is sure to end under it.
    ASSERT_TRUE(WaitFor([&] { return prep->ElapsedSeconds == 1; }, 3000));
    ASSERT_EQ(window->lblProcessTime->text(), QStringLiteral("0 сек."));
    {
        // The condition says whether the question's own screen is still the current one. The null
        // test comes first, because a deleted screen and an empty CurrentFrame would otherwise
        // compare as equal.
        QuestionWatch watch([&] { return !prep.isNull() && CurrentFrame.data() == prep.data(); });
        // "Я готов!" at 0 сек.: the period ends under the question, and the
        // click returns once the question has closed.
        ClickThroughWindow(prep->Button1);
        EXPECT_TRUE(watch.seen());
        EXPECT_FALSE(watch.wasModal()) << "the window behind must stay usable";
        EXPECT_FALSE(watch.outlivedItsScreen());
    }
    auto* answer = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->task().code, t.next);
    // No box may be left over here, or the answerer below could take the old question for the
    // answer screen's own. The text it has seen is compared for the same reason.
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_NE(RecChannel, 0u);
    // The answer screen's own question opens at once and its "Да" counts.
    BoxAnswerer yes(QStringLiteral("Да"));
    ClickThroughWindow(answer->Button1);
    ASSERT_EQ(yes.seen().size(), 1u);
    EXPECT_EQ(yes.seen()[0].text, QStringLiteral("Вы уверены, что хотите завершить выполнение задания?"));
    EXPECT_EQ(answer->ElapsedSeconds, 1000);
    ASSERT_TRUE(WaitFor([&] { return startedProbe(afterAnswer); }, 3000));
}

// The returned name becomes the end of the test's name, for example task19, so it must be unique
// among the cases and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tasks, Preparation,
                         ::testing::Values(PrepareCase{&screens::kPrepare19, "task19"},
                                           PrepareCase{&screens::kPrepare20, "task20"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- one question at a time

namespace {

// The ways the one box gets its answer. Mouse, Keyboard and Accessibility must all come out as
// Yes; Escape is the odd one and must come out as No.
enum class Way { Mouse, Keyboard, Accessibility, Escape };

struct QuestionCase {
    int code; // the preparation or the answer screen of task 19
    Way way;
    const char* name;
};
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

// Qt lists hidden top-level widgets too, so a box that is closed but not yet deleted is kept out
// by the visibility test. The order of the list means nothing.
QList<QMessageBox*> openBoxes()
{
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            out << box;
    return out;
}

// The text must match exactly. Null when the box has no such button, which callers have to expect.
QAbstractButton* buttonOf(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

class OneQuestion : public StationFixture, public ::testing::WithParamInterface<QuestionCase> { };

} // namespace

// A double click on the button that ends the period early: its second click,
// while the question is open, opens no second box; the one box answers at
// once by mouse, keyboard or a screen reader's action.
TEST_P(OneQuestion, ADoubleClickAsksOnceAndTheAnswerCountsAtOnceHoweverGiven)
{
    const QuestionCase& c = GetParam();
    start();
    const int next = c.code == 10 ? 11 : 30;
    probe(next);
    // Both are set because the case may open either screen; 30 seconds keep the period from ending
    // by itself during the test.
    window->PrepTime19 = window->AnswerTime19 = 30;
    CountdownClicker clicker;
    window->StartFrame(c.code);
    QPointer<screens::TimedScreen> screen = qobject_cast<screens::TimedScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    // Starting just after a tick leaves nearly a whole second to the next one. The second click
    // and the answer take well under 200 ms, so the checks that nothing has moved on before the
    // tick have time to be made.
    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds == 1; }, 3000));

    // Phase 0 waits for the first box, phase 1 follows the second click, phase 2 begins with the
    // answer. They can only go forward, so each step is taken once however often the timer fires.
    int phase = 0, boxesAsked = 0;
    QElapsedTimer sinceSecond, sinceAnswer;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = openBoxes();
        if (phase == 0 && !boxes.isEmpty()) {
            // The second click, from an event of its own as the window
            // system's would come, while the first one's question is open.
            phase = 1;
            QTimer::singleShot(0, [&] {
                if (screen)
                    QTest::mouseClick(screen->Button1, Qt::LeftButton);
                sinceSecond.start();
            });
        } else if (phase == 1 && sinceSecond.isValid() && sinceSecond.elapsed() > 50) {
            // Moved on before the answer is given: handling the answer can run events, and another
            // look of this timer would otherwise answer again.
            phase = 2;
            sinceAnswer.start();
            // Counted before the answer, while a second box would still be open beside the first.
            // The 50 ms since the second click gave it time to appear.
            boxesAsked = int(boxes.size());
            QMessageBox* box = boxes.value(0);
            if (!box)
                return;
            QAbstractButton* yes = buttonOf(box, QStringLiteral("Да"));
            switch (c.way) {
            case Way::Mouse:
                ClickThroughWindow(yes);
                break;
            case Way::Keyboard:
                // Return goes to the box and not to a button, so this case also checks that the
                // default button is the one that says Yes.
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case Way::Accessibility: {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(yes);
                // A failed ASSERT leaves this lambda only, not the test. The box then stays open
                // until the phase 2 branch closes it, and the checks after the click report the
                // rest.
                ASSERT_TRUE(a && a->actionInterface());
                a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                break;
            }
            case Way::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            }
        } else if (phase == 2 && sinceAnswer.elapsed() > 1500) {
            // Whatever is left open would hold the test up: it is a failure.
            for (QMessageBox* box : boxes)
                if (QAbstractButton* no = buttonOf(box, QStringLiteral("Нет")))
                    no->click();
        }
    });
    poll.start();
    const int elapsedBefore = screen->ElapsedSeconds;
    QElapsedTimer clock;
    clock.start();
    // Blocks while the question is open; the timer above does its work inside this call.
    QTest::mouseClick(screen->Button1, Qt::LeftButton);
    const qint64 answeredIn = clock.elapsed();
    poll.stop();

    EXPECT_EQ(boxesAsked, 1) << "one box for one question";
    EXPECT_TRUE(openBoxes().isEmpty());
    EXPECT_LT(answeredIn, 1500) << "the answer is taken at once";
    ASSERT_FALSE(screen.isNull());
    if (c.way == Way::Escape) {
        // Ticks may pass under the question, so the count may have grown but must not have fallen.
        // Staying under 1000 tells No from Yes, which would have set exactly that.
        EXPECT_GE(screen->ElapsedSeconds, elapsedBefore);
        EXPECT_LT(screen->ElapsedSeconds, 1000) << "Escape answers No";
    } else {
        EXPECT_EQ(screen->ElapsedSeconds, 1000);
        EXPECT_FALSE(startedProbe(next)) << "not before the next tick";
        ASSERT_TRUE(WaitFor([&] { return startedProbe(next); }, 2000));
    }
}

INSTANTIATE_TEST_SUITE_P(Tasks, OneQuestion,
                         ::testing::Values(QuestionCase{10, Way::Mouse, "ready_mouse"},
                                           QuestionCase{10, Way::Keyboard, "ready_keyboard"},
                                           QuestionCase{10, Way::Accessibility, "ready_accessibility"},
                                           QuestionCase{10, Way::Escape, "ready_escape"},
                                           QuestionCase{11, Way::Mouse, "answer_mouse"},
                                           QuestionCase{11, Way::Keyboard, "answer_keyboard"},
                                           QuestionCase{11, Way::Accessibility, "answer_accessibility"},
                                           QuestionCase{11, Way::Escape, "answer_escape"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- answers

struct AnswerCase {
    const screens::AnswerTask* task;
    const char* name;
    // What follows the participant's code in the file name: "_19.ogg" after 0042 gives
    // 0042_19.ogg.
    const char* fileEnd;
    bool folderExists; // as after the code recording, or missing
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class Answer : public StationFixture, public ::testing::WithParamInterface<AnswerCase> {
protected:
    // The same folder in two spellings: absolute here, under the test's temporary folder, and
    // relative to the working folder below, as the screens hand it to the recorder. Both count on
    // start() being called without a code, which makes the participant 0042.
    QString participantDir() const { return dir.filePath(QStringLiteral("Answer_%1/0042").arg(kStation)); }
    QString relativeFile() const { return QStringLiteral("./Answer_%1/0042/0042%2").arg(kStation, GetParam().fileEnd); }
};

// The order under test: the count ends, the recording starts, the seconds run out, the recording
// stops at the tick after zero, its file is opened for a look, and the next screen starts.
TEST_P(Answer, RecordsFromTheEndOfTheCountdownUntilTheEndingTick)
{
    const AnswerCase& c = GetParam();
    const screens::AnswerTask& t = *c.task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 2;
    // The two cases differ here: one finds the participant's folder with the code recording in it,
    // the other finds none and the screen has to make it.
    if (c.folderExists) {
        ASSERT_TRUE(QDir().mkpath(participantDir()));
        QFile code(participantDir() + "/0042_00.ogg");
        ASSERT_TRUE(code.open(QIODevice::WriteOnly));
        code.write("OggS-code");
    }
    window->lblProcessName->setText(QStringLiteral("previous"));
    materials::SelectVariant(window->complects, 2);

    CountdownClicker clicker;
    bool recordingDuringCount = false;
    // Hangs on the clicker's own timer, so it looks while the count is up. A RecordStart in the
    // log at that moment would mean the count itself gets recorded.
    QObject::connect(&clicker.timer, &QTimer::timeout, [&] {
        if (_FiveSec && _FiveSec->isVisible() && logHasPrefix("RecordStart"))
            recordingDuringCount = true;
    });
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(clicker.showings, 1);
    EXPECT_EQ(clicker.titlesDuringCount, QStringList{"previous"});
    EXPECT_FALSE(recordingDuringCount) << "the recording begins after the count";

    EXPECT_EQ(header(), "Отвечайте! Идет запись:|2 сек.|0..2@0");
    EXPECT_EQ(screen->Panel1->caption(), QString::fromUtf8(t.panelCaption));
    EXPECT_EQ(screen->Panel1->height(), 49);
    EXPECT_EQ(screen->Button1->text(), QStringLiteral("Завершить ответ!"));
    EXPECT_EQ(screen->RxDBRichEdit1->text(), shownText(t.textField));
    EXPECT_FALSE(screen->RxDBRichEdit1->text().isEmpty());

    // Kept in a variable because RecChannel is zero again once the recording has stopped, and the
    // log has to be searched for this very handle.
    const HRECORD rec = RecChannel;
    ASSERT_NE(rec, 0u);
    const auto* r = fake->recording(rec);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->paused);
    // The audio layer gets the path with the platform's separators, while AnswerPath() keeps the
    // form with forward slashes; hence two different expectations for one file.
    EXPECT_EQ(QString::fromStdString(r->output), QDir::toNativeSeparators(relativeFile()));
    EXPECT_EQ(screen->AnswerPath(), relativeFile());
    EXPECT_TRUE(QFileInfo(participantDir()).isDir());
    if (c.folderExists) {
        EXPECT_TRUE(QFile::exists(participantDir() + "/0042_00.ogg")) << "an existing folder is left as it is";
    }

    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds == 2; }, 3000));
    EXPECT_EQ(header(), "Отвечайте! Идет запись:|0 сек.|0..2@2");
    EXPECT_EQ(RecChannel, rec) << "still recording at 0 сек.";
    // The log spells a handle in hex with 0x in front. No such entry yet means that the stop
    // belongs to the tick after zero and not to the tick that reaches it.
    EXPECT_EQ(logIndex("ChannelStop(" + QString::number(rec, 16).prepend("0x").toStdString() + ")"), std::string::npos);

    ASSERT_TRUE(WaitFor([&] { return startedProbe(t.next); }, 3000));
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_EQ(fake->recording(rec), nullptr);
    const size_t stop = logIndex("ChannelStop(" + QString::number(rec, 16).prepend("0x").toStdString() + ")");
    ASSERT_NE(stop, std::string::npos);
    // Searched from the stop onwards: the file may be opened only after the recording into it has
    // been stopped, and an earlier opening would not count.
    EXPECT_NE(logIndex("StreamCreateFile(" + QDir::toNativeSeparators(relativeFile()).toStdString() + ")", stop),
              std::string::npos);
    EXPECT_TRUE(QFile::exists(relativeFile()));
    EXPECT_EQ(header(), "Отвечайте! Идет запись:|0 сек.|0..2@2");
}

TEST_P(Answer, EndedEarlyTheRecordingRunsUntilTheNextTick)
{
    const screens::AnswerTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 30;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    const HRECORD rec = RecChannel;
    ASSERT_NE(rec, 0u);
    {
        // The answer and its recording go on under the open question.
        LateAnswer no(QStringLiteral("Нет"), [&] { return screen->ElapsedSeconds >= 2; });
        QTest::mouseClick(screen->Button1, Qt::LeftButton);
        ASSERT_TRUE(no.seen);
        EXPECT_EQ(no.text, QStringLiteral("Вы уверены, что хотите завершить выполнение задания?"));
        EXPECT_EQ(no.caption, QStringLiteral("Внимание!"));
        EXPECT_EQ(no.buttons, (QStringList{"Да", "Нет"}));
        EXPECT_FALSE(no.hasIcon);
        EXPECT_EQ(no.parent, nullptr);
    }
    EXPECT_EQ(screen->ElapsedSeconds, 2);
    EXPECT_EQ(window->lblProcessTime->text(), QStringLiteral("28 сек."));
    EXPECT_EQ(RecChannel, rec) << "No breaks nothing";
    EXPECT_FALSE(fake->recording(rec)->paused);

    BoxAnswerer yes(QStringLiteral("Да"));
    QTest::mouseClick(screen->Button1, Qt::LeftButton);
    EXPECT_EQ(screen->ElapsedSeconds, 1000);
    // Yes only marks the period as over, as in the preparation. The participant is still being
    // recorded until the tick that closes the screen.
    EXPECT_EQ(RecChannel, rec) << "the recording runs until the tick";
    EXPECT_NE(fake->recording(rec), nullptr);
    ASSERT_TRUE(WaitFor([&] { return startedProbe(t.next); }, 3000));
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_TRUE(QFile::exists(relativeFile()));
}

TEST_P(Answer, AnswerTimeRunningOutUnderTheQuestionStopsOnceAndTouchesNothingAfter)
{
    const screens::AnswerTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 1;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    QPointer<screens::TaskScreen> screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    // Taken while the recording runs; by the time the log is counted below, RecChannel has been
    // cleared.
    const HRECORD rec = RecChannel;
    // Asked at the last second, as the header reads 0 сек.
    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds == 1; }, 3000));
    QuestionWatch watch([&] { return !screen.isNull() && CurrentFrame.data() == screen.data(); });
    // Yes is given only after the next screen has started, when the tick has already stopped the
    // recording. A Yes that acted then would stop it again.
    LateAnswer late(QStringLiteral("Да"), [&] { return startedProbe(t.next); });
    ClickThroughWindow(screen->Button1);
    EXPECT_TRUE(late.seen);
    EXPECT_TRUE(watch.seen());
    EXPECT_FALSE(watch.wasModal()) << "the window behind must stay usable";
    EXPECT_FALSE(watch.outlivedItsScreen()) << "closed when the answer ended";
    EXPECT_EQ(OpenBox(), nullptr);
    ProcessIdle();
    EXPECT_EQ(RecChannel, 0u);
    const std::string stop = "ChannelStop(" + QString::number(rec, 16).prepend("0x").toStdString() + ")";
    // Counted over the whole log: the tick and the late answer must not both have stopped the
    // channel.
    EXPECT_EQ(std::count(fake->log.begin(), fake->log.end(), stop), 1);
    EXPECT_EQ(std::count(startedProbes().begin(), startedProbes().end(), t.next), 1);
}

TEST_P(Answer, ARecordingThatCannotStartIsReportedAndThePeriodRunsAndStopsAsUsual)
{
    const screens::AnswerTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 1;
    // Set after start(), so the station starts up undisturbed and the first recording to fail is
    // the answer's.
    fake->script.recordStartError = BASS_ERROR_DEVICE;
    CountdownClicker clicker;
    BoxAnswerer ok;
    window->StartFrame(t.code);
    // The failure must not shorten or hold up the period: one second and the closing tick make
    // about two, and the rest of the four is room for the box to be answered.
    ASSERT_TRUE(WaitFor([&] { return startedProbe(t.next); }, 4000));
    ASSERT_EQ(ok.seen().size(), 1u) << ok.texts().join('\n').toStdString();
    EXPECT_TRUE(ok.seen()[0].text.startsWith(QStringLiteral("Невозможно начать запись")));
    EXPECT_EQ(ok.seen()[0].caption, QStringLiteral("Ошибка"));
    EXPECT_TRUE(logHasPrefix("StreamCreateFile(" + QDir::toNativeSeparators(relativeFile()).toStdString()))
        << "StopRecording is called at the end in every case";
}

// The missing folder goes with task 19 and the existing one with task 20, so the two cases cover
// both without doubling the tests.
INSTANTIATE_TEST_SUITE_P(Tasks, Answer,
                         ::testing::Values(AnswerCase{&screens::kAnswer19, "task19", "_19.ogg", false},
                                           AnswerCase{&screens::kAnswer20, "task20", "_20.ogg", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- playback

// Ours around the answer: the level on the bottom panel, and the header and
// panel telling the truth once the recording has stopped on its own.
TEST_P(Answer, MeterOnThePanelAndAfterAnInterruptionHeaderAndPanelSaySoWhileThePeriodRunsOn)
{
    const screens::AnswerTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 3;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(RecChannel, 0u);
    ui::LevelMeter* meter = screen->levelMeter;
    ASSERT_TRUE(meter->isVisible());
    EXPECT_TRUE(ControlsCoveredBy(meter, screen).isEmpty())
        << ControlsCoveredBy(meter, screen).join(u' ').toStdString();
    EXPECT_TRUE(screen->Panel1->rect().contains(meter->geometry()));
    // Gives the fake recording a level to report. refresh() then makes the meter read it at once,
    // so the check does not depend on when the meter would look by itself.
    fake->setLevel(RecChannel, -30, -18);
    meter->refresh();
    EXPECT_TRUE(meter->hasLevel());
    EXPECT_NEAR(meter->shownRmsDbfs(), -30, 0.5);

    // The interruption's box: what the header says under it, then OK.
    NextBox box([&] { return window->lblProcessName->text(); });
    fake->failDevice(RecChannel);
    ASSERT_TRUE(WaitFor([&] { return !box.text().isEmpty(); }, 3000));
    EXPECT_TRUE(box.text().startsWith(QStringLiteral("Запись прервана"))) << "the interruption's box as it was";
    EXPECT_EQ(box.behind(), screens::TaskScreen::StoppedTitle()) << "already under the interruption's box";
    EXPECT_EQ(window->lblProcessName->text(), screens::TaskScreen::StoppedTitle());
    EXPECT_EQ(screen->Panel1->caption(), QString::fromUtf8(t.stoppedCaption));
    EXPECT_EQ(screen->Panel1->captionLabel()->text(), QString::fromUtf8(t.stoppedCaption));
    EXPECT_TRUE(ControlsCoveredBy(meter, screen).isEmpty()) << "the new caption is clear of the meter too";
    // The meter is asked again after the failure: a recording that has stopped has no level, and
    // the last one shown must not remain.
    meter->refresh();
    EXPECT_FALSE(meter->hasLevel());
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Запись не идёт, уровня нет"));

    // The period runs on: the seconds keep counting under the new words.
    const int elapsed = screen->ElapsedSeconds;
    ASSERT_TRUE(WaitFor([&] { return screen->ElapsedSeconds > elapsed; }, 2000));
    EXPECT_EQ(window->lblProcessName->text(), screens::TaskScreen::StoppedTitle());
    EXPECT_EQ(window->lblProcessTime->text(), QStringLiteral("%1 сек.").arg(3 - screen->ElapsedSeconds));
    ASSERT_TRUE(WaitFor([&] { return startedProbe(t.next); }, 5000));
}

// Sound lost from an answer that goes on: one box that says so, once, and
// neither the header nor the panel claims the recording stopped; a real
// interruption after it still gets its own box.
TEST_P(Answer, LostSoundIsToldOnceAndTheRecordingGoesOn)
{
    // Three events on one recording: a loss, which is told; a second loss of another kind, which
    // is not; and a failed device, which is told again and changes the header. The period of 3
    // seconds has to hold all of them.
    const screens::AnswerTask& t = *GetParam().task;
    start();
    probe(t.next);
    (*window).*(t.duration) = 3;
    CountdownClicker clicker;
    window->StartFrame(t.code);
    auto* screen = qobject_cast<screens::TaskScreen*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    const HRECORD rec = RecChannel;
    ASSERT_NE(rec, 0u);
    // A local name that hides the fixture's header() for the rest of this test; it holds the title
    // alone, without the time and the bar.
    const QString header = window->lblProcessName->text();
    const QString caption = screen->Panel1->caption();
    {
        // The block ends this watcher before the next one is made, so a box is seen by one of them
        // only.
        NextBox box([&] { return window->lblProcessName->text(); });
        fake->loseSound(rec, audio::RecordingFault::SoundMissing);
        ASSERT_TRUE(WaitFor([&] { return !box.text().isEmpty(); }, 3000));
        EXPECT_TRUE(box.text().startsWith(QStringLiteral("Часть звука с микрофона не записалась"))) << box.text().toStdString();
        EXPECT_TRUE(box.text().endsWith(QStringLiteral("(Код ошибки: %1)").arg(BASS_ERROR_BUFLOST)));
        EXPECT_EQ(box.behind(), header);
    }
    EXPECT_EQ(window->lblProcessName->text(), header);
    EXPECT_EQ(screen->Panel1->caption(), caption);
    EXPECT_EQ(RecChannel, rec) << "the recording goes on";
    {
        NextBox none([] { return QString(); });
        // A different fault from the first one on purpose: the limit of one box belongs to the
        // recording and not to the kind of loss.
        fake->loseSound(rec, audio::RecordingFault::FramesLost);
        ProcessIdle(4);
        EXPECT_TRUE(none.text().isEmpty()) << "one box for a recording's losses";
    }
    // Having told of a loss must not use up the report of a real stop, so the same recording is
    // now made to fail for good.
    NextBox box([&] { return window->lblProcessName->text(); });
    fake->failDevice(rec);
    ASSERT_TRUE(WaitFor([&] { return !box.text().isEmpty(); }, 3000));
    EXPECT_TRUE(box.text().startsWith(QStringLiteral("Запись прервана")));
    EXPECT_EQ(box.behind(), screens::TaskScreen::StoppedTitle());
}

class Playback : public StationFixture {
protected:
    // AnswerPlayStream outlives a single test, so a handle of an earlier one could be taken for a
    // stream to stop. It is cleared after the base has set up and, on the way out, before the base
    // tears down.
    void SetUp() override
    {
        StationFixture::SetUp();
        AnswerPlayStream = 0;
    }
    void TearDown() override
    {
        AnswerPlayStream = 0;
        StationFixture::TearDown();
    }
    QString file(const char* end) const
    {
        return dir.filePath(QStringLiteral("Answer_%1/0042/0042%2").arg(kStation, QString::fromLatin1(end)));
    }
    // The contents are no real sound; the fake backend plays by path, and the file has only to
    // exist. A failed ASSERT here returns from this helper and not from the test that called it.
    void makeRecording(const char* end)
    {
        QDir().mkpath(QFileInfo(file(end)).path());
        QFile f(file(end));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OggS-fake");
    }
    // The playback screen, opened as the answer-20 screen leaves it: that
    // answer stopped, its file still being finished. Null if it did not open.
    TfrmPlayAnswers* openWithAnswer20BeingFinished()
    {
        start();
        probe(50);
        const QString path = answers::relativeAnswerPath(window->StationID, window->StudCode,
                                                         answers::AnswerFile::Task20);
        // Returns null because ASSERT cannot be used in a function with a result; the callers
        // assert that the screen is there.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return nullptr;
        // Must be set before the recording is stopped, or the file would be finished before the
        // screen opens.
        fake->script.holdFinish = true;
        window->StartRecording(path);
        window->StopRecording(path);
        window->StartFrame(40);
        return qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    }
    // The fake backend's spelling of a handle.
    static std::string h(DWORD v)
    {
        char b[16];
        // The # flag writes 0x in front of any number but zero, which comes out as plain "0". The
        // longest result, 0x with eight digits and the closing zero, takes 11 of the 16
        // characters.
        std::snprintf(b, sizeof b, "%#x", v);
        return b;
    }
};

TEST_F(Playback, EachButtonPlaysItsRecordingFromTheProgramFolderAndReleasesTheStreamItReplaces)
{
    start();
    probe(50);
    makeRecording("_00.ogg");
    makeRecording("_19.ogg");
    makeRecording("_20.ogg");
    window->StartFrame(40);
    auto* screen = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(window->Panel1->isVisible());
    EXPECT_EQ(screen->Label1->text(), QStringLiteral("Воспроизвести ответы участника с кодом 0042"));

    // The last press repeats an earlier button: its recording has been played and replaced by
    // then, and must be opened anew.
    const std::pair<QPushButton*, const char*> buttons[] = {{screen->btnPlayID, "_00.ogg"},
                                                            {screen->btnPlay1, "_19.ogg"},
                                                            {screen->btnPlay2_1, "_20.ogg"},
                                                            {screen->btnPlay1, "_19.ogg"}};
    for (auto [button, end] : buttons) {
        const HSTREAM before = AnswerPlayStream;
        // The place in the log before the press. Searching from here keeps the entries of earlier
        // presses, which name the same files, from being found.
        const size_t from = fake->log.size();
        QTest::mouseClick(button, Qt::LeftButton);
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_NE(AnswerPlayStream, 0u);
        ASSERT_NE(fake->stream(AnswerPlayStream), nullptr);
        EXPECT_EQ(QString::fromStdString(fake->stream(AnswerPlayStream)->path), file(end))
            << "the absolute form under AppDir";
        EXPECT_TRUE(fake->stream(AnswerPlayStream)->playing);
        const size_t stop = logIndex("ChannelStop(" + h(before) + ")", from);
        const size_t create = logIndex("StreamCreateFile(" + file(end).toStdString() + ")", from);
        const size_t play = logIndex("ChannelPlay(" + h(AnswerPlayStream) + ",1)", from);
        // An entry that is missing reads as npos, the largest number, so a missing stop or opening
        // fails one of these two checks. On the first press nothing has played yet, and the stop
        // looked for is ChannelStop(0).
        EXPECT_LT(stop, create);
        EXPECT_LT(create, play);
        if (before) {
            EXPECT_EQ(fake->stream(before), nullptr) << "the replaced stream is released";
        }
    }
    EXPECT_EQ(fake->liveStreams(), 1u);
}

// Beside each play button: the length the recorder measured, and a mark of
// ours for a recording that held no voice.
TEST_F(Playback, EachRecordingShowsItsLengthAndASilentOneIsMarked)
{
    start();
    probe(50);
    // The second value is the length in seconds and gives the label: 83 s is 1:23, 121 s is 2:01,
    // and the 3.4 s of the code recording reads 0:03.
    const levels::LevelStats voiced{44100 * 83, 83.0, -9.0, 60.0, 4.0};
    const levels::LevelStats silent{44100 * 121, 121.0, -55.0, 0.2, 120.0};
    const std::pair<answers::AnswerFile, levels::LevelStats> made[] = {
        {answers::AnswerFile::Code, {44100 * 3, 3.4, -12.0, 1.5, 0.5}},
        {answers::AnswerFile::Task19, silent},
        {answers::AnswerFile::Task20, voiced}};
    for (const auto& [which, stats] : made) {
        // Recorded as the screens record: by the relative path.
        const QString path = answers::relativeAnswerPath(window->StationID, window->StudCode, which);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // Set anew for each recording before it starts, since it is what the fake reports as
        // measured for the one that is stopped next.
        fake->script.recorded = stats;
        window->StartRecording(path);
        window->StopRecording(path);
    }
    window->StartFrame(40);
    auto* screen = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    // Index 0 is the code, 1 is task 19 and 2 is task 20, here and in the marks, the buttons and
    // the screen's own label arrays. The four must keep the same order.
    const QString lengths[] = {QStringLiteral("0:03"), QStringLiteral("2:01"), QStringLiteral("1:23")};
    const bool marked[] = {false, true, false};
    QPushButton* plays[] = {screen->btnPlayID, screen->btnPlay1, screen->btnPlay2_1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(screen->lblLength[i]->text(), lengths[i]);
        EXPECT_EQ(screen->lblNoSound[i]->isVisible(), marked[i]);
        EXPECT_EQ(screen->lblNoSound[i]->text(), QStringLiteral("нет звука"));
        EXPECT_EQ(plays[i]->accessibleDescription().contains(QStringLiteral("нет звука")), marked[i]);
        // Right of its own button, on its row, over none of the screen's controls.
        for (QWidget* ours :
             {static_cast<QWidget*>(screen->lblLength[i]), static_cast<QWidget*>(screen->lblNoSound[i])}) {
            EXPECT_GT(ours->geometry().left(), plays[i]->geometry().right());
            EXPECT_EQ(ours->geometry().center().y(), plays[i]->geometry().center().y());
            // Our labels are passed along as exceptions, so what is checked is whether one of them
            // covers a control that belongs to the screen.
            QList<const QWidget*> otherOurs;
            for (int j = 0; j < 3; ++j)
                otherOurs << screen->lblLength[j] << screen->lblNoSound[j];
            EXPECT_TRUE(ControlsCoveredBy(ours, screen, otherOurs).isEmpty());
        }
    }
}

// The last answer's file is often still being finished when the playback
// screen opens: its length and mark come as soon as it is.
TEST_F(Playback, ARecordingFinishedAfterTheScreenOpenedShowsItsLength)
{
    fake->script.recorded = {44100 * 121, 121.0, -55.0, 0.2, 120.0};
    auto* screen = openWithAnswer20BeingFinished();
    ASSERT_NE(screen, nullptr);
    // Empty while the file is held back: no length is known yet, and a 0:00 would be a false one.
    EXPECT_TRUE(screen->lblLength[2]->text().isEmpty());
    fake->finishHeld();
    // Waited for and not read at once, as the news of the finished file may reach the screen
    // through the event loop.
    EXPECT_TRUE(WaitFor([&] { return screen->lblLength[2]->text() == QStringLiteral("2:01"); }, 2000));
    EXPECT_TRUE(screen->lblNoSound[2]->isVisible());
}

// The answer-20 file is often still being finished as the screen opens: a
// play button waits for it (saying so after a moment) and opens it only once
// it is complete.
TEST_F(Playback, APlayButtonWaitsForAFileStillBeingFinishedAndOpensItOnlyOnceFinished)
{
    // One click, watched by two timers that run inside it: one finishes the file at 1500 ms, the
    // other looks for the note. The order asked for is note, finished file, opening, return of the
    // click.
    auto* screen = openWithAnswer20BeingFinished();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(window->recorder.FileFinishing());

    QElapsedTimer clock;
    size_t finishedAt = std::string::npos;
    qint64 finishedAtMs = -1, noteAt = -1;
    QString note;
    QTimer finisher;
    finisher.setSingleShot(true);
    QObject::connect(&finisher, &QTimer::timeout, [&] {
        // Noted before finishHeld(), so that anything the finished file sets off in the log lies
        // at or after this place.
        finishedAt = fake->log.size();
        finishedAtMs = clock.elapsed();
        fake->finishHeld();
    });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The note is a top-level window of its own, known by its object name. Only its first
        // sighting is kept, which gives the moment it appeared.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("recordingWaitNote") && w->isVisible() && noteAt < 0) {
                noteAt = clock.elapsed();
                if (auto* label = qobject_cast<QLabel*>(w))
                    note = label->text();
            }
    });
    clock.start();
    finisher.start(1500);
    poll.start();
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    const qint64 returned = clock.elapsed();
    poll.stop();

    ASSERT_NE(finishedAt, std::string::npos);
    EXPECT_GE(returned, finishedAtMs) << "the click waited for the file";
    const std::string open = "StreamCreateFile(" + file("_20.ogg").toStdString() + ")";
    // The first opening in the whole log must be the first one after the file was finished. An
    // earlier opening would make the left side smaller. Both would be npos if there were none, and
    // the stream check below rules that out.
    EXPECT_EQ(logIndex(open), logIndex(open, finishedAt)) << "opened only once finished";
    ASSERT_NE(AnswerPlayStream, 0u);
    EXPECT_TRUE(fake->stream(AnswerPlayStream)->playing);
    // The note must not flash up on a short wait, so it comes after about a second; with the file
    // finished at 1500 ms it still has time to be seen.
    EXPECT_GE(noteAt, 900);
    EXPECT_LT(noteAt, finishedAtMs);
    EXPECT_EQ(note, QStringLiteral("Подождите, запись сохраняется…"));
    EXPECT_EQ(CurrentFrame.data(), screen);

    // Finished: the next press plays at once.
    clock.restart();
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_TRUE(fake->stream(AnswerPlayStream)->playing);
}

// A file the audio layer does not finish within its bound is given up on:
// the organiser is told once, and the half-written file is never opened,
// until the audio layer is done with it after all.
TEST_F(Playback, AFileNeverFinishedIsReportedOnceAndNotOpened)
{
    auto* screen = openWithAnswer20BeingFinished();
    ASSERT_NE(screen, nullptr);
    const std::string open = "StreamCreateFile(" + file("_20.ogg").toStdString() + ")";
    BoxAnswerer boxes;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    // The press waits out the full bound before it gives up, so a file that is merely slow gets
    // all of its time.
    EXPECT_GE(clock.elapsed(), audio::kRecordingFinishBoundMs);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Файл записи ответа не удалось открыть")))
        << boxes.seen()[0].text.toStdString();
    EXPECT_EQ(logIndex(open), std::string::npos);
    EXPECT_EQ(AnswerPlayStream, 0u);

    // Pressed again: no second wait and no second box, and still not opened.
    clock.restart();
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    // The file is still unfinished, but the wait has already been made once. Without that being
    // remembered, each press would freeze the screen for the whole bound again.
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(logIndex(open), std::string::npos);

    // Finished late after all: now it plays.
    fake->finishHeld();
    // Two things are waited for: the recorder is done with the file, and the screen has heard of
    // it, which the length label shows.
    ASSERT_TRUE(WaitFor([&] { return !window->recorder.FileFinishing() && screen->lblLength[2]->text() != ""; }));
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    EXPECT_NE(logIndex(open), std::string::npos);
    ASSERT_NE(AnswerPlayStream, 0u);
    EXPECT_TRUE(fake->stream(AnswerPlayStream)->playing);
    EXPECT_EQ(boxes.seen().size(), 1u) << boxes.texts().join(u'|').toStdString();
}

TEST_F(Playback, AMissingRecordingPlaysNothingAndSaysNothing)
{
    start();
    probe(50);
    makeRecording("_00.ogg");
    window->StartFrame(40);
    auto* screen = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    BoxAnswerer boxes;
    QTest::mouseClick(screen->btnPlayID, Qt::LeftButton);
    const HSTREAM code = AnswerPlayStream;
    ASSERT_NE(code, 0u);
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    // The press stops what was playing before it finds that there is nothing to play, so the
    // handle must end at zero and not stay with the stopped stream.
    EXPECT_EQ(AnswerPlayStream, 0u);
    EXPECT_NE(logIndex("ChannelStop(" + h(code) + ")"), std::string::npos) << "what played is stopped";
    ProcessIdle();
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(CurrentFrame.data(), screen);
}

TEST_F(Playback, FinishingStopsPlaybackAtOnceAndTheNextScreenFollowsAfterTheTimer)
{
    start();
    probe(50);
    makeRecording("_19.ogg");
    window->StartFrame(40);
    auto* screen = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->btnPlay1, Qt::LeftButton);
    const HSTREAM playing = AnswerPlayStream;
    ASSERT_NE(playing, 0u);
    EXPECT_EQ(screen->Button1->size(), QSize(325, 41));
    QTest::mouseClick(screen->Button1, Qt::LeftButton);
    // Stopped by the click, but the stream still exists: it is freed when the screen is left,
    // which is checked further down. Asking for it here is possible only because of that order.
    EXPECT_FALSE(fake->stream(playing)->playing);
    EXPECT_EQ(CurrentFrame.data(), screen) << "never inside the click";
    ASSERT_TRUE(WaitFor([&] { return startedProbe(50); }, 2000));

    // Left, the stream is freed before the next screen starts.
    EXPECT_EQ(fake->stream(playing), nullptr);
    EXPECT_EQ(AnswerPlayStream, 0u);
    EXPECT_EQ(fake->liveStreams(), 0u);
    window->StartFrame(40);
    auto* again = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(again, nullptr);
    // The screen has been left and opened again, so this also shows that the finish of the first
    // visit does not keep the second one from playing.
    QTest::keyClick(again->btnPlay1, Qt::Key_Space); // by keyboard as well
    ASSERT_NE(AnswerPlayStream, 0u);
    EXPECT_TRUE(fake->stream(AnswerPlayStream)->playing);
}

TEST_F(Playback, APlayButtonPressedAfterFinishingPlaysNothingIntoTheNextParticipant)
{
    start();
    probe(50);
    makeRecording("_19.ogg");
    makeRecording("_20.ogg");
    window->StartFrame(40);
    auto* screen = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->btnPlay1, Qt::LeftButton);
    QTest::mouseClick(screen->Button1, Qt::LeftButton);
    // Within the 100 ms before the switch.
    const size_t from = fake->log.size();
    QTest::mouseClick(screen->btnPlay2_1, Qt::LeftButton);
    EXPECT_EQ(logIndex("StreamCreateFile(" + file("_20.ogg").toStdString() + ")", from), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return startedProbe(50); }, 2000));
    EXPECT_EQ(AnswerPlayStream, 0u);
    EXPECT_EQ(fake->liveStreams(), 0u) << "nothing plays on the next screens";
}

TEST_F(Playback, ADoubleClickOnFinishingEndsOnTheEndOfParticipantScreen)
{
    start();
    probe(5);
    window->StartFrame(40);
    auto* screen = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    // Anywhere on the button: its left and right ends as well as its middle.
    const QRect b = screen->Button1->geometry();
    for (const QPoint at : {QPoint(b.left() + 2, b.center().y()), b.center(), QPoint(b.right() - 2, b.center().y())}) {
        SCOPED_TRACE(at.x());
        // Opened afresh for each of the three points, as the round before ended on the screen that
        // follows. The place of the button is taken once, from the first opening.
        window->StartFrame(40);
        auto* playback = qobject_cast<TfrmPlayAnswers*>(CurrentFrame.data());
        const QPoint inWindow = playback->mapTo(window, at);
        // Sent to the window and not to the button, so that Qt itself looks for the widget under
        // the point. The second click at the same place then lands on whatever the new screen has
        // there, as a user's would.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
        ASSERT_TRUE(WaitFor([&] { return qobject_cast<TfrmFinishExam*>(CurrentFrame.data()) != nullptr; }, 2000));
        // The second click of a double click, 180 ms after the first.
        QTest::qWait(180 - 100);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
        // Longer than the delay between a press and its effect. A button hit by the second click
        // would by now have started the next participant or allowed the station to close.
        QTest::qWait(200);
        EXPECT_NE(qobject_cast<TfrmFinishExam*>(CurrentFrame.data()), nullptr);
        EXPECT_FALSE(startedProbe(5));
        EXPECT_FALSE(window->CanClose);
    }
}

TEST_F(Playback, NoButtonOfTheScreensLeftByAButtonLiesUnderAButtonOfTheNext)
{
    start();
    // Comes before the probes, because a later registration of a code takes the place of an
    // earlier one.
    screens::RegisterAll(); // the real code entry as well
    probe(1);
    probe(6);
    // The screens a button leads from, with the screen that follows at once;
    // both fill the window below the hidden header bar.
    for (const auto& [from, to] : {std::pair{40, 50}, std::pair{50, 5}}) {
        // Opens the screen as a side effect and returns copies of the rectangles, since the next
        // call replaces the screen they were taken from. Positions are relative to the frame, so
        // two screens can be compared directly.
        auto buttonsOf = [&](int code) {
            window->StartFrame(code);
            QList<QRect> rects;
            for (QPushButton* b : CurrentFrame->findChildren<QPushButton*>())
                if (b->isVisibleTo(CurrentFrame.data()))
                    rects << QRect(b->mapTo(CurrentFrame.data(), QPoint(0, 0)), b->size());
            return rects;
        };
        const QList<QRect> first = buttonsOf(from);
        const QList<QRect> next = buttonsOf(to);
        // With an empty list the loops below would compare nothing and the test would pass without
        // having looked at a button.
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(next.isEmpty());
        for (const QRect& a : first)
            for (const QRect& b : next)
                EXPECT_FALSE(a.intersects(b))
                    << from << "->" << to << ": " << a.x() << "," << a.y() << " " << a.width() << "x" << a.height()
                    << " / " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
    }
}

// ---------------------------------------------------------------- end of participant

using FinishExam = StationFixture;

TEST_F(FinishExam, NamesTheCodeAndLeadsToTheNextParticipantAfterTheTimer)
{
    start(QStringLiteral("0913"));
    probe(5);
    // The code passed to start() must come back in the label and still be set in the window: the
    // screen only reports it, and the next participant is begun elsewhere.
    window->StartFrame(50);
    auto* screen = qobject_cast<TfrmFinishExam*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(window->Panel1->isVisible());
    EXPECT_EQ(screen->Label1->text(), QStringLiteral("ЗУЛТ для участника с кодом 0913 завершена!"));
    EXPECT_EQ(window->StudCode, QStringLiteral("0913")) << "nothing is reset here";
    EXPECT_EQ(screen->Button1->size(), QSize(150, 150));
    EXPECT_EQ(screen->Panel1->height(), 97);
    QTest::keyClick(screen->Button1, Qt::Key_Space);
    EXPECT_EQ(CurrentFrame.data(), screen) << "never inside the click";
    ASSERT_TRUE(WaitFor([&] { return startedProbe(5); }, 1000));
}

TEST_F(FinishExam, ShuttingDownAsksNothing)
{
    start();
    window->StartFrame(50);
    auto* screen = qobject_cast<TfrmFinishExam*>(CurrentFrame.data());
    ASSERT_NE(screen, nullptr);
    // There to notice a box and to answer it, so that an unexpected question fails the test
    // instead of holding it up.
    BoxAnswerer boxes;
    QTest::mouseClick(screen->Button2, Qt::LeftButton);
    ProcessIdle();
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
}

// ---------------------------------------------------------------- keyboard

using Keyboard = StationFixture;

TEST_F(Keyboard, TabReachesEveryButtonOfTheScreenFromTheOneFocusedAtStart)
{
    start();
    probe(5);
    // focusWidget() is null as long as no window of the application is active, and offscreen
    // nothing activates one by itself.
    QApplication::setActiveWindow(window);
    const std::pair<int, QStringList> screensAndButtons[] = {
        {40,
         {"Прослушать код участника", "Прослушать ответ на задание № 19", "Прослушать ответ на задание № 20",
          "Завершить выполнение работы участником!"}},
        {50, {"Начать на станции выполнение ЗУЛТ для следующего участника", "Завершить работу станции"}},
    };
    for (const auto& [code, captions] : screensAndButtons) {
        SCOPED_TRACE(code);
        window->StartFrame(code);
        ui::Frame* screen = CurrentFrame.data();
        ASSERT_NE(screen, nullptr);
        ProcessIdle();
        QStringList reached;
        // The focused button is noted first and Tab pressed after it, so the first entry is the
        // button focused at the start. The list has to match the captions in order, which also
        // finds a button reached twice or passed over.
        for (int i = 0; i < captions.size(); ++i) {
            auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
            ASSERT_NE(b, nullptr) << "focus on a button at step " << i;
            EXPECT_EQ(b->window(), window);
            reached << b->text();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(reached, captions);
    }
}

namespace {

// Each document view is as large on its screen as the sizes kimtool's check
// lays the documents out at: a panel or the header bar changed on a screen
// without the shared numbers would make the check's cut figures wrong.
TEST_F(StationFixture, EveryDocumentViewHasTheSizeTheCheckLaysOutAt)
{
    start();
    screens::RegisterAll(); // the real screens 5 and 6 in place of the probes
    for (const station::TextView& view : station::kTextViews) {
        rtf::DBRichEdit* shown = nullptr;
        // Made for each view: some of these screens show the countdown before StartFrame returns,
        // and it has to be clicked away.
        CountdownClicker clicker;
        // Screen 0 in the table stands for the separate test window, which is no frame of the main
        // window and is shown and hidden here by hand.
        if (view.screen == 0) {
            ASSERT_NE(frmTestRTF.data(), nullptr);
            frmTestRTF->show();
            shown = frmTestRTF->RxDBRichEdit1;
        } else {
            if (view.screen >= 10)
                window->Panel1->show(); // as screen 6 leaves it for the tasks
            window->StartFrame(view.screen);
            ASSERT_NE(CurrentFrame.data(), nullptr);
            shown = CurrentFrame->findChild<rtf::DBRichEdit*>(QStringLiteral("RxDBRichEdit1"));
        }
        ASSERT_NE(shown, nullptr) << view.field;
        // A size given by a layout is settled through events; read before that, it could still be
        // the size from before the view was shown.
        QCoreApplication::processEvents();
        EXPECT_EQ(shown->dataField(), QString::fromLatin1(view.field));
        EXPECT_EQ(shown->size(), QSize(view.width, view.height)) << view.field << " on screen " << view.screen;
        if (view.screen == 0)
            frmTestRTF->hide();
    }
}

} // namespace

// The count after an answer, with the answer's file finished while "3" is up
// (its stop returns before the file is done): blank, "3", "2", "1" a second
// each, and the preparation of task 20 only after it.
TEST_F(StationFixture, TheCountAfterAnAnswerRunsItsFullCourseWhileTheAnswerIsFinished)
{
    start();
    probe(31);
    window->AnswerTime19 = 1;
    fake->script.holdFinish = true;
    QElapsedTimer clock;
    QStringList digits;
    // -1 means not yet. Each time is written once, at the first look where its condition holds, so
    // later looks do not move it.
    qint64 shownAt = -1, closedAt = -1, preparingAt = -1;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Looks are ignored until a preparation screen is the current one, which keeps the count
        // shown before the answer out of the digits.
        auto* prep = qobject_cast<screens::PrepareScreen*>(CurrentFrame.data());
        if (!prep)
            return;
        const bool up = _FiveSec && _FiveSec->isVisible();
        if (up && shownAt < 0)
            shownAt = clock.elapsed();
        if (up) {
            const QString t = _FiveSec->Panel1->text();
            if (digits.isEmpty() || digits.last() != t)
                digits << t;
            // Finishes the file in the middle of the count, where a wait for it or its completion
            // could delay a digit. The FileFinishing() test keeps this to one call, although "3"
            // is seen at many looks.
            if (t == QStringLiteral("3") && window->recorder.FileFinishing())
                fake->finishHeld();
        }
        if (!up && shownAt >= 0 && closedAt < 0)
            closedAt = clock.elapsed();
        // The screen exists during its count already; its period begins when its own timer runs,
        // and that moment is what must not come before the closing.
        if (prep->Timer1->isActive() && preparingAt < 0)
            preparingAt = clock.elapsed();
    });
    clock.start();
    watch.start();
    QTimer skip;
    GoToAnswer19(window, skip, 1);
    skip.stop(); // the answer's own count is clicked away; the next one is watched
    // One second of answer, the closing tick and four seconds of count make about six; the rest is
    // room for a slow machine.
    ASSERT_TRUE(WaitFor([&] { return preparingAt >= 0; }, 12000));
    EXPECT_FALSE(window->recorder.FileFinishing());
    digits.removeAll(QStringLiteral("0")); // painted as the window closes
    EXPECT_EQ(digits, (QStringList{"", "3", "2", "1"}));
    // A blank second and three digits of a second each make 4000 ms. The 300 ms on either side are
    // far less than a tick, so a digit skipped or shown twice as long would fail.
    EXPECT_NEAR(double(closedAt - shownAt), 4000.0, 300.0);
    EXPECT_GE(preparingAt, closedAt);
}
