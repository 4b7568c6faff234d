/*
 * Lets a test answer and watch message boxes, click through windows and wait on the event loop.
 * The pollers are timers on the GUI thread, so they also run inside the nested loop of a modal
 * box, but not while a handler blocks. BoxAnswerer marks a box with the "answered" property, which
 * OpenBox() uses to pass over non-modal boxes that are still visible after their answer.
 */
#include "support/modal.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

namespace testing_support {

QMessageBox* OpenBox()
{
    // An active modal box is returned even if already answered, so BoxAnswerer checks the property
    // again itself.
    if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        return modal;
    QMessageBox* newest = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && !box->property("answered").toBool())
            newest = box;
    return newest;
}

struct BoxAnswerer::Impl {
    QString button;
    std::vector<SeenBox> seen;
    QTimer timer;
};

namespace {
// The answerers alive, oldest first: the newest answers, so a test's answerer
// for one box never loses it to a fixture's answerer for stray ones, however
// their timers happen to be phased.
std::vector<BoxAnswerer::Impl*>& Answerers()
{
    static std::vector<BoxAnswerer::Impl*> all;
    return all;
}
} // namespace

BoxAnswerer::BoxAnswerer(QString button)
    : d(std::make_unique<Impl>())
{
    d->button = std::move(button);
    d->timer.setInterval(10);
    Answerers().push_back(d.get());
    // The lambda holds a bare Impl pointer. That holds up because the timer is a member of the
    // same Impl, so the connection ends with it.
    QObject::connect(&d->timer, &QTimer::timeout, [impl = d.get()] {
        // With a fixture's "OK" answerer and a test's "Нет" one alive, only the second acts; once
        // it is destroyed the first takes over again.
        if (Answerers().empty() || Answerers().back() != impl)
            return;
        QMessageBox* box = testing_support::OpenBox();
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        SeenBox s;
        s.caption = box->windowTitle();
        s.text = box->text();
        s.hasIcon = box->icon() != QMessageBox::NoIcon;
        s.parent = box->parentWidget();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            s.buttons << b->text();
            if (b->text() == impl->button)
                target = b;
        }
        // Stored before the click, since the click may close or delete the box.
        impl->seen.push_back(s);
        // Marked before the click, whose handlers may run an event loop while the box is still
        // visible; otherwise another poll could record it twice.
        box->setProperty("answered", true);
        // If no button has the wanted text, the first one is clicked so the test doesn't hang.
        // Compare the recorded buttons to notice this.
        if (!target && !box->buttons().isEmpty())
            target = box->buttons().first();
        if (target)
            target->click();
    });
    d->timer.start();
}

// Removal is by pointer, so answerers may be destroyed in any order.
BoxAnswerer::~BoxAnswerer() { std::erase(Answerers(), d.get()); }

void BoxAnswerer::setButton(const QString& button) { d->button = button; }

const std::vector<SeenBox>& BoxAnswerer::seen() const { return d->seen; }

QStringList BoxAnswerer::texts() const
{
    QStringList out;
    for (const auto& s : d->seen)
        out << s.text;
    return out;
}

struct QuestionWatch::Impl {
    std::function<bool()> ownScreenCurrent;
    bool seen = false, modal = false, outlived = false;
    QTimer timer;
};

struct NextBox::Impl {
    std::function<QString()> behind;
    QString text, seenBehind;
    QTimer timer;
};

NextBox::NextBox(std::function<QString()> behind)
    : d(std::make_unique<Impl>())
{
    d->behind = std::move(behind);
    d->timer.setInterval(5);
    QObject::connect(&d->timer, &QTimer::timeout, [impl = d.get()] {
        if (QMessageBox* box = OpenBox()) {
            // Stopped first, so only one box is ever taken, even if behind() or accept() runs
            // events. The screen is read before accepting, while the box is still open.
            impl->timer.stop();
            impl->seenBehind = impl->behind();
            impl->text = box->text();
            box->accept();
        }
    });
    d->timer.start();
}

NextBox::~NextBox() = default;
QString NextBox::text() const { return d->text; }
QString NextBox::behind() const { return d->seenBehind; }

QuestionWatch::QuestionWatch(std::function<bool()> ownScreenCurrent)
    : d(std::make_unique<Impl>())
{
    d->ownScreenCurrent = std::move(ownScreenCurrent);
    d->timer.setInterval(2);
    QObject::connect(&d->timer, &QTimer::timeout, [impl = d.get()] {
        // Looks at every visible box rather than OpenBox(), so answered ones count as long as they
        // stay open. The flags are never reset: one poll that sees the condition is enough.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            impl->seen = true;
            if (QApplication::activeModalWidget() == box)
                impl->modal = true;
            if (!impl->ownScreenCurrent())
                impl->outlived = true;
        }
    });
    d->timer.start();
}

QuestionWatch::~QuestionWatch() = default;
bool QuestionWatch::seen() const { return d->seen; }
bool QuestionWatch::wasModal() const { return d->modal; }
bool QuestionWatch::outlivedItsScreen() const { return d->outlived; }

void ClickThroughWindow(QWidget* w)
{
    QWidget* top = w->window();
    // The window must have been shown, as windowHandle() is null before that. The centre is mapped
    // to window coordinates: a 40x20 widget at (100,50) is clicked at (119,59).
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, w->rect().center()));
}

void DoubleClickThroughWindow(QWidget* w)
{
    QWidget* top = w->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, w->rect().center()));
}

// The predicate is tested before the clock, so one that already holds returns true without
// processing events, even with a timeout of 0.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() does not deliver deleteLater() requests, so they are sent here;
        // otherwise a predicate waiting for an object to go could time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void ProcessIdle(int times)
{
    // A real loop that blocks, so the dispatcher's aboutToBlock fires.
    for (int i = 0; i < times; ++i) {
        QEventLoop loop;
        // The loop has nothing else to end it, so each pass lasts about 5 ms, the default two
        // about 10.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace testing_support
