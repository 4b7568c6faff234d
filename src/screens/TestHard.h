// Screen 1, the equipment check: the organiser tests recording and playback
// through the headset and the display of task text, and types the station's
// identity. Passing both tests with the three fields filled leads to the
// participant-code entry; the screen also leaves the program.
#pragma once

#include "screens/RecordingRow.h"
#include "ui/frame.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ui {
class Action;
}

namespace screens {

class DeviceChoice;

class TfrmTestHard : public ui::Frame, public RecordingRow {
    Q_OBJECT
public:
    explicit TfrmTestHard(QWidget* parent = nullptr);
    void Start() override;

    // Last answers of the two tests.
    bool RecTestPassed = false;
    bool TextTestPassed = false;

    QFrame* Panel1 = nullptr;
    QPushButton* btnRecTest = nullptr;
    QLabel* lblTestREC = nullptr;
    QLabel* lblRecQuestion = nullptr;
    QPushButton* btnTestRTF = nullptr;
    QLabel* lblTestRTF = nullptr;
    QFrame* pnlTestRTF = nullptr;
    QLabel* lblTextQuestion = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* lblSubj = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtStationCode = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edtAudCode = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* edtCompCode = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* lblDateRefused = nullptr;     // ours: the date or subject cannot name the folder
    DeviceChoice* deviceChoice = nullptr; // ours: the devices in use, chosen here
    QLabel* lblDiskRoom = nullptr;        // ours: the disk has room for too few participants
    QTimer* Timer1 = nullptr;
    ui::Action* Action1 = nullptr;

    // The materials' exam date or subject cannot name a folder: the check
    // cannot be completed.
    bool materialsPiecesUnfit() const { return materialsPiecesUnfit_; }

    void btnRecTestClick();
    void Button4Click();
    void Button5Click();
    void btnTestRTFClick();
    void Button7Click();
    void Button8Click();
    void edtStationCodeKeyPress(QChar& Key);
    void edtAudCodeKeyPress(QChar& Key);
    void edtCompCodeKeyPress(QChar& Key);
    void Action1Update(ui::Action& action);
    void Action1Execute();
    void Timer1Timer();
    void Button6Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The parts of the screen, top to bottom, and what joins them.
    void addNotice();
    void addTestRows();
    void addIdentity();
    void addProceedRow();
    void connectHandlers();
    void setTabOrders();

    bool acceptRecordingPress() override;
    bool recordingToStop() const override;
    void stopRecording() override;
    void startRecording() override;
    void recordingStarted() override;
    void recordingTooShort() override;
    void answerRecTest(bool passed);
    void answerTextTest(bool passed);
    void placePictures();
    void showDiskRoom();

    bool materialsPiecesUnfit_ = false;
};

} // namespace screens
