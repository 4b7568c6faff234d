// The end of one participant's run: the next participant, or the end of
// the station's day.
#pragma once

#include "ui/frame.h"

class QLabel;
class QPushButton;
class QTimer;

class TfrmFinishExam : public ui::Frame {
    Q_OBJECT
public:
    explicit TfrmFinishExam(QWidget* parent);
    void Start() override;

    void Button1Click();
    void Button2Click();
    void Timer1Timer();

    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTimer* Timer1 = nullptr;
};
