#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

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

// Takes what arrives on an open port, on the port's own thread, in batches: the first bytes after a quiet
// spell at once, then what came meanwhile after a pause of a few milliseconds (ReadPace) for as long as
// bytes keep coming. A busy line then wakes the thread about a hundred times a second instead of once per
// chunk the driver hands up, while the receive pass, which takes the bytes every 20 ms, sees them nearly
// as early. Nothing is lost in between: the bytes wait in the system's own queue. A backlog there (the
// line catching up after a stall) is drained as fast as it comes, without the pause.
class PortReader {
public:
    virtual ~PortReader() = default;
    // Called on the port's thread right after the port opened and just before it closes.
    virtual void Attach() = 0;
    virtual void Detach() = 0;
};

// The reader of this platform. deliver gets the bytes in arrival order; hungUp runs once the line hung up.
// Both run on the port's thread.
std::unique_ptr<PortReader> MakePortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver,
                                           std::function<void()> hungUp);
// The portable reader: one delivery per readyRead of QSerialPort; also what MakePortReader gives where POSIX
// is not at hand. A hung-up line is reported through QSerialPort's own errors there.
std::unique_ptr<PortReader> MakeQtPortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver);

// Raises the calling thread above the ordinary ones where the system allows it (a real-time round-robin
// slot at the lowest real-time priority, else a lower nice value), so a loaded machine cannot keep it
// from draining the port. Gives what it got: "round-robin", "nice N", or "" when nothing was allowed.
std::string RaiseThreadPriority();

}  // namespace telsoren::link
