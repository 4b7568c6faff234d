// A value written by one thread and read by others without a lock: the
// writer never waits (it may run on a device's real-time thread) and a reader
// retries while a write is under way, so it never sees half of one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace audio {

template <class T>
class SeqLock {
    static_assert(std::is_trivially_copyable_v<T>, "copied word by word");
    static constexpr std::size_t kWords = (sizeof(T) + 3) / 4;

public:
    // One writer only.
    void store(const T& value)
    {
        std::uint32_t w[kWords] = {};
        std::memcpy(w, &value, sizeof(T));
        const std::uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < kWords; ++i)
            words_[i].store(w[i], std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }

    T load() const
    {
        std::uint32_t w[kWords];
        for (;;) {
            const std::uint32_t s1 = seq_.load(std::memory_order_acquire);
            if (s1 & 1)
                continue;
            for (std::size_t i = 0; i < kWords; ++i)
                w[i] = words_[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == s1)
                break;
        }
        T value;
        std::memcpy(&value, w, sizeof(T));
        return value;
    }

private:
    std::atomic<std::uint32_t> seq_{0};
    std::array<std::atomic<std::uint32_t>, kWords> words_{};
};

} // namespace audio
