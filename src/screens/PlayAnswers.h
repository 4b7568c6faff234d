// Playback of the participant's three recordings on request, then the end
// of the participant's run.
#pragma once

#include "audio/audiolib.h"
#include "station/answerpaths.h"
#include "ui/frame.h"

class QLabel;
class QPushButton;
class QTimer;

// The stream the playback screens created last; shared by every later
// playback screen, 0 at start and again once a playback screen is left.
extern HSTREAM AnswerPlayStream;

class TfrmPlayAnswers : public ui::Frame {
    Q_OBJECT
public:
    explicit TfrmPlayAnswers(QWidget* parent);
    void Start() override;

    void btnPlayIDClick();
    void btnPlay1Click();
    void btnPlay2_1Click();
    void Button1Click();
    void Timer1Timer();

    // AppDir + "Answer_<StationID>/<StudCode>/<StudCode>_NN.ogg", built afresh.
    static QString RecordingPath(answers::AnswerFile which);

    QLabel* Label1 = nullptr;
    QPushButton* btnPlayID = nullptr;
    QPushButton* btnPlay1 = nullptr;
    QPushButton* btnPlay2_1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
    // Ours, right of each play button (code, 19, 20): the recording's length,
    // and a mark when it holds no voice.
    QLabel* lblLength[3] = {};
    QLabel* lblNoSound[3] = {};
    static QString NoSoundMark();

private:
    void ShowWhatWasHeard();
    void Play(answers::AnswerFile which);
    bool leaving_ = false; // "Завершить…" pressed
};
