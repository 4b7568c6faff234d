// The preparation screens of tasks 19 and 20: the task text for a timed
// preparation period, "Я готов!" to end it early, then the answer screen.
#pragma once

#include "screens/TimedScreen.h"

class TfrmMain;

namespace screens {

struct PrepareTask {
    int code;
    bool countdownFirst;   // the countdown window before the period
    bool showsHeader;      // makes the header bar visible itself
    const char* textField; // task text of the current materials row
    const char* panelCaption;
    const char* headerTitle;
    const char* endEarlyQuestion; // asked by "Я готов!"
    int TfrmMain::*duration;      // read at every use, never copied
    int next;
};

extern const PrepareTask kPrepare19;
extern const PrepareTask kPrepare20;

class PrepareScreen : public TimedScreen {
    Q_OBJECT
public:
    void Start() override;
    void Timer1Timer();

    const PrepareTask& task() const { return task_; }

protected:
    PrepareScreen(const PrepareTask& task, QWidget* parent);

private:
    int duration() const;
    const PrepareTask& task_;
};

} // namespace screens
