// Reads a serial port with the Windows serial API for a few seconds and decodes what arrives with the
// link core: under Wine, with COMn mapped to a pseudo-terminal and the simulator on its other end, it shows
// that the port and the receive path work on Windows without Qt. Usage: com_telemetry COM5 [seconds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/byte_source.h"
#include "link/uplink_assembler.h"

using namespace telsoren::link;

namespace {

class ComPort : public ByteSource {
public:
    explicit ComPort(HANDLE handle) : m_handle(handle) {}
    bool IsOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }
    int BytesWaiting() override
    {
        COMSTAT status{};
        DWORD errors = 0;
        return ClearCommError(m_handle, &errors, &status) ? static_cast<int>(status.cbInQue) : 0;
    }
    int Read(uint8_t* dest, int count) override
    {
        DWORD got = 0;
        return ReadFile(m_handle, dest, static_cast<DWORD>(count), &got, nullptr) ? static_cast<int>(got) : 0;
    }

private:
    HANDLE m_handle;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: com_telemetry COMn [seconds]\n");
        return 2;
    }
    const std::string name = std::string("\\\\.\\") + argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "com_telemetry: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle, &dcb);
    dcb.BaudRate = 500000;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(handle, &dcb);
    // Reads return at once with what is there, like the program's receive pass.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(handle, &timeouts);

    auto state = std::make_unique<LinkState>();
    StandardDecoder decoder(*state, StandardDecoderSinks{});
    UplinkAssembler assembler(*state, decoder);
    ReceiveOptions options;
    ComPort port(handle);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < end) {
        assembler.ReceivePoll(port, options);
        Sleep(20);
    }
    CloseHandle(handle);

    const LinkHealth& health = assembler.Health();
    uint64_t frames = 0;
    uint64_t badSums = 0;
    for (size_t code = 0; code < 256; ++code) {
        frames += health.frames[code];
        badSums += health.badSums[code];
    }
    std::printf("com_telemetry: %llu bytes, %llu frames (%llu status, %llu GPS), %llu bad sums, roll %.2f\n",
                static_cast<unsigned long long>(health.receivedBytes), static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(health.frames[0x01]),
                static_cast<unsigned long long>(health.frames[0x04]), static_cast<unsigned long long>(badSums),
                static_cast<double>(state->telemetry.ANGLE_X));
    return frames > 0 && health.frames[0x01] > 0 && badSums == 0 ? 0 : 1;
}
