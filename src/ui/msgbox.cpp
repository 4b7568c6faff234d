#include "ui/msgbox.h"

#include "ui/app.h"
#include "ui/journal.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <memory>

namespace ui {

namespace {
QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A visible top-level window other than `box` for a box to stand on: its
// owner's window, else the active one, else the largest one shown.
QWidget* windowToStandOn(QWidget* box)
{
    if (QWidget* owner = box->parentWidget())
        return owner->window()->isVisible() ? owner->window() : nullptr;
    if (QWidget* active = QApplication::activeWindow(); active && active != box && active->isVisible())
        return active;
    QWidget* best = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == box || !w->isVisible() || !w->windowHandle() || w->windowType() == Qt::ToolTip ||
            w->windowType() == Qt::Popup || w->windowType() == Qt::Tool)
            continue;
        if (!best || w->width() * w->height() > best->width() * best->height())
            best = w;
    }
    return best;
}

// Qt places a box before its showEvent re-wraps the text and sets the final
// size (and on an owner that may not be placed yet, at start-up); this one
// is placed after.
//
// Without window frames (a kiosk compositor draws none) the caption would be
// lost, and such a compositor places windows itself: it shows a window that
// stands on no other at the top left, one that stands on another centred over
// it. So the box then shows its caption above its text and stands on the
// window it belongs to, or, with none shown yet (a box at start-up), on a
// black backdrop of its own that fills the screen.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        const bool noFrames = NoWindowFrames();
        if (noFrames && !caption_ && !windowTitle().isEmpty()) {
            caption_ = new QLabel(windowTitle(), this);
            caption_->setObjectName(QStringLiteral("caption"));
            QFont f = caption_->font();
            f.setBold(true);
            caption_->setFont(f);
            caption_->show(); // a child made once its box is visible stays hidden otherwise
            const QMargins m = layout()->contentsMargins();
            captionMargin_ = m.top();
            layout()->setContentsMargins(m.left(), m.top() + caption_->sizeHint().height() + m.top(), m.right(),
                                         m.bottom());
        }
        QMessageBox::showEvent(event);
        if (noFrames) {
            QWidget* over = windowToStandOn(this);
            if (!over) {
                backdrop_ = ShowBackdrop(screen(), nullptr);
                over = backdrop_.get();
            }
            StandOn(this, over);
        }
        CentreOnScreen(this);
        placeCaption();
    }

    void hideEvent(QHideEvent* event) override
    {
        QMessageBox::hideEvent(event);
        backdrop_.reset();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QMessageBox::resizeEvent(event);
        placeCaption();
    }

private:
    void placeCaption()
    {
        if (caption_)
            caption_->setGeometry(captionMargin_, captionMargin_, width() - 2 * captionMargin_,
                                  caption_->sizeHint().height());
    }

    QLabel* caption_ = nullptr;
    int captionMargin_ = 0;
    std::unique_ptr<QWidget> backdrop_;
};

// Hands back the Yes button because callers get the answer by comparing clickedButton() with it.
// No is the escape button, so Esc or closing the window counts as No.
void addYesNo(QMessageBox& box, QPushButton*& yes)
{
    yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
}

// The question each screen has open: one at a time.
QHash<const QWidget*, QMessageBox*>& openQuestions()
{
    static QHash<const QWidget*, QMessageBox*> open;
    return open;
}

// Ends a question's loop when its screen is hidden (explicitly, not with the
// main window) or destroyed; until then the question is its screen's open one.
class ScreenWatch : public QObject {
public:
    ScreenWatch(QWidget* screen, QMessageBox& box, QEventLoop& loop)
        : screen_(screen)
        , key_(screen)
        , box_(box)
        , loop_(loop)
    {
        openQuestions().insert(screen, &box);
        screen->installEventFilter(this);
        connect(screen, &QObject::destroyed, this, [this] { end(); });
        connect(&box, &QMessageBox::finished, this, [this] { forget(); });
    }
    ~ScreenWatch() override
    {
        forget();
        if (screen_)
            screen_->removeEventFilter(this);
    }
    bool ended() const { return ended_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A child also gets Hide when its parent window is hidden, but isHidden() then stays false
        // and the question goes on.
        if (watched == screen_ && event->type() == QEvent::Hide && screen_->isHidden())
            end();
        return false;
    }

private:
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        // A screen gone may leave its address to the next one, whose
        // questions are its own.
        forget();
        box_.hide();
        loop_.quit();
    }
    void forget()
    {
        auto it = openQuestions().find(key_);
        if (it != openQuestions().end() && it.value() == &box_)
            openQuestions().erase(it);
    }
    QPointer<QWidget> screen_;
    const QWidget* key_;
    QMessageBox& box_;
    QEventLoop& loop_;
    bool ended_ = false;
};
// Every box the station shows goes into the journal as it opens, with its
// caption; a question's answer follows when it is given. A box with only OK
// tells of something that went wrong or was refused: a warning at least.
void journalBox(Icon icon, Buttons buttons, const QString& caption, const QString& text)
{
    journal::Write(icon == Icon::Error       ? journal::Priority::Error
                   : buttons == Buttons::Ok  ? journal::Priority::Warning
                                             : journal::Priority::Notice,
                   QStringLiteral("окно «%1»: %2").arg(caption, text));
}

Answer journalAnswer(Answer a)
{
    journal::Info(a == Answer::Yes ? QStringLiteral("ответ: Да") : QStringLiteral("ответ: Нет"));
    return a;
}
} // namespace

bool NoWindowFrames() { return qEnvironmentVariableIntValue("ZULT_NO_WINDOW_FRAMES") == 1; }

namespace {
// Follows the window that stands on it: once that is hidden (closed), the
// backdrop closes too. A window that stands on another takes no part in
// Qt's "last window closed", so the backdrop's own close is what ends the
// application then, as the window's would have.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* follows)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
        , follows_(follows)
    {
        if (follows)
            follows->installEventFilter(this);
        else
            setAttribute(Qt::WA_QuitOnClose, false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == follows_ && event->type() == QEvent::Hide && follows_->isHidden())
            close();
        return false;
    }

private:
    QPointer<QWidget> follows_;
};
} // namespace

std::unique_ptr<QWidget> ShowBackdrop(QScreen* screen, QWidget* follows)
{
    auto backdrop = std::make_unique<Backdrop>(follows);
    backdrop->setObjectName(QStringLiteral("backdrop"));
    backdrop->setAttribute(Qt::WA_ShowWithoutActivating);
    backdrop->setPalette(QPalette(Qt::black));
    backdrop->setAutoFillBackground(true);
    if (QScreen* s = screen ? screen : QGuiApplication::primaryScreen())
        backdrop->setGeometry(s->geometry());
    backdrop->show();
    return backdrop;
}

void StandOn(QWidget* window, QWidget* base)
{
    window->winId(); // the native window, to hold the relation
    if (window->windowHandle() && base->windowHandle())
        window->windowHandle()->setTransientParent(base->windowHandle());
}

void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The screen's own offset is included: on a 1920x1080 screen at x=1920, a 400x200 window moves
    // to (2879-199, 539-99) = (2680, 440).
    if (screen)
        window->move(screen->geometry().center() - window->rect().center());
}

Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons, Icon icon)
{
    journalBox(icon, buttons, caption.isEmpty() ? ApplicationTitle() : caption, text);
    CentredBox box(toQt(icon), caption.isEmpty() ? ApplicationTitle() : caption, text, QMessageBox::NoButton, owner);
    box.setWindowModality(Qt::ApplicationModal);
    if (buttons == Buttons::Ok) {
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
        return Answer::Ok;
    }
    QPushButton* yes = nullptr;
    addYesNo(box, yes);
    box.exec();
    return journalAnswer(box.clickedButton() == yes ? Answer::Yes : Answer::No);
}

Answer AskAboutScreen(QWidget* screen, const QString& text, const QString& caption)
{
    // A press of the screen's button while its question is open (the second
    // click of a double click) asks nothing more: a second box, with a loop
    // stacked on the first one's, would keep the first one's answer waiting.
    if (QMessageBox* open = openQuestions().value(screen)) {
        open->raise();
        open->activateWindow();
        return Answer::No;
    }
    journalBox(Icon::Question, Buttons::YesNo, caption, text);
    CentredBox box(QMessageBox::NoIcon, caption, text, QMessageBox::NoButton);
    box.setWindowModality(Qt::NonModal);
    // Without an owner nothing else keeps it above the full-screen window
    // the participant clicks on.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QPushButton* yes = nullptr;
    addYesNo(box, yes);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    ScreenWatch watch(screen, box, loop);
    box.show();
    box.raise();
    box.activateWindow();
    loop.exec();
    if (watch.ended()) {
        journal::Info(QStringLiteral("вопрос закрыт: экран сменился"));
        return Answer::No;
    }
    return journalAnswer(box.clickedButton() == yes ? Answer::Yes : Answer::No);
}

void ShowMessage(const QString& text)
{
    journalBox(Icon::None, Buttons::Ok, ApplicationTitle(), text);
    CentredBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::NoButton);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace ui
