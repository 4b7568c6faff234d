#include "audio/ringbuffer.h"
#include "audio/soundstore.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <malloc.h>
#include <thread>
#include <vector>

using audio::SpscRing;

TEST(SpscRing, FillsUpWrapsAroundAndRefusesWhatDoesNotFit)
{
    SpscRing r(10); // rounded up to 16
    EXPECT_EQ(r.capacity(), 16u);
    const char in[] = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(r.write(in, 12), 12u);
    EXPECT_EQ(r.writable(), 4u);
    EXPECT_EQ(r.write(in + 12, 10), 4u); // only what fits
    EXPECT_EQ(r.readable(), 16u);
    char out[32] = {};
    EXPECT_EQ(r.read(out, 10), 10u);
    EXPECT_EQ(std::string(out, 10), "abcdefghij");
    EXPECT_EQ(r.write("XYZ", 3), 3u); // across the end of the buffer
    EXPECT_EQ(r.read(out, 32), 9u);
    EXPECT_EQ(std::string(out, 9), "klmnopXYZ");
    EXPECT_EQ(r.read(out, 1), 0u);
}

// One producer and one consumer on their own threads, in odd-sized pieces that
// never line up with the buffer's end: every byte comes out once, in order.
TEST(SpscRing, ProducerAndConsumerThreadsLoseAndReorderNothing)
{
    SpscRing r(4096);
    constexpr uint32_t kCount = 2'000'000;
    std::thread producer([&] {
        uint32_t next = 0;
        std::vector<uint32_t> chunk;
        size_t size = 1;
        while (next < kCount) {
            chunk.clear();
            for (size_t i = 0; i < size && next + i < kCount; ++i)
                chunk.push_back(next + uint32_t(i));
            const size_t bytes = chunk.size() * 4;
            if (r.writable() >= bytes) {
                r.write(chunk.data(), bytes);
                next += uint32_t(chunk.size());
                size = size % 97 + 1;
            } else {
                std::this_thread::yield();
            }
        }
    });
    uint32_t expect = 0;
    bool inOrder = true;
    std::vector<uint32_t> buf(61);
    while (expect < kCount) {
        const size_t want = std::min<size_t>(r.readable() / 4, buf.size());
        const size_t got = r.read(buf.data(), want * 4) / 4;
        for (size_t i = 0; i < got; ++i)
            inOrder = inOrder && buf[i] == expect++;
        if (!got)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(r.readable(), 0u);
}

// The store of a recording: what goes in comes out whole and in order across
// its chunks, read piece by piece as the encoder reads it, and is let go;
// with a file to spill to, all but the newest chunks leave memory for it and
// still come back whole (a replaced encoder reads from the first sample).
TEST(SoundStore, KeepsEverythingAcrossChunksUntilCleared)
{
    std::vector<uint8_t> in(audio::SoundStore::kChunkBytes * 4 + 12345);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 7 + i / 251);
    for (const bool spill : {false, true}) {
        SCOPED_TRACE(spill ? "spilled to a file" : "in memory");
        audio::SoundStore store(2);
        if (spill && !store.spillTo(std::filesystem::temp_directory_path()))
            GTEST_SKIP() << "the temporary folder takes no nameless file (O_TMPFILE)";
        for (size_t at = 0; at < in.size();) {
            const size_t n = std::min<size_t>(17640, in.size() - at); // blocks of 100 ms
            ASSERT_TRUE(store.append(in.data() + at, n));
            at += n;
        }
        EXPECT_EQ(store.size(), in.size());
        EXPECT_EQ(store.allocated(), audio::SoundStore::kChunkBytes * (spill ? 2 : 5));
        EXPECT_EQ(store.spilled(), spill ? audio::SoundStore::kChunkBytes * 3 : 0);
        std::vector<uint8_t> out;
        std::vector<uint8_t> piece(50000); // not a divisor of a chunk
        for (size_t at = 0;;) {
            const size_t n = store.read(at, piece.data(), piece.size());
            if (n == 0)
                break;
            out.insert(out.end(), piece.begin(), piece.begin() + std::ptrdiff_t(n));
            at += n;
        }
        EXPECT_EQ(out, in);
        EXPECT_EQ(store.read(in.size() + 1, piece.data(), piece.size()), 0u);
        store.clear();
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.allocated(), 0u);
        EXPECT_EQ(store.spilled(), 0u);
    }
}

// A recording's ring and its store take their bulk from the system and give
// it back when they go, however high glibc has raised its thresholds for
// returning memory (here as after any freed block of 8 MiB): taken from
// malloc, a megabyte freed at the heap's top would stay resident.
TEST(RecordingBuffers, GoBackToTheSystemWithTheRecording)
{
    const auto held = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.arena + m.hblkhd; // all the allocator has from the system
    };
    void* big = std::malloc(size_t(8) << 20);
    ASSERT_NE(big, nullptr);
    static_cast<volatile uint8_t*>(big)[0] = 1;
    std::free(big);
    const size_t before = held();
    {
        SpscRing ring(size_t(1) << 20);
        std::vector<uint8_t> block(17640, 0x5a);
        while (ring.writable() >= block.size())
            ring.write(block.data(), block.size());
        audio::SoundStore store;
        for (int i = 0; i < 200; ++i) // about 3.4 MiB, four chunks
            ASSERT_TRUE(store.append(block.data(), block.size()));
        EXPECT_LT(held(), before + (size_t(256) << 10));
    }
    EXPECT_LT(held(), before + (size_t(256) << 10));
}
