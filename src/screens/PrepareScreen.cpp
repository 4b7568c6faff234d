/*
 * Runs a timed preparation period whose texts, length and next screen come from a PrepareTask.
 * Start sets up the header and the count, and each timer tick either updates the remaining time or
 * opens the next frame.
 */
#include "screens/PrepareScreen.h"

#include "screens/FiveSec.h"
#include "shell/mainwindow.h"
#include "station/textviews.h"
#include "ui/app.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace screens {

const PrepareTask kPrepare19{10,
                             false,
                             false,
                             "P19",
                             "Подготовка к выполнению задания № 19",
                             "Подготовка к заданию № 19:",
                             "Завершить подготовку к заданию?",
                             &TfrmMain::PrepTime19,
                             11};
// The two flags are adjacent bools, so swapping them would still compile.
const PrepareTask kPrepare20{30,
                             true,
                             true,
                             "P20",
                             "Подготовка к выполнению задания № 20",
                             "Подготовка к заданию № 20:",
                             "Завершить подготовку к заданию?",
                             &TfrmMain::PrepTime20,
                             31};

// Keeps a reference to task, which must outlive the screen. The base is built from the parameter
// because task_ is not bound yet.
PrepareScreen::PrepareScreen(const PrepareTask& task, QWidget* parent)
    : TimedScreen(parent, QString::fromUtf8(task.textField), QString::fromUtf8(task.panelCaption),
                  station::kPreparePanelHeight, QStringLiteral("Я готов!"), QString::fromUtf8(task.endEarlyQuestion))
    , task_(task)
{
    Button1->resize(75, 25);
    Panel1->setButton(Button1);
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &PrepareScreen::Timer1Timer));
}

// A change to the main window's value during the period counts from the next tick.
int PrepareScreen::duration() const { return frmMain->*(task_.duration); }

void PrepareScreen::Start()
{
    if (task_.countdownFirst) {
        // The screen may be deleted while the countdown runs; after that no member may be touched.
        QPointer<PrepareScreen> self(this);
        ShowCountdown();
        if (!self)
            return;
    }
    if (task_.showsHeader)
        frmMain->Panel1->show();
    BeginHeader(QString::fromUtf8(task_.headerTitle), duration());
    ElapsedSeconds = 0;
    Timer1->start();
    Button1->setFocus();
}

void PrepareScreen::Timer1Timer()
{
    ++ElapsedSeconds;
    // With a duration of 3, ticks show 2, 1 and 0, and the fourth moves on, so zero stays visible
    // for one tick and the header never gets a negative time.
    if (ElapsedSeconds > duration()) {
        Timer1->stop();
        frmMain->StartFrame(task_.next);
        return;
    }
    TickHeader(duration() - ElapsedSeconds);
}

} // namespace screens
