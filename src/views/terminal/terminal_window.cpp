/*
 * Builds the serial terminal window: a receive view with a pause button and a find bar, format
 * radios and window controls at the side, and five send slots along the bottom. Each slot's button
 * and its timer channel both call SendSlot, which takes the box text, turns line breaks into CR LF
 * and hands the UTF-8 bytes with the slot's hex flag to the sender. UpdateAutoSend arms a timer
 * channel only while the master switch and that slot's own box are both on, reading each period
 * through ReadPeriod. Settings are read from the INI file at the end of the constructor and
 * written on close, and a period that is not an integer keeps the window open.
 */
#include "views/terminal/terminal_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "link/link_sinks.h"
#include "platform/ini_file.h"
#include "widgets/message_title.h"
#include "widgets/stay_on_top.h"
#include "widgets/text_view.h"

namespace telsoren::views {

namespace {

// INI section names shared by Load_Set and Save_Set; both must use the same keys, or stored
// settings are no longer found.
const QString kSendSection = QStringLiteral("发送设置");
const QString kReceiveSection = QStringLiteral("接收设置");
// Object names of the slot group boxes, indexed by slot number minus one, so BuildSlot(n) reads
// entry n - 1 and the array needs kSlotCount entries.
const char* const kSlotGroupNames[TForm_rx1::kSlotCount] = {"grp_tx1", "grp_tx2", "sGroupBox1", "sGroupBox2",
                                                            "sGroupBox3"};

// Fills %1 of a Latin-1 pattern with n, e.g. Name("TX%1STR", 3) gives "TX3STR".
QString Name(const char* pattern, int n) { return QString::fromLatin1(pattern).arg(n); }

// At most room characters of text, never half of a surrogate pair.
QString Cut(const QString& text, qsizetype room)
{
    if (text.size() <= room) {
        return text;
    }
    // A negative room is clamped to 0, which gives an empty result.
    qsizetype kept = std::max<qsizetype>(room, 0);
    // Dropping a trailing high surrogate keeps the result valid UTF-16, so it may be one shorter
    // than room: with room 3 and a pair starting at index 2, only 2 characters are kept.
    if (kept > 0 && text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return text.left(kept);
}

// A send box that never holds more than kSendTextLimit characters: a paste or a drop is cut to the room
// left (and told), and a key that would pass the limit is taken back at once.
class SendBox : public QPlainTextEdit {
public:
    // The textChanged hook catches typing and other edits; insertFromMimeData handles pastes and
    // drops before they land.
    SendBox(std::function<void(qsizetype offered, qsizetype kept)> pasteCut, QWidget* parent)
        : QPlainTextEdit(parent), m_pasteCut(std::move(pasteCut))
    {
        connect(this, &QPlainTextEdit::textChanged, this, &SendBox::TakeBackExcess);
    }

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        const QString text = source->hasText() ? source->text() : QString();
        const QTextCursor selection = textCursor();
        // Room counts the selection as freed, since the insert replaces it: 8000 characters with
        // 100 selected leave 8192 - 7900 = 292.
        const qsizetype room =
            TForm_rx1::kSendTextLimit - (Length() - (selection.selectionEnd() - selection.selectionStart()));
        // Within room the base class inserts as usual; otherwise only the cut text goes in at the
        // cursor, replacing any selection, and the callback reports both sizes.
        if (text.size() <= room) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        const QString kept = Cut(text, room);
        QTextCursor cursor = textCursor();
        cursor.insertText(kept);
        setTextCursor(cursor);
        ensureCursorVisible();
        m_pasteCut(text.size(), kept.size());
    }

private:
    // characterCount includes the document's closing paragraph separator, hence the minus one.
    qsizetype Length() const { return document()->characterCount() - 1; }

    void TakeBackExcess()
    {
        // Runs after every change. Removing the excess fires textChanged again, which then finds
        // no excess and returns.
        const qsizetype excess = Length() - TForm_rx1::kSendTextLimit;
        if (excess <= 0) {
            return;
        }
        QTextCursor cursor = textCursor();
        // The excess is normally the characters just typed before the cursor. When the cursor sits
        // nearer the start than the excess, there are not enough characters before it, so the tail
        // of the text is removed instead.
        if (cursor.position() < excess) {
            cursor.movePosition(QTextCursor::End);
        }
        // Selecting backward by excess characters from the cursor: with 8193 characters and the
        // cursor at 500, the character at 499 goes.
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, static_cast<int>(excess));
        cursor.removeSelectedText();
    }

    std::function<void(qsizetype, qsizetype)> m_pasteCut;
};

}  // namespace

TForm_rx1::TForm_rx1(link::TextSender& sender, QString settingsFolder, std::function<bool()> autoSendOn,
                     link::LogSink* log, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_sender(sender),
      m_settingsFolder(std::move(settingsFolder)),
      m_log(log),
      m_autoSendOn(std::move(autoSendOn)),
      m_messageBox(
          [this](const QString& text) { QMessageBox::critical(this, widgets::MessageTitle(windowTitle()), text); })
{
    setObjectName(QStringLiteral("TForm_rx1"));
    setWindowTitle(QStringLiteral("Telsoren地面站--基本收发"));
    setFixedSize(813, 422);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    auto* receive = new QVBoxLayout;
    receive->setSpacing(2);
    m_rx1 = new widgets::TextView(this);
    m_rx1->setObjectName(QStringLiteral("redt_rx1"));
    m_rx1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    receive->addWidget(m_rx1, 1);
    receive->addWidget(BuildFindBar());
    top->addLayout(receive, 1);

    auto* side = new QVBoxLayout;
    auto* portGroup = new QGroupBox(QStringLiteral("串口设置"), this);
    auto* portLayout = new QVBoxLayout(portGroup);
    m_rxHex = new QRadioButton(QStringLiteral("HEX格式"), portGroup);
    m_rxHex->setObjectName(QStringLiteral("rdb_commrx1hex"));
    // HEX is preset here; Load_Set then applies the stored choice, defaulting to hex.
    m_rxHex->setChecked(true);
    m_rxChr = new QRadioButton(QStringLiteral("CHR格式"), portGroup);
    m_rxChr->setObjectName(QStringLiteral("rdb_commrx1chr"));
    portLayout->addWidget(m_rxHex);
    portLayout->addWidget(m_rxChr);
    side->addWidget(portGroup);
    m_onTop = new QCheckBox(QStringLiteral("前端显示"), this);
    m_onTop->setObjectName(QStringLiteral("chk_formontop"));
    connect(m_onTop, &QCheckBox::clicked, this, &TForm_rx1::SetOnTop);
    side->addWidget(m_onTop);
    m_pause = new QPushButton(QStringLiteral("暂停显示"), this);
    m_pause->setObjectName(QStringLiteral("btn_rx1pause"));
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("接收框停下以便阅读；收到的数据照常计数并保留，继续时全部显示"));
    // The receive view itself does the pausing; this window only shows the state and the waiting
    // count.
    connect(m_pause, &QPushButton::toggled, m_rx1, &widgets::TextView::SetPaused);
    side->addWidget(m_pause);
    m_pausedCount = new QLabel(this);
    m_pausedCount->setObjectName(QStringLiteral("lbl_rx1paused"));
    m_pausedCount->setWordWrap(true);
    // The label follows the view's count while paused; the toggle handler below refreshes it too,
    // so it is filled on pause and emptied on resume.
    connect(m_rx1, &widgets::TextView::pausedTextChanged, this, &TForm_rx1::ShowPausedCount);
    // A checked button looks much like an unchecked one in some skins: the caption says what a click does.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("继续显示") : QStringLiteral("暂停显示"));
        ShowPausedCount(m_rx1->PausedCharacterCount());
    });
    side->addWidget(m_pausedCount);
    auto* find = new QPushButton(QStringLiteral("查找..."), this);
    find->setObjectName(QStringLiteral("btn_rx1find"));
    find->setToolTip(QStringLiteral("在接收框中查找（Ctrl+F）"));
    connect(find, &QPushButton::clicked, this, &TForm_rx1::OpenFindBar);
    side->addWidget(find);
    side->addStretch(1);
    top->addLayout(side);
    outer->addLayout(top, 1);

    auto* sendRow = new QHBoxLayout;
    // The slots must exist before the timer handlers and Load_Set, both of which reach into
    // m_slots.
    for (int n = 1; n <= kSlotCount; ++n) {
        sendRow->addWidget(BuildSlot(n));
    }
    outer->addLayout(sendRow);
    // The form's own text for slot 5; Load_Set puts the stored (by default empty) text over it.
    m_slots[4].text->setPlainText(QStringLiteral("AA\nAA\nAA"));

    for (int n = 1; n <= kSlotCount; ++n) {
        // n is captured by value, so channel n always sends slot n, just as the slot's button
        // does.
        m_timers.SetHandler(n, [this, n] { SendSlot(n); });
    }
    // Loaded last, once every control it fills exists.
    Load_Set();
}

QWidget* TForm_rx1::BuildFindBar()
{
    // Sets the members OpenFindBar and FindNext use, so it must run in the constructor before
    // either can be called. The bar starts hidden.
    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("pnl_rx1find"));
    auto* row = new QHBoxLayout(m_findBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("查找:"), m_findBar));
    m_findText = new QLineEdit(m_findBar);
    m_findText->setObjectName(QStringLiteral("edt_rx1find"));
    row->addWidget(m_findText, 1);
    auto* previous = new QPushButton(QStringLiteral("上一个"), m_findBar);
    previous->setObjectName(QStringLiteral("btn_rx1findprev"));
    auto* next = new QPushButton(QStringLiteral("下一个"), m_findBar);
    next->setObjectName(QStringLiteral("btn_rx1findnext"));
    row->addWidget(previous);
    row->addWidget(next);
    m_findState = new QLabel(m_findBar);
    m_findState->setObjectName(QStringLiteral("lbl_rx1findstate"));
    // Wide enough for the longest status text, so the row does not shift when a message appears.
    m_findState->setMinimumWidth(m_findState->fontMetrics().horizontalAdvance(QStringLiteral("已到开头，从末尾继续")));
    row->addWidget(m_findState);
    auto* close = new QToolButton(m_findBar);
    close->setObjectName(QStringLiteral("btn_rx1findclose"));
    close->setText(QStringLiteral("×"));
    close->setToolTip(QStringLiteral("关闭查找（Esc）"));
    row->addWidget(close);
    m_findBar->hide();

    connect(next, &QPushButton::clicked, this, [this] { FindNext(false); });
    connect(previous, &QPushButton::clicked, this, [this] { FindNext(true); });
    connect(m_findText, &QLineEdit::returnPressed, this,
            [this] { FindNext((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0); });
    // textEdited fires only on user edits, so a status stays until the search text is actually
    // changed.
    connect(m_findText, &QLineEdit::textEdited, m_findState, &QLabel::clear);
    connect(close, &QToolButton::clicked, m_findBar, &QWidget::hide);
    // The Find key works anywhere in the window; Escape only while focus is inside the bar.
    auto* open = new QShortcut(QKeySequence::Find, this);
    connect(open, &QShortcut::activated, this, &TForm_rx1::OpenFindBar);
    auto* escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), m_findBar, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_findBar, &QWidget::hide);
    return m_findBar;
}

void TForm_rx1::OpenFindBar()
{
    m_findBar->show();
    m_findText->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old text lets new typing replace it.
    m_findText->selectAll();
}

void TForm_rx1::FindNext(bool backward)
{
    const QString needle = m_findText->text();
    // An empty search clears the status and does not search.
    if (needle.isEmpty()) {
        m_findState->clear();
        return;
    }
    switch (m_rx1->Find(needle, backward)) {
        case widgets::TextView::FindResult::Found:
            m_findState->clear();
            break;
        case widgets::TextView::FindResult::Wrapped:
            m_findState->setText(backward ? QStringLiteral("已到开头，从末尾继续")
                                          : QStringLiteral("已到末尾，从开头继续"));
            break;
        case widgets::TextView::FindResult::NotFound:
            m_findState->setText(QStringLiteral("未找到“%1”").arg(needle));
            break;
    }
}

void TForm_rx1::ShowPausedCount(qint64 characters)
{
    // Shows the waiting count only while paused and is empty otherwise, whatever count is passed
    // in.
    m_pausedCount->setText(m_rx1->IsPaused() ? QStringLiteral("暂停中，%1个字符待显示").arg(characters) : QString());
}

QWidget* TForm_rx1::BuildSlot(int n)
{
    // n runs from 1 to kSlotCount; the widgets made here are stored in m_slots[n - 1].
    Slot& s = m_slots[static_cast<size_t>(n - 1)];
    auto* group = new QGroupBox(QStringLiteral("发送%1").arg(n), this);
    group->setObjectName(QString::fromLatin1(kSlotGroupNames[n - 1]));
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setVerticalSpacing(2);
    s.text = new SendBox(
        [this, n](qsizetype offered, qsizetype kept) {
            Log(QStringLiteral("发送%1：粘贴的文本有%2个字符，发送框最多%3个，只保留了%4个。")
                    .arg(n)
                    .arg(offered)
                    .arg(kSendTextLimit)
                    .arg(kept));
        },
        group);
    s.text->setObjectName(Name("Memo_tx%1", n));
    s.text->setFixedHeight(64);
    grid->addWidget(s.text, 0, 0, 1, 3);
    s.hex = new QRadioButton(QStringLiteral("HEX"), group);
    s.hex->setObjectName(Name("rdb_commtx%1hex", n));
    s.hex->setChecked(true);
    s.chr = new QRadioButton(QStringLiteral("CHR"), group);
    s.chr->setObjectName(Name("rdb_commtx%1chr", n));
    // The button group keeps each slot's HEX and CHR as one exclusive pair.
    auto* pair = new QButtonGroup(group);
    pair->addButton(s.hex);
    pair->addButton(s.chr);
    auto* formats = new QHBoxLayout;
    formats->addWidget(s.hex);
    formats->addWidget(s.chr);
    formats->addStretch(1);
    grid->addLayout(formats, 1, 0, 1, 3);
    s.autoSend = new QCheckBox(QStringLiteral("自动发送"), group);
    s.autoSend->setObjectName(Name("ckb_commtx%1autosend", n));
    // A click on any slot's box re-evaluates all five channels, not only this one.
    connect(s.autoSend, &QCheckBox::clicked, this, &TForm_rx1::UpdateAutoSend);
    grid->addWidget(s.autoSend, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("间隔"), group), 3, 0);
    // kDefaultPeriodMs until Load_Set puts in the stored period.
    s.period = new QLineEdit(QString::number(kDefaultPeriodMs), group);
    s.period->setObjectName(Name("Edit_commtx%1time", n));
    grid->addWidget(s.period, 3, 1);
    s.send = new QPushButton(QStringLiteral("发送"), group);
    s.send->setObjectName(Name("btn_commtx%1", n));
    connect(s.send, &QPushButton::clicked, this, [this, n] { SendSlot(n); });
    // The send button spans the auto-send and period rows.
    grid->addWidget(s.send, 2, 2, 2, 1);
    return group;
}

bool TForm_rx1::TerminalAsText() const { return m_rxChr->isChecked(); }

void TForm_rx1::SendSlot(int n)
{
    // Numbers outside 1 to kSlotCount are ignored.
    if (n < 1 || n > kSlotCount) {
        return;
    }
    const Slot& s = m_slots[static_cast<size_t>(n - 1)];
    // A multi-line box's line breaks go out as the system's own, CR LF.
    QString text = s.text->toPlainText();
    // E.g. "A\nB" goes out as "A\r\nB", four bytes, with the slot's hex flag telling the sender
    // how to read them.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray utf8 = text.toUtf8();
    m_sender.SendText({utf8.constData(), static_cast<size_t>(utf8.size())}, s.hex->isChecked());
}

bool TForm_rx1::ReadPeriod(const QLineEdit* edit, int* ms)
{
    // Decimal, or hex after a 0x prefix in either case, once spaces are trimmed: " 0x64 " gives
    // 100, "1e2" fails. On failure *ms is left unchanged.
    const QString text = edit->text().trimmed();
    bool ok = false;
    const int value =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    if (!ok) {
        m_messageBox(QStringLiteral("“%1”不是有效的整数值。").arg(edit->text()));
        return false;
    }
    *ms = value;
    return true;
}

void TForm_rx1::UpdateAutoSend()
{
    // A missing or off master switch disables all channels, whatever the slot boxes say.
    if (!m_autoSendOn || !m_autoSendOn()) {
        for (int n = 1; n <= kSlotCount; ++n) {
            m_timers.SetEnabled(n, false);
        }
        return;
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        const Slot& s = m_slots[static_cast<size_t>(n - 1)];
        if (!s.autoSend->isChecked()) {
            m_timers.SetEnabled(n, false);
            continue;
        }
        int ms = 0;
        // A bad period ends the pass: slots before it already have their new state, while it and
        // later slots keep their previous timer settings.
        if (!ReadPeriod(s.period, &ms)) {
            return;
        }
        m_timers.SetInterval(n, ms);
        m_timers.SetEnabled(n, true);
    }
}

QString TForm_rx1::SettingsPath() const { return m_settingsFolder + QStringLiteral("/RX1SET.INI"); }

void TForm_rx1::Load_Set()
{
    const platform::IniFile ini(SettingsPath());
    // An unreadable file is logged, but the reads still run and each key falls back to its
    // default: hex, empty text, kDefaultPeriodMs, and hex receive.
    if (!ini.IsReadable()) {
        Log(ini.ErrorString());
    }
    QStringList cut;
    for (int n = 1; n <= kSlotCount; ++n) {
        Slot& s = m_slots[static_cast<size_t>(n - 1)];
        const bool hex = ini.ReadBool(kSendSection, Name("TX%1", n), true);
        (hex ? s.hex : s.chr)->setChecked(true);
        const QString text = ini.ReadString(kSendSection, Name("TX%1STR", n), QString());
        if (text.size() > kSendTextLimit) {
            // Over-long texts are collected so that one log line names them all, e.g.
            // "TX2STR、TX4STR".
            cut << Name("TX%1STR", n);
        }
        s.text->setPlainText(Cut(text, kSendTextLimit));
        s.period->setText(QString::number(ini.ReadInteger(kSendSection, Name("TX%1TIM", n), kDefaultPeriodMs)));
    }
    (ini.ReadBool(kReceiveSection, QStringLiteral("RX"), true) ? m_rxHex : m_rxChr)->setChecked(true);
    if (!cut.isEmpty()) {
        Log(QStringLiteral("RX1SET.INI：%1超过%2个字符，只读入了前%2个。")
                .arg(cut.join(QStringLiteral("、")))
                .arg(kSendTextLimit));
    }
}

void TForm_rx1::Log(const QString& line)
{
    if (m_log != nullptr) {
        // The line is handed over as std::string, UTF-8 encoded by toStdString.
        m_log->AppendLogLine(line.toStdString());
    } else {
        qWarning("%s", qPrintable(line));
    }
}

bool TForm_rx1::Save_Set()
{
    // Formats and texts of every slot are written first; periods are then written in slot order
    // until one fails, and the receive format only when all of them pass.
    platform::IniFile ini(SettingsPath());
    for (int n = 1; n <= kSlotCount; ++n) {
        ini.WriteBool(kSendSection, Name("TX%1", n), m_slots[static_cast<size_t>(n - 1)].hex->isChecked());
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        ini.WriteString(kSendSection, Name("TX%1STR", n), m_slots[static_cast<size_t>(n - 1)].text->toPlainText());
    }
    bool complete = true;
    for (int n = 1; n <= kSlotCount && complete; ++n) {
        int ms = 0;
        complete = ReadPeriod(m_slots[static_cast<size_t>(n - 1)].period, &ms);
        if (complete) {
            ini.WriteInteger(kSendSection, Name("TX%1TIM", n), ms);
        }
    }
    if (complete) {
        ini.WriteBool(kReceiveSection, QStringLiteral("RX"), m_rxHex->isChecked());
    }
    // A file that could not be read was said when it was loaded, and is left alone.
    if (!ini.Save() && ini.IsReadable()) {
        Log(QStringLiteral("RX1SET.INI保存失败：%1").arg(ini.ErrorString()));
    }
    return complete;
}

void TForm_rx1::SetOnTop(bool on) { widgets::SetStaysOnTop(*this, on); }

void TForm_rx1::closeEvent(QCloseEvent* event)
{
    // ReadPeriod has already shown the error; ignoring the close keeps the window open so the
    // period can be corrected.
    if (!Save_Set()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace telsoren::views
