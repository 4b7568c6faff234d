// Screen 6: the participant says the code aloud; the station records it into
// the participant's folder, plays it back and asks whether it is acceptable.
// Only after "Да" may the participant go on to the tasks.
#pragma once

#include "screens/RecordingRow.h"
#include "station/answerpaths.h"
#include "ui/frame.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class Action;
}

namespace screens {

class TfrmRecStudID : public ui::Frame, public RecordingRow {
    Q_OBJECT
public:
    explicit TfrmRecStudID(QWidget* parent = nullptr);
    void Start() override;

    bool RecIDConfirmed = false;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* btnRecID = nullptr;
    QLabel* lblRecID = nullptr;
    QLabel* lblQuestion = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
    ui::Action* Action1 = nullptr;
    // Ours, not a designed control: shown once a recording here has failed,
    // so a station that cannot record is never stuck on this screen.
    QPushButton* btnEndStation = nullptr;

    void btnRecIDClick();
    void Button4Click();
    void Button5Click();
    void Action1Update(ui::Action& action);
    void Action1Execute();
    void Timer1Timer();
    void btnEndStationClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool recordingToStop() const override;
    void stopRecording() override;
    void startRecording() override;
    QString relativeCodeFile() const;
    void recordingFailed();
    void placePictures();

    // The folders this screen made for its recordings.
    answers::MadeFolders made_;
};

} // namespace screens
