#include "user_decoder.h"

#include <bit>
#include <charconv>
#include <string>

#include "link/csv_trigger.h"
#include "link/general_float_text.h"
#include "link/hex_digits.h"

namespace telsoren::link {

namespace {

constexpr size_t kHeaderLength = 4;

// Writes hex digits and a separator straight into a line whose room was made beforehand.
char* PutHex(char* out, const uint8_t* bytes, size_t count, char separator)
{
    out = PutHexDigits(out, {bytes, count});
    *out++ = separator;
    return out;
}

// Room for a frame's dump line: the header and its space, two digits and at most one separator per
// payload byte, one more separator for bytes no item took, the sum, CR LF.
constexpr size_t DumpLineRoom(size_t payloadLength) { return 2 * 4 + 1 + 3 * payloadLength + 1 + 2 + 2; }

uint32_t BigEndian(const uint8_t* p, int size)
{
    uint32_t u = 0;
    for (int k = 0; k < size; ++k) {
        u = (u << 8) | p[k];
    }
    return u;
}

// An item's value: integers exactly (Int32 keeps all its digits for the text), Float by its bits.
struct ItemValue {
    bool isFloat = false;
    int64_t integer = 0;
    float real = 0;

    double AsDouble() const { return isFloat ? static_cast<double>(real) : static_cast<double>(integer); }
    // An Int32 beyond 2^24 rounds to the nearest single here.
    float AsSingle() const { return isFloat ? real : static_cast<float>(integer); }
};

ItemValue ReadItem(int type, const uint8_t* p)
{
    ItemValue v;
    switch (static_cast<ItemType>(type)) {
        case ItemType::Uint8:
            v.integer = p[0];
            break;
        case ItemType::Int16:
            v.integer = static_cast<int16_t>(static_cast<uint16_t>(BigEndian(p, 2)));
            break;
        case ItemType::Uint16:
            v.integer = BigEndian(p, 2);
            break;
        case ItemType::Int32:
            v.integer = static_cast<int32_t>(BigEndian(p, 4));
            break;
        case ItemType::Float:
            v.isFloat = true;
            v.real = std::bit_cast<float>(BigEndian(p, 4));
            break;
    }
    return v;
}

void AppendValueText(std::string& out, const ItemValue& v)
{
    if (v.isFloat) {
        out += GeneralFloatText(v.real);
    } else {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v.integer).ptr;
        out.append(digits, end);
    }
    out += "\r\n";
}

}  // namespace

void UserDecoder::SetTables(const UserFrameConfig& frames, const UserDataSource& sources)
{
    for (int f = 0; f < kUserFrameCount; ++f) {
        const UserFrameDefinition& def = frames[static_cast<size_t>(f)];
        Layout& layout = m_layouts[static_cast<size_t>(f)];
        layout.enable = def.enable;
        layout.display = def.display;
        for (size_t p = 0; p < kUserItemCount; ++p) {
            const int type = def.itemTypes[p];
            layout.sizes[p] = static_cast<int8_t>(ItemSize(type));
            layout.types[p] = static_cast<int8_t>(ItemSize(type) > 0 ? type : -1);
            layout.slotOf[p] = -1;
        }
    }
    // From the highest slot down, so the lowest slot naming an item is the one left in the table.
    for (int k = kUserValues - 1; k >= 0; --k) {
        const UserDataSlot& slot = sources[static_cast<size_t>(k)];
        if (slot.sourceFrame >= 0 && slot.sourceFrame < kUserFrameCount && slot.sourceItem >= 0 &&
            slot.sourceItem < kUserItemCount) {
            m_layouts[static_cast<size_t>(slot.sourceFrame)].slotOf[static_cast<size_t>(slot.sourceItem)] =
                static_cast<int8_t>(k);
        }
    }
}

bool UserDecoder::IsEnabled(uint8_t code) const { return IsUserCode(code) && m_layouts[code - kFirstUserCode].enable; }

int UserDecoder::SlotOf(int frame, int item) const
{
    if (frame < 0 || frame >= kUserFrameCount || item < 0 || item >= kUserItemCount) {
        return -1;
    }
    return m_layouts[static_cast<size_t>(frame)].slotOf[static_cast<size_t>(item)];
}

void UserDecoder::DecodeUserFrame(uint8_t code, std::span<const uint8_t> frame, const ReceiveOptions& options)
{
    if (!IsEnabled(code) || frame.size() < kHeaderLength + 1) {
        return;
    }
    const size_t payloadLength = frame[3];
    if (frame.size() < kHeaderLength + payloadLength + 1) {
        return;
    }
    const Layout& layout = m_layouts[code - kFirstUserCode];
    const uint8_t* const payload = frame.data() + kHeaderLength;
    TelemetryState& t = m_state.telemetry;
    std::string& dump = m_state.pending.Rx2Text;
    const bool shown = options.rxShow && layout.display;
    const size_t dumpStart = dump.size();
    char* out = nullptr;
    if (shown) {
        dump.resize(dumpStart + DumpLineRoom(payloadLength));
        out = PutHex(dump.data() + dumpStart, frame.data(), kHeaderLength, ' ');
    }

    bool staged = false;
    size_t at = 0;
    for (size_t p = 0; p < kUserItemCount && at < payloadLength; ++p) {
        const auto size = static_cast<size_t>(layout.sizes[p]);
        if (size == 0) {
            continue;
        }
        if (at + size > payloadLength) {
            // Cut by the payload's end: dropped rather than read past the frame.
            break;
        }
        const ItemValue v = ReadItem(layout.types[p], payload + at);
        const int k = layout.slotOf[p];
        if (k >= 0) {
            const auto slot = static_cast<size_t>(k);
            t.USER_DATA[slot] = v.AsSingle();
            if (t.CSV_WRITE_ENABLE && m_csv != nullptr && options.csvTrigger == CsvTriggerForUserSlot(k)) {
                m_csv->WriteDataToCSV();
            }
            if (m_dataShow && m_shownSlot == k) {
                AppendValueText(m_state.pending.DataShowText, v);
            }
            // At the sample index's end the recorder takes no more points (one log line says so there).
            if (options.waveShow && !m_state.WaveSampleIndex.AtEnd()) {
                m_state.WavePendingX[slot] = m_state.WaveSampleIndex;
                m_state.WavePendingY[slot] = static_cast<float>(v.AsDouble() * m_state.WaveZoom[slot]);
                m_state.WavePending = true;
                staged = true;
            }
        }
        if (shown) {
            out = PutHex(out, payload + at, size, ' ');
        }
        at += size;
    }

    if (shown) {
        // Bytes no item took (a cut item, or more than thirty items' worth) still show, as one group,
        // so the dump always holds the whole frame.
        if (at < payloadLength) {
            out = PutHex(out, payload + at, payloadLength - at, ' ');
        }
        out = PutHex(out, payload + payloadLength, 1, '\r');
        *out++ = '\n';
        dump.resize(static_cast<size_t>(out - dump.data()));
    }
    if (staged) {
        ++m_state.WaveSampleIndex;
    }
}

}  // namespace telsoren::link
