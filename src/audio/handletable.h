// The real backend's handles: one counter for every kind (a handle names one
// thing only), and a table per kind from handle to the shared object, so a
// caller keeps what it found alive while another thread removes it.
#pragma once

#include "audio/audiolib.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace audio {

class HandleCounter {
public:
    DWORD next()
    {
        std::lock_guard lock(mutex_);
        const DWORD h = next_++;
        if (next_ == 0)
            next_ = kFirst;
        return h;
    }

private:
    static constexpr DWORD kFirst = 0x20000;
    std::mutex mutex_;
    DWORD next_ = kFirst;
};

template <class T>
class HandleTable {
public:
    using Entry = std::pair<DWORD, std::shared_ptr<T>>;

    void put(DWORD handle, std::shared_ptr<T> item)
    {
        std::lock_guard lock(mutex_);
        items_[handle] = std::move(item);
    }

    std::shared_ptr<T> find(DWORD handle) const
    {
        std::lock_guard lock(mutex_);
        auto it = items_.find(handle);
        return it == items_.end() ? nullptr : it->second;
    }

    // Removes the entry and hands it to the caller (nullptr when unknown).
    std::shared_ptr<T> take(DWORD handle)
    {
        std::lock_guard lock(mutex_);
        auto it = items_.find(handle);
        if (it == items_.end())
            return nullptr;
        auto item = std::move(it->second);
        items_.erase(it);
        return item;
    }

    void erase(DWORD handle)
    {
        std::lock_guard lock(mutex_);
        items_.erase(handle);
    }

    std::vector<Entry> entries() const
    {
        std::lock_guard lock(mutex_);
        return {items_.begin(), items_.end()};
    }

    // Empties the table; the items die with the caller's copy, outside the lock.
    std::map<DWORD, std::shared_ptr<T>> takeAll()
    {
        std::map<DWORD, std::shared_ptr<T>> all;
        std::lock_guard lock(mutex_);
        all.swap(items_);
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::map<DWORD, std::shared_ptr<T>> items_;
};

} // namespace audio
