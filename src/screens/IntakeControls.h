// Small controls the station-check and intake screens share: the pictures
// behind the controls, the question panels of the recording row and others,
// buttons with wrapped captions, the text view above a panel, the
// digits-only key filter with its validator and the pass/fail marks.
#pragma once

#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace ui {
class Action;
}

namespace rtf {
class DBRichEdit;
}

namespace screens::intake {

QFont ArialFont(int pixelSize, bool bold, bool italic = false, bool underline = false);

// Texts of the station break lines as line feed + carriage return (in either
// order); Qt breaks at the line feed alone and would draw the carriage return.
QString DisplayLines(const QString& text);

// A picture centred in its area and scaled down proportionally when the area
// is smaller; never enlarged. It takes no input, so it can lie behind controls.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(const QImage& picture, QWidget* parent = nullptr);
    // Drawn by draw when first shown: the recording pictures are hidden
    // until a recording runs, and drawing them is a few milliseconds of the
    // screen's construction that start-up need not wait for. Their size is
    // known beforehand, so placing what lies beside them draws nothing.
    PictureBox(QImage (*draw)(), QSize size, QWidget* parent = nullptr);
    const QImage& picture() const;
    // Where the picture is drawn inside the box.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QImage picture_;
    mutable QImage (*draw_)() = nullptr;
    QSize size_; // the picture's own size
};

// Where the parts of a question panel lie, each in its parent's coordinates.
struct QuestionPanelLayout {
    QRect panel;
    QRect label;
    int labelPixelSize = 14;
    Qt::Alignment labelAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QRect yes;
    QRect no;
};

// A hidden panel asking a question, with "Да" and "Нет" buttons that carry the
// question as their accessible description.
QFrame* QuestionPanel(QWidget* parent, const QString& question, const QuestionPanelLayout& layout, QLabel*& label,
                      QPushButton*& yes, QPushButton*& no);

// A push button whose caption is word-wrapped inside it to fit its fixed
// size; text() stays the caption as set, so keyboard and screen-reader users
// meet the same words.
// The proceed button of the equipment check and the code recording: an
// action whose rule (run on idle and before executing) enables the button,
// and whose execution starts the screen's 100 ms timer; that timer's tick
// ends the screen, from an event of its own. Creates both.
ui::Action* ProceedAction(QWidget* screen, QPushButton* button, QTimer*& timer, std::function<void(ui::Action&)> rule,
                          std::function<void()> execute);

class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The upper part of a screen that shows a text of the materials: a vertical
// layout without margins or spacing, set on the screen, whose first item is a
// read-only rich-text view "RxDBRichEdit1" taking all the height the items
// added below it leave. The accessible name is set only when one is given.
QVBoxLayout* TextViewLayout(QWidget* screen, rtf::DBRichEdit*& view, const QString& accessibleName = QString());

// A key filter in the form the screens' handlers take: it sees each typed
// character and may discard it by setting it to QChar() (a null character).
// Only characters reach it; navigation keys, Tab and editing shortcuts pass.
using KeyPressHandler = std::function<void(QChar& key)>;
void InstallKeyFilter(QLineEdit* edit, KeyPressHandler handler);

// The filter of every code field: digits "0" to "9" and backspace pass.
bool IsDigitOrBackspace(QChar key);

// A field that takes at most maxLength characters and only digits, also when
// text is pasted: a text that is not all digits, or too long, is refused whole.
void MakeDigitField(QLineEdit* edit, int maxLength);
bool IsDigitField(const QLineEdit* edit, int maxLength);

// After a modal box returns: whether the screen that opened it is still the
// one shown. A screen replaced meanwhile is hidden at once but deleted only
// later, so a guarded pointer alone does not tell.
bool StillCurrent(const QWidget* screen);

// The mark beside a check: "V" in green for a pass, "X" in red for a failure.
void ShowMark(QLabel* mark, bool passed);
QColor MarkColor(bool passed);

} // namespace screens::intake
