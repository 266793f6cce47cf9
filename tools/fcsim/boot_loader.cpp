/*
 * Simulates a flight controller's boot loader for the ground station's firmware updater. A run of
 * call bytes long enough gets one answer of three boot frames (hello, board info, boot info). Any
 * other byte, command or block ends the run, so a later run can be answered again. The stage moves
 * to Called on that answer, to Linked on a link byte, to Erased on the erase command and to Done
 * on the end command. Blocks are taken only after an erase and placed at index times kBlockSize in
 * an in-memory image that the end command writes to a file. Frames, acks and log lines go to the
 * BootLoaderOutput given at construction.
 */
#include "fcsim/boot_loader.h"

#include <cstdio>
#include <fstream>

#include "fcsim/downlink_parser.h"
#include "link/uplink_codes.h"

namespace telsoren::fcsim {

BootLoader::BootLoader(BootLoaderOutput& output, std::string imagePath)
    : m_output(output), m_imagePath(std::move(imagePath))
{
}

void BootLoader::OnCallBytes(int count)
{
    // Call bytes may arrive over several calls; the run adds up until another byte resets it.
    m_callRun += count;
    // Answers when the run reaches kCallBytesForHello, and once only until OnOtherByte clears
    // m_answeredRun.
    if (m_callRun < kCallBytesForHello || m_answeredRun) {
        return;
    }
    // One answer per call: the hello and, right behind it, the identity, so the ground station sees
    // all three in the same receive pass.
    m_answeredRun = true;
    ++m_hellos;
    m_stage = Stage::Called;
    constexpr auto kBoot = static_cast<uint8_t>(link::BootAckKind::Boot);
    const uint8_t hello[] = {kBoot, static_cast<uint8_t>(link::BootStep::Hello)};
    m_output.SendBootFrame(hello);
    std::vector<uint8_t> board{kBoot, static_cast<uint8_t>(link::BootStep::BoardInfo)};
    board.insert(board.end(), kBoardInfo.begin(), kBoardInfo.end());
    m_output.SendBootFrame(board);
    std::vector<uint8_t> boot{kBoot, static_cast<uint8_t>(link::BootStep::BootInfo)};
    boot.insert(boot.end(), kBootInfo.begin(), kBootInfo.end());
    m_output.SendBootFrame(boot);
    m_output.Log("boot loader: called, hello sent");
}

void BootLoader::OnLinkByte()
{
    // A link byte also ends a call run.
    OnOtherByte();
    if (m_stage == Stage::Called) {
        // Only a loader that has answered a call becomes Linked; other stages are left as they
        // are.
        m_stage = Stage::Linked;
        m_output.Log("boot loader: linked");
    }
}

void BootLoader::OnOtherByte()
{
    m_callRun = 0;
    m_answeredRun = false;
}

void BootLoader::OnCommand(uint8_t command)
{
    OnOtherByte();
    switch (command) {
        case kBootSync:
            m_output.Log("boot loader: sync");
            break;
        case kBootErase:
            // Erase drops any earlier image and acks with kEraseAck.
            m_image.clear();
            m_stage = Stage::Erased;
            m_output.Log("boot loader: erased");
            m_output.SendAck(kEraseAck);
            break;
        case kBootEnd:
            // End is honoured only right after an erase; otherwise the stage stays as it was.
            if (m_stage != Stage::Erased) {
                m_output.Log("boot loader: end without erase ignored");
                break;
            }
            WriteImage();
            m_stage = Stage::Done;
            break;
        default: {
            char line[64];
            std::snprintf(line, sizeof line, "boot loader: unknown command 0x%02X", command);
            m_output.Log(line);
            break;
        }
    }
}

void BootLoader::OnBlock(uint16_t index, std::span<const uint8_t> data, uint16_t sentCrc, uint16_t ownCrc)
{
    OnOtherByte();
    char line[96];
    if (m_stage != Stage::Erased) {
        // Flash that was not erased cannot be written; no answer lets the updater time out.
        std::snprintf(line, sizeof line, "boot loader: block %u before erase ignored", index);
        m_output.Log(line);
        return;
    }
    if (sentCrc != ownCrc) {
        // Answer with what arrived; the updater sees the mismatch and sends the block again.
        ++m_blocksRejected;
        std::snprintf(line, sizeof line, "boot loader: block %u crc %04X, computed %04X", index, sentCrc, ownCrc);
        m_output.Log(line);
        m_output.SendAck(ownCrc);
        return;
    }
    // Example: block index 3 lands at byte 3 × kBlockSize. Blocks may come in any order, and
    // resize zero-fills any gap below a later block.
    const size_t offset = static_cast<size_t>(index) * kBlockSize;
    if (m_image.size() < offset + data.size()) {
        m_image.resize(offset + data.size());
    }
    std::copy(data.begin(), data.end(), m_image.begin() + static_cast<std::ptrdiff_t>(offset));
    ++m_blocksAccepted;
    m_output.SendAck(ownCrc);
}

void BootLoader::WriteImage()
{
    char line[512];
    // With no path given, the image is only measured and logged, and m_imagesWritten does not
    // count it.
    if (m_imagePath.empty()) {
        std::snprintf(line, sizeof line, "boot loader: image of %zu bytes received (no file given)", m_image.size());
        m_output.Log(line);
        return;
    }
    std::ofstream file(m_imagePath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(m_image.data()), static_cast<std::streamsize>(m_image.size()));
    file.close();
    // The stream state is checked after close, so a failed open, write or close all log the same
    // error.
    if (!file) {
        std::snprintf(line, sizeof line, "boot loader: cannot write image to %s", m_imagePath.c_str());
        m_output.Log(line);
        return;
    }
    ++m_imagesWritten;
    std::snprintf(line, sizeof line, "boot loader: image of %zu bytes written to %s", m_image.size(),
                  m_imagePath.c_str());
    m_output.Log(line);
}

}  // namespace telsoren::fcsim
