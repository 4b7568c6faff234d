/*
 * Estimates the bytes one participant's recordings take and divides the free disk space by that.
 */
#include "station/diskroom.h"

#include <QStorageInfo>

namespace answers {

qint64 participantRecordingBytes(int answerSeconds19, int answerSeconds20)
{
    // Answers of 180 and 120 seconds give 360 seconds, or 4,608,000 bytes; adding 59 rounds part
    // bytes up.
    const qint64 seconds = qint64(answerSeconds19) + answerSeconds20 + 60;
    return (seconds * kRecordingBytesPerMinute + 59) / 60;
}

int participantsWithRoom(const QString& folder, int answerSeconds19, int answerSeconds20)
{
    const QStorageInfo disk(folder);
    if (!disk.isValid() || !disk.isReady())
        return -1;
    const qint64 free = disk.bytesAvailable();
    if (free < 0)
        return -1;
    const qint64 n = free / participantRecordingBytes(answerSeconds19, answerSeconds20);
    // Capped before narrowing, so a huge disk cannot overflow int.
    return n > 1000000 ? 1000000 : int(n);
}

} // namespace answers
