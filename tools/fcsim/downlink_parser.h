#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace telsoren::fcsim {

inline constexpr uint8_t kBootCommandCode = 0xF0;
inline constexpr uint8_t kBlockCode = 0xFA;
inline constexpr uint8_t kBootSync = 0x88;
inline constexpr uint8_t kBootErase = 0xA0;
inline constexpr uint8_t kBootEnd = 0xAA;
inline constexpr int kMaxBlockLength = 1024;

// What the parser found in the PC's byte stream.
class DownlinkHandler {
public:
    virtual ~DownlinkHandler() = default;
    // AA AF code n payload sum, with a good sum.
    virtual void OnStandardFrame(uint8_t code, std::span<const uint8_t> payload, uint8_t sum) = 0;
    // AA AF code n payload sum whose sum did not match; one byte is skipped and the scan goes on.
    virtual void OnBadFrame(uint8_t code) = 0;
    // AA AF F0 02 cc cc: a boot-loader command, which carries no sum.
    virtual void OnBootCommand(uint8_t command) = 0;
    // AA AF FA index(2) n(2) data, then the CRC the PC computed over those 7 + n bytes.
    virtual void OnBlock(uint16_t index, std::span<const uint8_t> data, uint16_t sentCrc, uint16_t ownCrc) = 0;
    // A run of 0xAA bytes that start no frame: the boot-loader call.
    virtual void OnCallBytes(int count) = 0;
    // 0xBB: the PC's answer to the boot loader's hello.
    virtual void OnLinkByte() = 0;
    // Anything else outside a frame.
    virtual void OnStrayByte(uint8_t byte) = 0;
};

// Cuts the PC's frames out of the byte stream. The standard frames, the boot-loader commands and the
// firmware blocks share the AA AF header but differ in length rules, so the code decides the form.
class DownlinkParser {
public:
    explicit DownlinkParser(DownlinkHandler& handler) : m_handler(handler) {}

    void Feed(std::span<const uint8_t> bytes);
    // Bytes held because the frame they start is not complete yet.
    size_t Held() const { return m_buffer.size() - m_start; }

private:
    // Handles the frame or byte at m_start; false when more bytes are needed.
    bool Step();

    DownlinkHandler& m_handler;
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
};

}  // namespace telsoren::fcsim
