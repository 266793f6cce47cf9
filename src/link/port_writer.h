#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QSerialPort;

namespace telsoren::link {

// Hands bytes to an open serial port without ever waiting, on the port's own thread. Where POSIX is at
// hand the bytes go straight to the descriptor; elsewhere through QSerialPort's own writing.
class PortWriter {
public:
    virtual ~PortWriter() = default;
    // Called on the port's thread right after the port opened and just before it closes.
    virtual void Attach() = 0;
    virtual void Detach() = 0;
    // How many of the bytes the port took now: 0 when it has no room (the wake call follows when it has),
    // -1 when the write failed.
    virtual qint64 Offer(std::span<const uint8_t> bytes) = 0;
    // True when everything taken has left the program's own buffers.
    virtual bool Drained() const = 0;
};

// The writer of this platform. wake runs on the port's thread when the port can take more.
std::unique_ptr<PortWriter> MakePortWriter(QSerialPort& port, std::function<void()> wake);
// The portable writer, through QSerialPort; also what MakePortWriter gives where POSIX is not at hand.
std::unique_ptr<PortWriter> MakeQtPortWriter(QSerialPort& port, std::function<void()> wake);

// A read error on an open port: true when the line hung up (the adapter went away), false when the read
// merely found nothing.
bool ReadErrorMeansHangUp(QSerialPort& port);

}  // namespace telsoren::link
