// Sound levels of a recording, measured over blocks of samples (float, full
// scale 1.0, or 16-bit as recorded): the peak, how long a voice was heard and
// the longest stretch without one; and one block's levels for a meter. Plain C++ with no device, file or Qt behind it,
// so a decoder of finished files and a recorder's live blocks measure with the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace levels {

// What counts as a voice. The levels are taken after a high-pass below the
// speech band (highPassHz, 0 for none): a DC offset and mains hum with its
// low harmonics (50/60 Hz and 150/180 Hz) are the line, not a voice, and
// hum at -30 dBFS comes out of it under -60 dBFS, while a tone from 440 Hz
// up (a test tone) keeps its level and speech loses only its lowest
// harmonics. The peak is the input's own: clipping is a fault of the input.
// A window is voiced when its louder channel's RMS
// level reaches voiceDbfs, or, quieter, when it reaches quietVoiceDbfs and
// stands aboveFloorDb over the quietest window of the floorSeconds before it:
// a voice rises and falls with its syllables, while hiss, hum and a dead
// input stay level. A recording is silent when less than minVoicedSeconds of
// it is voiced. Measured on the virtual microphone through oggenc (the
// silence table test): windows of hiss at -60 and -50 dBFS RMS and of mains
// hum at -50 dBFS stay within 1 dB of their floor and below -48 dBFS, a
// single cough is voiced for 0.25 s; synthetic speech normalised to a peak of
// -40 dBFS (a very quiet speaker) never reaches -48 dBFS, but its syllables
// stand 4 dB and more over the pauses between them, also over room noise at
// -60 dBFS RMS (whose own windows stay within about 1 dB of each other). A level signal louder than -48 dBFS (a test
// tone) counts as voice.
struct Thresholds {
    double highPassHz = 300.0;
    double windowSeconds = 0.05;
    double voiceDbfs = -48.0;
    double quietVoiceDbfs = -62.0;
    double aboveFloorDb = 4.0;
    double floorSeconds = 2.0;
    double minVoicedSeconds = 0.5;
    // A peak at or above this risks clipping: the speaker is too loud or too
    // close to the microphone.
    double loudDbfs = -3.0;
};

// How a level reads to the person who speaks: below the voice threshold too
// quiet, from a peak at loudDbfs too loud, good in between.
enum class Zone { Quiet, Good, Loud };
Zone zoneOf(double rmsDbfs, double peakDbfs, const Thresholds& thresholds = {});

// Peak and mean square of each channel of one block (full scale 1.0).
struct BlockLevels {
    static constexpr int kMaxChannels = 2;
    int channels = 0;
    std::int64_t frames = 0;
    float peak[kMaxChannels] = {};
    float meanSquare[kMaxChannels] = {};
    // What a meter shows at the block's end: each kFastWindowSeconds of the
    // block as loud as it was, falling back at kMeterFallDbPerSecond from
    // its end on, the loudest of them. A sound that begins at the very end
    // of a block shows with that block, and one that ends inside it shows
    // falling with it, not one block later.
    static constexpr double kFastWindowSeconds = 0.01;
    static constexpr double kMeterFallDbPerSecond = 30.0;
    float fastMeanSquare[kMaxChannels] = {};
    // The louder channel's levels, in dBFS.
    double peakDbfs() const;
    double rmsDbfs() const;
    double fastRmsDbfs() const;
};
// One block of interleaved 16-bit samples, as a capture device gives them;
// channels beyond kMaxChannels are not measured.
BlockLevels measureBlock16(const std::int16_t* samples, std::size_t frames, int channels, int rate);

struct LevelStats {
    std::int64_t frames = 0;
    double seconds = 0;
    double peakDbfs = -std::numeric_limits<double>::infinity(); // -inf for digital silence
    double voicedSeconds = 0;
    double longestQuietSeconds = 0; // the longest run of unvoiced windows
};

// Level of an amplitude or of a mean square, in dB below full scale;
// -inf for zero.
double amplitudeDbfs(double amplitude);
double powerDbfs(double meanSquare);

// Takes the blocks of one recording in order, of any size.
class LevelMeter {
public:
    LevelMeter(int channels, int rate, const Thresholds& thresholds = {});

    // samples[c][i] for channel c, as a decoder gives them.
    void addPlanar(const float* const* samples, std::size_t frames);
    // samples[i * channels + c], as a capture device gives them.
    void addInterleaved(const float* samples, std::size_t frames);
    // Interleaved 16-bit samples, as the recorder hands them on.
    void addInterleaved16(const std::int16_t* samples, std::size_t frames);

    // The figures so far; the unfinished window counts by its length.
    LevelStats stats() const;

private:
    template <class At>
    void add(std::size_t frames, At at);
    // The high-pass before the levels: an 8th-order Butterworth as four
    // biquads (transposed direct form II), the same sections for every
    // channel, a state of their own per channel. Their numerators' common
    // gain is applied to the squares (squareGain_).
    static constexpr int kSections = 4;
    struct Section {
        double a1, a2;
    };
    // The first value's steady state, before a channel's first sample.
    void prime(int channel, double first);
    // Frames [from, from + frames) of channels channel .. channel + count - 1
    // (one or two), within the window being filled.
    template <class At>
    void filterRun(int channel, int count, std::size_t from, std::size_t frames, At at);
    bool filtering_ = false;
    Section sections_[kSections] = {};
    double squareGain_ = 1.0;
    double state_[8][kSections][2] = {};
    bool primed_[8] = {};
    // The window being filled, by its louder channel's mean square.
    double windowPower() const;
    bool voiced(double power) const;
    void closeWindow();

    int channels_;
    int rate_;
    Thresholds t_;
    std::int64_t windowFrames_;
    double peak_ = 0;
    std::int64_t frames_ = 0;
    // the window being filled
    double sumSquares_[8] = {};
    std::int64_t inWindow_ = 0;
    // closed windows
    std::int64_t voicedFrames_ = 0;
    std::int64_t quietRun_ = 0;
    std::int64_t longestQuiet_ = 0;
    // The last closed windows' powers, for the floor under them.
    static constexpr int kFloorWindows = 64;
    double history_[kFloorWindows] = {};
    int historyLength_ = 0; // windows the floor spans
    int historyCount_ = 0;
    int historyNext_ = 0;
};

// The verdict on a whole recording.
bool isSilent(const LevelStats& stats, const Thresholds& thresholds = {});

} // namespace levels
