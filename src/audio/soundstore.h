// All the sound of one recording, kept until its file is finished, so that a
// stalled encoder loses nothing and a replaced one can start again from the
// first sample. One thread appends (the recording thread: never the device
// callback, since appending may allocate and write); one other reads and
// clears (the encoding thread). Bytes below size() never change.
//
// Memory stays bounded for any length: once more than a set number of chunks
// is held, the oldest full ones go to a file of the store's own that has no
// name (O_TMPFILE in the answer's folder: nothing appears in the answers tree,
// and the system frees it whatever becomes of the station), read back from
// there when a replaced encoder starts again. A folder that takes no such
// file, or a disk with too little room left for the answer itself, keeps
// everything in memory. Chunks are mapped and unmapped whole (mappedbytes.h),
// so what a recording took goes back to the system at once when it is
// cleared.
#pragma once

#include "audio/mappedbytes.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

class SoundStore {
public:
    // About six seconds of 44.1 kHz stereo per chunk.
    static constexpr size_t kChunkBytes = size_t(1) << 20;
    // Chunks held in memory before the oldest go to the file: about three
    // minutes, so an answer of ordinary length never touches the disk.
    static constexpr size_t kMemoryChunks = 32;
    // Room the disk must keep beyond a chunk written: the answer's own file
    // must never be the one that does not fit.
    static constexpr std::uint64_t kDiskReserve = std::uint64_t(256) << 20;

    explicit SoundStore(size_t memoryChunks = kMemoryChunks);
    ~SoundStore();
    SoundStore(const SoundStore&) = delete;
    SoundStore& operator=(const SoundStore&) = delete;

    // From now on, chunks beyond the memory's share go to a nameless file in
    // folder; false (all kept in memory) when the folder takes none.
    bool spillTo(const std::string& folder);

    // Appends all of data; false (nothing appended) when memory runs out.
    bool append(const uint8_t* data, size_t length);

    size_t size() const;

    // Copies up to max stored bytes from offset on (fewer at a chunk's end);
    // 0 at the end, or when the file cannot be read back.
    size_t read(size_t offset, uint8_t* out, size_t max) const;

    // Lets go of the sound (memory and file) once its file is finished.
    void clear();

    // Memory held, and bytes that went to the file (for tests and benchmarks).
    size_t allocated() const;
    size_t spilled() const;

private:
    using Chunk = MappedBytes;
    // The recording thread's, after an append: the oldest chunk held beyond
    // the memory's share goes to the file.
    void spillOne();

    const size_t memoryChunks_;
    mutable std::mutex mutex_;
    std::vector<Chunk> chunks_; // null: in the file
    size_t inMemory_ = 0;
    size_t size_ = 0;
    size_t spilled_ = 0;
    size_t nextSpill_ = 0; // the lowest chunk still in memory
    int fd_ = -1;          // the nameless file; written by the appender, read by the reader
    bool spillFailed_ = false;
};

} // namespace audio
