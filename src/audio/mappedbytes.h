// The bulk of a recording's sound (its ring, its store's chunks) in memory
// mapped from the system rather than taken from malloc. Unmapped, it is the
// system's again at once. From malloc it would not always be: glibc raises
// its thresholds for giving memory back to twice the largest block it has
// freed, so a megabyte freed at the top of its heap stays resident after the
// recording that took it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace audio {

class MappedBytes {
public:
    MappedBytes() = default;
    enum class Pages { OnFirstTouch, Now };
    // Zero-filled bytes; empty when the system has no memory for them. Pages
    // come as they are first touched, or all Now: a device callback that
    // writes them must not wait on the system for a page.
    static MappedBytes map(size_t size, Pages pages = Pages::OnFirstTouch) noexcept
    {
        const int populate = pages == Pages::Now ? MAP_POPULATE : 0;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
        MappedBytes m;
        if (p != MAP_FAILED && size > 0) {
            m.data_ = static_cast<uint8_t*>(p);
            m.size_ = size;
        }
        return m;
    }
    // The same, throwing std::bad_alloc when there is no memory.
    static MappedBytes mapOrThrow(size_t size, Pages pages = Pages::OnFirstTouch)
    {
        MappedBytes m = map(size, pages);
        if (!m)
            throw std::bad_alloc();
        return m;
    }
    ~MappedBytes()
    {
        if (data_)
            ::munmap(data_, size_);
    }
    MappedBytes(MappedBytes&& o) noexcept
        : data_(std::exchange(o.data_, nullptr))
        , size_(std::exchange(o.size_, 0))
    { }
    MappedBytes& operator=(MappedBytes&& o) noexcept
    {
        if (this == &o)
            return *this;
        MappedBytes gone(std::move(*this));
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    uint8_t* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace audio
