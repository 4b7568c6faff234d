#include "screens/PlayAnswers.h"

#include "screens/IntakeControls.h"
#include "screens/TimedScreen.h"
#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cmath>

HSTREAM AnswerPlayStream = 0;

TfrmPlayAnswers::TfrmPlayAnswers(QWidget* parent)
    : ui::Frame(parent)
{
    setObjectName(QStringLiteral("frmPlayAnswers"));
    // Designed for the 1016 x 713 client area, the header bar hidden.
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(screens::ArialFont(19, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 48, 1016, 40);

    // One column of play buttons, centred, and the finishing button below.
    auto place = [this](QPushButton* b, const char* name, int top, QSize size) {
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry((1016 - size.width()) / 2, top, size.width(), size.height());
        return b;
    };
    btnPlayID = place(new QPushButton(QStringLiteral("Прослушать код участника"), this), "btnPlayID", 200, {329, 25});
    btnPlay1 = place(new QPushButton(QStringLiteral("Прослушать ответ на задание № 19"), this), "btnPlay1", 240,
                     {329, 25});
    btnPlay2_1 = place(new QPushButton(QStringLiteral("Прослушать ответ на задание № 20"), this), "btnPlay2_1", 280,
                       {329, 25});
    Button1 = place(new screens::intake::WrapButton(QStringLiteral("Завершить выполнение работы участником!"), this),
                    "Button1", 340, {325, 41});
    Button1->setFont(screens::ArialFont(13, true));

    const QPushButton* plays[3] = {btnPlayID, btnPlay1, btnPlay2_1};
    for (int i = 0; i < 3; ++i) {
        const QRect b = plays[i]->geometry();
        lblLength[i] = new QLabel(this);
        lblLength[i]->setObjectName(QStringLiteral("lblLength%1").arg(i));
        lblLength[i]->setFont(screens::ArialFont(13, true));
        lblLength[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblLength[i]->setGeometry(b.right() + 12, b.top(), 52, b.height());
        lblNoSound[i] = new QLabel(NoSoundMark(), this);
        lblNoSound[i]->setObjectName(QStringLiteral("lblNoSound%1").arg(i));
        lblNoSound[i]->setFont(screens::ArialFont(13, true));
        lblNoSound[i]->setStyleSheet(QStringLiteral("color: #c00000"));
        lblNoSound[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        lblNoSound[i]->setGeometry(b.right() + 72, b.top(), 110, b.height());
        lblNoSound[i]->hide();
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);

    connect(btnPlayID, &QPushButton::clicked, this, ui::Handler(this, &TfrmPlayAnswers::btnPlayIDClick));
    connect(btnPlay1, &QPushButton::clicked, this, ui::Handler(this, &TfrmPlayAnswers::btnPlay1Click));
    connect(btnPlay2_1, &QPushButton::clicked, this, ui::Handler(this, &TfrmPlayAnswers::btnPlay2_1Click));
    connect(Button1, &QPushButton::clicked, this, ui::Handler(this, &TfrmPlayAnswers::Button1Click));
    connect(Timer1, &QTimer::timeout, this, ui::Handler(this, &TfrmPlayAnswers::Timer1Timer));
    // The last answer's file may still be being finished as this screen opens.
    connect(&frmMain->recorder, &Recorder::FileHeard, this, [this] { ShowWhatWasHeard(); });
}

void TfrmPlayAnswers::Start()
{
    frmMain->Panel1->hide();
    Label1->setText(QStringLiteral("Воспроизвести ответы участника с кодом ") + frmMain->StudCode);
    ShowWhatWasHeard();
    btnPlayID->setFocus();
}

QString TfrmPlayAnswers::NoSoundMark() { return QStringLiteral("нет звука"); }

void TfrmPlayAnswers::ShowWhatWasHeard()
{
    // What the recorder measured as each file was written: seen here before
    // the participant leaves, while a silent answer can still be dealt with.
    const answers::AnswerFile files[3] = {answers::AnswerFile::Code, answers::AnswerFile::Task19,
                                          answers::AnswerFile::Task20};
    QPushButton* plays[3] = {btnPlayID, btnPlay1, btnPlay2_1};
    for (int i = 0; i < 3; ++i) {
        const auto heard = frmMain->recorder.HeardIn(RecordingPath(files[i]));
        QString words;
        if (heard) {
            const int seconds = int(std::lround(heard->levels.seconds));
            lblLength[i]->setText(QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
            words = QStringLiteral("Длина записи %1 с").arg(seconds);
            if (heard->silent())
                words += QStringLiteral(", ") + NoSoundMark();
        } else {
            lblLength[i]->clear();
        }
        lblNoSound[i]->setVisible(heard && heard->silent());
        lblLength[i]->setAccessibleName(words);
        plays[i]->setAccessibleDescription(words);
    }
}

QString TfrmPlayAnswers::RecordingPath(answers::AnswerFile which)
{
    return answers::absoluteAnswerPath(frmMain->AppDir, frmMain->StationID, frmMain->StudCode, which);
}

void TfrmPlayAnswers::Play(answers::AnswerFile which)
{
    // Once the participant has finished, nothing may start playing into the
    // next participant's time.
    if (leaving_)
        return;
    BASS_ChannelStop(AnswerPlayStream);
    const QString path = RecordingPath(which);
    // The last answer's file may still be being finished: it is waited for,
    // and one never finished is not opened half-written.
    QPointer<TfrmPlayAnswers> self(this);
    const bool finished = frmMain->recorder.WaitUntilFinished(path);
    if (!self || CurrentFrame != this || leaving_)
        return;
    // Nothing refers to the replaced stream any more: release it rather than
    // hold one decoder per click for the whole day.
    if (AnswerPlayStream)
        BASS_StreamFree(AnswerPlayStream);
    // A missing or unreadable file gives 0: silence, no message (a file
    // never finished has had its box).
    AnswerPlayStream = finished ? BASS_StreamCreateFile(false, path.toStdString(), 0, 0, 0) : 0;
    BASS_ChannelPlay(AnswerPlayStream, true);
}

void TfrmPlayAnswers::btnPlayIDClick() { Play(answers::AnswerFile::Code); }
void TfrmPlayAnswers::btnPlay1Click() { Play(answers::AnswerFile::Task19); }
void TfrmPlayAnswers::btnPlay2_1Click() { Play(answers::AnswerFile::Task20); }

void TfrmPlayAnswers::Button1Click()
{
    leaving_ = true;
    BASS_ChannelStop(AnswerPlayStream);
    Timer1->start();
}

void TfrmPlayAnswers::Timer1Timer()
{
    Timer1->stop();
    // The next screens are another participant's: no recording of this one
    // may go on playing there.
    BASS_ChannelStop(AnswerPlayStream);
    if (AnswerPlayStream)
        BASS_StreamFree(AnswerPlayStream);
    AnswerPlayStream = 0;
    frmMain->StartFrame(50);
}
