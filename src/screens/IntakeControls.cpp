/*
 * Shared building blocks for the intake screens: fonts, a picture widget, a wrapping button, a
 * question panel, a text view, pass marks and digit-only input. The builder functions create
 * widgets as children of the screen or parent passed in, so Qt deletes them with it, and hand the
 * pieces back through reference parameters for the caller to connect. Digit input is guarded
 * twice: InstallKeyFilter lets a handler refuse typed characters, while the validator from
 * MakeDigitField also covers pasted text.
 */
#include "screens/IntakeControls.h"

#include "rtfview/dbrichedit.h"
#include "shell/mainwindow.h"
#include "ui/action.h"
#include "ui/frame.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace screens::intake {

QFont ArialFont(int pixelSize, bool bold, bool italic, bool underline)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

QString DisplayLines(const QString& text)
{
    // The pairs must go before the lone carriage return, or "a\n\rb" would come out with two
    // breaks instead of one. Two Windows line ends in a row still give two: "\r\n\r\n" becomes
    // "\r\n\n" and then "\n\n".
    QString out = text;
    out.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// --- PictureBox

PictureBox::PictureBox(const QImage& picture, QWidget* parent)
    : QWidget(parent)
    , picture_(picture)
    , size_(picture.size())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

PictureBox::PictureBox(QImage (*draw)(), QSize size, QWidget* parent)
    : PictureBox(QImage(), parent)
{
    // The picture is not drawn yet, so its size has to be given here; pictureRect works from size_
    // and never needs the image itself.
    draw_ = draw;
    size_ = size;
}

const QImage& PictureBox::picture() const
{
    // Runs the drawing function at the first request and keeps the result. The exchange clears
    // draw_ before the call, so later requests return the stored image.
    if (draw_)
        picture_ = std::exchange(draw_, nullptr)();
    return picture_;
}

QRect PictureBox::pictureRect() const
{
    if (size_.isEmpty())
        return {};
    QSize size = size_;
    // Only shrinks: a 400 by 200 picture in a 200 by 200 widget becomes 200 by 100, while one that
    // fits keeps its own size. Either is then centred.
    if (size.width() > width() || size.height() > height())
        size.scale(this->size(), Qt::KeepAspectRatio);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(rect().center());
    return r;
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(), picture());
}

// --- proceed button

ui::Action* ProceedAction(QWidget* screen, QPushButton* button, QTimer*& timer, std::function<void(ui::Action&)> rule,
                          std::function<void()> execute)
{
    // Handed back stopped and unconnected: the caller connects its timeout and starts it.
    timer = new QTimer(screen);
    timer->setInterval(100);
    auto* action = new ui::Action(screen);
    action->setOnUpdate(std::move(rule));
    action->setOnExecute(std::move(execute));
    // Disabled from the outset; enabling it is left to the rule.
    action->setEnabled(false);
    action->bind(button);
    return action;
}

// --- question panel

QFrame* QuestionPanel(QWidget* parent, const QString& question, const QuestionPanelLayout& layout, QLabel*& label,
                      QPushButton*& yes, QPushButton*& no)
{
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    // Filled, so that whatever the panel covers does not show through behind the question.
    panel->setAutoFillBackground(true);
    panel->setGeometry(layout.panel);
    label = new QLabel(question, panel);
    label->setFont(ArialFont(layout.labelPixelSize, true));
    label->setAlignment(layout.labelAlignment);
    label->setWordWrap(true);
    label->setGeometry(layout.label);
    yes = new QPushButton(QStringLiteral("Да"), panel);
    yes->setGeometry(layout.yes);
    no = new QPushButton(QStringLiteral("Нет"), panel);
    no->setGeometry(layout.no);
    // The buttons alone do not say what they answer.
    yes->setAccessibleDescription(question);
    no->setAccessibleDescription(question);
    // Built hidden; the caller shows it when the question is due.
    panel->hide();
    return panel;
}

// --- WrapButton

WrapButton::WrapButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{ }

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // QPushButton does not wrap its text. The style therefore draws the button without any, and
    // the text is drawn over it with word wrap, inside the contents area less a small margin.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(4, 2, -4, -2);
    p.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, option.palette, isEnabled(), text(), QPalette::ButtonText);
}

// --- text view

QVBoxLayout* TextViewLayout(QWidget* screen, rtf::DBRichEdit*& view, const QString& accessibleName)
{
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    view = new rtf::DBRichEdit(screen);
    view->setObjectName(QStringLiteral("RxDBRichEdit1"));
    view->setEnabled(false);
    if (!accessibleName.isEmpty())
        view->setAccessibleName(accessibleName);
    // The stretch of 1 gives the view the spare height, so a fixed-height panel the caller adds to
    // the returned layout sits below it.
    layout->addWidget(view, 1);
    return layout;
}

// --- key filter

namespace {

// Shows each typed character to the handler before the line edit gets it. Being a child of the
// edit, the filter lives exactly as long as the field it watches.
class KeyFilter : public QObject {
public:
    KeyFilter(QLineEdit* edit, KeyPressHandler handler)
        : QObject(edit)
        , handler_(std::move(handler))
    { }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys that move the caret or focus or delete forward are no typed
        // characters, though some platforms give them a text.
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
        case Qt::Key_Escape:
            return false;
        default:
            break;
        }
        if (key->text().isEmpty())
            return false;
        QChar ch = key->text().at(0);
        // Editing shortcuts (copy, paste, select all) are no typed characters;
        // what they insert meets the field's validator.
        if (key->modifiers() & Qt::ControlModifier)
            return false;
        // The text of this key is replaced by character 8, the value IsDigitOrBackspace accepts.
        // Ctrl+Backspace has already passed unfiltered above.
        if (key->key() == Qt::Key_Backspace)
            ch = QChar(8);
        handler_(ch);
        // True swallows the key. The handler can only refuse: if it puts another character in ch,
        // the event still goes on with its original text.
        return ch.isNull();
    }

private:
    KeyPressHandler handler_;
};

} // namespace

void InstallKeyFilter(QLineEdit* edit, KeyPressHandler handler)
{
    edit->installEventFilter(new KeyFilter(edit, std::move(handler)));
}

bool IsDigitOrBackspace(QChar key) { return (key >= u'0' && key <= u'9') || key.unicode() == 8; }

void MakeDigitField(QLineEdit* edit, int maxLength)
{
    // The length is the validator's too: the edit's own limit would cut a
    // pasted text first and let "1234x" in as "1234".
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxLength)), edit));
}

bool IsDigitField(const QLineEdit* edit, int maxLength)
{
    // An empty or short text passes: for a length of 4, "" and "12" are accepted and "12345" is
    // not. A caller that needs all the digits must check the size itself.
    const QString& t = edit->text();
    if (t.size() > maxLength)
        return false;
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool StillCurrent(const QWidget* screen)
{
    // Compares addresses without reading from screen. A null screen is never current, not even
    // when there is no current frame.
    return screen && static_cast<const QWidget*>(CurrentFrame.data()) == screen;
}

// --- marks

QColor MarkColor(bool passed) { return passed ? QColor(0, 128, 0) : QColor(255, 0, 0); }

void ShowMark(QLabel* mark, bool passed)
{
    // Starts from the label's own palette, so only the text colour changes. The letter and the
    // description carry the result as well, for those who cannot tell the colours apart.
    QPalette pal = mark->palette();
    pal.setColor(QPalette::WindowText, MarkColor(passed));
    mark->setPalette(pal);
    mark->setText(passed ? QStringLiteral("V") : QStringLiteral("X"));
    mark->setAccessibleDescription(passed ? QStringLiteral("Проверка пройдена")
                                          : QStringLiteral("Проверка не пройдена"));
    mark->show();
}

} // namespace screens::intake
