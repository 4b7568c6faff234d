/*
 * Takes one recording toggle through its cycle: idle, recording, playback with a question, then
 * idle again once the question is answered. The pictures must be added before they are placed or
 * the toggle is pressed, because both steps use the pointers made there. A press goes through the
 * screen's hooks, which choose the file and folders, while judging and playback go straight to the
 * shared recorder in frmMain. The screen's answer handlers close the cycle through
 * endRecordingQuestion.
 */
#include "screens/RecordingRow.h"

#include "screens/RecordingMeter.h"
#include "screens/pictures/pictures.h"
#include "shell/mainwindow.h"
#include "ui/levelmeter.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace screens {

using namespace intake;

namespace {

// Below the microphone: where no control of either screen lies.
constexpr Qt::Orientation kMeterOrientation = Qt::Horizontal;
const QString kRecRunning = QStringLiteral("Завершить запись и воспроизвести");

} // namespace

void RecordingRow::addRecordingPictures(QWidget* screen)
{
    screen_ = screen;
    imgMic = new PictureBox(&MicrophonePicture, QSize(kPictureSize, kPictureSize), screen);
    imgMic->setObjectName(QStringLiteral("imgMic"));
    imgMic->setAccessibleName(QStringLiteral("Микрофон: идёт запись"));
    imgMic->hide();
    imgSpeak = new PictureBox(&SpeakerPicture, QSize(kPictureSize, kPictureSize), screen);
    imgSpeak->setObjectName(QStringLiteral("imgSpeak"));
    imgSpeak->setAccessibleName(QStringLiteral("Динамик: воспроизведение записи"));
    imgSpeak->hide();
    levelMeter = AddRecordingMeter(screen, kMeterOrientation);
}

void RecordingRow::addRecordingControls(QWidget* screen, const RecordingRowDesign& design, QPushButton*& toggle,
                                        QLabel*& mark, QLabel*& questionLabel)
{
    idleCaption_ = design.idleCaption;
    toggle = design.togglePixelSize > 0 ? new WrapButton(design.idleCaption, screen)
                                        : new QPushButton(design.idleCaption, screen);
    toggle->setObjectName(design.toggleName);
    if (design.togglePixelSize > 0)
        toggle->setFont(ArialFont(design.togglePixelSize, true));
    toggle->setGeometry(design.toggle);
    toggle_ = toggle;

    mark = new QLabel(screen);
    mark->setObjectName(design.markName);
    mark->setFont(ArialFont(design.markPixelSize, true));
    mark->setAlignment(Qt::AlignCenter);
    mark->setGeometry(design.mark);
    mark->hide();
    mark_ = mark;

    // The call fills Button4 and Button5 by reference, so they can be named only after it.
    pnlTestREC = QuestionPanel(screen, design.question, design.questionLayout, questionLabel, Button4, Button5);
    pnlTestREC->setObjectName(QStringLiteral("pnlTestREC"));
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5->setObjectName(QStringLiteral("Button5"));
}

void RecordingRow::placeRecordingPictures(const QRect& area)
{
    for (PictureBox* img : {imgMic, imgSpeak}) {
        img->setGeometry(area);
        // Lowering puts each picture beneath its siblings, so controls that overlap the area stay
        // visible and clickable.
        img->lower();
    }
    // pictureRect() counts from the box's corner and depends on its new size, so it is read after
    // setGeometry and shifted by the box's position: with the box at y = 140, a picture starting
    // at 200 inside it starts at 340 on the screen.
    levelMeter->setGeometry(MeterBeside(imgMic->pictureRect().translated(imgMic->pos()), kMeterOrientation));
}

void RecordingRow::recordingTogglePressed()
{
    // The second press of a double click would stop the recording at once.
    if (!press_.accept())
        return;
    if (!acceptRecordingPress())
        return;
    // The hooks and the judging may let the screen be replaced, or even deleted, before they
    // return. This local pointer outlives the object, so it is checked after each of them before
    // any member is touched.
    QPointer<QWidget> self(screen_);
    imgMic->show();
    if (recordingToStop()) {
        stopRecording();
        if (!StillCurrent(self))
            return;
        ShowWhileRecording(levelMeter);
        // Silence is named before anyone judges the recording by ear; a
        // recording too short to judge is made again.
        const Recorder::Verdict verdict = frmMain->recorder.JudgeLastRecording(idleCaption_);
        if (!StillCurrent(self))
            return;
        toggle_->setText(idleCaption_);
        if (verdict == Recorder::Verdict::TooShort) {
            // It may record again at once; nothing is asked or played.
            toggle_->setEnabled(true);
            toggle_->setFocus();
            imgMic->hide();
            imgSpeak->hide();
            recordingTooShort();
        } else {
            // The toggle waits disabled while the recording plays back and
            // the question about it is asked.
            pnlTestREC->show();
            toggle_->setEnabled(false);
            // Disabling the toggle takes the keyboard focus away from it, so the focus is set
            // explicitly afterwards.
            Button4->setFocus();
            frmMain->recorder.PlayBack();
            imgSpeak->show();
            imgMic->hide();
        }
    } else {
        startRecording();
        if (!StillCurrent(self))
            return;
        toggle_->setText(kRecRunning);
        ShowWhileRecording(levelMeter);
        recordingStarted();
    }
    press_.handled();
}

void RecordingRow::endRecordingQuestion(bool passed)
{
    press_.forget();
    imgMic->hide();
    imgSpeak->hide();
    frmMain->recorder.StopPlayBack();
    toggle_->setEnabled(true);
    // A disabled button cannot take the focus, so enabling comes first; moving the focus before
    // the panel hides keeps Qt from picking another control.
    toggle_->setFocus();
    pnlTestREC->hide();
    ShowMark(mark_, passed);
}

} // namespace screens
