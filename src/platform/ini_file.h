#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace telsoren::platform {

// A Windows-style INI file ("[section]" lines and "key=value" lines, code page 936 on disk), read whole
// on construction and written back whole by Save(). Reads and writes name single keys; every line they do
// not name (other keys, sections, comments, blank lines, lines that are not INI at all) is written back
// byte for byte, in its place. Section and key names compare case-insensitively, as Windows does. Loading
// is linear in the file's size and every lookup goes through an index.
class IniFile {
public:
    // The settings files this program writes stay a few KB; a file beyond this is none of ours and is
    // refused unread, so that a hostile one cannot stall start-up or take memory.
    static constexpr qint64 kMaxFileBytes = qint64{1} << 20;

    // Reads the file at path; a file that does not exist reads as empty.
    explicit IniFile(QString path);

    const QString& Path() const { return m_path; }
    // False when the file exists but could not be read or was refused for its size; Save() then refuses to
    // overwrite it and ErrorString() says why, as a line for the log.
    bool IsReadable() const { return m_readable; }

    bool HasKey(const QString& section, const QString& key) const;

    // A missing key, or a value that is not a whole number in the int range, gives the default.
    // "0x"/"0X" after an optional sign reads hexadecimal (up to 8 digits, as 32 bits).
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // True for any non-zero integer.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    // The value with surrounding blanks removed; a key with an empty value reads as an empty text.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;

    // Writes fail (return false, change nothing) for names that could not be read back: an empty or
    // bracketed section, an empty key, a key with '=' or starting with '[' or ';', any line break.
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    // Only the text up to its first line break is written: the rest would become lines of its own.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    // Up to 15 significant digits, '.' as the decimal separator.
    bool WriteFloat(const QString& section, const QString& key, double value);

    // Writes the whole file atomically (a failed save leaves the old file as it was).
    bool Save();
    // Writes the same bytes to another file; Path() stays as it was.
    bool SaveTo(const QString& path);
    QString ErrorString() const { return m_error; }

    // The file's bytes as Save() would write them.
    QByteArray ToBytes() const;

    static QString FormatFloat(double value);

private:
    enum class LineKind : uint8_t { Other, Section, Key };
    enum class LineBreak : uint8_t { None, Lf, CrLf, Cr };
    static constexpr uint32_t kNoLine = UINT32_MAX;

    // Lines keep offsets into the file's bytes, not copies, and are chained in file order, so that a
    // file of a million short lines stays small and a new key goes in without moving the others.
    struct Line {
        uint32_t start = 0;       // offset of the line's bytes in m_bytes, or in m_texts[text]
        uint32_t length = 0;      // without the line break
        uint32_t valueStart = 0;  // for keys: offset of the value in the line (just after '=')
        uint32_t next = kNoLine;  // the line after this one
        int32_t text = -1;        // -1: the bytes lie in m_bytes; else the index of a written line's bytes
        LineKind kind = LineKind::Other;
        LineBreak lineBreak = LineBreak::None;
    };
    // The first section of each name, as lookups see it: a repeated section's keys are not found.
    struct Section {
        uint32_t header = kNoLine;
        uint32_t lastNonBlank = kNoLine;  // where a new key goes: after it
        QHash<QString, uint32_t> keys;    // case-folded name -> line of the first key of that name
    };

    void Parse();
    QByteArrayView Raw(const Line& line) const;
    void SetRaw(uint32_t line, QByteArray bytes);
    uint32_t AddLineAfter(uint32_t after, QByteArray bytes, LineKind kind, qsizetype valueStart);
    const Section* FindSection(const QString& section) const;
    // The key's line, or kNoLine.
    uint32_t FindKey(const QString& section, const QString& key) const;
    std::optional<QString> RawValue(const QString& section, const QString& key) const;
    bool WriteValue(const QString& section, const QString& key, const QByteArray& value);
    LineBreak NewLineBreak() const;

    QString m_path;
    QByteArray m_bytes;               // the file as read
    std::vector<Line> m_lines;        // in the order they were read or added; m_head starts the file order
    std::vector<QByteArray> m_texts;  // bytes of lines written since
    uint32_t m_head = kNoLine;
    uint32_t m_tail = kNoLine;
    std::vector<Section> m_sections;
    QHash<QString, uint32_t> m_sectionIndex;  // case-folded name -> index in m_sections
    LineBreak m_lineBreak = LineBreak::None;  // the file's first line break, used for lines we add
    bool m_readable = true;
    QString m_error;
};

}  // namespace telsoren::platform
