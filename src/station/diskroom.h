// Room on the disk for the day's recordings: how many participants' files
// the station folder's file system still takes, so the equipment check can
// warn before the first participant rather than in the middle of an answer.
#pragma once

#include <QString>

namespace answers {

// One minute of recording as the encoder writes it at its settings (oggenc's
// defaults, 44.1 kHz stereo), rounded up: speech measured 737,841 bytes a
// minute, the test rig's two tones 216,790.
constexpr qint64 kRecordingBytesPerMinute = 750 * 1024;
// Below room for this many participants the equipment check warns.
constexpr int kParticipantsToHaveRoomFor = 10;

// One participant's recordings: both answers and the spoken code (a minute,
// for its attempts).
qint64 participantRecordingBytes(int answerSeconds19, int answerSeconds20);

// How many participants' recordings fit in the free space of the folder's
// file system; -1 when the free space cannot be told.
int participantsWithRoom(const QString& folder, int answerSeconds19, int answerSeconds20);

} // namespace answers
