// The answer screens of tasks 19 and 20: the countdown window, then the
// answer recorded into the participant's folder for a timed period,
// "Завершить ответ!" to end it early, then the next screen.
#pragma once

#include "screens/TimedScreen.h"
#include "station/answerpaths.h"

class TfrmMain;

namespace ui {
class LevelMeter;
}

namespace screens {

struct AnswerTask {
    int code;
    const char* textField;
    const char* panelCaption;
    const char* stoppedCaption;   // ours: the panel once the recording has stopped
    const char* endEarlyQuestion; // asked by "Завершить ответ!"
    int TfrmMain::*duration;      // read at every use, never copied
    answers::AnswerFile file;
    int next;
};

extern const AnswerTask kAnswer19;
extern const AnswerTask kAnswer20;

class TaskScreen : public TimedScreen {
    Q_OBJECT
public:
    void Start() override;
    void Timer1Timer();

    // Ours: the level of the answer, on the bottom panel left of its caption.
    ui::LevelMeter* levelMeter = nullptr;
    // The recording stopped before the period's end (interrupted, or never
    // started): header and panel say so while the period runs on.
    bool recordingStopped() const { return recordingStopped_; }
    static QString StoppedTitle();

    const AnswerTask& task() const { return task_; }
    // "./Answer_<StationID>/<StudCode>/<StudCode>_NN.ogg", built afresh.
    QString AnswerPath() const;

protected:
    TaskScreen(const AnswerTask& task, QWidget* parent);

private:
    int duration() const;
    void EnsureFolders() const;
    // The only places this screen records.
    void BeginRecording();
    void EndRecording();
    void ShowRecordingStopped();
    const AnswerTask& task_;
    bool recordingStopped_ = false;
};

} // namespace screens
