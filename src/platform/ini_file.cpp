/*
 * Reads and edits INI settings files held in code page 936, leaving every line it does not change
 * byte for byte as it was. The constructor reads the file (within a size limit, through a
 * regular-file-only open), and Parse splits it into Line records chained by next. Each record
 * points into the original bytes or, once rewritten, into its own buffer in m_texts. Sections and
 * keys are indexed by case-folded name, and only the first occurrence of a repeated section or key
 * is read or written. Writes replace a value after its '=' or splice new lines into the chain;
 * ToBytes walks the chain to rebuild the file, and SaveTo writes it, refusing when the file could
 * not be read.
 */
#include "ini_file.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/code_page.h"
#include "platform/regular_file.h"
#include "platform/save_file.h"

namespace telsoren::platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks are ASCII below 0x40, so they are never the second byte of a double-byte character and the
// bytes can be trimmed without decoding them first.
QByteArrayView TrimBlanks(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsBlank(bytes[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(bytes[end - 1])) {
        --end;
    }
    return bytes.sliced(begin, end - begin);
}

// Trims exactly the blanks the byte version trims, so a name passed by a caller matches the same
// name as parsed from the file.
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

QString FromCp936(QByteArrayView bytes)
{
    return QString::fromStdString(DecodeCp936(std::string_view(bytes.constData(), bytes.size())));
}

QByteArray ToCp936(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string bytes = EncodeCp936(std::string_view(utf8.constData(), utf8.size()));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// These are the same lead range (0x81..0xFE) and trail range (0x40..0xFE without 0x7F) that the
// code page tables use.
bool IsLeadByte(char c) { return static_cast<uint8_t>(c) >= 0x81 && static_cast<uint8_t>(c) <= 0xFE; }

bool IsTrailByte(char c)
{
    const auto b = static_cast<uint8_t>(c);
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Position of the first byte c that is a character of its own, not the second byte of a double-byte
// character (']' and '[' are valid second bytes in code page 936), or -1. A stray lead byte does not hide
// an '=' or ']' after it, which can never be a second byte.
qsizetype FindSingleByte(QByteArrayView bytes, char c, qsizetype from)
{
    // A lead byte followed by a byte that cannot be a trail, such as 0x81 then '=', is passed over
    // alone, so the '=' is still found. In 0x81 0x5D, the 0x5D (']') is skipped as a second byte.
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (IsLeadByte(bytes[i]) && i + 1 < bytes.size() && IsTrailByte(bytes[i + 1])) {
            ++i;
        } else if (bytes[i] == c) {
            return i;
        }
    }
    return -1;
}

// Names are looked up by their case-folded form, which is what a case-insensitive compare compares.
QString Folded(const QString& name) { return name.toCaseFolded(); }

// A CR, LF or NUL in a name would end the line or cut the text off when the file is read back.
bool HasLineBreakOrNul(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

// A name is written only if it survives the code page and reads back as the same name.
bool RoundTrips(const QString& name) { return FromCp936(ToCp936(name)) == name; }

// A ']' inside the name would close the header early when it is parsed again.
bool ValidSection(const QString& section)
{
    return !section.isEmpty() && !section.contains(u']') && !HasLineBreakOrNul(section) && RoundTrips(section);
}

// An '=' would split the name, and a leading '[', ';' or '#' would make the line read back as a
// header or a comment.
bool ValidKey(const QString& key)
{
    return !key.isEmpty() && !key.contains(u'=') && !key.startsWith(u'[') && !key.startsWith(u';') &&
           !key.startsWith(u'#') && !HasLineBreakOrNul(key) && RoundTrips(key);
}

// Accepts an optional sign, then either decimal or 0x/0X hexadecimal, and nothing more. toLatin1
// turns characters beyond Latin-1 into '?', which the digit checks reject, so such text falls back
// to the caller's default.
std::optional<int> ParseInteger(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    std::string_view s(latin.constData(), latin.size());
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Needs at least one digit after the prefix. A bare "0x" is treated as decimal and then fails
    // on the 'x'.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hex) {
        s.remove_prefix(2);
    }
    // from_chars accepts a leading '-' on its own, so without this check "--5" would parse as -5
    // and be negated to 5.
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
        // Example: "-0x1" gives 0u - 1, which is 0xFFFFFFFF, read back as -1; "0x80000000" gives
        // INT32_MIN.
        return static_cast<int32_t>(negative ? 0u - value : value);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (error != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    // Decimal text is read as 64 bits and then range-checked. "2147483648" is refused while
    // "-2147483648" fits, and anything past 64 bits already fails in from_chars.
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::optional<double> ParseFloat(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    std::string_view s(latin.constData(), latin.size());
    // from_chars takes no '+', so one is dropped here.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // "inf" and "nan" parse but are refused as non-finite. Trailing text such as "1.5 ;c" makes
    // the whole value invalid, because the end must be reached.
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    const std::string local = m_path.toStdString();
    // A missing file is not an error. Nothing is read, no error is set, and the object starts with
    // no lines.
    if (KindOfPath(local) == PathKind::Missing) {
        return;
    }
    // Opened without blocking and only as a regular file: a FIFO planted here would stall start-up.
    std::string why;
    const int fd = OpenRegularFileForReading(local, &why);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // QFile did not take the descriptor over, so it is closed here.
        if (fd >= 0) {
            ::close(fd);
        }
        // Marking the file unreadable makes SaveTo refuse to overwrite a file whose contents were
        // never seen.
        m_readable = false;
        m_error = fd < 0 ? QString::fromStdString(why) : file.errorString();
        return;
    }
    // Read in pieces up to one byte beyond the limit: a growing file has no size to trust.
    QByteArray bytes;
    // Each read asks for at most 64 KiB and never more than one byte past kMaxFileBytes in total,
    // so an oversized file is detected after reading kMaxFileBytes + 1 bytes.
    while (bytes.size() <= kMaxFileBytes) {
        const QByteArray piece = file.read(std::min<qint64>(kMaxFileBytes + 1 - bytes.size(), qint64{1} << 16));
        if (piece.isEmpty()) {
            break;
        }
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError) {
        m_readable = false;
        m_error = QStringLiteral("无法读取%1: %2").arg(m_path, file.errorString());
        return;
    }
    if (bytes.size() > kMaxFileBytes) {
        m_readable = false;
        m_error = QStringLiteral("设置文件%1大于1 MB，不是本程序写的设置文件，已忽略，也不会改写它。").arg(m_path);
        return;
    }
    // Parse and Raw slice m_bytes, so the bytes must be stored before parsing.
    m_bytes = std::move(bytes);
    Parse();
}

// A line whose text is negative still points into the file as read. After SetRaw it points at its
// own buffer in m_texts, from offset 0.
QByteArrayView IniFile::Raw(const Line& line) const
{
    const QByteArray& bytes = line.text < 0 ? m_bytes : m_texts[static_cast<size_t>(line.text)];
    return QByteArrayView(bytes).sliced(line.start, line.length);
}

// The first rewrite of a line gives it a new m_texts slot, and later rewrites of that line reuse
// the slot, so repeated writes of one key do not grow m_texts.
void IniFile::SetRaw(uint32_t index, QByteArray bytes)
{
    Line& line = m_lines[index];
    line.start = 0;
    line.length = static_cast<uint32_t>(bytes.size());
    if (line.text < 0) {
        line.text = static_cast<int32_t>(m_texts.size());
        m_texts.push_back(std::move(bytes));
    } else {
        m_texts[static_cast<size_t>(line.text)] = std::move(bytes);
    }
}

void IniFile::Parse()
{
    const QByteArrayView bytes(m_bytes);
    m_lines.reserve(static_cast<size_t>(m_bytes.count('\n')) + 1);
    Section* current = nullptr;
    uint32_t previous = kNoLine;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') {
            ++end;
        }
        Line line;
        line.start = static_cast<uint32_t>(start);
        line.length = static_cast<uint32_t>(end - start);
        qsizetype next = end;
        if (next < bytes.size()) {
            // Each line keeps its own break, so ToBytes writes "\r\n", "\n" or "\r" back exactly
            // as found, even in a file that mixes them. A final line without a break keeps none.
            const bool crlf = bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n';
            line.lineBreak = crlf ? LineBreak::CrLf : (bytes[next] == '\r' ? LineBreak::Cr : LineBreak::Lf);
            next += crlf ? 2 : 1;
        }
        // The first break found becomes the style for added lines (see NewLineBreak).
        if (m_lineBreak == LineBreak::None) {
            m_lineBreak = line.lineBreak;
        }
        const auto index = static_cast<uint32_t>(m_lines.size());

        const QByteArrayView raw = bytes.sliced(start, end - start);
        const QByteArrayView trimmed = TrimBlanks(raw);
        // A line is a header only if a standalone ']' follows the '['. "[abc" without one is
        // neither a section nor a key.
        if (!trimmed.isEmpty() && trimmed[0] == '[') {
            const qsizetype close = FindSingleByte(trimmed, ']', 1);
            if (close > 0) {
                line.kind = LineKind::Section;
                // The name between the brackets is trimmed and folded, so "[ Relay ]" and
                // "[relay]" are the same section.
                const QString name = Folded(FromCp936(TrimBlanks(trimmed.sliced(1, close - 1))));
                // For a repeated section, current becomes null, so the keys under it are not
                // indexed; reads and writes go to the first section of that name.
                if (m_sectionIndex.contains(name)) {
                    current = nullptr;
                } else {
                    m_sectionIndex.insert(name, static_cast<uint32_t>(m_sections.size()));
                    m_sections.push_back(Section{index, index, {}});
                    current = &m_sections.back();
                }
            }
        } else if (!trimmed.isEmpty() && trimmed[0] != ';' && trimmed[0] != '#') {
            // Only the first standalone '=' splits name from value, so the value may itself
            // contain '='.
            const qsizetype equals = FindSingleByte(raw, '=', 0);
            if (equals >= 0) {
                const QByteArrayView name = TrimBlanks(raw.first(equals));
                if (!name.isEmpty()) {
                    line.kind = LineKind::Key;
                    line.valueStart = static_cast<uint32_t>(equals + 1);
                    // Keys before the first section belong to none and are never looked up.
                    if (current != nullptr) {
                        const QString folded = Folded(FromCp936(name));
                        // Within one section, the first line of a repeated key is the one used.
                        if (!current->keys.contains(folded)) {
                            current->keys.insert(folded, index);
                        }
                    }
                }
            }
        }
        // lastNonBlank counts comments too. A key added later therefore goes after a comment that
        // ends the section but before the blank lines that follow it.
        if (current != nullptr && !trimmed.isEmpty()) {
            current->lastNonBlank = index;
        }
        m_lines.push_back(line);
        // Lines are chained in file order through next. Lines added later join this chain without
        // moving any entry of m_lines, whose indexes the section maps hold.
        if (previous == kNoLine) {
            m_head = index;
        } else {
            m_lines[previous].next = index;
        }
        previous = index;
        start = next;
    }
    m_tail = previous;
}

const IniFile::Section* IniFile::FindSection(const QString& section) const
{
    // The section name is trimmed and folded exactly as Parse stored it.
    const auto it = m_sectionIndex.constFind(Folded(TrimBlanks(section)));
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[*it];
}

uint32_t IniFile::FindKey(const QString& section, const QString& key) const
{
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return kNoLine;
    }
    return found->keys.value(Folded(TrimBlanks(key)), kNoLine);
}

std::optional<QString> IniFile::RawValue(const QString& section, const QString& key) const
{
    const uint32_t index = FindKey(section, key);
    if (index == kNoLine) {
        return std::nullopt;
    }
    const Line& line = m_lines[index];
    // Everything after '=' is the value, cut at the first NUL and trimmed of blanks. A trailing
    // ";comment" stays part of it, so "Port = 1883" gives "1883" but "Port = 1883 ;x" does not
    // read as a number.
    QByteArrayView value = Raw(line).sliced(line.valueStart);
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0) {
        value.truncate(nul);
    }
    return FromCp936(TrimBlanks(value));
}

bool IniFile::HasKey(const QString& section, const QString& key) const { return FindKey(section, key) != kNoLine; }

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
    // The value is read as an integer, so any non-zero number is true. Text such as "true" is not
    // a number and yields the default.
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
    // Only the text before the first CR, LF or NUL is written, because anything after it would
    // start a new line or be cut off on reading. Characters the code page lacks become '?'.
    while (end < value.size() && value[end] != u'\r' && value[end] != u'\n' && value[end] != QChar(u'\0')) {
        ++end;
    }
    return WriteValue(section, key, ToCp936(value.left(end)));
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    return WriteValue(section, key, FormatFloat(value).toLatin1());
}

// Uses fifteen significant digits in the shorter of fixed or exponent form: 0.1 is written "0.1"
// and 1e20 is written "1e+20".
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

// Lines added to a file that has no line break yet, such as a new file, get CR LF.
IniFile::LineBreak IniFile::NewLineBreak() const
{
    return m_lineBreak == LineBreak::None ? LineBreak::CrLf : m_lineBreak;
}

// Inserts into the chain after the given line, or at the head when after is kNoLine, and moves the
// tail when inserting after the last line. m_lines only grows, so existing indexes stay valid.
uint32_t IniFile::AddLineAfter(uint32_t after, QByteArray bytes, LineKind kind, qsizetype valueStart)
{
    const auto index = static_cast<uint32_t>(m_lines.size());
    Line line;
    line.kind = kind;
    line.valueStart = static_cast<uint32_t>(valueStart);
    line.lineBreak = NewLineBreak();
    m_lines.push_back(line);
    SetRaw(index, std::move(bytes));
    if (after == kNoLine) {
        m_lines[index].next = m_head;
        m_head = index;
    } else {
        // The line before a new one needs a line break of its own, or the two would run together.
        Line& before = m_lines[after];
        // Only the last line of a file can have no break; giving it one keeps the new line from
        // running onto it.
        if (before.lineBreak == LineBreak::None) {
            before.lineBreak = NewLineBreak();
        }
        m_lines[index].next = before.next;
        before.next = index;
    }
    if (after == m_tail) {
        m_tail = index;
    }
    return index;
}

bool IniFile::WriteValue(const QString& section, const QString& key, const QByteArray& value)
{
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    // Names are trimmed and checked before anything changes, so an invalid name returns false and
    // leaves the file as it was.
    if (!ValidSection(sectionName) || !ValidKey(keyName)) {
        return false;
    }
    const uint32_t existing = FindKey(sectionName, keyName);
    if (existing != kNoLine) {
        const Line& line = m_lines[existing];
        // An existing key keeps its bytes up to and including '=' and gets the new value after
        // them. "Port = 1883" written with 1884 becomes "Port =1884".
        SetRaw(existing, Raw(line).first(line.valueStart).toByteArray() + value);
        return true;
    }

    const QString sectionKey = Folded(sectionName);
    auto found = m_sectionIndex.constFind(sectionKey);
    if (found == m_sectionIndex.constEnd()) {
        // A missing section is added as a new header after the file's last line, using the name as
        // trimmed.
        const uint32_t header = AddLineAfter(m_tail, '[' + ToCp936(sectionName) + ']', LineKind::Section, 0);
        found = m_sectionIndex.insert(sectionKey, static_cast<uint32_t>(m_sections.size()));
        m_sections.push_back(Section{header, header, {}});
    }
    Section& target = m_sections[*found];
    // After the section's last non-blank line, so blank lines that separate it from the next section stay
    // where they are.
    QByteArray bytes = ToCp936(keyName) + '=';
    const qsizetype valueStart = bytes.size();
    bytes += value;
    // The new key is inserted after lastNonBlank, which then moves to it, so successive new keys
    // come out in the order they were written.
    const uint32_t line = AddLineAfter(target.lastNonBlank, std::move(bytes), LineKind::Key, valueStart);
    target.lastNonBlank = line;
    target.keys.insert(Folded(keyName), line);
    return true;
}

QByteArray IniFile::ToBytes() const
{
    QByteArray bytes;
    bytes.reserve(m_bytes.size() + 64);
    // Follows the chain from m_head rather than the order of m_lines, so added lines appear where
    // they were inserted.
    for (uint32_t i = m_head; i != kNoLine; i = m_lines[i].next) {
        const Line& line = m_lines[i];
        bytes += Raw(line);
        switch (line.lineBreak) {
            case LineBreak::None:
                break;
            case LineBreak::Lf:
                bytes += '\n';
                break;
            case LineBreak::CrLf:
                bytes += "\r\n";
                break;
            case LineBreak::Cr:
                bytes += '\r';
                break;
        }
    }
    return bytes;
}

bool IniFile::Save() { return SaveTo(m_path); }

bool IniFile::SaveTo(const QString& path)
{
    // A file that exists but could not be read, or was too large, is never overwritten. The
    // constructor's reason is kept if there is one.
    if (!m_readable) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("%1 could not be read, so it is not overwritten").arg(m_path);
        }
        return false;
    }
    QString error;
    if (!SaveWholeFile(path, ToBytes(), &error)) {
        m_error = error;
        return false;
    }
    // A successful save clears any earlier error, so the error always reflects the last attempt.
    m_error.clear();
    return true;
}

}  // namespace telsoren::platform
