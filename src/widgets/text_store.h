#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace telsoren::widgets {

// Characters in fixed blocks of 64 Ki. A block whose characters all fit in Latin-1 (hex text, ASCII
// logs) holds one byte per character and turns into UTF-16 only when a wider character arrives, so a
// long hex capture costs about one byte per character.
class TextStore {
public:
    static constexpr int kBlockShift = 16;
    static constexpr qint64 kBlockChars = qint64{1} << kBlockShift;

    void Append(QStringView text);
    void Clear();

    qint64 Size() const { return m_size; }
    QChar At(qint64 pos) const
    {
        const Block& block = m_blocks[static_cast<size_t>(pos >> kBlockShift)];
        const auto offset = static_cast<qsizetype>(pos & (kBlockChars - 1));
        return block.wide ? block.utf16[offset] : QChar(static_cast<uchar>(block.latin1[offset]));
    }
    // True when every character in [from, to) lies in a Latin-1 block, i.e. is one cell wide.
    bool IsLatin1(qint64 from, qint64 to) const;
    QString Mid(qint64 pos, qint64 length) const;
    // Where needle next starts at or after from, or (backward) last starts at or before from; -1 when
    // nowhere. Read in slices, so a search through megabytes never copies the whole text.
    qint64 Find(QStringView needle, qint64 from, bool backward, Qt::CaseSensitivity cs) const;
    // Memory held for the characters, reserved capacity included.
    qint64 HeldBytes() const;

private:
    struct Block {
        bool wide = false;
        QByteArray latin1;
        QString utf16;
        qsizetype Size() const { return wide ? utf16.size() : latin1.size(); }
    };

    std::vector<Block> m_blocks;
    qint64 m_size = 0;
};

}  // namespace telsoren::widgets
