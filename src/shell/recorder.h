// The answer recorder: records the headset microphone straight into an OGG
// file through the external encoder, and opens each finished file as the
// playback stream that the screens play back for checking. It alone writes
// its two handles; screens read them, ask the recorder what state it is in
// and play its last recording through it, and need nothing of the audio
// layer for that.
#pragma once

#include "levels/levels.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

class QLabel;
namespace audio {
struct RecordingOutcome;
}

// Module state, one value each for the whole program, written only by the
// recorder (the audio layer's HRECORD and HSTREAM).
// The running recording, 0 for none. It stays set when the encoder ends a
// recording on its own, until the recording is stopped or released.
extern const std::uint32_t& RecChannel;
// The playback stream of the file recorded last, 0 for none.
extern const std::uint32_t& PlayStream;

class Recorder : public QObject {
    Q_OBJECT
public:
    Recorder();
    // The handles name nothing once their recorder is gone.
    ~Recorder() override;

    // Frees the previous playback stream and starts recording into the file;
    // a failure is reported to the organiser and leaves no recording.
    void StartRecording(const QString& path);
    // Ends the recording and returns at once: the audio layer finishes the
    // file, and the recorder then opens it as PlayStream. reportFailure: a
    // stopped recording whose file cannot be played back is reported to the
    // organiser (the equipment check lets the organiser judge by ear instead
    // and passes false); a device that failed is reported either way.
    void StopRecording(const QString& path, bool reportFailure = true);
    // A stopped recording's file is still being finished.
    bool FileFinishing() const { return finishing_ != 0; }
    // Before a file this recorder wrote is opened: while it is still being
    // finished it is waited for as PlayBack waits. False when it is not
    // finished (given up on after the bound, which a box has said): only a
    // partial file is there, and it must not be opened.
    bool WaitUntilFinished(const QString& path);

    // A recording is held: running, or ended by its encoder and not yet
    // stopped or released.
    bool HasRecording() const;
    // A recording is held and still records.
    bool IsRecording() const;
    // A held recording that ended on its own is over: frees it without
    // opening its file, so the next one can take its place. A recording that
    // still runs is left to StopRecording.
    void ReleaseEnded();

    // Plays PlayStream from its beginning / stops it; it stays open. A file
    // still being finished is waited for first, with the event loop running
    // (the screen stays painted, its timers tick, clicks wait; a note of ours
    // after a second), at most for the audio layer's bound.
    void PlayBack();
    void StopPlayBack();

    // The level of the running recording right now (the louder channel of
    // the device's latest block); nothing while no recording records.
    // Never waits on the recording.
    struct Level {
        double rmsDbfs;
        double peakDbfs;
    };
    std::optional<Level> CurrentLevel() const;

    // What a recording this station made held, by its file: its levels as
    // the file got them and the device it came from. Kept for the station's
    // run, so the playback screen can mark a recording without sound.
    struct Heard {
        levels::LevelStats levels;
        QString device;
        bool silent() const { return levels::isSilent(levels); }
    };
    std::optional<Heard> LastHeard() const { return lastHeard_; }
    std::optional<Heard> HeardIn(const QString& path) const;

    // The recording stopped last, before anyone listens to it (its file is
    // waited for, as playing it back would): one too short to judge (a
    // double click's start and stop) is not judged for silence, a box says
    // so and asks to press `toggle` again; one that held no voice is named
    // in a box with its device; otherwise it is for the ear to judge.
    enum class Verdict { ByEar, Silent, TooShort };
    Verdict JudgeLastRecording(const QString& toggle);

signals:
    // A running recording ended on its own: nothing is recorded any more.
    // Emitted before the organiser is told in a box.
    void Interrupted();
    // A recording could not be made (or not finished), after its box: it did
    // not start, ended on its own, or left no playable file at its stop.
    void recordingFailed();
    // What a finished file holds is known (HeardIn answers for it now): a
    // file still being finished when a screen showed it arrives here later.
    void FileHeard(const QString& path);

public:
    // When the disk or the folder keeps a file from being written, what the
    // organiser is told in place of the microphone's or the encoder's
    // message; empty when the file system shows nothing in the way.
    static QString FileFaultMessage(const QString& path);

private:
    // Start-up and shutdown are the main window's.
    friend class TfrmMain;
    // From now on a recording that ends on its own (encoder or device) is
    // reported at once, one box each. Call once the audio layer is in place.
    void WatchInterruptions();
    // Before the devices are released: their release ends a running recording
    // as a stop does, which is no interruption.
    void StopWatching();

    void RecordingInterrupted(std::uint32_t handle, int code, int fault);
    void FileFinished(std::uint32_t handle, const QString& path, bool reportFailure, std::uint64_t recording,
                      const audio::RecordingOutcome& outcome);
    void WaitForFile();

    // The recording whose interruption has been reported: one box each.
    std::uint32_t reportedInterruption_ = 0;
    // The recording whose lost sound has been reported: once for each, and
    // an interruption after it still gets its own box.
    std::uint32_t reportedLoss_ = 0;
    std::optional<Heard> lastHeard_;
    QHash<QString, Heard> heard_; // by the file's absolute path
    // The stopped recording whose file is being finished, 0 for none, and
    // its file (by fileKey).
    std::uint32_t finishing_ = 0;
    QString finishingPath_;
    // The recording whose file was given up on after the bound.
    std::uint32_t abandoned_ = 0;
    // Counts StartRecording calls: a file finished after the next recording
    // began is no longer the one to play back.
    std::uint64_t recordings_ = 0;
    QPointer<QLabel> waitNote_;
    // The file the running (or last) recording goes to.
    QString path_;
    // Files stopped and not finished yet, by fileKey: being finished, or
    // given up on after the bound.
    QSet<QString> unfinished_;

Q_SIGNALS:
    // The awaited file is finished (the wait for it ends).
    void fileFinished();
};

// Reports an audio failure: one modal box owned by the main window, caption
// "Ошибка", OK only, no icon; the text followed by the last error code.
void ShowAudioError(const QString& message);
void ShowAudioError(const QString& message, int code);
