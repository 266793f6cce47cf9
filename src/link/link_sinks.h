#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "link/receive_options.h"

// The small interfaces through which the link core reaches the rest of the program. Each is
// implemented by the window or service that owns the effect; tests implement them with recorders.
namespace telsoren::link {

// The serial port service's send operations.
class TextSender {
public:
    virtual ~TextSender() = default;
    // Sends text (hex digits when asHex) and counts the bytes written; false when the write failed.
    virtual bool SendText(std::string_view text, bool asHex) = 0;
};

// The main log (redt_log). Lines are UTF-8.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void AppendLogLine(std::string_view line) = 0;
};

// The CSV logger, as far as frame-triggered rows need it. Which frames make a row is decided by the
// decoders from `ReceiveOptions::csvTrigger`.
class CsvRowSink {
public:
    virtual ~CsvRowSink() = default;
    // Appends one row of the current telemetry values.
    virtual void WriteDataToCSV() = 0;
};

// Decoder of the user-declared frames, codes 0xF1 to 0xFF; gets the whole frame, header to sum.
class UserFrameDecoder {
public:
    virtual ~UserFrameDecoder() = default;
    virtual void DecodeUserFrame(uint8_t code, std::span<const uint8_t> frame, const ReceiveOptions& options) = 0;
};

// The waveform recorder's 20 series, channels numbered 1 to 20.
class WaveSink {
public:
    virtual ~WaveSink() = default;
    virtual void AppendWavePoint(int channel, int32_t x, float y) = 0;
};

// The firmware window's two identification labels. Captions are UTF-8.
class BootInfoView {
public:
    virtual ~BootInfoView() = default;
    virtual void SetBoardInfo(std::string_view caption) = 0;
    virtual void SetBootInfo(std::string_view caption) = 0;
};

// The settings window's angle-offset readouts, in degrees.
class AngleOffsetView {
public:
    virtual ~AngleOffsetView() = default;
    virtual void SetAngleOffsets(double roll, double pitch) = 0;
};

}  // namespace telsoren::link
