#include "screens/FiveSec.h"

#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

int CountdownDigit = 3;
T_FiveSec* _FiveSec = nullptr;

namespace screens {

DigitPanel::DigitPanel(QWidget* parent)
    : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void DigitPanel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    Q_EMIT clicked();
}

void DigitPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ShowCountdown()
{
    if (!_FiveSec)
        _FiveSec = new T_FiveSec(frmMain);
    _FiveSec->ShowModal();
}

} // namespace screens

T_FiveSec::T_FiveSec(QWidget* mainWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("_FiveSec"));
    setWindowModality(Qt::ApplicationModal);
    setAccessibleName(QStringLiteral("Обратный отсчет"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2); // the window's 2 px border
    Panel1 = new screens::DigitPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(107);
    Panel1->setFont(f);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    layout->addWidget(Panel1);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer2->setTimerType(Qt::PreciseTimer);

    connect(Timer2, &QTimer::timeout, this, ui::Handler(this, &T_FiveSec::Timer2Timer));
    connect(Panel1, &screens::DigitPanel::clicked, this, ui::Handler(this, &T_FiveSec::Panel1Click));
    FormCreate();
}

T_FiveSec::~T_FiveSec()
{
    if (_FiveSec == this)
        _FiveSec = nullptr;
}

void T_FiveSec::FormCreate()
{
    CountdownDigit = 3;
    if (mainWindow_)
        setGeometry(mainWindow_->geometry());
    else
        resize(1016, 713);
}

void T_FiveSec::ShowModal()
{
    // Centred on the main window once; later showings keep that place.
    if (!placed_ && mainWindow_) {
        const QRect main = mainWindow_->geometry();
        move(main.center() - rect().center());
        placed_ = true;
    }
    closing_ = false;
    exec();
}

void T_FiveSec::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
    Panel1->setFocus();
}

void T_FiveSec::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        FormActivate();
}

void T_FiveSec::FormShow()
{
    CountdownDigit = 3;
    // Enabling a running timer must not restart its interval.
    if (!Timer2->isActive())
        Timer2->start();
}

void T_FiveSec::FormActivate()
{
    // Activation follows the showing and finds the count running: it changes
    // nothing. It must not start the count again either when it arrives late
    // (after a click on the panel) or again (a box of another window closing
    // over the count).
    if (!Timer2->isActive())
        FormShow();
}

void T_FiveSec::Timer2Timer()
{
    if (CountdownDigit >= 0)
        Panel1->setText(QString::number(CountdownDigit));
    Panel1->setAccessibleName(Panel1->text());
    // The new digit is painted before anything else happens; a click waiting
    // here ends the count at this very tick.
    Panel1->repaint();
    QCoreApplication::processEvents();
    --CountdownDigit;
    if (CountdownDigit < 0) {
        Timer2->stop();
        closing_ = true;
        close();
    }
}

void T_FiveSec::closeEvent(QCloseEvent* event)
{
    // The count is the only way out: no key or window-manager close ends it.
    if (!closing_) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void T_FiveSec::FormClose()
{
    Panel1->setText(QString());
    Panel1->setAccessibleName(QString());
}

void T_FiveSec::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void T_FiveSec::reject()
{
    if (closing_)
        QDialog::reject();
}

void T_FiveSec::Panel1Click() { CountdownDigit = 0; }
