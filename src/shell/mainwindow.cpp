#include "shell/mainwindow.h"

#include "audio/audiolib.h"
#include "station/textviews.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/msgbox.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>

TfrmMain* frmMain = nullptr;
QWidget* MainWnd = nullptr;
QPointer<ui::Frame> CurrentFrame;

QString ApplicationTitleText() { return QStringLiteral("ЗУЛТ - 2018 (устная часть по иностранным языкам)"); }

namespace {
using station::kClientHeight;
using station::kClientWidth;

QFont arial(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
} // namespace

TfrmMain::TfrmMain(MaterialsLoader loader)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , complects(QStringLiteral("complects"))
    , ds_complects(&complects)
    , loader_(std::move(loader))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Станция записи устных ответов ЗУЛТ по иностранным языкам 2018"));
    setFixedSize(kClientWidth, kClientHeight);
    materials::DeclareMaterialsFields(complects);
    if (!loader_)
        loader_ = station::WorkingDirectoryMaterials();

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    buildHeaderBar();
    layout_->addWidget(Panel1);
    layout_->addStretch(0); // holds the bar at the top while no screen is placed

    // The desktop session's log-out or shut-down query is a request to close too.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        bool canClose = true;
        FormCloseQuery(canClose);
        if (!canClose && manager.allowsInteraction())
            manager.cancel();
    });
}

void TfrmMain::buildHeaderBar()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(station::kHeaderBarHeight);

    // The gauge stays put; the title is right-aligned in the space left of it,
    // ending 2 px before it, so longer titles grow to the left; the time sits
    // 15 px right of it.
    constexpr int gaugeLeft = 470;
    constexpr int gaugeWidth = 401;
    constexpr int timeLeft = gaugeLeft + gaugeWidth + 15;

    lblProcessName = new QLabel(QStringLiteral("Подготовка:"), Panel1);
    lblProcessName->setObjectName(QStringLiteral("lblProcessName"));
    lblProcessName->setFont(arial(21, true));
    lblProcessName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblProcessName->setGeometry(0, 0, gaugeLeft - 2, 50);

    ProcessBar = new QProgressBar(Panel1);
    ProcessBar->setObjectName(QStringLiteral("ProcessBar"));
    ProcessBar->setGeometry(gaugeLeft, 15, gaugeWidth, 20);
    ProcessBar->setRange(0, 90);
    ProcessBar->setValue(0);
    ProcessBar->setTextVisible(false);

    lblProcessTime = new QLabel(QStringLiteral("lblProcessTime"), Panel1);
    lblProcessTime->setObjectName(QStringLiteral("lblProcessTime"));
    lblProcessTime->setFont(arial(24, true));
    lblProcessTime->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblProcessTime->setGeometry(timeLeft, 0, kClientWidth - timeLeft, 50);
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate()
{
    // Materials first; a failed load escapes to the caller's error box, and
    // so do materials no participant's run could finish with, before any
    // device is started or a screen shown.
    station::StartUpMaterials(complects, loader_);
    station::RefuseUnusableMaterials(complects);

    // The working directory, not the program's folder: recordings and the
    // used-code check must look at the same tree wherever the program lives.
    AppDir = QDir::currentPath();
    if (!AppDir.endsWith(QLatin1Char('/')))
        AppDir += QLatin1Char('/');
    CanClose = false;
    PrepTime19 = 120;
    AnswerTime19 = 120;
    PrepTime20 = 120;
    AnswerTime20 = 120;
    StudCode = QStringLiteral("1234567890123");

    if ((BASS_GetVersion() >> 16) != 0x0204) {
        ui::MessageBox(nullptr, QStringLiteral("Была загружена некорректная версия библиотеки libportaudio2"),
                       QString(), ui::Buttons::Ok, ui::Icon::Error);
        throw ExitProgram{0};
    }

    MainWnd = this;

    recorder.WatchInterruptions();

    // The devices the installed station's settings prefer, when present.
    const int recordDevice = shell::StartUpDevice(true, RecordDevice);
    const int outputDevice = shell::StartUpDevice(false, OutputDevice);
    AudioReady = false;
    recordReady_ = BASS_RecordInit(recordDevice);
    outputReady_ = recordReady_ && BASS_Init(outputDevice, 44100, 0, MainWnd, nullptr);
    if (recordReady_ && outputReady_)
        AudioReady = true;
    else
        showAudioInitError();

    materials::SelectVariant(complects, 0);
    StartFrame(1);
}

void TfrmMain::showAudioInitError()
{
    ShowAudioError(
        QStringLiteral("Невозможно запустить устройство аудиозаписи.\n\rПроверьте подключение гарнитуры с микрофоном"));
}

bool TfrmMain::ChooseDevice(bool input, int number, const QString& id, const QString& name)
{
    shell::DeviceInUse& inUse = input ? RecordDevice : OutputDevice;
    inUse = {id, name, {}};
    // Freeing a direction that is not running fails harmlessly.
    if (input)
        recordReady_ = (BASS_RecordFree(), BASS_RecordInit(number));
    else
        outputReady_ = (BASS_Free(), BASS_Init(number, 44100, 0, MainWnd, nullptr));
    // Start-up stops at the first device that fails: once the chosen one
    // runs, the other starts on the default.
    if (recordReady_ && !outputReady_ && input) {
        OutputDevice = {};
        outputReady_ = BASS_Init(-1, 44100, 0, MainWnd, nullptr);
    } else if (outputReady_ && !recordReady_ && !input) {
        RecordDevice = {};
        recordReady_ = BASS_RecordInit(-1);
    }
    AudioReady = recordReady_ && outputReady_;
    if (!AudioReady)
        showAudioInitError();
    return AudioReady;
}

void TfrmMain::StartFrame(int code)
{
    if (ui::Frame* old = CurrentFrame) {
        // Hidden at once and silenced, deleted when control is back in the
        // loop: a handler of the old screen may still be waiting in a message
        // box, and when the box returns it must see that its screen is no
        // longer CurrentFrame (or, once deleted, that its QPointer is null).
        old->hide();
        layout_->removeWidget(old);
        old->setEnabled(false);
        for (QObject* child : old->findChildren<QObject*>())
            child->blockSignals(true);
        old->blockSignals(true);
        old->deleteLater();
        CurrentFrame = nullptr;
    }

    ui::Frame* frame = ui::ScreenRegistry::instance().create(code, this);
    if (!frame)
        return;
    CurrentFrame = frame;
    frame->setParent(this);
    frame->move(0, 0);
    layout_->insertWidget(1, frame, 1);
    frame->show();
    layout_->activate();
    frame->Start();
}

void TfrmMain::StopExam()
{
    if (CurrentFrame)
        CurrentFrame->hide();
    CanClose = true;
    close();
}

void TfrmMain::FormCloseQuery(bool& canClose) { canClose = CanClose; }

void TfrmMain::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TfrmMain::FormDestroy()
{
    // The screen goes first, then the recording device (which ends a
    // recording still running), then the output device.
    delete CurrentFrame.data();
    CurrentFrame = nullptr;
    if (MainWnd == this) {
        recorder.StopWatching();
        BASS_RecordFree();
        BASS_Free();
        MainWnd = nullptr;
    }
}
