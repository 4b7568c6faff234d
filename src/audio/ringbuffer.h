// Single-producer single-consumer byte ring for handing recorded samples from
// the device callback (which must never block or allocate) to the recording
// thread. The producer and the consumer each own one index; neither waits.
// Its bytes are mapped (see mappedbytes.h): a recording's ring goes back to
// the system with the recording.
#pragma once

#include "audio/mappedbytes.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace audio {

class SpscRing {
public:
    // capacity is rounded up to a power of two; throws std::bad_alloc when
    // there is no memory for it.
    explicit SpscRing(size_t capacity)
    {
        size_t c = 1;
        while (c < capacity)
            c <<= 1;
        cap_ = c;
        mask_ = c - 1;
        buf_ = MappedBytes::mapOrThrow(c, MappedBytes::Pages::Now); // the callback writes it
    }

    size_t capacity() const { return cap_; }

    // Producer side. Bytes that can be written without overwriting unread data.
    size_t writable() const
    {
        return cap_ - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }

    // Producer side: copies up to n bytes in, returns how many went in.
    size_t write(const void* src, size_t n)
    {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t room = cap_ - (head - tail_.load(std::memory_order_acquire));
        n = std::min(n, room);
        const size_t at = head & mask_;
        const size_t first = std::min(n, cap_ - at);
        std::memcpy(buf_.get() + at, src, first);
        std::memcpy(buf_.get(), static_cast<const uint8_t*>(src) + first, n - first);
        head_.store(head + n, std::memory_order_release);
        return n;
    }

    // Consumer side. Bytes ready to read.
    size_t readable() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed); }

    // Consumer side: copies up to n bytes out, returns how many came out.
    size_t read(void* dst, size_t n)
    {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        n = std::min(n, head_.load(std::memory_order_acquire) - tail);
        const size_t at = tail & mask_;
        const size_t first = std::min(n, cap_ - at);
        std::memcpy(dst, buf_.get() + at, first);
        std::memcpy(static_cast<uint8_t*>(dst) + first, buf_.get(), n - first);
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

private:
    MappedBytes buf_;
    size_t cap_ = 0;
    size_t mask_ = 0;
    // Running byte counts; their difference is the fill. Kept on separate cache
    // lines so the two threads do not fight over one.
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

} // namespace audio
