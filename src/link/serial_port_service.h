#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "link/byte_source.h"
#include "link/downlink_frames.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"

class QSerialPort;

namespace telsoren::link {

// The one serial port to the flight controller. A reader thread drains the port as bytes arrive into a
// buffer without a fixed limit (the system's own queue fills in about 128 ms at the design rate), and the
// receive tick takes everything gathered in one read. Writes from any thread go out whole and in call
// order. Open, close, probe and the signals belong to the user-interface thread.
class SerialPortService : public QObject, public TextSender, public ByteSource, public FrameWriter {
    Q_OBJECT
public:
    static constexpr int kProbeLimit = 20;

    SerialPortService(LinkState& state, LogSink& log, QObject* parent = nullptr);
    ~SerialPortService() override;

    // Opens with 8N1, no flow control, DTR and RTS inactive, the baud text as a custom rate; drains what
    // waits and renews AckEvent. Does nothing when already open. Logs "串口打开失败..." when the port
    // does not open; a baud text that is not a positive decimal integer emits baudTextRejected instead
    // and logs nothing. True when the port is open afterwards (also when it was open already).
    bool OpenPort(const QString& portName, const QString& baudText);
    // Does nothing when closed.
    void ClosePort();
    // Opens and closes the first kProbeLimit candidates in order and stops at the first that works.
    // Returns that one name, or an empty list when none opened (the box then shows "无可用串口!").
    // While the port is open nothing is probed and the open port's name comes back.
    QStringList ProbePorts(const QStringList& candidates);
    // Serial ports the system reports, in a stable (natural) order.
    static QStringList SystemPortNames();
    static bool ParseBaudText(const QString& text, qint32* baud);

    // Text is UTF-8; in text mode it goes out in code page 936, in hex mode as HexTextToBytes of it.
    // Counts TxCount after a good write; a failed write closes the port and logs "发送失败,请检查串口!!"
    // (on the user-interface thread, also when the write came from a worker). False when nothing was
    // written because the port is closed or the write failed.
    bool SendText(std::string_view text, bool asHex) override;
    // Same rules as SendText (an empty array writes nothing and is true); callable from worker threads.
    bool SendBytes(std::span<const uint8_t> bytes);
    // The plain write: thread-safe, whole and in call order among all writers; neither counts nor closes
    // on failure. A write that cannot finish within twice its line time plus a second fails.
    bool WritePlain(std::span<const uint8_t> bytes) override;
    static std::vector<uint8_t> HexTextToBytes(std::string_view text);

    bool IsOpen() const override;
    int BytesWaiting() override;
    int Read(uint8_t* dest, int count) override;

    // While on, bytes arriving emit inputArrived once until the next Read, so a transfer waiting for an
    // acknowledgement has it decoded at once instead of at the next receive tick.
    void SetInputWake(bool on) { m_inputWake = on; }

    // The counter part of the clear button: RxCount and TxCount to 0; PrCount stays.
    void ClearCounters();

    QString PortName() const { return m_portName; }

signals:
    void portOpened();
    // Emitted whenever the port closes: by ClosePort, by a failed write and when the adapter goes away.
    void portClosed();
    // The adapter went away while open (after portClosed); the key-control switch should go off.
    void portLost();
    void baudTextRejected(const QString& text);
    // Emitted on the reader thread while the input wake is on; connect it queued.
    void inputArrived();

private:
    enum class WriteOutcome { Written, NotOpen, Failed };
    WriteOutcome WriteAll(std::span<const uint8_t> bytes, bool stopOnFailure);
    WriteOutcome WriteLocked(std::span<const uint8_t> bytes);
    bool SendCounted(std::span<const uint8_t> bytes);
    void HandleWriteFailure(quint64 session);
    void HandlePortLost(quint64 session);
    void FinishClose();
    // Reader-thread side.
    bool OpenInReader(const QString& portName, qint32 baud);
    void CloseInReader();
    void DrainPort();

    LinkState& m_state;
    LogSink& m_log;
    QThread m_readerThread;
    QSerialPort* m_port = nullptr;  ///< lives on the reader thread
    QString m_portName;

    std::atomic<bool> m_open{false};
    std::atomic<quint64> m_session{0};  ///< bumped at each opening, so late news of an old session is ignored

    std::mutex m_inputMutex;
    std::vector<uint8_t> m_input;  ///< bytes drained by the reader, not yet read by the tick
    std::atomic<bool> m_inputWake{false};
    std::atomic<bool> m_wakePosted{false};  ///< an inputArrived is on its way; cleared by Read

    std::mutex m_writeMutex;
    int m_writeHandle = -1;  ///< the port's descriptor while writes may go out; -1 otherwise
    qint32 m_baud = 0;
};

}  // namespace telsoren::link
