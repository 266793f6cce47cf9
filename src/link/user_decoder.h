#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/link_sinks.h"
#include "link/receive_options.h"
#include "link/telemetry_state.h"
#include "link/user_frames.h"

namespace telsoren::link {

// Decodes the user-declared frames 0xF1..0xFA into USER_DATA, the frame dump (Rx2Text), the value
// stream of one slot (DataShowText), waveform samples and CSV rows. The tables are copied in by
// SetTables, which also builds the slot look-up, so a frame costs no search over the slots.
class UserDecoder : public UserFrameDecoder {
public:
    explicit UserDecoder(LinkState& state) : m_state(state) { SetTables({}, {}); }

    void SetTables(const UserFrameConfig& frames, const UserDataSource& sources);
    void SetCsvSink(CsvRowSink* csv) { m_csv = csv; }
    // The value display ("数据显示") and the slot it shows (the selected data tab).
    void SetDataShow(bool on) { m_dataShow = on; }
    void SetShownSlot(int slot) { m_shownSlot = slot; }

    bool IsEnabled(uint8_t code) const;
    // The slot that receives item `item` of frame `frame`, or -1.
    int SlotOf(int frame, int item) const;

    // Ignores codes outside 0xF1..0xFA and disabled definitions. `frame` is the whole frame, header to sum.
    void DecodeUserFrame(uint8_t code, std::span<const uint8_t> frame, const ReceiveOptions& options) override;

private:
    struct Layout {
        bool enable = false;
        bool display = true;
        std::array<int8_t, kUserItemCount> sizes{};  ///< bytes per item; 0 for a type that is no type
        std::array<int8_t, kUserItemCount> types{};
        std::array<int8_t, kUserItemCount> slotOf{};  ///< lowest slot fed by the item, -1 for none
    };

    LinkState& m_state;
    CsvRowSink* m_csv = nullptr;
    std::array<Layout, kUserFrameCount> m_layouts{};
    bool m_dataShow = false;
    int m_shownSlot = 0;
};

}  // namespace telsoren::link
