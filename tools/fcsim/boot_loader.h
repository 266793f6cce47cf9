#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telsoren::fcsim {

// What the boot loader says back; acknowledgements go through the simulator's fault injection.
class BootLoaderOutput {
public:
    virtual ~BootLoaderOutput() = default;
    virtual void SendBootFrame(std::span<const uint8_t> payload) = 0;  ///< one uplink 0xF0 frame
    virtual void SendAck(uint16_t value) = 0;
    virtual void Log(std::string_view line) = 0;
};

// The flight controller's serial boot loader: answers the call bursts with its hello and identity,
// takes sync, erase, the numbered blocks and the end command, and writes the image it received.
class BootLoader {
public:
    static constexpr int kCallBytesForHello = 16;  ///< most of one 20-byte burst
    static constexpr int kBlockSize = 1024;
    static constexpr uint16_t kEraseAck = 0xA0A0;
    static constexpr std::string_view kBoardInfo = "TSR-FCSIM-01";  ///< 12 characters
    static constexpr std::string_view kBootInfo = "SIMBOOT1.0";     ///< 10 characters

    enum class Stage { Listening, Called, Linked, Erased, Done };

    BootLoader(BootLoaderOutput& output, std::string imagePath);

    void OnCallBytes(int count);
    void OnLinkByte();
    void OnOtherByte();
    void OnCommand(uint8_t command);
    void OnBlock(uint16_t index, std::span<const uint8_t> data, uint16_t sentCrc, uint16_t ownCrc);

    Stage CurrentStage() const { return m_stage; }
    const std::vector<uint8_t>& Image() const { return m_image; }
    int HellosSent() const { return m_hellos; }
    int BlocksAccepted() const { return m_blocksAccepted; }
    int BlocksRejected() const { return m_blocksRejected; }
    int ImagesWritten() const { return m_imagesWritten; }

private:
    void WriteImage();

    BootLoaderOutput& m_output;
    std::string m_imagePath;
    Stage m_stage = Stage::Listening;
    int m_callRun = 0;
    bool m_answeredRun = false;
    std::vector<uint8_t> m_image;
    int m_hellos = 0;
    int m_blocksAccepted = 0;
    int m_blocksRejected = 0;
    int m_imagesWritten = 0;
};

}  // namespace telsoren::fcsim
