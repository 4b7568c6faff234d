#include "shell/recorder.h"

#include "audio/audiolib.h"
#include "audio/filefault.h"
#include "shell/mainwindow.h"
#include "ui/msgbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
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
    path_ = path;
    if (g_playStream) {
        BASS_StreamFree(g_playStream);
        g_playStream = 0;
    }
    BASS_RecordSetDevice(1);
    g_recChannel = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, &RecordCallback, nullptr);
    if (!g_recChannel) {
        ShowAudioError(QStringLiteral("Невозможно начать запись. Возможно работу приложения блокирует антивирус"));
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
        ShowAudioError(QStringLiteral("Невозможно запустить процесс сжатия аудиозаписи...\nПроверьте наличие файла OGGENC.EXE в рабочем каталоге"),
                       code);
        emit recordingFailed();
        return;
    }
    BASS_ChannelPlay(g_recChannel, false);
}

void Recorder::StopRecording(const QString& path, bool reportFailure)
{
    const HRECORD stopped = g_recChannel;
    bool encoderOk = true;
    int code = BASS_OK;
    lastHeard_.reset();
    if (stopped) {
        encoderOk = BASS_ChannelStop(stopped);
        if (!encoderOk)
            code = BASS_ErrorGetCode();
        audio::RecordingReport report;
        if (audio::recordingReport(stopped, report)) {
            lastHeard_ = Heard{report.levels, QString::fromStdString(report.device)};
            heard_.insert(fileKey(path), *lastHeard_);
        }
    }
    g_recChannel = 0;
    g_playStream = BASS_StreamCreateFile(false, QDir::toNativeSeparators(path).toStdString(), 0, 0, 0);
    if (g_playStream == 0 && encoderOk)
        code = BASS_ErrorGetCode();

    // A recording that just ended must have left a playable file; otherwise
    // the organiser hears of it now, not when the answers are collected.
    const bool alreadyReported = stopped != 0 && stopped == reportedInterruption_;
    if (!stopped || (encoderOk && g_playStream != 0) || alreadyReported)
        return;
    if (reportFailure) {
        const QString disk = FileFaultMessage(path);
        ShowAudioError(disk.isEmpty() ? QStringLiteral("Файл записи ответа не удалось открыть для прослушивания: запись может быть потеряна.\nПозовите организатора")
                                      : disk,
                       code);
    }
    emit recordingFailed();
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

bool Recorder::WarnIfSilent()
{
    if (!lastHeard_ || !lastHeard_->silent())
        return false;
    const QString device = lastHeard_->device.isEmpty() ? QStringLiteral("по умолчанию") : lastHeard_->device;
    ui::MessageBox(MainWnd,
                   QStringLiteral("Микрофон не записал звука: в записи только тишина.\n"
                                  "Проверьте, что гарнитура подключена и микрофон включён.\n"
                                  "Запись идёт с устройства «%1».")
                       .arg(device),
                   QStringLiteral("Ошибка"), ui::Buttons::Ok, ui::Icon::None);
    return true;
}

void Recorder::PlayBack() { BASS_ChannelPlay(g_playStream, true); }

void Recorder::StopPlayBack() { BASS_ChannelStop(g_playStream); }

void Recorder::WatchInterruptions()
{
    // The recording thread tells the GUI thread at once when a recording ends
    // on its own, so nobody speaks for minutes into nothing.
    audio::setRecordingEndedHandler([this](HRECORD handle, int code) {
        QMetaObject::invokeMethod(this, [this, handle, code] { RecordingInterrupted(handle, code); }, Qt::QueuedConnection);
    });
}

void Recorder::StopWatching() { audio::setRecordingEndedHandler(nullptr); }

void Recorder::RecordingInterrupted(HRECORD handle, int code)
{
    // Only the recording still in progress; once stopped, StopRecording speaks.
    if (handle == 0 || handle != g_recChannel || handle == reportedInterruption_)
        return;
    reportedInterruption_ = handle;
    emit Interrupted();
    // An encoder that ends on its own is most often one that cannot write.
    const QString disk = code == BASS_ERROR_ENDED ? FileFaultMessage(path_) : QString();
    ShowAudioError(disk.isEmpty() ? QStringLiteral("Запись прервана: звук с микрофона больше не записывается.\nПозовите организатора")
                                  : disk,
                   code);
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
        return QStringLiteral("Запись не сделана: в папку «%1» нельзя записывать (диск только для чтения или нет прав "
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
