/*
 * Runs the firmware window: it builds the controls, loads an image file on a background thread,
 * drives the boot-loader link with a timer, and hands the loaded image to FirmwareWriter. A load
 * reads on m_loader and returns its result to the user-interface thread through a queued call to
 * TakeLoadedFile, with m_loading set in between. The view callbacks the writer's worker may call,
 * SetProgress and ShowMessage, queue their effect onto this window's thread. Block timings are
 * shared with that worker under m_timingMutex.
 */
#include "fcconfig/tform_binup.h"

#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/regular_file.h"
#include "widgets/message_title.h"

namespace telsoren::fcconfig {

namespace {

// The size limit for an image: a file of this many bytes or more is refused, both before reading
// and again when the result arrives.
constexpr qint64 kMaxImageBytes = static_cast<qint64>(kMaxBlocks * kBlockSize);
const QString kTooLarge = QStringLiteral("固件文件过大（不能超过64MB），未载入！");
const QString kUnreadable = QStringLiteral("固件文件读取失败，未载入！");

// Uses the view's explicit size, so a string_view that is not NUL-terminated converts correctly.
QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The layout takes ownership of the button. The object name lets other code find the control by
// name.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(30);
    return button;
}

QLabel* AddLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

// Tool window with no parent. The writer gets this window as the view it reports progress and
// messages to.
TForm_binup::TForm_binup(const Deps& deps)
    : QWidget(nullptr, Qt::Tool),
      m_log(deps.log),
      m_caller(deps.state, deps.sender, deps.log),
      m_writer(deps.port, deps.state, deps.log, *this, deps.gate)
{
    setObjectName(QStringLiteral("TForm_binup"));
    setWindowTitle(QStringLiteral("Telsoren地面站--固件升级"));
    resize(kClientWidth, kClientHeight);
    BuildLayout();

    m_tmr1.setObjectName(QStringLiteral("tmr1"));
    // A precise timer keeps each tick close to the caller's period.
    m_tmr1.setInterval(BootLinkCaller::kPeriodMs);
    m_tmr1.setTimerType(Qt::PreciseTimer);
    connect(&m_tmr1, &QTimer::timeout, this, &TForm_binup::BootLinkTick);

    // Default seams for the person-facing parts; SetFileChooser and SetMessageBox replace them.
    m_chooseFile = [this] {
        // One filter whose display text is its mask.
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("*.kvr (*.kvr)"), nullptr,
                                            QFileDialog::HideNameFilterDetails);
    };
    m_messageBox = [this](const QString& text) {
        QMessageBox::information(this, widgets::MessageTitle(windowTitle()), text);
    };
}

TForm_binup::~TForm_binup()
{
    // A load still reading is waited for, so its thread never outlives the window.
    if (m_loader.joinable()) {
        m_loader.join();
    }
}

void TForm_binup::BuildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    auto* frame = new QGroupBox(QStringLiteral("固件升级"), this);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(6, 4, 6, 6);
    auto* row = new QHBoxLayout;
    column->addLayout(row);

    auto* info = new QGroupBox(QStringLiteral("固件信息"), frame);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setSpacing(2);
    m_fileName = AddLabel(info, "lbl_binfilename", QStringLiteral("已选文件："));
    infoLayout->addWidget(m_fileName);
    infoLayout->addWidget(AddLabel(info, "lbl_binname", QStringLiteral("固件名称：")));
    infoLayout->addWidget(AddLabel(info, "lbl_binver", QStringLiteral("版本信息：")));
    infoLayout->addWidget(AddLabel(info, "lbl_bintime", QStringLiteral("固件信息：")));
    m_size = AddLabel(info, "lbl_binlen", QStringLiteral("固件大小："));
    infoLayout->addWidget(m_size);
    auto* infoButtons = new QHBoxLayout;
    auto* load = AddButton(info, "btn_loadbin", QStringLiteral("载入固件"));
    auto* write = AddButton(info, "btn_binupdata", QStringLiteral("写入固件"));
    infoButtons->addWidget(load);
    infoButtons->addWidget(write);
    infoLayout->addLayout(infoButtons);
    row->addWidget(info, 3);

    auto* mode = new QGroupBox(QStringLiteral("升级方式"), frame);
    auto* modeLayout = new QVBoxLayout(mode);
    m_boardInfo = AddLabel(mode, "lbl_boardinfo", QStringLiteral("硬件信息："));
    m_bootInfo = AddLabel(mode, "lbl_bootinfo", QStringLiteral("BOOT版本："));
    modeLayout->addWidget(m_boardInfo);
    modeLayout->addWidget(m_bootInfo);
    modeLayout->addStretch();
    auto* link = AddButton(mode, "btn_link", QStringLiteral("连接飞控"));
    modeLayout->addWidget(link);
    row->addWidget(mode, 2);

    m_progress = new QProgressBar(frame);
    m_progress->setObjectName(QStringLiteral("sProgressBar_update"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    column->addWidget(m_progress);

    connect(load, &QPushButton::clicked, this, &TForm_binup::LoadFirmwareFile);
    connect(write, &QPushButton::clicked, this, &TForm_binup::StartFirmwareWrite);
    connect(link, &QPushButton::clicked, this, &TForm_binup::StartBootLink);
}

void TForm_binup::LoadFirmwareFile()
{
    // m_loading stays set until TakeLoadedFile runs, so a second click while a file is being read
    // is ignored.
    if (m_loading) {
        return;
    }
    const QString path = m_chooseFile();
    if (path.isEmpty()) {
        return;
    }
    // Refuses an oversized file at once, before any thread starts.
    if (QFileInfo(path).size() >= kMaxImageBytes) {
        m_messageBox(kTooLarge);
        return;
    }
    // The previous load has already delivered its result, but its std::thread must still be joined
    // before it is reassigned; assigning to a joinable thread calls std::terminate.
    if (m_loader.joinable()) {
        m_loader.join();
    }
    // Read off the user-interface thread: an image may be tens of megabytes.
    m_loading = true;
    // The path is captured by value. The image is shared so the queued call can carry it to the
    // window after this thread ends.
    m_loader = std::thread([this, path] {
        auto image = std::make_shared<std::vector<uint8_t>>();
        // Stays Unreadable unless the file is opened and read without error.
        LoadOutcome outcome = LoadOutcome::Unreadable;
        // Only a regular file, opened without blocking: a FIFO chosen as the image would never end.
        std::string why;
        const int fd = platform::OpenRegularFileForReading(path.toStdString(), &why);
        QFile file;
        // With AutoCloseHandle, QFile takes ownership of the descriptor once open succeeds. If
        // open fails, the descriptor is closed by hand below.
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            // At most the limit is read; atEnd then shows whether anything remained. Example: a
            // file of exactly the limit reads whole and is reported Loaded, then refused as too
            // large by the size check in TakeLoadedFile.
            const QByteArray bytes = file.read(kMaxImageBytes);
            if (file.error() == QFileDevice::NoError) {
                // A file that grew past the limit since it was chosen is refused like any large one.
                outcome = file.atEnd() ? LoadOutcome::Loaded : LoadOutcome::TooLarge;
                // The bytes are kept even for TooLarge; TakeLoadedFile discards them.
                image->assign(bytes.begin(), bytes.end());
            } else {
                why = file.errorString().toStdString();
            }
        } else if (fd >= 0) {
            // The descriptor opened but QFile refused it. When the descriptor is negative, why
            // already holds the reason set by the open.
            why = file.errorString().toStdString();
            ::close(fd);
        }
        // Queued to this window's thread, so TakeLoadedFile and its widget updates run on the
        // user-interface thread.
        QMetaObject::invokeMethod(
            this,
            [this, path, image, outcome, why = QString::fromStdString(why)] {
                TakeLoadedFile(path, image, outcome, why);
            },
            Qt::QueuedConnection);
    });
}

void TForm_binup::TakeLoadedFile(const QString& path, std::shared_ptr<std::vector<uint8_t>> image, LoadOutcome outcome,
                                 const QString& why)
{
    m_loading = false;
    // A Loaded image is still checked against the limit, which catches an image of exactly the
    // limit.
    if (outcome != LoadOutcome::Loaded || image->size() >= static_cast<size_t>(kMaxImageBytes)) {
        // Only an unreadable file logs its reason; every other refusal shows the too-large
        // message.
        const bool unreadable = outcome == LoadOutcome::Unreadable;
        if (unreadable) {
            m_log.AppendLogLine(QStringLiteral("固件文件读取失败：%1").arg(why).toStdString());
        }
        m_messageBox(unreadable ? kUnreadable : kTooLarge);
        return;
    }
    // Replaces any earlier image only on success; a refused load leaves the previous image and
    // labels as they were.
    m_image = std::move(image);
    m_firmwareName = QFileInfo(path).fileName();
    m_fileName->setText(QStringLiteral("固件名称：") + m_firmwareName);
    m_size->setText(QStringLiteral("固件大小：") + QString::number(m_image->size()));
}

void TForm_binup::StartBootLink()
{
    // Each click restarts the call. The timer is started only when idle, so repeated clicks do not
    // shift its period.
    m_caller.StartBootLink();
    if (!m_tmr1.isActive()) {
        m_tmr1.start();
    }
}

void TForm_binup::BootLinkTick()
{
    // A false return from the caller ends the ticks until the next StartBootLink.
    if (!m_caller.BootLinkTick()) {
        m_tmr1.stop();
    }
}

void TForm_binup::StartFirmwareWrite()
{
    {
        // Cleared before the write starts, so the worker's BlockTimed calls add up only the blocks
        // of this write.
        std::lock_guard lock(m_timingMutex);
        m_timing = {};
    }
    m_writer.StartFirmwareWrite(m_image);
}

// Called by the writer for each acknowledged block; the index is unused and only the sums are
// kept.
void TForm_binup::BlockTimed(size_t, std::chrono::microseconds total, std::chrono::microseconds wait)
{
    std::lock_guard lock(m_timingMutex);
    ++m_timing.blocks;
    m_timing.total += total;
    m_timing.wait += wait;
}

TForm_binup::BlockTiming TForm_binup::LastBlockTiming() const
{
    // Returns a copy taken under the lock, so the worker can keep adding while the caller reads
    // it.
    std::lock_guard lock(m_timingMutex);
    return m_timing;
}

// Unlike SetProgress and ShowMessage, these set the label directly on the calling thread.
void TForm_binup::SetBoardInfo(std::string_view caption) { m_boardInfo->setText(Utf8(caption)); }

void TForm_binup::SetBootInfo(std::string_view caption) { m_bootInfo->setText(Utf8(caption)); }

void TForm_binup::SetProgress(int percent)
{
    // Queued so the worker can report progress; the bar changes on this window's thread, in the
    // order the values were sent.
    QMetaObject::invokeMethod(
        this, [this, percent] { m_progress->setValue(percent); }, Qt::QueuedConnection);
}

void TForm_binup::ShowMessage(std::string_view text)
{
    // The text is converted before queueing because the string_view need not outlive this call.
    QMetaObject::invokeMethod(
        this, [this, message = Utf8(text)] { m_messageBox(message); }, Qt::QueuedConnection);
}

}  // namespace telsoren::fcconfig
