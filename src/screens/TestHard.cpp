/*
 * Builds the equipment check screen and runs it: two tests answered by Yes or No, three digit
 * fields, and a proceed button that stays disabled until both answers are Yes and the fields and
 * the materials' date and subject are usable. Start resets the answers and copies the date and
 * subject into the main window. Presses of the recording button go to the inherited recording row,
 * which works through the overrides here to check the device, start and stop. Proceeding starts a
 * timer, whose tick composes the station identity, stores it in the main window and starts the
 * next frame.
 */
#include "screens/TestHard.h"

#include "screens/DeviceChoice.h"
#include "screens/IntakeControls.h"
#include "screens/TestRTF.h"
#include "shell/mainwindow.h"
#include "station/answerpaths.h"
#include "station/diskroom.h"
#include "ui/action.h"
#include "ui/app.h"
#include "ui/journal.h"
#include "ui/msgbox.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace screens {

using namespace intake;

namespace {

// Starting and stopping the test recording both pass this name, so the two must keep using the
// same constant.
const QString kTestFile = QStringLiteral("test.ogg");
const QString kRecIdle = QStringLiteral("Проверить качество записи");

// A question panel's parts: the question on the left, "Да" and "Нет" on the right.
QuestionPanelLayout questionLayout(int top)
{
    // The buttons sit 12 pixels from the top, bottom and right edges of the panel (12 + 33 + 12 =
    // 57). Each caller passes a top 6 less than that of its row's 45-pixel button, which puts both
    // on one centre line: 66 + 28.5 and 72 + 22.5.
    QuestionPanelLayout layout;
    layout.panel = QRect(392, top, 600, 57);
    layout.label = QRect(10, 4, 400, 49);
    layout.labelPixelSize = 14;
    layout.labelAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    layout.yes = QRect(424, 12, 76, 33);
    layout.no = QRect(512, 12, 76, 33);
    return layout;
}

// One identity field with its label to the left.
QLineEdit* identityField(QWidget* parent, const QString& caption, int top, int height, int maxLength, QLabel*& label)
{
    // The label goes back through the reference, so the caller can keep it in a member and name
    // it.
    label = new QLabel(DisplayLines(caption), parent);
    label->setFont(ArialFont(16, true));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(304, top, 200, height);
    auto* edit = new QLineEdit(parent);
    edit->setFont(ArialFont(21, true));
    // Centres the 36-pixel edit on its label: with top 232 and height 48 it starts at 238, with
    // height 40 it starts 2 pixels below the label's top.
    edit->setGeometry(516, top + (height - 36) / 2, 130, 36);
    MakeDigitField(edit, maxLength);
    label->setBuddy(edit);
    // simplified() turns the line break of a two-line caption into one space, so the accessible
    // name is a single line.
    edit->setAccessibleName(DisplayLines(caption).simplified());
    return edit;
}

// The text is compared whole, so "0" is refused while "10" goes on to the digit check. maxLength
// has to match the limit given to identityField for the same edit: 6, 4 and 1.
bool identityPieceOk(const QLineEdit* edit, int maxLength)
{
    return !edit->text().isEmpty() && edit->text() != QLatin1String("0") && IsDigitField(edit, maxLength);
}

} // namespace

TfrmTestHard::TfrmTestHard(QWidget* parent)
    : ui::Frame(parent)
{
    setObjectName(QStringLiteral("frmTestHard"));
    setFont(ArialFont(14, false));

    // Child widgets created later stack above earlier ones, so the pictures are added first to lie
    // behind the controls.
    addRecordingPictures(this);
    addNotice();
    addTestRows();
    addIdentity();
    addProceedRow();

    // Button1 is passed in, so the proceed row must exist by now. Timer1 is still null before this
    // call and connectHandlers uses it, so the connections have to come after.
    Action1 = ProceedAction(
        this, Button1, Timer1, [this](ui::Action& a) { Action1Update(a); }, [this] { Action1Execute(); });
    connectHandlers();
    setTabOrders();

    // A widget not yet shown has its resize event put off until it is, so the pictures are placed
    // by a direct call from the size just set.
    resize(1016, 713);
    placePictures();
}

void TfrmTestHard::addNotice()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    // placePictures reads this height back to find where the pictures begin. The rows below have
    // fixed positions and would not follow a taller notice.
    Panel1->setGeometry(0, 0, 1016, 41);
    auto* notice = new QLabel(
        QStringLiteral("Настройка оборудования должна быть проведена стандартными средствами системы"), Panel1);
    notice->setFont(ArialFont(16, true));
    notice->setAlignment(Qt::AlignCenter);
    notice->setGeometry(0, 0, 1016, 41);
}

// The recording test row, then the text display test row.
void TfrmTestHard::addTestRows()
{
    RecordingRowDesign row;
    row.idleCaption = kRecIdle;
    row.toggleName = QStringLiteral("btnRecTest");
    row.markName = QStringLiteral("lblTestREC");
    row.toggle = QRect(24, 72, 321, 45);
    row.mark = QRect(352, 76, 32, 37);
    row.markPixelSize = 16;
    row.question = QStringLiteral("Качество записи и воспроизведения устраивает?");
    row.questionLayout = questionLayout(66);
    // Fills the three members passed by reference. The answer buttons of this row, Button4 for Yes
    // and Button5 for No, are inherited members.
    addRecordingControls(this, row, btnRecTest, lblTestREC, lblRecQuestion);

    btnTestRTF = new QPushButton(QStringLiteral("Проверить отображение текста заданий"), this);
    btnTestRTF->setObjectName(QStringLiteral("btnTestRTF"));
    btnTestRTF->setGeometry(24, 148, 321, 45);
    lblTestRTF = new QLabel(this);
    lblTestRTF->setObjectName(QStringLiteral("lblTestRTF"));
    lblTestRTF->setFont(ArialFont(16, true));
    lblTestRTF->setAlignment(Qt::AlignCenter);
    lblTestRTF->setGeometry(352, 152, 32, 37);
    // Hidden until the first answer, when answerTextTest shows the mark for it.
    lblTestRTF->hide();
    pnlTestRTF = QuestionPanel(this, QStringLiteral("Качество отображения текста заданий устраивает?"),
                               questionLayout(142), lblTextQuestion, Button7, Button8);
    pnlTestRTF->setObjectName(QStringLiteral("pnlTestRTF"));
    Button7->setObjectName(QStringLiteral("Button7"));
    Button8->setObjectName(QStringLiteral("Button8"));
}

// Exam and station identity, and ours beside them: the devices in use.
void TfrmTestHard::addIdentity()
{
    // Left without text here, because the subject, date and zone are read from the materials in
    // Start.
    lblSubj = new QLabel(this);
    lblSubj->setObjectName(QStringLiteral("lblSubj"));
    lblSubj->setFont(ArialFont(13, true, true, true));
    lblSubj->setAlignment(Qt::AlignCenter);
    lblSubj->setWordWrap(true);
    lblSubj->setGeometry(24, 236, 237, 89);

    // The caption has two lines, hence the taller label. The length limits of the three fields are
    // repeated in Action1Update, so a change to one needs the other.
    edtStationCode = identityField(this, QStringLiteral("Логин школы \r\n(без букв sch)"), 232, 48, 6, Label3);
    edtStationCode->setObjectName(QStringLiteral("edtStationCode"));
    Label3->setObjectName(QStringLiteral("Label3"));
    edtAudCode = identityField(this, QStringLiteral("Номер аудитории"), 288, 40, 4, Label4);
    edtAudCode->setObjectName(QStringLiteral("edtAudCode"));
    Label4->setObjectName(QStringLiteral("Label4"));
    edtCompCode = identityField(this, QStringLiteral("Номер станции"), 336, 40, 1, Label5);
    edtCompCode->setObjectName(QStringLiteral("edtCompCode"));
    Label5->setObjectName(QStringLiteral("Label5"));

    // Ours: the devices in use, to the right of the identity fields, where
    // no designed control lies.
    deviceChoice = new DeviceChoice(this);
    // The identity fields end at x = 646 (516 + 130), which leaves a gap of 18 pixels.
    deviceChoice->move(664, 226);
}

void TfrmTestHard::addProceedRow()
{
    Button1 = new WrapButton(QStringLiteral("Завершить проверку оборудования и приступить к выполнению работы"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(ArialFont(19, true));
    Button1->setGeometry(24, 568, 560, 88);
    // Ours: says, for as long as it holds, why the proceed button stays
    // disabled when the materials' date cannot name the answers folder.
    lblDateRefused = new QLabel(this);
    lblDateRefused->setObjectName(QStringLiteral("lblDateRefused"));
    lblDateRefused->setFont(ArialFont(13, true));
    lblDateRefused->setWordWrap(true);
    // Starts 4 pixels under the proceed button (568 + 88 = 656) and ends at 708, inside the
    // frame's height of 713.
    lblDateRefused->setGeometry(24, 660, 760, 48);
    lblDateRefused->setStyleSheet(QStringLiteral("color: #c00000"));
    lblDateRefused->hide();
    // Ours: between the proceed button and "Выйти из программы", shown only
    // while the disk has room for too few participants' recordings.
    lblDiskRoom = new QLabel(this);
    lblDiskRoom->setObjectName(QStringLiteral("lblDiskRoom"));
    lblDiskRoom->setFont(ArialFont(13, true));
    lblDiskRoom->setWordWrap(true);
    // Fits between the proceed button, which ends at x = 584, and the exit button, which starts at
    // 792: this label covers 596 to 784.
    lblDiskRoom->setGeometry(596, 568, 188, 88);
    lblDiskRoom->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDiskRoom->setStyleSheet(QStringLiteral("color: #c00000"));
    lblDiskRoom->hide();
    Button6 = new QPushButton(QStringLiteral("Выйти из программы"), this);
    Button6->setObjectName(QStringLiteral("Button6"));
    Button6->setGeometry(792, 612, 200, 45);
}

void TfrmTestHard::connectHandlers()
{
    // The controls are used as senders here, so this must run after the methods that create them.
    connect(btnRecTest, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::btnRecTestClick));
    connect(Button4, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::Button4Click));
    connect(Button5, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::Button5Click));
    connect(btnTestRTF, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::btnTestRTFClick));
    connect(Button7, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::Button7Click));
    connect(Button8, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::Button8Click));
    connect(Button6, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestHard::Button6Click));
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TfrmTestHard::Timer1Timer));
    // The key handlers get the character by reference and drop it by writing a null QChar back.
    InstallKeyFilter(edtStationCode, [this](QChar& k) { edtStationCodeKeyPress(k); });
    InstallKeyFilter(edtAudCode, [this](QChar& k) { edtAudCodeKeyPress(k); });
    InstallKeyFilter(edtCompCode, [this](QChar& k) { edtCompCodeKeyPress(k); });
}

void TfrmTestHard::setTabOrders()
{
    // Follows the rows from top to bottom, with the device lists after the identity fields and the
    // exit button last. A new control has to be entered here to get its place in the chain.
    QWidget* order[] = {btnRecTest,
                        Button4,
                        Button5,
                        btnTestRTF,
                        Button7,
                        Button8,
                        edtStationCode,
                        edtAudCode,
                        edtCompCode,
                        deviceChoice->cmbRecordDevice,
                        deviceChoice->cmbOutputDevice,
                        Button1,
                        Button6};
    // Links neighbouring pairs, 12 calls for 13 controls. Comparing i + 1 with the size keeps
    // order[i + 1] inside the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void TfrmTestHard::resizeEvent(QResizeEvent* event)
{
    ui::Frame::resizeEvent(event);
    // width() and height() already give the new size during a resize event, so the area can be
    // computed from them.
    placePictures();
}

// With the 41-pixel notice on the 1016 by 713 frame, the area starts at y = 41 and is 1016 by 672.
void TfrmTestHard::placePictures()
{
    // Below the notice, the whole rest of the screen, behind every control.
    // The meter below the microphone, where no control of the screen lies
    // (the device row takes the right of the identity fields).
    placeRecordingPictures(QRect(0, Panel1->height(), width(), height() - Panel1->height()));
}

void TfrmTestHard::Start()
{
    // The main window's panel stays hidden during this screen; Timer1Timer shows it again before
    // moving on.
    frmMain->Panel1->hide();
    // Answers from an earlier visit do not count: both tests must be answered Yes again before the
    // proceed action is enabled.
    RecTestPassed = false;
    TextTestPassed = false;

    materials::MemTable& t = frmMain->complects;
    // Stored before the check below, which reads both values; Timer1Timer later composes the
    // station identity from the same two.
    frmMain->SessSubjID = t.fieldAsString(QStringLiteral("SubjID"));
    frmMain->SessExamDate = t.fieldAsString(QStringLiteral("ExamDate"));
    const QString crlf = QStringLiteral("\n\r");
    const QString subj = QStringLiteral("Станция для проведения\n\rустной части ЗУЛТ по:\n\r") +
                         t.fieldAsString(QStringLiteral("SubjName")) + crlf +
                         t.fieldAsString(QStringLiteral("ExamDate")) + QStringLiteral(" Зона ") +
                         t.fieldAsString(QStringLiteral("Zone"));
    lblSubj->setText(DisplayLines(subj));
    lblSubj->setAccessibleName(DisplayLines(subj).simplified());
    deviceChoice->Start();

    // The date and the subject name the answers folder: one they cannot
    // name would add a folder level or lead out of the working directory, or
    // no recording could be made in it.
    showDiskRoom();

    const answers::MaterialsPiecesCheck check =
        answers::checkMaterialsPieces(frmMain->SessExamDate, frmMain->SessSubjID);
    // Action1Update reads this flag, so unfit materials keep the proceed button disabled whatever
    // the answers and fields are.
    materialsPiecesUnfit_ = check.fault != answers::FolderNameFault::None;
    if (materialsPiecesUnfit_) {
        const bool tooLong = check.fault == answers::FolderNameFault::TooLong;
        const bool date = check.piece == answers::MaterialsPiece::ExamDate;
        // Russian agrees with the piece: "дата" is feminine, "код" masculine.
        const QString piece = date ? QStringLiteral("дата экзамена") : QStringLiteral("код предмета");
        lblDateRefused->setText(
            tooLong ? QStringLiteral("Кнопка завершения проверки недоступна: %1 в файле материалов kim.zult "
                                     "%2, что имя папки ответов не помещается на диске. Нужен исправный файл "
                                     "материалов.")
                          .arg(piece, date ? QStringLiteral("настолько длинная") : QStringLiteral("настолько длинный"))
                    : QStringLiteral("Кнопка завершения проверки недоступна: %1 в файле материалов kim.zult "
                                     "содержит знаки, недопустимые в имени папки ответов. Нужен исправный файл "
                                     "материалов.")
                          .arg(piece));
        lblDateRefused->setAccessibleName(lblDateRefused->text());
        lblDateRefused->show();
        // Completes the sentence of the message after the pronoun. The length limit comes from the
        // constant, so the text follows a change to it.
        const QString why =
            tooLong ? QStringLiteral("%1: имя папки ответов было бы длиннее %2 байт, которые допускает диск")
                          .arg(date ? QStringLiteral("слишком длинная") : QStringLiteral("слишком длинный"))
                          .arg(answers::kMaxFolderNameBytes)
                    : QStringLiteral("содержит недопустимые знаки (\\ / : * ? \" < > | или управляющие символы)");
        // One arg call with four strings fills the places in a single pass, so a percent sign
        // inside the value from the materials is not taken for a place marker.
        ui::MessageBox(
            MainWnd,
            QStringLiteral("%1 в файле материалов kim.zult («%2») не может быть частью имени папки "
                           "ответов: %3 %4.\nПроверку оборудования нельзя завершить: сообщите "
                           "организатору, нужен исправный файл материалов.")
                .arg(date ? QStringLiteral("Дата экзамена") : QStringLiteral("Код предмета"),
                     date ? frmMain->SessExamDate : frmMain->SessSubjID, date ? QStringLiteral("она") : QStringLiteral("он"),
                     why),
            QStringLiteral("Ошибка"), ui::Buttons::Ok, ui::Icon::Error);
    }
}

// Called from Start and after each answer to the recording test, so the warning can appear or go
// away while the screen is open.
void TfrmTestHard::showDiskRoom()
{
    const int n = answers::participantsWithRoom(frmMain->AppDir, frmMain->AnswerTime19, frmMain->AnswerTime20);
    // A negative count is handled like enough room: no warning is shown.
    if (n < 0 || n >= answers::kParticipantsToHaveRoomFor) {
        lblDiskRoom->hide();
        return;
    }
    // Russian takes the singular form after numbers ending in 1, except those ending in 11. For 21
    // the remainders are 1 and 21, giving "участника"; for 11 they are 1 and 11, giving
    // "участников".
    const QString who = n % 10 == 1 && n % 100 != 11 ? QStringLiteral("участника") : QStringLiteral("участников");
    lblDiskRoom->setText(
        n == 0 ? QStringLiteral("Места на диске не хватит на записи даже одного участника. Освободите место.")
               : QStringLiteral("Места на диске хватит на записи только %1 %2. Освободите место.").arg(n).arg(who));
    lblDiskRoom->setAccessibleName(lblDiskRoom->text());
    lblDiskRoom->show();
}

void TfrmTestHard::btnRecTestClick() { recordingTogglePressed(); }

// Returning false refuses the press and leaves the last answer and its mark as they were.
bool TfrmTestHard::acceptRecordingPress()
{
    if (!frmMain->AudioReady) {
        ui::MessageBox(MainWnd, QStringLiteral("Нет готового устройства аудио-записи"), QStringLiteral("Ошибка"),
                       ui::Buttons::Ok, ui::Icon::None);
        return false;
    }
    // An accepted press voids the earlier answer, so the proceed action stays disabled until the
    // question is answered Yes again.
    RecTestPassed = false;
    lblTestREC->hide();
    return true;
}

// Asks the recorder itself rather than a flag kept here, so a start that failed leaves nothing to
// stop.
bool TfrmTestHard::recordingToStop() const { return frmMain->recorder.HasRecording(); }

// The organiser judges the file by ear: one that cannot be played is simply
// not heard, and the answer is "Нет".
void TfrmTestHard::stopRecording() { frmMain->StopRecording(kTestFile, false); }

void TfrmTestHard::startRecording() { frmMain->StartRecording(kTestFile); }

// A running test keeps its devices until it is answered; one that did not
// start leaves them open to another choice.
void TfrmTestHard::recordingStarted() { deviceChoice->setEnabled(!frmMain->recorder.HasRecording()); }

// Gives the devices back on this way out too, since recordingStarted may have locked them.
void TfrmTestHard::recordingTooShort() { deviceChoice->setEnabled(true); }

void TfrmTestHard::answerRecTest(bool passed)
{
    showDiskRoom();
    RecTestPassed = passed;
    endRecordingQuestion(passed);
    deviceChoice->setEnabled(true);
}

void TfrmTestHard::Button4Click() { answerRecTest(true); }
void TfrmTestHard::Button5Click() { answerRecTest(false); }

void TfrmTestHard::btnTestRTFClick()
{
    // The test window runs its own event loop, in which this screen can be replaced or destroyed.
    // The guarded pointer lets StillCurrent find that out before a member is touched.
    QPointer<TfrmTestHard> self(this);
    ShowTestRTF();
    if (!StillCurrent(self))
        return;
    pnlTestRTF->show();
    Button7->setFocus();
}

void TfrmTestHard::answerTextTest(bool passed)
{
    TextTestPassed = passed;
    // A disabled button cannot take the focus, so it is enabled first. The focus moves before the
    // panel is hidden, because hiding the focused answer button would pass it to some other
    // control.
    btnTestRTF->setEnabled(true);
    btnTestRTF->setFocus();
    pnlTestRTF->hide();
    ShowMark(lblTestRTF, passed);
}

void TfrmTestHard::Button7Click() { answerTextTest(true); }
void TfrmTestHard::Button8Click() { answerTextTest(false); }

// Backspace arrives as a character too, so it has to be let through along with the digits.
void TfrmTestHard::edtStationCodeKeyPress(QChar& Key)
{
    if (!IsDigitOrBackspace(Key))
        Key = QChar();
}

void TfrmTestHard::edtAudCodeKeyPress(QChar& Key)
{
    if (!IsDigitOrBackspace(Key))
        Key = QChar();
}

void TfrmTestHard::edtCompCodeKeyPress(QChar& Key)
{
    if (!IsDigitOrBackspace(Key))
        Key = QChar();
}

void TfrmTestHard::Action1Update(ui::Action& action)
{
    // Every condition is evaluated afresh, so clearing a field or answering No after a Yes
    // disables the action again at the next update.
    action.setEnabled(RecTestPassed && TextTestPassed && identityPieceOk(edtStationCode, 6) &&
                      identityPieceOk(edtAudCode, 4) && identityPieceOk(edtCompCode, 1) && !materialsPiecesUnfit_);
}

// Leaving is done by the timer's tick, which comes from the event loop after the click that ran
// this action has returned.
void TfrmTestHard::Action1Execute() { Timer1->start(); }

void TfrmTestHard::Timer1Timer()
{
    // Stopped first, because the message box below runs an event loop in which a running timer
    // could tick again and open a second box.
    Timer1->stop();
    const auto id = answers::composeStationId(frmMain->SessExamDate, frmMain->SessSubjID, edtStationCode->text(),
                                              edtAudCode->text(), edtCompCode->text());
    if (!id) {
        ui::MessageBox(MainWnd, QStringLiteral("Идентификатор станции не может быть составлен из введённых данных."),
                       QStringLiteral("Ошибка"), ui::Buttons::Ok, ui::Icon::Error);
        // The screen stays open with StationID unchanged, so the fields can be corrected and the
        // button pressed again.
        return;
    }
    // Set before the next frame starts, because the answer screens build their folder path from
    // it.
    frmMain->StationID = *id;
    ui::journal::Notice(QStringLiteral("проверка оборудования закончена: станция %1").arg(*id));
    frmMain->Panel1->show();
    frmMain->StartFrame(5);
}

void TfrmTestHard::Button6Click() { frmMain->StopExam(); }

} // namespace screens
