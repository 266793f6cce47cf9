#pragma once

#include <cstdint>
#include <span>

#include "link/downlink_frames.h"

namespace telsoren::fcconfig {

// The serial port as the transfers reach it from their worker threads.
class TransferPort : public link::FrameWriter {
public:
    // The counted send: adds what it wrote to TxCount; a failed write closes the port and logs why.
    // Nothing is written while the port is closed.
    virtual bool SendBytes(std::span<const uint8_t> bytes) = 0;
    // While on, arriving bytes are decoded as soon as they come, not at the next receive tick.
    virtual void SetInputWake(bool /*on*/) {}
};

}  // namespace telsoren::fcconfig
