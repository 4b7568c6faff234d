#include "screens/RecStudID.h"

#include "screens/IntakeControls.h"
#include "screens/RecordingMeter.h"
#include "shell/mainwindow.h"
#include "station/answerpaths.h"
#include "ui/action.h"
#include "ui/app.h"
#include "ui/levelmeter.h"
#include "ui/msgbox.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace screens {

using namespace intake;

namespace {

const QString kRecIdle = QStringLiteral("Запись кода участника");

// The two steps that make sure the participant folder exists, each tested in
// one spelling and created in another; both name the same places.
void ensureFolders(const QString& testStation, const QString& testParticipant, const QString& makeStation,
                   const QString& makeParticipant)
{
    if (!QFileInfo(testStation).isDir())
        answers::makePrivateFolder(makeStation);
    if (!QFileInfo(testParticipant).isDir())
        answers::makePrivateFolder(makeParticipant);
}

// The toggle in the middle, its mark to the right; the question below
// them, "Да" and "Нет" side by side below it.
RecordingRowDesign recordingRowDesign()
{
    RecordingRowDesign row;
    row.idleCaption = kRecIdle;
    row.toggleName = QStringLiteral("btnRecID");
    row.markName = QStringLiteral("lblRecID");
    row.toggle = QRect(308, 176, 360, 72);
    row.togglePixelSize = 19;
    row.mark = QRect(680, 184, 48, 56);
    row.markPixelSize = 32;
    row.question = QStringLiteral("Вас устраивает качество записи и воспроизведения кода участника?");
    row.questionLayout.panel = QRect(208, 272, 600, 110);
    row.questionLayout.label = QRect(10, 6, 580, 52);
    row.questionLayout.labelPixelSize = 16;
    row.questionLayout.labelAlignment = Qt::AlignCenter;
    row.questionLayout.yes = QRect(190, 64, 100, 36);
    row.questionLayout.no = QRect(310, 64, 100, 36);
    return row;
}

} // namespace

TfrmRecStudID::TfrmRecStudID(QWidget* parent)
    : ui::Frame(parent)
{
    setObjectName(QStringLiteral("frmRecStudID"));
    setFont(ArialFont(14, false));

    addRecordingPictures(this);

    Label1 = new QLabel(QStringLiteral("Запись кода участника ЗУЛТ"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ArialFont(21, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 16, 1016, 32);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(ArialFont(19, true, true));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(0, 56, 1016, 84);

    addRecordingControls(this, recordingRowDesign(), btnRecID, lblRecID, lblQuestion);

    Button1 = new WrapButton(QStringLiteral("Завершить запись кода участника и приступить к выполнению заданий"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(ArialFont(19, true));
    Button1->setGeometry(24, 617, 968, 72);

    Action1 = ProceedAction(
        this, Button1, Timer1, [this](ui::Action& a) { Action1Update(a); }, [this] { Action1Execute(); });

    connect(btnRecID, &QPushButton::clicked, this, ui::Handler(this, &TfrmRecStudID::btnRecIDClick));
    connect(Button4, &QPushButton::clicked, this, ui::Handler(this, &TfrmRecStudID::Button4Click));
    connect(Button5, &QPushButton::clicked, this, ui::Handler(this, &TfrmRecStudID::Button5Click));
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TfrmRecStudID::Timer1Timer));

    // Below the pictures and above the proceed button, covering neither.
    btnEndStation = new QPushButton(QStringLiteral("Завершить работу станции"), this);
    btnEndStation->setObjectName(QStringLiteral("btnEndStation"));
    btnEndStation->setAccessibleName(btnEndStation->text());
    btnEndStation->setGeometry(24, 568, 280, 40);
    btnEndStation->hide();
    connect(btnEndStation, &QPushButton::clicked, this, ui::Handler(this, &TfrmRecStudID::btnEndStationClick));
    if (frmMain)
        connect(&frmMain->recorder, &Recorder::recordingFailed, this,
                ui::Handler(this, &TfrmRecStudID::recordingFailed));

    setTabOrder(btnRecID, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Button1);
    setTabOrder(Button1, btnEndStation);

    resize(1016, 713);
    placePictures();
}

void TfrmRecStudID::resizeEvent(QResizeEvent* event)
{
    ui::Frame::resizeEvent(event);
    placePictures();
}

void TfrmRecStudID::placePictures()
{
    const int top = Label2->geometry().bottom() + 1;
    // Below the microphone, above the proceed button.
    placeRecordingPictures(QRect(0, top, width(), height() - top));
}

QString TfrmRecStudID::relativeCodeFile() const
{
    // Starting and stopping both take the path from here, so they name the same file as long as
    // StationID and StudCode do not change in between.
    return answers::relativeAnswerPath(frmMain->StationID, frmMain->StudCode, answers::AnswerFile::Code);
}

void TfrmRecStudID::Start()
{
    // Hidden for the length of this screen; Timer1Timer shows it again just before leaving.
    frmMain->Panel1->hide();
    const QString text =
        QStringLiteral(
            "Нажмите кнопку \"Запись кода участника\"\n\rи четко произнесите на русском языке свой код \n\r") +
        frmMain->StudCode;
    Label2->setText(DisplayLines(text));
    // simplified() turns the line breaks into single spaces, so assistive tools get one continuous
    // sentence.
    Label2->setAccessibleName(DisplayLines(text).simplified());
    // A "Да" given on an earlier entry must not carry over, or the proceed button would be enabled
    // before this code is recorded.
    RecIDConfirmed = false;
    btnRecID->setFocus();
}

void TfrmRecStudID::btnRecIDClick() { recordingTogglePressed(); }

bool TfrmRecStudID::recordingToStop() const { return frmMain->recorder.IsRecording(); }

void TfrmRecStudID::stopRecording()
{
    const QString& S = frmMain->StationID;
    const QString& C = frmMain->StudCode;
    const QString& appDir = frmMain->AppDir;
    ensureFolders(answers::relativeStationDir(S), answers::relativeParticipantDir(S, C),
                  answers::absoluteStationDir(appDir, S), answers::absoluteParticipantDir(appDir, S, C));
    frmMain->StopRecording(relativeCodeFile());
}

void TfrmRecStudID::startRecording()
{
    // A recording whose encoder ended on its own is over; release it
    // before the next one takes its place.
    frmMain->recorder.ReleaseEnded();
    const QString& S = frmMain->StationID;
    const QString& C = frmMain->StudCode;
    const answers::MadeFolders made = answers::ensureParticipantFolder(answers::relativeStationDir(S),
                                                                       answers::relativeParticipantDir(S, C));
    made_.station |= made.station;
    made_.participant |= made.participant;
    frmMain->StartRecording(relativeCodeFile());
}

void TfrmRecStudID::recordingFailed()
{
    // The recorder has said why in its box. What can be mended outside the
    // station (the disk, the folder) must find the screen ready to record
    // again, its code still free, and a way to end the station meanwhile.
    // The toggle keeps its recording caption and the microphone: nothing
    // records, so its next press starts a new recording.
    if (!StillCurrent(this))
        return;
    forgetRecordingPress();
    btnEndStation->show();
    if (!frmMain->recorder.IsRecording() && !pnlTestREC->isVisible())
        frmMain->recorder.ReleaseEnded();
    if (!frmMain->recorder.HasRecording()) {
        const QString& S = frmMain->StationID;
        const QString& C = frmMain->StudCode;
        if (answers::removeFoldersWithoutSound(made_, answers::relativeStationDir(S),
                                               answers::relativeParticipantDir(S, C)))
            made_ = {};
    }
}

void TfrmRecStudID::btnEndStationClick()
{
    if (ui::AskAboutScreen(this, QStringLiteral("Завершить работу станции?"), QStringLiteral("Внимание!")) ==
        ui::Answer::Yes)
        frmMain->StopExam();
}

void TfrmRecStudID::Button4Click()
{
    RecIDConfirmed = true;
    endRecordingQuestion(true);
}

void TfrmRecStudID::Button5Click()
{
    RecIDConfirmed = false;
    endRecordingQuestion(false);
    ui::ShowMessage(QStringLiteral("Пригласите организатора в аудитории и сообщите о проблеме записи кода участника."));
}

void TfrmRecStudID::Action1Update(ui::Action& action) { action.setEnabled(RecIDConfirmed); }

// The leaving work is not done in the click itself but in Timer1Timer, when the timer fires.
void TfrmRecStudID::Action1Execute() { Timer1->start(); }

void TfrmRecStudID::Timer1Timer()
{
    QPointer<TfrmRecStudID> self(this);
    // Stopped before anything that can open a box: a repeating timer would otherwise fire again
    // inside the box's loop and leave the screen twice.
    Timer1->stop();
    // A new recording started after "Да" is finished here, so its file is
    // complete and the task screens find the recorder free.
    if (frmMain->recorder.IsRecording()) {
        frmMain->StopRecording(relativeCodeFile());
        if (!StillCurrent(self))
            return;
        ShowWhileRecording(levelMeter);
    } else {
        frmMain->recorder.ReleaseEnded();
    }
    // Nothing of this participant keeps playing into the preparation time.
    if (PlayStream)
        frmMain->recorder.StopPlayBack();
    const QString& S = frmMain->StationID;
    const QString& C = frmMain->StudCode;
    const QString& appDir = frmMain->AppDir;
    // Made sure of once more before leaving, this time through absolute paths, whatever became of
    // the folder after the recording.
    answers::ensureParticipantFolder(answers::absoluteStationDir(appDir, S),
                                     answers::absoluteParticipantDir(appDir, S, C));
    frmMain->Panel1->show();
    // Last step, because it hands over to another screen; no member is used after it.
    frmMain->StartFrame(10);
}

} // namespace screens
