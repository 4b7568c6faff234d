#include "shell/recorder.h"

#include "audio/audiolib.h"
#include "audio/filefault.h"
#include "shell/mainwindow.h"
#include "ui/journal.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>

static_assert(std::is_same_v<HRECORD, std::uint32_t> && std::is_same_v<HSTREAM, std::uint32_t>,
              "the recorder's handles are read as the audio layer's handles");

namespace {
HRECORD g_recChannel = 0;
HSTREAM g_playStream = 0;

// Keeps a recording alive exactly while its encoder runs.
bool RecordCallback(HRECORD handle, const void*, DWORD, void*) { return BASS_Encode_IsActive(handle) != 0; }

// One key for a file, whichever form of its path was given.
QString fileKey(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
const QString kFileLost = QStringLiteral(
    "Файл записи ответа не удалось открыть для прослушивания: запись может быть потеряна.\nПозовите организатора");
const QString kMicLost = QStringLiteral(
    "Запись прервана: звук с микрофона больше не записывается.\nПозовите организатора");
const QString kSoundLost = QStringLiteral(
    "Часть звука с микрофона не записалась: в записи есть пропуск. Запись продолжается.\nПозовите организатора");

// Sound missing from a recording that goes on: no failed recording, and no
// stopped one either.
bool IsLossGoingOn(audio::RecordingFault f)
{
    return f == audio::RecordingFault::FramesLost || f == audio::RecordingFault::SoundMissing;
}

bool IsDeviceFault(audio::RecordingFault f)
{
    return f == audio::RecordingFault::DeviceFailed || f == audio::RecordingFault::DeviceHung ||
           f == audio::RecordingFault::FramesLost;
}

// The words for a recording that went wrong, by its cause.
QString FaultMessage(audio::RecordingFault fault, const QString& otherwise)
{
    return IsDeviceFault(fault) ? kMicLost : otherwise;
}

// A wait past this shows our note, so that nobody takes the station for frozen.
constexpr int kWaitNoteMs = 1000;
} // namespace

const std::uint32_t& RecChannel = g_recChannel;
const std::uint32_t& PlayStream = g_playStream;

Recorder::Recorder() = default;

Recorder::~Recorder()
{
    g_recChannel = 0;
    g_playStream = 0;
}

void Recorder::StartRecording(const QString& path)
{
    ++recordings_;
    path_ = path;
    ui::journal::Info(QStringLiteral("запись начата: %1").arg(QDir::toNativeSeparators(path)));
    if (g_playStream) {
        BASS_StreamFree(g_playStream);
        g_playStream = 0;
    }
    BASS_RecordSetDevice(1);
    g_recChannel = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, &RecordCallback, nullptr);
    if (!g_recChannel) {
        ShowAudioError(QStringLiteral("Невозможно начать запись. Возможно, работу приложения блокирует антивирус"));
        emit recordingFailed();
        return;
    }
    // The output path is one argument whatever it holds; no shell sees it.
    const EncoderArgs args{"oggenc", "-o", QDir::toNativeSeparators(path).toStdString(), "-"};
    if (!BASS_Encode_Start(g_recChannel, args, BASS_ENCODE_AUTOFREE, nullptr, nullptr)) {
        // Stop first, so nothing is left paused behind the box; the box shows
        // the encoder start's code.
        const int code = BASS_ErrorGetCode();
        BASS_ChannelStop(g_recChannel);
        g_recChannel = 0;
        ShowAudioError(
            QStringLiteral("Невозможно запустить процесс сжатия аудиозаписи...\nПроверьте наличие программы oggenc "
                           "(пакет vorbis-tools)"),
            code);
        emit recordingFailed();
        return;
    }
    BASS_ChannelPlay(g_recChannel, false);
}

void Recorder::StopRecording(const QString& path, bool reportFailure)
{
    const HRECORD stopped = g_recChannel;
    g_recChannel = 0;
    lastHeard_.reset();
    if (!stopped) {
        // Nothing records: whatever file is there is opened, and nothing is said.
        g_playStream = BASS_StreamCreateFile(false, QDir::toNativeSeparators(path).toStdString(), 0, 0, 0);
        return;
    }
    // The file is finished on the audio layer's side; the GUI thread goes on.
    finishing_ = stopped;
    finishingPath_ = fileKey(path);
    unfinished_.insert(finishingPath_);
    const std::uint64_t recording = recordings_;
    QPointer<Recorder> self(this);
    // A backend that finishes there and then answers on this thread, before
    // beginStop returns; the others answer later from a thread of their own.
    auto sync = std::make_shared<std::optional<audio::RecordingOutcome>>();
    const bool begun = audio::beginStop(
        stopped, [self, sync, stopped, path, reportFailure, recording](audio::RecordingOutcome o) {
            if (QThread::currentThread() == qApp->thread()) {
                *sync = o;
                return;
            }
            QMetaObject::invokeMethod(
                qApp,
                [self, stopped, path, reportFailure, recording, o] {
                    if (self)
                        self->FileFinished(stopped, path, reportFailure, recording, o);
                },
                Qt::QueuedConnection);
        });
    if (!begun) {
        finishing_ = 0;
        unfinished_.remove(fileKey(path));
        g_playStream = BASS_StreamCreateFile(false, QDir::toNativeSeparators(path).toStdString(), 0, 0, 0);
    } else if (sync->has_value()) {
        FileFinished(stopped, path, reportFailure, recording, **sync);
    }
}

void Recorder::FileFinished(HRECORD handle, const QString& path, bool reportFailure, std::uint64_t recording,
                            const audio::RecordingOutcome& outcome)
{
    const bool awaited = finishing_ == handle;
    if (awaited)
        finishing_ = 0;
    unfinished_.remove(fileKey(path));
    // What the file holds, measured as its blocks were handed on.
    audio::RecordingReport report;
    if (audio::recordingReport(handle, report)) {
        const Heard heard{report.levels, QString::fromStdString(report.device)};
        ui::journal::Info(QStringLiteral("запись закончена: %1, длина %2 с, голос %3 с, устройство %4")
                              .arg(QDir::toNativeSeparators(path))
                              .arg(report.levels.seconds, 0, 'f', 1)
                              .arg(report.levels.voicedSeconds, 0, 'f', 1)
                              .arg(heard.device));
        heard_.insert(fileKey(path), heard);
        if (recording == recordings_)
            lastHeard_ = heard;
        emit FileHeard(path);
    }
    int code = outcome.code;
    bool playable = true;
    // A newer recording has begun: its own stream comes with its own stop.
    // A device that does not close would keep the opening waiting too.
    if (recording == recordings_ && outcome.fault != audio::RecordingFault::DeviceHung) {
        g_playStream = BASS_StreamCreateFile(false, QDir::toNativeSeparators(path).toStdString(), 0, 0, 0);
        playable = g_playStream != 0;
        if (!playable && outcome.fileOk)
            code = BASS_ErrorGetCode();
    }
    // A recording that just ended must have left a playable file, and a
    // device must have delivered up to the stop; otherwise the organiser
    // hears of it now, not when the answers are collected. One box for each
    // recording, and none for a wait that was already given up on.
    const bool fileBad = !outcome.fileOk || !playable;
    const bool deviceBad = IsDeviceFault(outcome.fault);
    const bool alreadyReported = handle == reportedInterruption_ || handle == abandoned_;
    if (awaited)
        Q_EMIT fileFinished();
    if (alreadyReported || !(fileBad || deviceBad))
        return;
    reportedInterruption_ = handle;
    ui::journal::Warning(QStringLiteral("запись %1 не удалась (%2)")
                             .arg(QDir::toNativeSeparators(path),
                                  fileBad ? QStringLiteral("файл не годен") : QStringLiteral("сбой устройства")));
    if (deviceBad || reportFailure) {
        const QString disk = fileBad ? FileFaultMessage(path) : QString();
        ShowAudioError(disk.isEmpty() ? FaultMessage(outcome.fault, kFileLost) : disk, code);
    }
    emit recordingFailed();
}

void Recorder::WaitForFile()
{
    if (!finishing_)
        return;
    const HRECORD awaited = finishing_;
    QEventLoop loop;
    QObject::connect(this, &Recorder::fileFinished, &loop, &QEventLoop::quit);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(audio::kRecordingFinishBoundMs + 1000);
    QTimer note;
    note.setSingleShot(true);
    QObject::connect(&note, &QTimer::timeout, this, [this] {
        auto* label = new QLabel(QStringLiteral("Подождите, запись сохраняется…"), nullptr,
                                 Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        label->setObjectName(QStringLiteral("recordingWaitNote"));
        label->setAccessibleName(label->text());
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setAttribute(Qt::WA_DeleteOnClose);
        label->setMargin(16);
        QFont f = label->font();
        f.setPixelSize(19);
        f.setBold(true);
        label->setFont(f);
        label->adjustSize();
        // Above the screen's bottom edge, where no control of a recording
        // screen lies under it for longer than the wait.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect r = screen->geometry();
            label->move(r.center().x() - label->width() / 2, r.top() + r.height() / 8);
        }
        label->show();
        waitNote_ = label;
    });
    note.start(kWaitNoteMs);
    // Painting and timers go on; clicks and keys wait until the file is there.
    if (finishing_ == awaited)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (waitNote_)
        waitNote_->close();
    if (finishing_ == awaited) {
        // Past the bound: reported as a file that cannot be played back.
        finishing_ = 0;
        abandoned_ = awaited;
        ShowAudioError(kFileLost, BASS_ERROR_ENDED);
    }
}

bool Recorder::WaitUntilFinished(const QString& path)
{
    const QString key = fileKey(path);
    if (!unfinished_.contains(key))
        return true;
    // Only the file being finished is worth the wait; one given up on stays
    // unfinished until the audio layer is done with it.
    if (finishing_ && key == finishingPath_) {
        QPointer<Recorder> self(this);
        WaitForFile();
        if (!self)
            return false;
    }
    return !unfinished_.contains(key);
}

bool Recorder::HasRecording() const { return g_recChannel != 0; }

bool Recorder::IsRecording() const
{
    return g_recChannel != 0 && BASS_ChannelIsActive(g_recChannel) != BASS_ACTIVE_STOPPED;
}

void Recorder::ReleaseEnded()
{
    if (g_recChannel == 0 || IsRecording())
        return;
    BASS_ChannelStop(g_recChannel);
    g_recChannel = 0;
}

std::optional<Recorder::Level> Recorder::CurrentLevel() const
{
    audio::LiveLevels l;
    if (g_recChannel == 0 || !audio::liveLevels(g_recChannel, l))
        return std::nullopt;
    if (l.blocks == 0)
        return Level{-HUGE_VAL, -HUGE_VAL};
    return Level{l.block.fastRmsDbfs(), l.block.peakDbfs()};
}

std::optional<Recorder::Heard> Recorder::HeardIn(const QString& path) const
{
    const auto it = heard_.constFind(fileKey(path));
    if (it == heard_.constEnd())
        return std::nullopt;
    return *it;
}

Recorder::Verdict Recorder::JudgeLastRecording(const QString& toggle)
{
    // The verdict is the finished file's: the wait is the one playing it
    // back would make anyway.
    QPointer<Recorder> self(this);
    WaitForFile();
    if (!self || !lastHeard_)
        return Verdict::ByEar;
    // Shorter than the voice the silence verdict asks for, it could only be
    // called silent, and the headset blamed for a press that came too soon.
    if (lastHeard_->levels.seconds < levels::Thresholds{}.minVoicedSeconds) {
        ui::ShowMessage(QStringLiteral("Запись слишком короткая: по ней нельзя судить о качестве записи.\n"
                                       "Нажмите кнопку «%1» ещё раз и говорите не меньше секунды, "
                                       "затем остановите запись.")
                            .arg(toggle));
        return Verdict::TooShort;
    }
    if (!lastHeard_->silent())
        return Verdict::ByEar;
    const QString device = lastHeard_->device.isEmpty() ? QStringLiteral("по умолчанию") : lastHeard_->device;
    ui::MessageBox(MainWnd,
                   QStringLiteral("Микрофон не записал звука: в записи только тишина.\n"
                                  "Проверьте, что гарнитура подключена и микрофон включён.\n"
                                  "Запись идёт с устройства «%1».")
                       .arg(device),
                   QStringLiteral("Ошибка"), ui::Buttons::Ok, ui::Icon::None);
    return Verdict::Silent;
}

void Recorder::PlayBack()
{
    QPointer<Recorder> self(this);
    WaitForFile();
    if (self)
        BASS_ChannelPlay(g_playStream, true);
}

void Recorder::StopPlayBack() { BASS_ChannelStop(g_playStream); }

void Recorder::WatchInterruptions()
{
    // The recording thread tells the GUI thread at once when a recording ends
    // on its own, so nobody speaks for minutes into nothing.
    audio::setRecordingEndedHandler([this](HRECORD handle, int code, audio::RecordingFault fault) {
        QMetaObject::invokeMethod(
            this, [this, handle, code, fault] { RecordingInterrupted(handle, code, int(fault)); },
            Qt::QueuedConnection);
    });
}

void Recorder::StopWatching() { audio::setRecordingEndedHandler(nullptr); }

void Recorder::RecordingInterrupted(HRECORD handle, int code, int fault)
{
    // Only the recording still in progress; once stopped, its outcome speaks.
    if (handle == 0 || handle != g_recChannel || handle == reportedInterruption_)
        return;
    const audio::RecordingFault cause = audio::RecordingFault(fault);
    if (IsLossGoingOn(cause)) {
        if (handle == reportedLoss_)
            return;
        reportedLoss_ = handle;
        ui::journal::Warning(QStringLiteral("в записи %1 пропуск звука").arg(QDir::toNativeSeparators(path_)));
        ShowAudioError(kSoundLost, code);
        return;
    }
    reportedInterruption_ = handle;
    emit Interrupted();
    // An encoder that ends on its own is most often one that cannot write.
    const QString disk = code == BASS_ERROR_ENDED ? FileFaultMessage(path_) : QString();
    ShowAudioError(disk.isEmpty() ? FaultMessage(cause, kMicLost) : disk, code);
    emit recordingFailed();
}

QString Recorder::FileFaultMessage(const QString& path)
{
    const audio::FileFaultAt f = audio::fileFaultOf(QFile::encodeName(QDir::cleanPath(path)).toStdString());
    const QString where = QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(f.where)));
    switch (f.fault) {
    case audio::FileFault::None:
        break;
    case audio::FileFault::DiskFull:
        return QStringLiteral("Запись не сделана: на диске с папкой станции закончилось свободное место.\n"
                              "Освободите место на диске и запишите снова. Позовите организатора");
    case audio::FileFault::FolderNotWritable:
        return QStringLiteral(
                   "Запись не сделана: в папку «%1» нельзя записывать (диск только для чтения или нет прав "
                   "на запись).\nСделайте папку доступной для записи и запишите снова. Позовите организатора")
            .arg(where);
    case audio::FileFault::FolderNotMade:
        return QStringLiteral("Запись не сделана: не удалось создать папку «%1» (на её месте есть файл или её нельзя "
                              "создать).\nУберите то, что мешает, и запишите снова. Позовите организатора")
            .arg(where);
    case audio::FileFault::NameTooLong:
        return QStringLiteral("Запись не сделана: имя папки ответов длиннее, чем допускает диск.\n"
                              "Нужен файл материалов с более короткой датой экзамена. Позовите организатора");
    }
    return QString();
}

void ShowAudioError(const QString& message) { ShowAudioError(message, BASS_ErrorGetCode()); }

void ShowAudioError(const QString& message, int code)
{
    ui::MessageBox(MainWnd, QStringLiteral("%1\n(Код ошибки: %2)").arg(message).arg(code), QStringLiteral("Ошибка"),
                   ui::Buttons::Ok, ui::Icon::None);
}
