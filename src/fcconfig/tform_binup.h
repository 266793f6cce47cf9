#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fcconfig/boot_link.h"
#include "fcconfig/firmware_update.h"
#include "link/link_sinks.h"

class QLabel;
class QProgressBar;

namespace telsoren::fcconfig {

// The firmware window: loads an image file, calls the boot loader and shows what it reports, and writes
// the image through the boot loader.
// Names fixed by the system: TForm_binup, tmr1, OpenDialog1's filter and the controls' object names.
class TForm_binup : public QWidget, public link::BootInfoView, public FirmwareView {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 438;
    static constexpr int kClientHeight = 288;

    struct Deps {
        link::LinkState& state;
        TransferPort& port;
        link::TextSender& sender;
        link::LogSink& log;
        TransferGate& gate;
    };

    // How the acknowledged blocks of the latest write went, for measurements.
    struct BlockTiming {
        size_t blocks = 0;
        std::chrono::microseconds total{0};  ///< first byte written to acknowledgement seen
        std::chrono::microseconds wait{0};   ///< of that, after the last byte was written
    };

    explicit TForm_binup(const Deps& deps);
    ~TForm_binup() override;

    // Seams for the parts that talk to the person: the file-open dialog (returns the chosen path, empty
    // when cancelled) and the message box.
    void SetFileChooser(std::function<QString()> choose) { m_chooseFile = std::move(choose); }
    void SetMessageBox(std::function<void(const QString&)> show) { m_messageBox = std::move(show); }

    void LoadFirmwareFile();
    void StartBootLink();
    void BootLinkTick();
    void StartFirmwareWrite();

    void SetBoardInfo(std::string_view caption) override;
    void SetBootInfo(std::string_view caption) override;
    void SetProgress(int percent) override;
    void ShowMessage(std::string_view text) override;
    void BlockTimed(size_t index, std::chrono::microseconds total, std::chrono::microseconds wait) override;
    BlockTiming LastBlockTiming() const;

    FirmwareWriter& Writer() { return m_writer; }
    const BootLinkCaller& Caller() const { return m_caller; }
    bool BootLinkTimerActive() const { return m_tmr1.isActive(); }
    size_t FirmwareSize() const { return m_image ? m_image->size() : 0; }
    bool Loading() const { return m_loading; }

private:
    enum class LoadOutcome { Loaded, Unreadable, TooLarge };
    void BuildLayout();
    // why: the reason an unreadable file was refused, for the main log.
    void TakeLoadedFile(const QString& path, std::shared_ptr<std::vector<uint8_t>> image, LoadOutcome outcome,
                        const QString& why);

    QLabel* m_fileName = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_boardInfo = nullptr;
    QLabel* m_bootInfo = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer m_tmr1;
    std::function<QString()> m_chooseFile;
    std::function<void(const QString&)> m_messageBox;
    link::LogSink& m_log;

    std::shared_ptr<const std::vector<uint8_t>> m_image;  ///< FirmwareImage; its size is FirmwareSize
    QString m_firmwareName;
    bool m_loading = false;
    std::thread m_loader;
    mutable std::mutex m_timingMutex;
    BlockTiming m_timing;

    BootLinkCaller m_caller;
    FirmwareWriter m_writer;  ///< last: its worker reports to this window until it ends
};

}  // namespace telsoren::fcconfig
