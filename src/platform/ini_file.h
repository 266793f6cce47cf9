#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace telsoren::platform {

// A Windows-style INI file ("[section]" lines and "key=value" lines, code page 936 on disk), read whole
// on construction and written back whole by Save(). Reads and writes name single keys; every line they do
// not name (other keys, sections, comments, blank lines, lines that are not INI at all) is written back
// byte for byte, in its place. Section and key names compare case-insensitively, as Windows does.
class IniFile {
public:
    // Reads the file at path; a file that does not exist reads as empty.
    explicit IniFile(QString path);

    const QString& Path() const { return m_path; }
    // False when the file exists but could not be read; Save() then refuses to overwrite it.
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
    enum class LineKind { Other, Section, Key };

    struct Line {
        QByteArray raw;        // the line's bytes without its line break
        QByteArray lineBreak;  // "\r\n", "\n", "\r" or empty for a last line without one
        LineKind kind = LineKind::Other;
        QString name;              // section or key name, decoded and trimmed
        qsizetype valueStart = 0;  // for keys: offset of the value in raw (just after '=')
    };

    void Parse(const QByteArray& bytes);
    static Line ParseLine(QByteArray raw, QByteArray lineBreak);
    // Index of the section's header line, or -1.
    qsizetype FindSection(const QString& section) const;
    // Index of the key's line in the section, or -1.
    qsizetype FindKey(const QString& section, const QString& key) const;
    std::optional<QString> RawValue(const QString& section, const QString& key) const;
    bool WriteValue(const QString& section, const QString& key, const QByteArray& value);
    QByteArray NewLineBreak() const;

    QString m_path;
    std::vector<Line> m_lines;
    QByteArray m_lineBreak;  // the file's first line break, used for lines we add
    bool m_readable = true;
    QString m_error;
};

}  // namespace telsoren::platform
