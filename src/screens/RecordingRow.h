// The recording row of the equipment check and of the code recording: a
// toggle that starts a recording and stops it, the microphone while it
// records with the level meter below it, the speaker while the recording
// plays back, the question whether it is acceptable ("Да", "Нет") and the
// mark of the answer. The screens inherit it beside ui::Frame; what differs
// between them (the file, the folders, what else a press changes) are the
// hooks below.
#pragma once

#include "screens/IntakeControls.h"
#include "ui/pressguard.h"

#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace ui {
class LevelMeter;
}

namespace screens {

// What differs in the row's look between the screens.
struct RecordingRowDesign {
    QString idleCaption; // the toggle while nothing records
    QString toggleName;  // object names of the toggle and the mark
    QString markName;
    QRect toggle; // in the screen's coordinates
    // Above 0: a wrapped caption in a bold font of this size; else the
    // screen's font on one line.
    int togglePixelSize = 0;
    QRect mark;
    int markPixelSize = 16;
    QString question;
    intake::QuestionPanelLayout questionLayout;
};

class RecordingRow {
public:
    virtual ~RecordingRow() = default;

    // The designed controls both screens share.
    QFrame* pnlTestREC = nullptr;
    QPushButton* Button4 = nullptr; // "Да"
    QPushButton* Button5 = nullptr; // "Нет"
    intake::PictureBox* imgMic = nullptr;
    ui::LevelMeter* levelMeter = nullptr; // ours: below the microphone while it records
    intake::PictureBox* imgSpeak = nullptr;

protected:
    // The pictures and the meter, hidden, made first so they lie behind the
    // screen's other controls.
    void addRecordingPictures(QWidget* screen);
    // The toggle, the mark and the question panel; the screen names the
    // toggle, the mark and the question's label in its own words.
    void addRecordingControls(QWidget* screen, const RecordingRowDesign& design, QPushButton*& toggle, QLabel*& mark,
                              QLabel*& questionLabel);
    // The pictures over area, behind every control, and the meter below
    // the microphone.
    void placeRecordingPictures(const QRect& area);

    // A press on the toggle: stops the running recording, judges it and asks
    // about it, or starts a new one. A double click is one press.
    void recordingTogglePressed();
    // The question answered: playback stops, the mark shows the answer.
    void endRecordingQuestion(bool passed);
    // What came between makes the next press on the toggle a new one.
    void forgetRecordingPress() { press_.forget(); }

    // Whether the press may be acted on; false when the screen refuses it
    // (it has said why).
    virtual bool acceptRecordingPress() { return true; }
    // Whether the press stops a recording rather than starting one.
    virtual bool recordingToStop() const = 0;
    virtual void stopRecording() = 0;
    virtual void startRecording() = 0;
    // After a recording started, and after one too short to judge stopped.
    virtual void recordingStarted() { }
    virtual void recordingTooShort() { }

private:
    QWidget* screen_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QLabel* mark_ = nullptr;
    QString idleCaption_;
    ui::PressGuard press_;
};

} // namespace screens
