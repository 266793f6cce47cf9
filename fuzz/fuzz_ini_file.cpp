// Feeds arbitrary bytes to the INI reader and writer as a settings file, and checks the promises the rest
// of the program relies on: nothing the reader cannot parse crashes it, a load and save without writes gives
// the same bytes back, and what is written reads back after a save.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/code_page.h"
#include "platform/ini_file.h"

using telsoren::platform::Cp936Decoder;
using telsoren::platform::DecodeCp936;
using telsoren::platform::IniFile;

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// One folder per process for the input and output files, removed when the process ends.
struct ScratchFolder {
    QString path = QDir::tempPath() + QStringLiteral("/fuzz_ini_file_%1").arg(QCoreApplication::applicationPid());
    ScratchFolder() { QDir().mkpath(path); }
    ~ScratchFolder() { QDir(path).removeRecursively(); }
};

const QString& ScratchPath()
{
    static const ScratchFolder folder;
    return folder.path;
}

void CheckSplitDecoding(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    Cp936Decoder decoder;
    std::string text = decoder.Decode(bytes.first(cut));
    text += decoder.Decode(bytes.subspan(cut));
    text += decoder.Finish();
    Check(text == DecodeCp936(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckSplitDecoding(data, size);

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString inPath = ScratchPath() + QStringLiteral("/in.ini");
    const QString outPath = ScratchPath() + QStringLiteral("/out.ini");
    {
        QFile file(inPath);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(input) == input.size());
    }

    IniFile ini(inPath);
    if (input.size() > IniFile::kMaxFileBytes) {
        // Refused unread, and never overwritten.
        Check(!ini.IsReadable() && !ini.Save());
        return 0;
    }
    Check(ini.ToBytes() == input);
    const int number = ini.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 3);
    ini.ReadBool(QStringLiteral("S"), QStringLiteral("b"), true);
    ini.ReadFloat(QStringLiteral("S"), QStringLiteral("f"), 0.5);
    const QString text = ini.ReadString(QStringLiteral("波形设置"), QStringLiteral("通道1名称"), QString());

    const int written = number ^ 0x55;
    Check(ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), written));
    Check(ini.WriteString(QStringLiteral("S"), QStringLiteral("t"), QStringLiteral("line one\r\n[Injected]\r\nx=1")));
    Check(ini.WriteFloat(QStringLiteral("S"), QStringLiteral("f"), 0.1f));
    Check(ini.WriteBool(QStringLiteral("新节"), QStringLiteral("开关"), true));
    Check(ini.WriteString(QStringLiteral("波形设置"), QStringLiteral("通道1名称"), text + QStringLiteral("横滚")));
    Check(ini.SaveTo(outPath));

    const IniFile reread(outPath);
    Check(reread.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 3) == written);
    Check(reread.ReadString(QStringLiteral("S"), QStringLiteral("t"), QString()) == QStringLiteral("line one"));
    Check(static_cast<float>(reread.ReadFloat(QStringLiteral("S"), QStringLiteral("f"), 0)) == 0.1f);
    Check(reread.ReadBool(QStringLiteral("新节"), QStringLiteral("开关"), false));
    Check(!reread.HasKey(QStringLiteral("Injected"), QStringLiteral("x")));
    Check(reread.ToBytes() == ini.ToBytes());
    return 0;
}
