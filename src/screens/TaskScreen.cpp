/*
 * Drives a timed, recorded answer from a table of settings, one entry per task. Start shows the
 * countdown, sets up the header and timer, then begins recording; Timer1Timer counts the period
 * down, ends the recording and opens the next frame. A recording that is interrupted or does not
 * start changes the captions but not the timing, so the period runs its full length either way.
 */
#include "screens/TaskScreen.h"

#include "screens/FiveSec.h"
#include "screens/RecordingMeter.h"
#include "shell/mainwindow.h"
#include "station/textviews.h"
#include "ui/app.h"
#include "ui/levelmeter.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace screens {

// TaskScreen keeps a reference to this entry, not a copy, so it has to outlive the screens; as a
// namespace-level constant it does.
const AnswerTask kAnswer19{11,
                           "T19",
                           "Выполнение задания № 19. Идет запись...",
                           "Выполнение задания № 19. Запись остановлена!",
                           "Вы уверены, что хотите завершить выполнение задания?",
                           &TfrmMain::AnswerTime19,
                           answers::AnswerFile::Task19,
                           30};
const AnswerTask kAnswer20{31,
                           "T20",
                           "Выполнение задания № 20. Идет запись...",
                           "Выполнение задания № 20. Запись остановлена!",
                           "Вы уверены, что хотите завершить выполнение задания?",
                           &TfrmMain::AnswerTime20,
                           answers::AnswerFile::Task20,
                           40};

TaskScreen::TaskScreen(const AnswerTask& task, QWidget* parent)
    : TimedScreen(parent, QString::fromUtf8(task.textField), QString::fromUtf8(task.panelCaption),
                  station::kAnswerPanelHeight, QStringLiteral("Завершить ответ!"),
                  QString::fromUtf8(task.endEarlyQuestion))
    , task_(task)
{
    Button1->resize(Button1->sizeHint().width() + 16, 33);
    Panel1->setButton(Button1);
    levelMeter = AddRecordingMeter(Panel1, Qt::Horizontal);
    // Centred vertically in the panel by halving the height left over from the meter's 32.
    levelMeter->setGeometry(8, (Panel1->height() - 32) / 2, 180, 32);
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TaskScreen::Timer1Timer));
    // Emitted before the interruption's box, so the screen behind it already
    // tells the truth.
    connect(&frmMain->recorder, &Recorder::Interrupted, this, [this] {
        // An interruption counts once, and only while this screen is the current one; otherwise it
        // would overwrite the header of another screen.
        if (!recordingStopped_ && CurrentFrame == this)
            ShowRecordingStopped();
    });
}

QString TaskScreen::StoppedTitle() { return QStringLiteral("Запись остановлена! Осталось:"); }

void TaskScreen::ShowRecordingStopped()
{
    recordingStopped_ = true;
    frmMain->lblProcessName->setText(StoppedTitle());
    Panel1->captionLabel()->setText(QString::fromUtf8(task_.stoppedCaption));
    Panel1->setAccessibleName(QString::fromUtf8(task_.stoppedCaption));
    // Redraws the meter at once, so the last level does not linger beside the "stopped" caption.
    levelMeter->refresh();
}

// Reads the frmMain member chosen by the table entry, so a changed setting takes effect at the
// next call.
int TaskScreen::duration() const { return frmMain->*(task_.duration); }

QString TaskScreen::AnswerPath() const
{
    return answers::relativeAnswerPath(frmMain->StationID, frmMain->StudCode, task_.file);
}

void TaskScreen::EnsureFolders() const
{
    answers::ensureParticipantFolder(answers::relativeStationDir(frmMain->StationID),
                                     answers::relativeParticipantDir(frmMain->StationID, frmMain->StudCode));
}

void TaskScreen::Start()
{
    // The countdown can outlast this screen; if it was deleted meanwhile, no member may be
    // touched.
    QPointer<TaskScreen> self(this);
    ShowCountdown();
    if (!self)
        return;
    BeginHeader(QStringLiteral("Отвечайте! Идет запись:"), duration());
    ElapsedSeconds = 0;
    // The clock starts before the recording does, so time spent opening the recorder counts
    // towards the period.
    Timer1->start();
    Button1->setFocus();
    BeginRecording();
}

void TaskScreen::BeginRecording()
{
    QPointer<TaskScreen> self(this);
    EnsureFolders();
    frmMain->StartRecording(AnswerPath());
    // Being alive is not enough: another frame may have taken over during the call, and its header
    // must be left alone.
    if (!self || CurrentFrame != this)
        return;
    ShowWhileRecording(levelMeter);
    // Nothing held after the start means it failed, which the screen reports like an interruption.
    if (!frmMain->recorder.HasRecording())
        ShowRecordingStopped();
}

void TaskScreen::EndRecording()
{
    EnsureFolders();
    frmMain->StopRecording(AnswerPath());
}

void TaskScreen::Timer1Timer()
{
    ++ElapsedSeconds;
    // With a duration of 60, ticks 1 to 60 show 59 down to 0, and tick 61 ends the answer. The
    // last second is thus seen in full.
    if (ElapsedSeconds <= duration()) {
        TickHeader(duration() - ElapsedSeconds);
        return;
    }
    // A box raised while the recording is stopped runs a loop of its own:
    // this tick must not come again under it.
    Timer1->stop();
    EndRecording();
    frmMain->StartFrame(task_.next);
}

} // namespace screens
