#pragma once

#include <cstdint>

namespace telsoren::link {

// What the receive pass needs of the serial port: how much waits, and reading it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool IsOpen() const = 0;
    virtual int BytesWaiting() = 0;
    // Reads up to count bytes into dest; returns the number read.
    virtual int Read(uint8_t* dest, int count) = 0;
};

}  // namespace telsoren::link
