#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "fcsim/sim_runner.h"
#include "link/serial_port_service.h"
#include "views/terminal/terminal_window.h"

using namespace telsoren;

namespace {

class NoLog : public link::LogSink {
public:
    void AppendLogLine(std::string_view) override {}
};

}  // namespace

// The terminal's send slots against the simulated flight controller: hex text with spaces and line
// breaks arrives as the frame it spells (the simulator answers it), characters arrive as GBK bytes.
class tst_TerminalLink : public QObject {
    Q_OBJECT
private slots:
    void sendsReachTheSimulator();
};

void tst_TerminalLink::sendsReachTheSimulator()
{
    QTemporaryDir dir;
    fcsim::SimConfig config;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    fcsim::SimRunner runner(config, {});
    std::string why;
    const std::string linkPath = dir.filePath("fc").toStdString();
    QVERIFY2(runner.Open(linkPath, &why), why.c_str());

    link::LinkState state;
    NoLog log;
    link::SerialPortService port(state, log);
    QVERIFY(port.OpenPort(QString::fromStdString(linkPath), "500000"));
    QTRY_VERIFY(port.IsOpen());
    fcsim::RunControl control;
    std::thread simulator([&] { runner.Run(control, [](const std::string&) {}); });

    views::TForm_rx1 terminal(port, dir.path(), [] { return false; });
    terminal.findChild<QPlainTextEdit*>("Memo_tx1")->setPlainText("你好\n");
    terminal.findChild<QRadioButton*>("rdb_commtx1chr")->click();
    terminal.findChild<QPushButton*>("btn_commtx1")->click();
    // The PID read request, AA AF 02 01 01 and its sum, typed loosely.
    terminal.findChild<QPlainTextEdit*>("Memo_tx2")->setPlainText("aa AF 02\n01 01  5D\n");
    terminal.findChild<QPushButton*>("btn_commtx2")->click();
    QTRY_COMPARE(state.counters.TxCount.load(), 6 + 6);

    // The answer (six PID frames) comes back only if the request arrived whole and after the text.
    std::vector<uint8_t> received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const int waiting = port.BytesWaiting();
            if (waiting > 0) {
                std::vector<uint8_t> chunk(static_cast<size_t>(waiting));
                chunk.resize(static_cast<size_t>(port.Read(chunk.data(), waiting)));
                received.insert(received.end(), chunk.begin(), chunk.end());
            }
            return received.size() >= 6 * 5;
        }(),
        5000);
    control.stop = true;
    simulator.join();
    port.ClosePort();

    QCOMPARE(received[2], uint8_t(0x10));
    QCOMPARE(runner.Simulator().Stats().framesReceived[0x02], uint64_t(1));
    // C4 E3 BA C3 0D 0A: no frame, so every byte is a stray one to the simulator.
    QCOMPARE(runner.Simulator().Stats().strayBytes, uint64_t(6));
}

QTEST_MAIN(tst_TerminalLink)
#include "tst_terminal_link.moc"
