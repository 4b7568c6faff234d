/*
 * Drives message boxes, idle-time actions, the screen registry and the sound level meter through a
 * running Qt event loop, with no person at the screen. A modal box blocks its caller, so whatever
 * is to answer it, a BoxAnswerer or a polling timer, must be in place before the call that opens
 * it; what it saw is kept in local variables and checked once the call returns. The meter takes
 * its readings from a lambda over a local variable, which a test changes between refreshes.
 * Several tests wait in real time, so their limits leave room for a slow machine.
 */
#include "support/modal.h"
#include "ui/action.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/levelmeter.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

using namespace testing_support;

TEST(ErrorBox, ExceptionFromHandlerIsShownAndTheRestIsSkipped)
{
    BoxAnswerer boxes;
    QPushButton button;
    bool after = false;
    int clicks = 0;
    // A local class cannot use the enclosing function's variables, so it gets pointers to them.
    struct Screen {
        bool* after;
        int* clicks;
        void Button1Click()
        {
            ++*clicks;
            // The assignment after the throw is there to show that it is not reached: after must
            // still be false at the end.
            throw std::runtime_error("complects: Field 'Zone' not found");
            *after = true;
        }
    } screen{&after, &clicks};
    QObject::connect(&button, &QPushButton::clicked, &button, ui::Handler(&screen, &Screen::Button1Click));

    button.click();
    button.click(); // the station runs on: the next event is handled again

    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(after);
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].caption, ui::ApplicationTitle());
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("complects: Field 'Zone' not found"));
    EXPECT_TRUE(boxes.seen()[0].hasIcon);
}

TEST(ErrorBox, ExceptionThatEscapesAnUnguardedSlotIsCaughtAtDispatch)
{
    BoxAnswerer boxes;
    QTimer timer;
    timer.setSingleShot(true);
    // The slot is not wrapped in ui::Handler, so the exception leaves it and travels up into the
    // event dispatch. A timer is used because a direct call would throw into the test itself and
    // never pass through the dispatch.
    QObject::connect(&timer, &QTimer::timeout, [] { throw std::runtime_error("Stream read error"); });
    timer.start(0);
    ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); }));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Stream read error"));
}

TEST(MessageBoxForms, YesNoQuestionOkBoxAndPlainDialog)
{
    // press is the label of the button to click, and expected the answer it must give. icon is
    // what the box is asked for, icon_ whether one must be visible.
    struct Case {
        ui::Buttons buttons;
        ui::Icon icon;
        QString press;
        ui::Answer expected;
        QStringList shownButtons;
        bool icon_;
    };
    const Case cases[] = {
        {ui::Buttons::YesNo,
         ui::Icon::None,
         QStringLiteral("Да"),
         ui::Answer::Yes,
         {QStringLiteral("Да"), QStringLiteral("Нет")},
         false},
        {ui::Buttons::YesNo,
         ui::Icon::Question,
         QStringLiteral("Нет"),
         ui::Answer::No,
         {QStringLiteral("Да"), QStringLiteral("Нет")},
         true},
        {ui::Buttons::Ok, ui::Icon::Error, QStringLiteral("OK"), ui::Answer::Ok, {QStringLiteral("OK")}, true},
    };
    for (const auto& c : cases) {
        BoxAnswerer boxes(c.press);
        EXPECT_EQ(ui::MessageBox(nullptr, QStringLiteral("Завершить прием ЗУЛТ на станции?"),
                                 QStringLiteral("Внимание!"), c.buttons, c.icon),
                  c.expected);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Внимание!"));
        EXPECT_EQ(boxes.seen()[0].buttons, c.shownButtons);
        EXPECT_EQ(boxes.seen()[0].hasIcon, c.icon_);
    }

    BoxAnswerer boxes;
    ui::ShowMessage(QStringLiteral("Введите код участника"));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].caption, ui::ApplicationTitle());
    EXPECT_EQ(boxes.seen()[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_FALSE(boxes.seen()[0].hasIcon);
}

TEST(MessageBoxForms, YesIsTheDefaultButton)
{
    // Enter on the box answers Yes.
    QTimer poll;
    poll.setInterval(10);
    // The timer keeps firing inside the box's own event loop, where it clicks the button that
    // Enter would press. Before the box is open the cast gives null and nothing happens.
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->defaultButton()->click();
    });
    poll.start();
    EXPECT_EQ(
        ui::MessageBox(nullptr, QStringLiteral("?"), QStringLiteral("Внимание!"), ui::Buttons::YesNo, ui::Icon::None),
        ui::Answer::Yes);
}

TEST(IdleAction, RuleIsEvaluatedWhenIdleAlsoInsideAModalBoxAndBeforeExecuting)
{
    bool ready = false;
    int updates = 0;
    int executed = 0;
    ui::Action action;
    action.setOnUpdate([&](ui::Action& a) {
        ++updates;
        a.setEnabled(ready);
    });
    action.setOnExecute([&] { ++executed; });
    QPushButton button;
    action.bind(&button);

    ProcessIdle();
    EXPECT_GT(updates, 0);
    EXPECT_FALSE(button.isEnabled());

    // While a modal box is open, the rule follows the state.
    bool enabledInsideBox = false;
    QTimer::singleShot(20, [&] { ready = true; });
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The button can only become enabled here if the rule ran again while the box was open,
        // since ready turns true 20 ms after the event loop starts.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && button.isEnabled()) {
            enabledInsideBox = true;
            box->buttons().first()->click();
        }
    });
    poll.start();
    // Bounds the wait: if the rule does not run inside the box, this closes it after 3 seconds,
    // enabledInsideBox stays false and the test fails instead of hanging.
    QTimer::singleShot(3000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->buttons().first()->click();
    });
    ui::MessageBox(nullptr, QStringLiteral("x"), QStringLiteral("y"), ui::Buttons::Ok, ui::Icon::None);
    poll.stop();
    EXPECT_TRUE(enabledInsideBox);

    // The state changed since the last idle: executing re-evaluates first.
    ready = false;
    // The action is still enabled from the last idle pass, so execute() has to run the rule
    // itself; it then finds ready false, returns false and skips the handler.
    EXPECT_FALSE(action.execute());
    EXPECT_EQ(executed, 0);
    ready = true;
    EXPECT_TRUE(action.execute());
    EXPECT_EQ(executed, 1);
}

TEST(ScreenRegistry, UnknownCodeCreatesNothing)
{
    struct S : ui::Frame {
        void Start() override { }
    };
    ui::ScreenRegistry reg;
    reg.add(5, [](QWidget*) { return new S{}; });
    EXPECT_EQ(reg.create(7, nullptr), nullptr);
    // Created without a parent, so nothing else deletes the frame; the unique_ptr owns it.
    std::unique_ptr<ui::Frame> f(reg.create(5, nullptr));
    EXPECT_NE(f, nullptr);
}

// Polls for the next open box; once it is there and settled, `look` sees
// it and its first button answers it.
static void lookAtTheBoxAndAnswerIt(QTimer& poll, const std::function<void(QMessageBox*)>& look)
{
    // Must be called before the box opens. The timer belongs to the caller and goes on answering
    // boxes until it is stopped or destroyed, so a test uses a new one for each box. look is
    // copied, but what it captures by reference has to live until then.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [look] {
        QMessageBox* box = OpenBox();
        if (!box)
            return;
        // Delivers the pending resize and move events first, so that look measures the final
        // geometry and not the one the box opened with.
        QCoreApplication::processEvents();
        look(box);
        box->buttons().first()->click();
    });
    poll.start();
}

TEST(MessageBoxForms, CentredOnTheScreenWithTheirFinalSizeAlsoBeforeTheOwnerIsPlaced)
{
    const QString longText = QStringLiteral(
        "Невозможно запустить устройство аудиозаписи. Проверьте подключение гарнитуры с микрофоном, "
        "а затем перезапустите станцию; если сообщение повторится, позовите технического специалиста.\n"
        "(Код ошибки: 45)");
    QWidget unplacedOwner; // as the main window at start-up: never shown, at (0,0)
    const std::function<void()> shows[] = {
        [&] { ui::ShowMessage(longText); },
        [&] { ui::MessageBox(&unplacedOwner, longText, QStringLiteral("Ошибка"), ui::Buttons::Ok, ui::Icon::None); },
        [&] {
            ui::MessageBox(nullptr, QStringLiteral("Да?"), QStringLiteral("Внимание!"), ui::Buttons::YesNo,
                           ui::Icon::None);
        },
        [&] { ui::ShowErrorBox(longText); },
    };
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    for (size_t i = 0; i < std::size(shows); ++i) {
        // Stays null if the polling never met a box, which the assertion after the call catches
        // before any position is compared.
        QRect shown;
        QTimer poll;
        // Where it settled, with the size its wrapped text gave it (within
        // the platform frame's margins).
        lookAtTheBoxAndAnswerIt(poll, [&](QMessageBox* box) { shown = box->frameGeometry(); });
        shows[i]();
        ASSERT_FALSE(shown.isNull()) << i;
        // Three pixels of tolerance, since QRect::center works in whole pixels: a screen 1920 wide
        // has its centre at 959, and a box of even or odd width can land a pixel to either side.
        EXPECT_LE(std::abs(shown.center().x() - screenCentre.x()), 3) << i << ": " << shown.x() << "," << shown.width();
        EXPECT_LE(std::abs(shown.center().y() - screenCentre.y()), 3)
            << i << ": " << shown.y() << "," << shown.height();
    }
}

// Without window frames (the kiosk) a box carries its caption inside, above
// its own text, which stays as it was; it stands on the window shown (so the
// compositor centres it over that), and with no window shown yet on a black
// backdrop that fills the screen, gone with the box.
TEST(MessageBoxForms, WithoutWindowFramesTheCaptionIsInsideAndTheBoxCentred)
{
    // The variable holds for the whole process, so it is removed at the end; otherwise later tests
    // would get boxes without frames too.
    qputenv("ZULT_NO_WINDOW_FRAMES", "1");
    const QString text = QStringLiteral("Невозможно запустить устройство аудиозаписи.\n(Код ошибки: 45)");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const bool mainShown : {false, true}) {
        QWidget main;
        main.setFixedSize(400, 300);
        if (mainShown) {
            main.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        }
        QRect shown, caption, label, backdrop;
        QString captionText, labelText;
        // Without a main window this is the backdrop's window, which may be gone once the box is
        // closed. After the call the pointer is therefore only compared, never followed.
        QWindow* standsOn = nullptr;
        QTimer poll;
        lookAtTheBoxAndAnswerIt(poll, [&](QMessageBox* box) {
            shown = box->geometry();
            standsOn = box->windowHandle()->transientParent();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("backdrop") && w->isVisible())
                    backdrop = w->geometry();
            if (auto* c = box->findChild<QLabel*>(QStringLiteral("caption")); c && c->isVisible()) {
                // Both labels are mapped into the box's coordinates, whatever widgets they are
                // nested in, so that their edges can be compared.
                caption = QRect(c->mapTo(box, QPoint()), c->size());
                captionText = c->text();
            }
            auto* l = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            label = QRect(l->mapTo(box, QPoint()), l->size());
            labelText = l->text();
        });
        ui::MessageBox(nullptr, text, QStringLiteral("Ошибка"), ui::Buttons::Ok, ui::Icon::Error);
        ASSERT_FALSE(shown.isNull()) << mainShown;
        EXPECT_EQ(captionText, QStringLiteral("Ошибка"));
        EXPECT_EQ(labelText, text) << "the box's own text is unchanged";
        EXPECT_LT(caption.bottom(), label.top()) << "the caption stands above the text";
        EXPECT_GT(caption.height(), 0);
        EXPECT_LE(std::abs(shown.center().x() - screen.center().x()), 3) << shown.x() << "," << shown.width();
        EXPECT_LE(std::abs(shown.center().y() - screen.center().y()), 3) << shown.y() << "," << shown.height();
        ASSERT_NE(standsOn, nullptr);
        if (mainShown) {
            EXPECT_EQ(standsOn, main.windowHandle());
            EXPECT_TRUE(backdrop.isNull());
        } else {
            EXPECT_EQ(backdrop, screen) << "no window to stand on: a backdrop fills the screen";
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->objectName() == QStringLiteral("backdrop") && w->isVisible())
                << "the backdrop goes with the box";
    }
    qunsetenv("ZULT_NO_WINDOW_FRAMES");
}

// The meter's ballistics: the bar rises at once and falls back gradually, the
// peak mark holds before it falls; no recording is no level, in words too.
TEST(LevelMeter, BarFallsBackPeakHoldsThenFallsAndNoRecordingShowsNoLevel)
{
    std::optional<ui::LevelMeter::Reading> now = ui::LevelMeter::Reading{-10, -4};
    ui::LevelMeter meter(Qt::Horizontal);
    meter.setSource([&] { return now; });
    meter.resize(200, 30);
    meter.refresh();
    EXPECT_TRUE(meter.hasLevel());
    EXPECT_DOUBLE_EQ(meter.shownRmsDbfs(), -10);
    EXPECT_DOUBLE_EQ(meter.shownPeakDbfs(), -4);
    // The words carry a coarser number than the bar: -10 reads as -9 here and -50 as -51 below, in
    // both cases the nearest multiple of 3.
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("Уровень -9 дБ: хорошо"));

    now = ui::LevelMeter::Reading{-50, -45};
    QTest::qWait(200);
    meter.refresh();
    EXPECT_LT(meter.shownRmsDbfs(), -10) << "falls back";
    EXPECT_GT(meter.shownRmsDbfs(), -30) << "but not at once";
    EXPECT_DOUBLE_EQ(meter.shownPeakDbfs(), -4) << "the peak holds";
    // About 2 seconds after the drop the bar must have covered the whole 40 dB from -10 to -50,
    // and the peak's hold must be over, though it still stood at 200 ms.
    QTest::qWait(1800);
    meter.refresh();
    EXPECT_DOUBLE_EQ(meter.shownRmsDbfs(), -50);
    EXPECT_LT(meter.shownPeakDbfs(), -4) << "after the hold the peak falls";
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("Уровень -51 дБ: слишком тихо"));

    now.reset();
    meter.refresh();
    EXPECT_FALSE(meter.hasLevel());
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("Запись не идёт, уровня нет"));
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Уровень звука с микрофона"));
    EXPECT_EQ(meter.focusPolicy(), Qt::TabFocus) << "reachable by keyboard";
}

// Each read repaints only the pixels it moves: after every reading what is on
// screen must be what the meter looks like painted whole, through rises,
// falls, a held peak, zone colours and the level coming and going.
TEST(LevelMeter, WhatIsOnScreenIsTheLevelShownAfterEveryRead)
{
    using Reading = ui::LevelMeter::Reading;
    // The order matters, as each reading starts from what the last one left on screen: the second
    // raises only the peak, the repeated -50 lets the bar go on falling under an unchanged
    // reading, and the last follows a gap without a level.
    const std::optional<Reading> readings[] = {
        Reading{-40, -30}, Reading{-40, -20}, Reading{-20, -12}, Reading{-50, -45}, Reading{-50, -45}, Reading{-8, -1},
        Reading{-30, -20}, Reading{-55, -50}, Reading{-70, -70}, std::nullopt,      Reading{-25, -14},
    };
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        std::optional<Reading> now;
        ui::LevelMeter meter(o);
        meter.setSource([&] { return now; });
        meter.resize(o == Qt::Horizontal ? QSize(256, 30) : QSize(44, 150));
        meter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
        int step = 0;
        for (const auto& r : readings) {
            now = r;
            QTest::qWait(80); // the bar and the peak fall back meanwhile
            meter.refresh();
            // Carries out the requested repaint now and delivers no other kind of posted event, so
            // the picture taken next shows this reading's partial painting.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            // grabWindow reads what the screen holds after the partial repaints, while grab()
            // paints the widget afresh and whole. Both are converted to one format, so that a
            // difference can only lie in the pixels.
            const QImage onScreen =
                meter.screen()->grabWindow(meter.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage whole = meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(onScreen.size(), whole.size());
            EXPECT_TRUE(onScreen == whole) << (o == Qt::Horizontal ? "horizontal" : "vertical") << ", reading " << step
                                           << ": rms " << meter.shownRmsDbfs() << " peak " << meter.shownPeakDbfs();
            ++step;
        }
    }
}

// A source that says when it has something new is read at once, not at the
// next tick; with nothing new the meter still reads often enough for a bar
// that falls back (20 times a second at least), and seldom once all is still.
TEST(LevelMeter, ASourceThatWakesTheMeterIsReadAtOnceAndAFallingBarKeepsMoving)
{
    // The test writes to fds[1] and the meter watches fds[0]. O_NONBLOCK matters for the read
    // further down: on an emptied pipe it returns -1 at once, where a blocking one would hang.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::optional<ui::LevelMeter::Reading> now = ui::LevelMeter::Reading{-70, -70};
    {
        // The block destroys the meter before the pipe is closed, so it does not watch a
        // descriptor that no longer exists.
        ui::LevelMeter meter(Qt::Horizontal);
        meter.setSource([&] { return now; }, fds[0]);
        meter.resize(200, 30);
        meter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
        meter.refresh();
        EXPECT_EQ(meter.nextReadMs(), ui::LevelMeter::kStillMs) << "nothing moves";

        now = ui::LevelMeter::Reading{-10, -4};
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        QCoreApplication::processEvents(); // one pass: the descriptor, long before the next tick
        EXPECT_DOUBLE_EQ(meter.shownRmsDbfs(), -10) << "read when woken";
        char c;
        EXPECT_EQ(::read(fds[0], &c, 1), -1) << "and the descriptor read empty";

        now = ui::LevelMeter::Reading{-50, -45};
        int reads = 0;
        QObject::connect(&meter, &ui::LevelMeter::refreshed, [&] { ++reads; });
        meter.refresh();
        EXPECT_LE(meter.nextReadMs(), 50) << "the bar falls back: at least 20 reads a second";
        // At 50 ms or less between reads, 600 ms has room for about 12; asking for 7 leaves a slow
        // machine some slack.
        QTest::qWait(600);
        EXPECT_GE(reads, 7) << "it kept reading while the bar fell, never woken";
        EXPECT_LT(meter.shownRmsDbfs(), -10);
    }
    ui::LevelMeter polled(Qt::Horizontal);
    polled.setSource([&] { return now; });
    EXPECT_EQ(polled.nextReadMs(), ui::LevelMeter::kRefreshMs) << "a source that cannot say is asked at a fixed rate";
    ::close(fds[0]);
    ::close(fds[1]);
}
