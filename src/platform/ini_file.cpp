#include "ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/code_page.h"

namespace telsoren::platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks are ASCII below 0x40, so they are never the second byte of a double-byte character and the
// bytes can be trimmed without decoding them first.
QByteArray TrimBlanks(const QByteArray& bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsBlank(bytes[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(bytes[end - 1])) {
        --end;
    }
    return bytes.mid(begin, end - begin);
}

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString FromCp936(const QByteArray& bytes)
{
    return QString::fromStdString(DecodeCp936(std::string_view(bytes.constData(), bytes.size())));
}

QByteArray ToCp936(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string bytes = EncodeCp936(std::string_view(utf8.constData(), utf8.size()));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IsLeadByte(char c) { return static_cast<uint8_t>(c) >= 0x81 && static_cast<uint8_t>(c) <= 0xFE; }

bool IsTrailByte(char c)
{
    const auto b = static_cast<uint8_t>(c);
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Position of the first byte c that is a character of its own, not the second byte of a double-byte
// character (']' and '[' are valid second bytes in code page 936), or -1. A stray lead byte does not hide
// an '=' or ']' after it, which can never be a second byte.
qsizetype FindSingleByte(const QByteArray& bytes, char c, qsizetype from)
{
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (IsLeadByte(bytes[i]) && i + 1 < bytes.size() && IsTrailByte(bytes[i + 1])) {
            ++i;
        } else if (bytes[i] == c) {
            return i;
        }
    }
    return -1;
}

bool Equal(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool HasLineBreakOrNul(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

// A name is written only if it survives the code page and reads back as the same name.
bool RoundTrips(const QString& name) { return FromCp936(ToCp936(name)) == name; }

bool ValidSection(const QString& section)
{
    return !section.isEmpty() && !section.contains(u']') && !HasLineBreakOrNul(section) && RoundTrips(section);
}

bool ValidKey(const QString& key)
{
    return !key.isEmpty() && !key.contains(u'=') && !key.startsWith(u'[') && !key.startsWith(u';') &&
           !key.startsWith(u'#') && !HasLineBreakOrNul(key) && RoundTrips(key);
}

std::optional<int> ParseInteger(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    std::string_view s(latin.constData(), latin.size());
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hex) {
        s.remove_prefix(2);
    }
    if (s.empty() || !std::isxdigit(static_cast<unsigned char>(s[0]))) {
        return std::nullopt;
    }
    if (hex) {
        // Hexadecimal values are 32-bit patterns, so 0xFFFFFFFF reads as -1, as colours expect.
        uint32_t value = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
        if (error != std::errc() || end != s.data() + s.size()) {
            return std::nullopt;
        }
        return static_cast<int32_t>(negative ? 0u - value : value);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (error != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<double> ParseFloat(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    std::string_view s(latin.constData(), latin.size());
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        return;
    }
    QFile file(m_path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        m_readable = false;
        m_error = info.isDir() ? QStringLiteral("%1 is a folder").arg(m_path) : file.errorString();
        return;
    }
    Parse(file.readAll());
}

void IniFile::Parse(const QByteArray& bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        qsizetype next = end;
        if (next < bytes.size()) {
            next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
        }
        QByteArray lineBreak = bytes.mid(end, next - end);
        if (m_lineBreak.isEmpty()) {
            m_lineBreak = lineBreak;
        }
        m_lines.push_back(ParseLine(bytes.mid(start, end - start), std::move(lineBreak)));
        start = next;
    }
}

IniFile::Line IniFile::ParseLine(QByteArray raw, QByteArray lineBreak)
{
    Line line;
    line.raw = std::move(raw);
    line.lineBreak = std::move(lineBreak);
    const QByteArray trimmed = TrimBlanks(line.raw);
    if (trimmed.isEmpty() || trimmed[0] == ';' || trimmed[0] == '#') {
        return line;
    }
    if (trimmed[0] == '[') {
        const qsizetype close = FindSingleByte(trimmed, ']', 1);
        if (close > 0) {
            line.kind = LineKind::Section;
            line.name = FromCp936(TrimBlanks(trimmed.mid(1, close - 1)));
        }
        return line;
    }
    const qsizetype equals = FindSingleByte(line.raw, '=', 0);
    if (equals < 0) {
        return line;
    }
    QString name = FromCp936(TrimBlanks(line.raw.left(equals)));
    if (name.isEmpty()) {
        return line;
    }
    line.kind = LineKind::Key;
    line.name = std::move(name);
    line.valueStart = equals + 1;
    return line;
}

qsizetype IniFile::FindSection(const QString& section) const
{
    const QString wanted = TrimBlanks(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LineKind::Section && Equal(m_lines[i].name, wanted)) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

qsizetype IniFile::FindKey(const QString& section, const QString& key) const
{
    const qsizetype header = FindSection(section);
    if (header < 0) {
        return -1;
    }
    const QString wanted = TrimBlanks(key);
    for (size_t i = static_cast<size_t>(header) + 1; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == LineKind::Section) {
            break;
        }
        if (line.kind == LineKind::Key && Equal(line.name, wanted)) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

std::optional<QString> IniFile::RawValue(const QString& section, const QString& key) const
{
    const qsizetype index = FindKey(section, key);
    if (index < 0) {
        return std::nullopt;
    }
    const Line& line = m_lines[static_cast<size_t>(index)];
    QByteArray value = line.raw.mid(line.valueStart);
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0) {
        value.truncate(nul);
    }
    return FromCp936(TrimBlanks(value));
}

bool IniFile::HasKey(const QString& section, const QString& key) const { return FindKey(section, key) >= 0; }

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const std::optional<QString> text = RawValue(section, key);
    if (!text) {
        return defaultValue;
    }
    return ParseInteger(*text).value_or(defaultValue);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return RawValue(section, key).value_or(defaultValue);
}

double IniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const
{
    const std::optional<QString> text = RawValue(section, key);
    if (!text) {
        return defaultValue;
    }
    return ParseFloat(*text).value_or(defaultValue);
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteValue(section, key, QByteArray::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteValue(section, key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    qsizetype end = 0;
    while (end < value.size() && value[end] != u'\r' && value[end] != u'\n' && value[end] != QChar(u'\0')) {
        ++end;
    }
    return WriteValue(section, key, ToCp936(value.left(end)));
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    return WriteValue(section, key, FormatFloat(value).toLatin1());
}

QString IniFile::FormatFloat(double value)
{
    // to_chars ignores the C locale, so the separator is '.' whatever the user's locale says.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
    if (error != std::errc()) {
        return QStringLiteral("0");
    }
    return QString::fromLatin1(buffer, end - buffer);
}

QByteArray IniFile::NewLineBreak() const { return m_lineBreak.isEmpty() ? QByteArrayLiteral("\r\n") : m_lineBreak; }

bool IniFile::WriteValue(const QString& section, const QString& key, const QByteArray& value)
{
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    if (!ValidSection(sectionName) || !ValidKey(keyName)) {
        return false;
    }
    const qsizetype existing = FindKey(sectionName, keyName);
    if (existing >= 0) {
        Line& line = m_lines[static_cast<size_t>(existing)];
        line.raw = line.raw.left(line.valueStart) + value;
        return true;
    }

    Line newKey;
    newKey.raw = ToCp936(keyName) + '=' + value;
    newKey.lineBreak = NewLineBreak();
    newKey.kind = LineKind::Key;
    newKey.name = keyName;
    newKey.valueStart = newKey.raw.indexOf('=') + 1;

    const qsizetype header = FindSection(sectionName);
    size_t insertAt = 0;
    if (header >= 0) {
        // After the section's last non-blank line, so blank lines that separate it from the next section
        // stay where they are.
        insertAt = static_cast<size_t>(header) + 1;
        for (size_t i = insertAt; i < m_lines.size() && m_lines[i].kind != LineKind::Section; ++i) {
            if (!TrimBlanks(m_lines[i].raw).isEmpty()) {
                insertAt = i + 1;
            }
        }
    } else {
        insertAt = m_lines.size();
        Line newSection;
        newSection.raw = '[' + ToCp936(sectionName) + ']';
        newSection.lineBreak = NewLineBreak();
        newSection.kind = LineKind::Section;
        newSection.name = sectionName;
        if (!m_lines.empty() && m_lines.back().lineBreak.isEmpty()) {
            m_lines.back().lineBreak = NewLineBreak();
        }
        m_lines.push_back(std::move(newSection));
        ++insertAt;
    }
    if (insertAt > 0 && m_lines[insertAt - 1].lineBreak.isEmpty()) {
        m_lines[insertAt - 1].lineBreak = NewLineBreak();
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(newKey));
    return true;
}

QByteArray IniFile::ToBytes() const
{
    QByteArray bytes;
    for (const Line& line : m_lines) {
        bytes += line.raw;
        bytes += line.lineBreak;
    }
    return bytes;
}

bool IniFile::Save() { return SaveTo(m_path); }

bool IniFile::SaveTo(const QString& path)
{
    if (!m_readable) {
        m_error = QStringLiteral("%1 could not be read, so it is not overwritten").arg(m_path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    const QByteArray bytes = ToBytes();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        m_error = file.errorString();
        file.cancelWriting();
        return false;
    }
    m_error.clear();
    return true;
}

}  // namespace telsoren::platform
