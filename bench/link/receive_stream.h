#pragma once

// What the receive-pass benchmarks share: a stream handed over one 20 ms tick's chunk at a time, and a
// count of heap allocations (allocation_count.cpp replaces operator new in each program that links it).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/byte_source.h"

extern std::atomic<long> g_allocations;

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<size_t> chunkEnds;  ///< one chunk per 20 ms tick
    long frames = 0;
};

// Hands out the stream one tick's chunk at a time.
class StreamPort : public telsoren::link::ByteSource {
public:
    explicit StreamPort(const Stream& s) : m_stream(s) {}
    bool IsOpen() const override { return true; }
    int BytesWaiting() override
    {
        return m_chunk < m_stream.chunkEnds.size() ? static_cast<int>(m_stream.chunkEnds[m_chunk] - m_at) : 0;
    }
    int Read(uint8_t* dest, int count) override
    {
        std::memcpy(dest, m_stream.bytes.data() + m_at, static_cast<size_t>(count));
        m_at += static_cast<size_t>(count);
        ++m_chunk;
        return count;
    }
    bool Done() const { return m_chunk >= m_stream.chunkEnds.size(); }
    void Rewind()
    {
        m_at = 0;
        m_chunk = 0;
    }

private:
    const Stream& m_stream;
    size_t m_at = 0;
    size_t m_chunk = 0;
};
