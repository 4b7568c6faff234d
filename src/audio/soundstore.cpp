/*
 * Stores a recording's bytes in fixed-size chunks, and moves the oldest full ones to a nameless
 * file once memory holds more than its share. append() copies under the mutex and then lets
 * spillOne() move at most one chunk, with the disk work done outside the lock. read() takes a byte
 * from memory or from the same offset in the file, depending on whether its chunk is still held.
 */
#include "audio/soundstore.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace audio {

SoundStore::SoundStore(size_t memoryChunks)
    : memoryChunks_(std::max<size_t>(memoryChunks, 1))
{ }

SoundStore::~SoundStore() { clear(); }

bool SoundStore::spillTo(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::lock_guard lock(mutex_);
    // The first file is kept, since chunks already moved can only be read back from it.
    if (fd_ >= 0)
        ::close(fd); // has one already
    else
        fd_ = fd;
    return true;
}

bool SoundStore::append(const uint8_t* data, size_t length)
{
    {
        std::lock_guard lock(mutex_);
        // Rounded up to whole chunks: 1,000,000 bytes held and 100,000 more need 2. All are mapped
        // before any byte is copied, so a failure leaves size_ unchanged, and chunks already
        // mapped serve the next append.
        const size_t need = (size_ + length + kChunkBytes - 1) / kChunkBytes;
        try {
            chunks_.reserve(need);
        } catch (const std::bad_alloc&) {
            return false;
        }
        while (chunks_.size() < need) {
            Chunk c = MappedBytes::map(kChunkBytes);
            if (!c)
                return false;
            chunks_.push_back(std::move(c));
            ++inMemory_;
        }
        while (length > 0) {
            // Splits at the chunk's end: in that example 48,576 bytes fill the first chunk and
            // 51,424 start the second.
            const size_t at = size_ % kChunkBytes;
            const size_t n = std::min(length, kChunkBytes - at);
            std::memcpy(chunks_[size_ / kChunkBytes].get() + at, data, n);
            data += n;
            length -= n;
            size_ += n;
        }
    }
    spillOne();
    return true;
}

void SoundStore::spillOne()
{
    size_t index;
    const uint8_t* bytes;
    int fd;
    {
        std::lock_guard lock(mutex_);
        // Only full chunks, which never change again.
        if (fd_ < 0 || spillFailed_ || inMemory_ <= memoryChunks_ || nextSpill_ >= size_ / kChunkBytes)
            return;
        index = nextSpill_;
        bytes = chunks_[index].get();
        fd = fd_;
    }
    // Written outside the lock: the reader may copy the same chunk meanwhile.
    struct statvfs fs { };
    // A chunk is written only if 257 MiB are available: its own 1 MiB and the reserve of 256.
    bool ok = ::fstatvfs(fd, &fs) == 0 &&
              std::uint64_t(fs.f_bavail) * fs.f_frsize >= std::uint64_t(kChunkBytes) + kDiskReserve;
    // A chunk lies in the file at its offset in the recording, so read() needs no table.
    const off_t at = off_t(index * kChunkBytes);
    for (size_t done = 0; ok && done < kChunkBytes;) {
        const ssize_t w = ::pwrite(fd, bytes + done, kChunkBytes - done, at + off_t(done));
        ok = w > 0;
        done += ok ? size_t(w) : 0;
    }
    // Declared before the lock, so the chunk's memory is released after the mutex.
    Chunk gone;
    std::lock_guard lock(mutex_);
    if (!ok) {
        spillFailed_ = true; // memory it is, for the rest of this recording
        return;
    }
    // The emptied slot sends read() to the file, so it is emptied only after the whole chunk is
    // written.
    gone = std::move(chunks_[index]);
    --inMemory_;
    ++nextSpill_;
    spilled_ += kChunkBytes;
}

size_t SoundStore::size() const
{
    std::lock_guard lock(mutex_);
    return size_;
}

size_t SoundStore::read(size_t offset, uint8_t* out, size_t max) const
{
    int fd;
    size_t n;
    {
        std::lock_guard lock(mutex_);
        if (offset >= size_)
            return 0;
        const size_t at = offset % kChunkBytes;
        // Stays within one chunk: from offset 1,048,000 at most 576 bytes come back, and the
        // caller asks again from there.
        n = std::min({max, size_ - offset, kChunkBytes - at});
        if (const uint8_t* c = chunks_[offset / kChunkBytes].get()) {
            std::memcpy(out, c + at, n);
            return n;
        }
        fd = fd_;
    }
    // In the file: the file stays open until clear(), which only the reader
    // calls.
    const ssize_t r = ::pread(fd, out, n, off_t(offset));
    return r > 0 ? size_t(r) : 0;
}

// Leaves the store empty and without a file, so spillTo() is needed again before chunks can leave
// memory. The old chunks are released after the mutex.
void SoundStore::clear()
{
    std::vector<Chunk> chunks;
    int fd;
    {
        std::lock_guard lock(mutex_);
        chunks.swap(chunks_);
        fd = fd_;
        fd_ = -1;
        inMemory_ = size_ = spilled_ = nextSpill_ = 0;
        spillFailed_ = false;
    }
    if (fd >= 0)
        ::close(fd);
}

size_t SoundStore::allocated() const
{
    std::lock_guard lock(mutex_);
    return inMemory_ * kChunkBytes;
}

size_t SoundStore::spilled() const
{
    std::lock_guard lock(mutex_);
    return spilled_;
}

} // namespace audio
