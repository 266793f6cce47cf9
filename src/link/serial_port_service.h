#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/byte_source.h"
#include "link/downlink_frames.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"

class QSerialPort;
class QTimer;

namespace telsoren::link {

class PortReader;
class PortWriter;

// The one serial port to the flight controller. Everything that touches the device runs on the port's
// own thread: opening, closing, probing, reading and writing, so a slow or stalled adapter never holds up
// the caller. Results come back to the user-interface thread as signals.
//
// Reading: the port's thread, raised above ordinary threads where the system allows it, drains the device
// a few milliseconds' worth at a time into a backlog of at most kInputLimit bytes (the system's own queue
// fills in about 128 ms at the design rate); bytes beyond it are dropped, counted, and the main log says
// so once per episode.
//
// Writing: whole writes wait in one bounded queue in call order, whichever thread made them, and go out
// one after another. A write must be out within twice the line time of everything queued up to and
// including it, plus a second; one that is not has failed.
class SerialPortService : public QObject, public TextSender, public ByteSource, public FrameWriter {
    Q_OBJECT
public:
    static constexpr int kProbeLimit = 20;
    static constexpr size_t kInputLimit = size_t{16} << 20;
    static constexpr size_t kWriteQueueLimit = size_t{4} << 20;

    // How the port's thread opens a configured port; tests hold it to stand for a slow adapter.
    using PortOpener = std::function<bool(QSerialPort&)>;

    // How bytes reach and leave the device: the platform's own way (POSIX descriptors where there are
    // any), or QSerialPort's portable reading and writing, which every other platform uses (tests run it
    // here too).
    enum class WritePath { Native, Portable };

    SerialPortService(LinkState& state, LogSink& log, QObject* parent = nullptr,
                      WritePath writePath = WritePath::Native);
    ~SerialPortService() override;

    // Starts opening with 8N1, no flow control, DTR and RTS inactive, the baud text as a custom rate, and
    // returns at once. When the port is open, what waited has been drained, AckEvent is renewed and
    // portOpened follows; when it does not open, "串口打开失败..." is logged and portOpenFailed follows.
    // Does nothing while open or opening. A baud text that is not a positive decimal integer emits
    // baudTextRejected instead, logs nothing and gives false; otherwise true.
    bool OpenPort(const QString& portName, const QString& baudText);
    // Closes, or gives up an opening still under way; returns at once. Does nothing when closed.
    void ClosePort();
    // On the port's thread, opens and closes the first kProbeLimit candidates in order and stops at the
    // first that works; portsProbed brings that one name, or an empty list when none opened (the box
    // then shows "无可用串口!"). While the port is open nothing is probed and the open port's name comes
    // back. Results arrive in call order, after the outcome of any opening started before.
    void ProbePorts(const QStringList& candidates);
    // Runs lister (SystemPortNames when empty) on the port's thread, where enumerating the system's ports
    // cannot hold up the caller; portsListed brings the names, in call order with the other results.
    void ListPorts(std::function<QStringList()> lister = {});
    // Serial ports the system reports, in a stable (natural) order.
    static QStringList SystemPortNames();
    static bool ParseBaudText(const QString& text, qint32* baud);

    // Text is UTF-8; in text mode it goes out in code page 936, in hex mode as HexTextToBytes of it.
    // TxCount counts the bytes once written; a failed write closes the port and logs "发送失败,请检查串口!!"
    // once (on the user-interface thread, also when the write came from a worker).
    // Called on the user-interface thread the write is queued and the call returns at once: true when
    // queued. Called on any other thread the caller waits for its own write: true when it went out.
    // False when the port is closed or the write failed (a full queue is a failed write).
    bool SendText(std::string_view text, bool asHex) override;
    // Same rules as SendText (an empty array writes nothing and is true).
    bool SendBytes(std::span<const uint8_t> bytes);
    // The plain write: the same queue and the same waiting rule, but neither counted nor closing the port
    // on failure.
    bool WritePlain(std::span<const uint8_t> bytes) override;

    bool IsOpen() const override;
    bool IsOpening() const { return m_opening; }
    int BytesWaiting() override;
    int Read(uint8_t* dest, int count) override;
    // While reason is not empty every send is refused before it reaches the port (a remote view), and the
    // log says reason, at most once a second. Any thread.
    void SetSendRefusal(std::string reason);
    // Received bytes dropped because the backlog was full, since the service was made.
    uint64_t DroppedBytes() const { return m_droppedBytes; }

    // While on, bytes arriving emit inputArrived once until the next Read, so a transfer waiting for an
    // acknowledgement has it decoded at once instead of at the next receive tick.
    void SetInputWake(bool on) { m_inputWake = on; }

    // The counter part of the clear button: RxCount and TxCount to 0; PrCount stays.
    void ClearCounters();

    QString PortName() const { return m_portName; }
    void SetPortOpener(PortOpener opener);
    // Sees every write that went out whole, on the port's thread (the link recorder). Set before use.
    void SetWriteTap(std::function<void(std::span<const uint8_t>)> tap) { m_writeTap = std::move(tap); }

signals:
    void portOpened();
    void portOpenFailed();
    // Emitted whenever the port closes: by ClosePort, by a failed write and when the adapter goes away.
    void portClosed();
    // The adapter went away while open (after portClosed); the key-control switch should go off.
    void portLost();
    void baudTextRejected(const QString& text);
    void portsProbed(const QStringList& found);
    void portsListed(const QStringList& names);
    // Emitted on the reader thread while the input wake is on; connect it queued.
    void inputArrived();

private:
    struct PendingWrite {
        std::vector<uint8_t> bytes;
        size_t done = 0;
        bool counted = false;
        quint64 session = 0;
        std::chrono::steady_clock::time_point deadline;
        std::shared_ptr<std::promise<bool>> outcome;  ///< set when the caller waits for it
    };
    enum class WriteOutcome { Queued, Written, NotOpen, Failed };
    WriteOutcome Enqueue(std::span<const uint8_t> bytes, bool counted);
    bool SendCounted(std::span<const uint8_t> bytes);
    void HandleWriteFailure(quint64 session);
    void HandlePortLost(quint64 session);
    void FinishOpen(quint64 session, bool opened, const QString& portName);
    void PostLog(const char* line);
    bool Refused();
    // Port-thread side.
    bool OpenInPortThread(const QString& portName, qint32 baud, quint64 session);
    void CloseInPortThread();
    void TakeInput(const char* data, size_t size);
    // The line hung up: close on the port's thread and tell the user-interface thread.
    void LoseLine();
    void PumpWrites();
    void FinishWrite(bool written);
    void FailQueuedWrites();

    LinkState& m_state;
    LogSink& m_log;
    QThread m_portThread;
    QSerialPort* m_port = nullptr;   ///< lives on the port's thread
    QTimer* m_writeTimer = nullptr;  ///< the deadline of the write under way; on the port's thread
    std::unique_ptr<PortWriter> m_writer;
    std::unique_ptr<PortReader> m_reader;
    PortOpener m_opener;
    std::function<void(std::span<const uint8_t>)> m_writeTap;
    QString m_portName;

    std::atomic<bool> m_open{false};
    std::atomic<bool> m_opening{false};
    std::atomic<quint64> m_session{0};  ///< bumped at each opening and closing, so late news is ignored

    std::mutex m_inputMutex;
    std::vector<uint8_t> m_input;  ///< bytes drained by the reader; those before m_inputStart are read
    size_t m_inputStart = 0;
    bool m_dropping = false;  ///< an episode of dropped bytes is under way; it ends when the backlog empties
    std::atomic<uint64_t> m_droppedBytes{0};
    std::atomic<bool> m_inputWake{false};
    std::mutex m_refusalMutex;
    std::string m_refusal;
    std::chrono::steady_clock::time_point m_refusalLogged;
    std::atomic<bool> m_wakePosted{false};  ///< an inputArrived is on its way; cleared by Read

    std::mutex m_writeMutex;
    std::deque<PendingWrite> m_writes;
    size_t m_queuedBytes = 0;  ///< bytes of the writes waiting or under way
    qint32 m_baud = 0;
    bool m_pumpPosted = false;
    // Port-thread side.
    std::unique_ptr<PendingWrite> m_current;
    quint64 m_portSession = 0;  ///< the session the open device belongs to; 0 while closed
    QString m_openName;
};

}  // namespace telsoren::link
