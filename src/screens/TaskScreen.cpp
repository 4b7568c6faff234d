#include "screens/TaskScreen.h"

#include "screens/FiveSec.h"
#include "shell/mainwindow.h"
#include "station/textviews.h"
#include "ui/app.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace screens {

const AnswerTask kAnswer19{11, "T19", "Выполнение задания № 19. Идет запись...",
                           "Вы уверены, что хотите завершить выполнение задания?", &TfrmMain::AnswerTime19,
                           answers::AnswerFile::Task19, 30};
const AnswerTask kAnswer20{31, "T20", "Выполнение задания № 20. Идет запись...",
                           "Вы уверены, что хотите завершить выполнение задания?", &TfrmMain::AnswerTime20,
                           answers::AnswerFile::Task20, 40};

TaskScreen::TaskScreen(const AnswerTask& task, QWidget* parent)
    : TimedScreen(parent, QString::fromUtf8(task.textField), QString::fromUtf8(task.panelCaption), station::kAnswerPanelHeight,
                  QStringLiteral("Завершить ответ!"), QString::fromUtf8(task.endEarlyQuestion))
    , task_(task)
{
    Button1->resize(Button1->sizeHint().width() + 16, 33);
    Panel1->setButton(Button1);
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TaskScreen::Timer1Timer));
}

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
    QPointer<TaskScreen> self(this);
    ShowCountdown();
    if (!self)
        return;
    BeginHeader(QStringLiteral("Отвечайте! Идет запись:"), duration());
    ElapsedSeconds = 0;
    Timer1->start();
    Button1->setFocus();
    BeginRecording();
}

void TaskScreen::BeginRecording()
{
    EnsureFolders();
    frmMain->StartRecording(AnswerPath());
}

void TaskScreen::EndRecording()
{
    EnsureFolders();
    frmMain->StopRecording(AnswerPath());
}

void TaskScreen::Timer1Timer()
{
    ++ElapsedSeconds;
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
