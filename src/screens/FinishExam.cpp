#include "screens/FinishExam.h"

#include "screens/TimedScreen.h"
#include "screens/WrapButton.h"
#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

TfrmFinishExam::TfrmFinishExam(QWidget* parent)
    : ui::Frame(parent)
{
    setObjectName(QStringLiteral("frmFinishExam"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(97);
    Panel1->setFrameShape(QFrame::NoFrame);
    layout->addWidget(Panel1);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(screens::ArialFont(27, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    layout->addSpacing(60);

    auto* row = new QHBoxLayout;
    row->setSpacing(120);
    row->addStretch(1);
    Button1 = new screens::WrapButton(QStringLiteral("Начать на станции выполнение ЗУЛТ для следующего участника"), this);
    Button2 = new screens::WrapButton(QStringLiteral("Завершить работу станции"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {Button1, Button2}) {
        b->setFixedSize(150, 150);
        b->setFont(screens::ArialFont(16, true));
        row->addWidget(b);
    }
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer1->setSingleShot(true);

    connect(Button1, &QPushButton::clicked, this, ui::Handler(this, &TfrmFinishExam::Button1Click));
    connect(Button2, &QPushButton::clicked, this, ui::Handler(this, &TfrmFinishExam::Button2Click));
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TfrmFinishExam::Timer1Timer));
}

void TfrmFinishExam::Start()
{
    frmMain->Panel1->hide();
    Label1->setText(QStringLiteral("ЗУЛТ для участника с кодом ") + frmMain->StudCode + QStringLiteral(" завершена!"));
}

void TfrmFinishExam::Button1Click() { Timer1->start(); }

void TfrmFinishExam::Button2Click() { frmMain->StopExam(); }

void TfrmFinishExam::Timer1Timer()
{
    Timer1->stop();
    frmMain->StartFrame(5);
}
