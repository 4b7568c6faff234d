/*
 * Tells that a participant's run is over and offers two ways on: another participant, or the end
 * of the station's work. The constructor builds the fixed layout once, while Start() fills in what
 * depends on the current participant. Button1 goes through a short timer before the frame changes;
 * Button2 calls the main window directly.
 */
#include "screens/FinishExam.h"

#include "screens/IntakeControls.h"
#include "screens/TimedScreen.h"
#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QLabel>
#include <QTimer>

TfrmFinishExam::TfrmFinishExam(QWidget* parent)
    : ui::Frame(parent)
{
    setObjectName(QStringLiteral("frmFinishExam"));
    // Designed for the 1016 x 713 client area, the header bar hidden.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setGeometry(0, 0, 1016, 97);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(screens::ArialFont(27, true));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(0, 97, 1016, 40);

    Button1 = new screens::intake::WrapButton(
        QStringLiteral("Начать на станции выполнение ЗУЛТ для следующего участника"), this);
    Button2 = new screens::intake::WrapButton(QStringLiteral("Завершить работу станции"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    // Below the whole column of the playback screen: the second click of a
    // double click on its last button must land on no button here.
    Button1->setGeometry(283, 400, 150, 150);
    // The pair is centred: 283 px are left on either side of it, since 1016 - (583 + 150) = 283,
    // with 150 px between the buttons.
    Button2->setGeometry(583, 400, 150, 150);
    for (QPushButton* b : {Button1, Button2})
        b->setFont(screens::ArialFont(16, true));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    // One timeout per start, so the next frame is requested once.
    Timer1->setSingleShot(true);

    connect(Button1, &QPushButton::clicked, this, ui::Handler(this, &TfrmFinishExam::Button1Click));
    connect(Button2, &QPushButton::clicked, this, ui::Handler(this, &TfrmFinishExam::Button2Click));
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TfrmFinishExam::Timer1Timer));
}

// The participant's code is read at this point, so StudCode must be set before the call.
void TfrmFinishExam::Start()
{
    frmMain->Panel1->hide();
    Label1->setText(QStringLiteral("ЗУЛТ для участника с кодом ") + frmMain->StudCode + QStringLiteral(" завершена!"));
    Button1->setFocus();
}

// Lets the click handler return to the event loop before the frame changes. Another click within
// the 10 ms restarts the timer instead of queuing a second change.
void TfrmFinishExam::Button1Click() { Timer1->start(); }

void TfrmFinishExam::Button2Click() { frmMain->StopExam(); }

void TfrmFinishExam::Timer1Timer()
{
    Timer1->stop();
    frmMain->StartFrame(5);
}
