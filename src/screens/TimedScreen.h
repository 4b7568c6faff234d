// What the preparation and answer screens share: the task text above a
// bottom panel with a caption and one button at its right end, a one-second
// period timer, and the header bar's contract (title, remaining seconds,
// gauge).
#pragma once

#include "ui/frame.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class TfrmMain;

namespace rtf {
class DBRichEdit;
}

namespace screens {

QFont ArialFont(int pixelSize, bool bold);

// A panel that shows its caption centred and keeps one button at its right end.
class CaptionPanel : public QFrame {
    Q_OBJECT
public:
    CaptionPanel(const QString& caption, int height, QWidget* parent);
    QString caption() const;
    QLabel* captionLabel() const { return caption_; }
    // Anchored to the right and bottom edges.
    void setButton(QPushButton* button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();
    QLabel* caption_;
    QPushButton* button_ = nullptr;
};

class TimedScreen : public ui::Frame {
    Q_OBJECT
public:
    // The frame's controls, by their design names.
    rtf::DBRichEdit* RxDBRichEdit1 = nullptr;
    CaptionPanel* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;

    // Ticks since Start; 1000 ends the period at the next tick.
    qint32 ElapsedSeconds = 0;

    // The button asks whether to end the period early; Yes ends it at the
    // next tick. The period goes on under the question.
    void Button1Click();

protected:
    TimedScreen(QWidget* parent, const QString& textField, const QString& panelCaption, int panelHeight,
                const QString& buttonCaption, const QString& endEarlyQuestion);

    // The period begins: title, "T сек.", gauge 0..T at 0, in that order.
    static void BeginHeader(const QString& title, int seconds);
    // One tick of the period: the gauge up by one, the remaining seconds.
    static void TickHeader(int remaining);

private:
    QString endEarlyQuestion_;
};

} // namespace screens
