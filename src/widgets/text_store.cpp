/*
 * Stores text in blocks of kBlockChars characters that fill one after another, so position pos
 * lies in block pos >> kBlockShift at offset pos & (kBlockChars - 1). Mid, At, IsLatin1 and Find
 * all rely on that fixed layout. A block keeps one byte per character until a character at or
 * above 0x100 arrives. That block is then widened to UTF-16 once and stays wide, while earlier
 * blocks stay narrow.
 */
#include "widgets/text_store.h"

#include <algorithm>

namespace telsoren::widgets {

namespace {

bool FitsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

}  // namespace

void TextStore::Append(QStringView text)
{
    while (!text.isEmpty()) {
        // A new block is opened when there is none or the last one is full, and its byte buffer is
        // reserved at full size.
        if (m_blocks.empty() || m_blocks.back().Size() == kBlockChars) {
            Block block;
            block.latin1.reserve(kBlockChars);
            m_blocks.push_back(std::move(block));
        }
        Block& block = m_blocks.back();
        const qsizetype room = kBlockChars - block.Size();
        // Each pass takes at most the room left in the last block. Appending 70000 characters to
        // an empty store fills block 0 with 65536, then puts 4464 in block 1.
        const QStringView part = text.first(std::min(room, text.size()));
        // Widening copies the block's bytes into UTF-16 and then drops the byte array, so only one
        // buffer holds the characters.
        if (!block.wide && !FitsLatin1(part)) {
            block.utf16.reserve(kBlockChars);
            block.utf16.append(QString::fromLatin1(block.latin1));
            block.latin1 = QByteArray();
            block.wide = true;
        }
        if (block.wide) {
            block.utf16.append(part);
        } else {
            const qsizetype at = block.latin1.size();
            block.latin1.resize(at + part.size());
            // Every character here is below 0x100, so narrowing it to one byte keeps its value.
            std::transform(part.begin(), part.end(), block.latin1.begin() + at,
                           [](QChar c) { return static_cast<char>(c.unicode()); });
        }
        m_size += part.size();
        text = text.sliced(part.size());
    }
}

void TextStore::Clear()
{
    // Swapping with an empty vector frees the capacity too, which clear() would keep.
    std::vector<Block>().swap(m_blocks);
    m_size = 0;
}

bool TextStore::IsLatin1(qint64 from, qint64 to) const
{
    if (from >= to) {
        return true;
    }
    // These are the blocks touched by [from, to): from 65530 to 65540 checks blocks 0 and 1. The
    // range must lie within Size().
    const auto first = static_cast<size_t>(from >> kBlockShift);
    const auto last = static_cast<size_t>((to - 1) >> kBlockShift);
    for (size_t b = first; b <= last; ++b) {
        if (m_blocks[b].wide) {
            return false;
        }
    }
    return true;
}

QString TextStore::Mid(qint64 pos, qint64 length) const
{
    QString out;
    // The length is clamped to the characters left after pos, and a negative length yields an
    // empty string.
    length = std::clamp<qint64>(length, 0, m_size - pos);
    out.reserve(static_cast<qsizetype>(length));
    while (length > 0) {
        const Block& block = m_blocks[static_cast<size_t>(pos >> kBlockShift)];
        const auto offset = static_cast<qsizetype>(pos & (kBlockChars - 1));
        // Each pass copies at most up to the end of the current block, so the loop walks block by
        // block.
        const qsizetype take = std::min<qint64>(length, block.Size() - offset);
        if (block.wide) {
            out.append(QStringView(block.utf16).sliced(offset, take));
        } else {
            out.append(QLatin1StringView(block.latin1.constData() + offset, take));
        }
        pos += take;
        length -= take;
    }
    return out;
}

qint64 TextStore::Find(QStringView needle, qint64 from, bool backward, Qt::CaseSensitivity cs) const
{
    // Slices are one block long, so a search copies about 64 Ki characters at a time.
    constexpr qint64 kSlice = kBlockChars;
    const qint64 n = needle.size();
    if (n == 0 || n > m_size) {
        return -1;
    }
    // Each slice reaches n - 1 characters past the starts it covers, so a match across two slices or
    // two blocks is found whole.
    if (!backward) {
        for (qint64 start = std::max<qint64>(from, 0); start + n <= m_size; start += kSlice) {
            // A slice of kSlice + n - 1 characters covers starts start through start + kSlice - 1,
            // so any match indexOf finds starts within those starts. Mid clips the slice at the
            // end of the text.
            const QString slice = Mid(start, kSlice + n - 1);
            const qsizetype at = slice.indexOf(needle, 0, cs);
            if (at >= 0) {
                return start + at;
            }
        }
        return -1;
    }
    // last is the latest start allowed, at most m_size - n. Each slice covers the starts from
    // start to last, and lastIndexOf returns the latest match in it; the next slice ends just
    // before this start. A negative from runs no slice and returns -1.
    for (qint64 last = std::min(from, m_size - n); last >= 0; last -= kSlice) {
        const qint64 start = std::max<qint64>(0, last - kSlice + 1);
        const QString slice = Mid(start, last - start + n);
        const qsizetype at = slice.lastIndexOf(needle, cs);
        if (at >= 0) {
            return start + at;
        }
    }
    return -1;
}

qint64 TextStore::HeldBytes() const
{
    // Counts the vector's unused slots as well as each block's live buffer: the byte array for a
    // narrow block, or two bytes per reserved UTF-16 unit for a wide one.
    qint64 bytes = static_cast<qint64>(m_blocks.capacity() * sizeof(Block));
    for (const Block& block : m_blocks) {
        bytes += block.wide ? block.utf16.capacity() * 2 : block.latin1.capacity();
    }
    return bytes;
}

}  // namespace telsoren::widgets
