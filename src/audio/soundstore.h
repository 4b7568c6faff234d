// All the sound of one recording, kept until its file is finished, so that a
// stalled encoder loses nothing and a replaced one can start again from the
// first sample. One thread appends (the recording thread: never the device
// callback, since appending may allocate); others read what is there. Bytes
// below size() never move or change, so a reader copies them without a lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace audio {

class SoundStore {
public:
    // About six seconds of 44.1 kHz stereo per chunk: an answer of two and a
    // half minutes takes 26 of them, allocated one by one as it grows.
    static constexpr size_t kChunkBytes = size_t(1) << 20;

    // Appends all of data; false (nothing appended) when memory runs out.
    bool append(const uint8_t* data, size_t length)
    {
        std::lock_guard lock(mutex_);
        const size_t need = (size_ + length + kChunkBytes - 1) / kChunkBytes;
        try {
            chunks_.reserve(need);
            while (chunks_.size() < need)
                chunks_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[kChunkBytes]));
        } catch (const std::bad_alloc&) {
            return false;
        }
        while (length > 0) {
            const size_t at = size_ % kChunkBytes;
            const size_t n = std::min(length, kChunkBytes - at);
            std::memcpy(chunks_[size_ / kChunkBytes].get() + at, data, n);
            data += n;
            length -= n;
            size_ += n;
        }
        return true;
    }

    size_t size() const
    {
        std::lock_guard lock(mutex_);
        return size_;
    }

    // The stored bytes from `offset` on that lie in one piece (nothing when
    // offset is at the end).
    std::pair<const uint8_t*, size_t> span(size_t offset) const
    {
        std::lock_guard lock(mutex_);
        if (offset >= size_)
            return {nullptr, 0};
        const size_t at = offset % kChunkBytes;
        return {chunks_[offset / kChunkBytes].get() + at, std::min(size_ - offset, kChunkBytes - at)};
    }

    // Lets go of the sound once its file is finished.
    void clear()
    {
        std::lock_guard lock(mutex_);
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

    // Memory held, for tests and benchmarks.
    size_t allocated() const
    {
        std::lock_guard lock(mutex_);
        return chunks_.size() * kChunkBytes;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    size_t size_ = 0;
};

} // namespace audio
