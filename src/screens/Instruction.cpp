/*
 * Admits a participant by a four-digit code. Button1Click passes the typed code through
 * CheckStudCode and then MissingVariantRefusal; once both let it through, the code and its variant
 * are stored in frmMain, the variant is selected in the materials and Timer1 starts. The timer's
 * tick brings back the main window's panel and moves on to frame 6. While it runs, the timer also
 * marks a code as accepted, which blocks a second press. The text above the code field is bound to
 * the Intro field of frmMain's data source.
 */
#include "screens/Instruction.h"

#include "materials/variantrule.h"
#include "rtf/dbrichedit.h"
#include "screens/IntakeControls.h"
#include "shell/mainwindow.h"
#include "station/answerpaths.h"
#include "station/materialscheck.h"
#include "station/textviews.h"
#include "ui/app.h"
#include "ui/journal.h"
#include "ui/msgbox.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace screens {

using namespace intake;

bool CheckStudCode(const QString& code, QString& reasons)
{
    reasons.clear();
    const QString crlf = QStringLiteral("\n\r");
    // Four characters that are not all digits (pasted) are no code either.
    if (code.size() < 4 || !answers::isParticipantCode(code)) {
        reasons += crlf + QStringLiteral("Код участника должен состоять из 4 цифр");
        return false;
    }
    // Looked up only after the form has passed, so reasons holds one refusal at most and stays
    // empty on success.
    if (answers::participantCodeUsed(frmMain->AppDir, frmMain->StationID, code)) {
        reasons += crlf + QStringLiteral("Участник с таким кодом уже отвечал на данной станции");
        return false;
    }
    return true;
}

namespace {

// Which codes choose a variant, in the organiser's words.
QString codesOfVariant(int v)
{
    // Only the All case names both ends of the range; the parity cases give the first code alone.
    // Even leaves the switch and is answered by the last return, so a value is returned whatever
    // the parity.
    const materials::VariantCodes codes = materials::CodesOfVariant(v);
    switch (codes.parity) {
    case materials::VariantCodes::Parity::All:
        return QStringLiteral("коды от %1 до %2").arg(codes.from, codes.to);
    case materials::VariantCodes::Parity::Odd:
        return QStringLiteral("нечётные коды от %1").arg(codes.from);
    case materials::VariantCodes::Parity::Even:
        break;
    }
    return QStringLiteral("чётные коды от %1").arg(codes.from);
}

} // namespace

QString MissingVariantRefusal(const QString& code, int variant)
{
    const std::vector<int> missing = station::MissingVariants(frmMain->complects);
    // Only the variant this code chooses matters here: gaps in other variants do not turn the
    // participant away.
    if (std::find(missing.begin(), missing.end(), variant) == missing.end())
        return QString();
    QStringList present;
    // Lists those of variants 0 to 2 that have a row. With only variant 1 missing, a code that
    // chooses it gets 0 and 2 listed, each with its codes, and the plural wording; with 1 and 2
    // missing, present has one entry and the singular is used.
    for (int v = 0; v <= 2; ++v)
        if (std::find(missing.begin(), missing.end(), v) == missing.end())
            present << QStringLiteral("%1 (%2)").arg(QString::number(v), codesOfVariant(v));
    return QStringLiteral("Код участника %1 выбирает вариант %2, а заданий этого варианта нет в материалах станции.\n\r"
                          "Допустите участника с другим кодом: в материалах есть %3 %4.")
        .arg(code, QString::number(variant),
             present.size() == 1 ? QStringLiteral("только вариант") : QStringLiteral("варианты"),
             present.join(QStringLiteral(", ")));
}

TfrmInstruction::TfrmInstruction(QWidget* parent)
    : ui::Frame(parent)
{
    setObjectName(QStringLiteral("frmInstruction"));
    setFont(ArialFont(14, false));

    QVBoxLayout* layout = TextViewLayout(this, RxDBRichEdit1, QStringLiteral("Инструкция"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(station::kInstructionPanelHeight);
    layout->addWidget(Panel1);

    Label1 = new QLabel(QStringLiteral("Код участника:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ArialFont(19, true));
    Label1->setGeometry(24, 30, 170, 47);
    Edit3 = new QLineEdit(Panel1);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setFont(ArialFont(27, true));
    Edit3->setGeometry(200, 30, 110, 47);
    Edit3->setAccessibleName(QStringLiteral("Код участника"));
    MakeDigitField(Edit3, 4);
    Label1->setBuddy(Edit3);

    Button1 = new QPushButton(QStringLiteral("Начать выполнение работы"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(ArialFont(16, true));
    Button1->setGeometry(336, 30, 300, 47);
    Button2 = new QPushButton(QStringLiteral("Завершить"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    // 1016 - 24 - 140 = 852, so the right edge lies at 992, leaving the same 24 px margin as
    // Label1 has on the left of a panel 1016 px wide.
    Button2->setGeometry(1016 - 24 - 140, 30, 140, 47);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);

    connect(Button1, &QPushButton::clicked, this, ui::Handler(this, &TfrmInstruction::Button1Click));
    connect(Button2, &QPushButton::clicked, this, ui::Handler(this, &TfrmInstruction::Button2Click));
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TfrmInstruction::Timer1Timer));
    // The filter hands over the character by reference; Edit3KeyPress refuses a key by making it
    // null, which stops the key before the field sees it.
    InstallKeyFilter(Edit3, [this](QChar& k) { Edit3KeyPress(k); });
    setTabOrder(Edit3, Button1);
    setTabOrder(Button1, Button2);

    // Binding also shows the current row at once. If the table is open and lacks this field, bind
    // throws, and the exception leaves this constructor.
    RxDBRichEdit1->bind(&frmMain->ds_complects, QStringLiteral("Intro"));
}

void TfrmInstruction::Start()
{
    // Stays hidden while this screen is up; Timer1Timer shows it again before the next frame
    // starts.
    frmMain->Panel1->hide();
    Edit3->setFocus();
    Edit3->clear();
}

void TfrmInstruction::Edit3KeyPress(QChar& Key)
{
    // Enter too: only the button submits the code.
    if (!IsDigitOrBackspace(Key))
        Key = QChar();
}

void TfrmInstruction::Button1Click()
{
    // A second press while the switch is pending changes nothing.
    if (Timer1->isActive())
        return;
    // Nothing in frmMain changes until both checks have passed, so a refused code leaves StudCode,
    // CurVarNo and the selected variant as they were.
    const QString typed = Edit3->text();
    QString reasons;
    if (!CheckStudCode(typed, reasons)) {
        ui::ShowMessage(QStringLiteral("Некорректный код участника!") + reasons);
        return;
    }
    // A variant without a row would give this participant whatever texts
    // are current: the code is turned away, and another one admits them.
    const int variant = materials::VariantOfCode(typed);
    if (const QString refusal = MissingVariantRefusal(typed, variant); !refusal.isEmpty()) {
        ui::ShowMessage(refusal);
        return;
    }
    // Restores the leading zeros the number loses: "0042" becomes 42, then 10042, and without its
    // first character "0042" again.
    frmMain->StudCode = QString::number(typed.toInt() + 10000).mid(1);
    frmMain->CurVarNo = QString::number(variant);
    materials::SelectVariant(frmMain->complects, frmMain->CurVarNo.toInt());
    ui::journal::Notice(QStringLiteral("участник %1: код принят, вариант %2").arg(frmMain->StudCode, frmMain->CurVarNo));
    Timer1->start();
}

void TfrmInstruction::Timer1Timer()
{
    // A QTimer repeats until stopped. Stopping it first keeps a further tick from starting the
    // frame a second time.
    Timer1->stop();
    frmMain->Panel1->show();
    frmMain->StartFrame(6);
}

void TfrmInstruction::Button2Click()
{
    // A code accepted meanwhile replaces the screen and closes the question.
    if (ui::AskAboutScreen(this, QStringLiteral("Завершить прием ЗУЛТ на станции?"), QStringLiteral("Внимание!")) ==
        ui::Answer::Yes)
        frmMain->StopExam();
}

} // namespace screens
