/*
 * Holds what the timed screens share: a text view bound to a field of the materials, a caption
 * panel with one button, a one-second timer and the updates of the main window's header. A derived
 * screen calls BeginHeader when its period starts and TickHeader on each tick. The button does not
 * leave the screen itself but moves ElapsedSeconds forward for the tick handler to act on.
 */
#include "screens/TimedScreen.h"

#include "rtfview/dbrichedit.h"
#include "screens/IntakeControls.h"
#include "shell/mainwindow.h"
#include "ui/app.h"
#include "ui/msgbox.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace screens {

QFont ArialFont(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

CaptionPanel::CaptionPanel(const QString& caption, int height, QWidget* parent)
    : QFrame(parent)
    , caption_(new QLabel(caption, this))
{
    setFixedHeight(height);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    caption_->setAlignment(Qt::AlignCenter);
    setAccessibleName(caption);
}

QString CaptionPanel::caption() const { return caption_->text(); }

// Placed at once as well, since no resize may follow once the button is set.
void CaptionPanel::setButton(QPushButton* button)
{
    button_ = button;
    placeButton();
}

void CaptionPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The caption covers the whole panel, so it is centred on the panel and not on the space left
    // of the button.
    caption_->setGeometry(rect());
    placeButton();
}

void CaptionPanel::placeButton()
{
    if (!button_)
        return;
    const QSize s = button_->size();
    // The gap above and below the button is used on the right too: a 30-pixel button in a 50-pixel
    // panel gets 10 on each of these sides.
    const int margin = (height() - s.height()) / 2;
    button_->move(width() - s.width() - margin, height() - s.height() - margin);
}

TimedScreen::TimedScreen(QWidget* parent, const QString& textField, const QString& panelCaption, int panelHeight,
                         const QString& buttonCaption, const QString& endEarlyQuestion)
    : ui::Frame(parent)
    , endEarlyQuestion_(endEarlyQuestion)
{
    // Fills RxDBRichEdit1 through the reference, so it must come before the bind.
    QVBoxLayout* layout = intake::TextViewLayout(this, RxDBRichEdit1);
    RxDBRichEdit1->bind(&frmMain->ds_complects, textField);

    Panel1 = new CaptionPanel(panelCaption, panelHeight, this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->captionLabel()->setFont(ArialFont(24, true));
    layout->addWidget(Panel1);

    Button1 = new QPushButton(buttonCaption, Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(ArialFont(11, true));
    Panel1->setButton(Button1);

    // Neither started nor connected here; that is left to the derived screen.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setTimerType(Qt::PreciseTimer);

    connect(Button1, &QPushButton::clicked, this, ui::Handler(this, &TimedScreen::Button1Click));
}

void TimedScreen::Button1Click()
{
    // A period that runs out under the question replaces the screen, which
    // closes the question as a No.
    if (ui::AskAboutScreen(this, endEarlyQuestion_, QStringLiteral("Внимание!")) == ui::Answer::Yes)
        ElapsedSeconds = 1000;
}

void TimedScreen::BeginHeader(const QString& title, int seconds)
{
    frmMain->lblProcessName->setText(title);
    frmMain->lblProcessTime->setText(QStringLiteral("%1 сек.").arg(seconds));
    // The range is set before the value, because QProgressBar ignores a value outside its range.
    frmMain->ProcessBar->setMinimum(0);
    frmMain->ProcessBar->setMaximum(seconds);
    frmMain->ProcessBar->setValue(0);
}

void TimedScreen::TickHeader(int remaining)
{
    // The gauge counts from its own value while the label shows the caller's number, so they agree
    // only with one call per tick: of 60 seconds, the fifth call sets 5 and should be given 55.
    frmMain->ProcessBar->setValue(frmMain->ProcessBar->value() + 1);
    frmMain->lblProcessTime->setText(QStringLiteral("%1 сек.").arg(remaining));
}

} // namespace screens
