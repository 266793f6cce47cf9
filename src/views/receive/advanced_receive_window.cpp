/*
 * Builds the advanced receive window and keeps its editors in step with two tables: m_frames, one
 * layout per user frame, and m_slots, the frame and item that feed each value slot. The user
 * decoder reads these tables. The controls show one frame page and one slot at a time. Tab changes
 * and radio clicks restart a short single-shot timer; when it fires, CommitPages stores the
 * controls into the page and slot that were shown, shows the newly chosen ones and hands both
 * tables to the decoder again. Load_Set and Save_Set move the tables and the sum-check switch to
 * and from RX2SET.INI, Save_Set on every close.
 */
#include "views/receive/advanced_receive_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "link/link_sinks.h"
#include "platform/ini_file.h"
#include "views/receive/rx2_settings.h"
#include "widgets/radio_group.h"
#include "widgets/text_view.h"

namespace telsoren::views {

namespace {

// Type boxes per grid row: box p sits at row p / 6, column p % 6, so box 8 lands at row 1, column
// 2.
constexpr int kTypesPerRow = 6;
// The read-only header box always shows this text, and StoreFramePage copies that box into
// headerText, so every committed page stores this text as its header.
const QString kShownHeader = QStringLiteral("AAAA");

// Twenty numbered tabs in one row: each only as wide as its number, narrower
// than the style's own tab padding, so the number is written here over the
// style's tab. Sized here rather than by a style sheet, which would take the
// tabs out of the skin's hands.
class CompactTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        // Keeps the style's height and replaces only the width, which is the text's advance plus
        // 12 pixels and never below 24; for "10" in a font whose digits are 7 pixels wide, that is
        // 14 + 12 = 26.
        QSize size = QTabBar::tabSizeHint(index);
        size.setWidth(std::max(24, fontMetrics().horizontalAdvance(tabText(index)) + 12));
        return size;
    }
    // Returning the full hint as the minimum keeps the bar from squeezing a tab narrower than its
    // number, since MakeTabs turns off eliding and scroll buttons.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent* /*event*/) override
    {
        QStylePainter painter(this);
        const auto paintTab = [&](int index) {
            QStyleOptionTab option;
            initStyleOption(&option, index);
            // The text is cleared before the shape is drawn so the style does not paint its own
            // padded label under the centred one drawn below.
            option.text.clear();
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            // The pen follows the enabled state, so a disabled bar draws its numbers in the
            // palette's disabled text colour.
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            painter.drawText(option.rect, Qt::AlignCenter, tabText(index));
        };
        for (int i = 0; i < count(); ++i) {
            if (i != currentIndex()) {
                paintTab(i);
            }
        }
        // currentIndex() is -1 on an empty bar, which then has no tab to paint last.
        if (currentIndex() >= 0) {
            paintTab(currentIndex());  // the current tab overlaps its neighbours
        }
    }
};

// Makes a bar of `count` tabs labelled 1 to count, so tab index i shows i + 1. With no expanding,
// base line, scroll buttons or eliding, all tabs stay in one row at their hinted widths.
QTabBar* MakeTabs(QWidget* parent, const QString& name, int count)
{
    auto* tabs = new CompactTabBar(parent);
    tabs->setObjectName(name);
    tabs->setExpanding(false);
    tabs->setDrawBase(false);
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideNone);
    for (int i = 1; i <= count; ++i) {
        tabs->addTab(QString::number(i));
    }
    return tabs;
}

QCheckBox* MakeSwitch(QWidget* parent, const QString& name, const QString& caption, bool on)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

// Formats 0xA1 + f as two upper-case hex digits with a leading zero when needed; f = 0 gives "A1".
QString FunctionWord(int f) { return QStringLiteral("%1").arg(0xA1 + f, 2, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

TForm_rx2::TForm_rx2(link::LinkState& state, QString settingsFolder, link::LogSink* log, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_state(state),
      m_settingsFolder(std::move(settingsFolder)),
      m_log(log),
      m_decoder(state)
{
    setObjectName(QStringLiteral("TForm_rx2"));
    setWindowTitle(QStringLiteral("Telsoren地面站--高级收码"));
    setFixedSize(944, 501);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    // The frame dump view, handed out by Rx2View; the right column gets a fixed width and this
    // view takes the rest.
    m_rx2 = new widgets::TextView(this);
    m_rx2->setObjectName(QStringLiteral("redt_rx2"));
    m_rx2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(m_rx2, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(BuildFramePage());
    // The data page takes the column's spare height; the frame page and the switches keep their
    // own.
    right->addWidget(BuildDataPage(), 1);
    right->addWidget(BuildSwitches());
    auto* rightBox = new QWidget(this);
    rightBox->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    rightBox->setFixedWidth(540);
    outer->addWidget(rightBox);

    // Tab changes and radio clicks all restart this one timer, so a burst of them, each within
    // kCommitDelayMs of the last, ends in a single CommitPages.
    m_commitDelay.setSingleShot(true);
    m_commitDelay.setInterval(kCommitDelayMs);
    connect(&m_commitDelay, &QTimer::timeout, this, &TForm_rx2::CommitPages);
    connect(m_frameTabs, &QTabBar::currentChanged, this, [this] { m_commitDelay.start(); });
    // A data tab change also clears the value view at once in DataTabChanged, before its commit
    // waits on the timer.
    connect(m_dataTabs, &QTabBar::currentChanged, this, &TForm_rx2::DataTabChanged);
    connect(m_dataFrom, &RadioGroup::clicked, this, [this] { m_commitDelay.start(); });
    connect(m_dataAddr, &RadioGroup::clicked, this, [this] { m_commitDelay.start(); });
    // The save button skips the wait and commits now; the file itself is written by Save_Set when
    // the window closes.
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        m_commitDelay.stop();
        CommitPages();
    });
    // This switch goes to the decoder directly, not through the tables or the settings file.
    connect(m_dataShowSwitch, &QCheckBox::toggled, this, [this](bool on) { m_decoder.SetDataShow(on); });

    // Load_Set fills the tables and applies them. The page indexes are then set to the first frame
    // and slot so they match the tabs, which start at index 0.
    Load_Set();
    m_framePage = 0;
    m_dataSlot = 0;
    ShowFramePage(0);
    ShowDataSlot(0);
    // The function words are the codes' stand-ins; whatever the file held, the
    // program's own go back.
    for (int f = 0; f < link::kUserFrameCount; ++f) {
        m_frames[static_cast<size_t>(f)].functionWord = FunctionWord(f).toStdString();
    }
    // The decoder starts on slot 0, the data tab's first index.
    m_decoder.SetShownSlot(0);
    // Applied again because the function words were rewritten after Load_Set last handed the
    // tables over.
    ApplyTables();
}

QWidget* TForm_rx2::BuildFramePage()
{
    auto* group = new QGroupBox(QStringLiteral("帧格式设置"), this);
    group->setObjectName(QStringLiteral("sGroupBox6"));
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(6, 4, 6, 4);
    m_frameTabs = MakeTabs(group, QStringLiteral("TabControl_framenum"), link::kUserFrameCount);
    v->addWidget(m_frameTabs);

    auto* row = new QHBoxLayout;
    m_frameEnable = new QCheckBox(QStringLiteral("开关"), group);
    m_frameEnable->setObjectName(QStringLiteral("ckb_framenable"));
    m_frameShow = new QCheckBox(QStringLiteral("显示"), group);
    m_frameShow->setObjectName(QStringLiteral("ckb_frameshowenable"));
    m_frameHead = new QLineEdit(kShownHeader, group);
    m_frameHead->setObjectName(QStringLiteral("Edit_framehead"));
    m_frameHead->setReadOnly(true);
    m_frameHead->setFixedWidth(60);
    m_frameFun = new QLineEdit(QStringLiteral("F1"), group);
    m_frameFun->setObjectName(QStringLiteral("Edit_framefun"));
    m_frameFun->setReadOnly(true);
    m_frameFun->setFixedWidth(40);
    m_saveButton = new QPushButton(QStringLiteral("保存设置"), group);
    m_saveButton->setObjectName(QStringLiteral("btn_saveframeset"));
    row->addWidget(m_frameEnable);
    row->addWidget(m_frameShow);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("帧头"), group));
    row->addWidget(m_frameHead);
    row->addWidget(new QLabel(QStringLiteral("功能字"), group));
    row->addWidget(m_frameFun);
    row->addStretch(1);
    row->addWidget(m_saveButton);
    v->addLayout(row);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    QStringList names;
    // Names are added in link::kItemTypeNames order, so a box's index is the type number kept in
    // itemTypes.
    for (const char* name : link::kItemTypeNames) {
        names << QString::fromLatin1(name);
    }
    for (int p = 0; p < link::kUserItemCount; ++p) {
        auto* box = new QComboBox(group);
        box->setObjectName(QStringLiteral("cbb_framedata%1").arg(p + 1));
        // Editable so that a type can be typed in. NoInsert keeps typed text out of the list, and
        // StoreFramePage matches that text back to an index.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(names);
        // New boxes start at Int16, the same default ReadRx2Settings gives a missing type key.
        box->setCurrentIndex(static_cast<int>(link::ItemType::Int16));
        box->setToolTip(QStringLiteral("数据%1").arg(p + 1));
        m_types[static_cast<size_t>(p)] = box;
        grid->addWidget(box, p / kTypesPerRow, p % kTypesPerRow);
    }
    v->addLayout(grid);
    return group;
}

QWidget* TForm_rx2::BuildDataPage()
{
    auto* group = new QGroupBox(QStringLiteral("数据设置"), this);
    group->setObjectName(QStringLiteral("sGroupBox7"));
    auto* v = new QVBoxLayout(group);
    v->setContentsMargins(6, 4, 6, 4);
    m_dataTabs = MakeTabs(group, QStringLiteral("TabControl_datanum"), link::kUserValues);
    v->addWidget(m_dataTabs);

    QStringList frames;
    for (int f = 1; f <= link::kUserFrameCount; ++f) {
        frames << QStringLiteral("帧%1").arg(f);
    }
    QStringList items;
    for (int p = 1; p <= link::kUserItemCount; ++p) {
        items << QString::number(p);
    }
    auto* row = new QHBoxLayout;
    // Radio index i stands for frame i, labelled 帧 i+1, and item index p for item p+1; these
    // indexes go into m_slots as they are.
    m_dataFrom = new RadioGroup(QStringLiteral("数据帧"), frames, 2, RadioGroup::Fill::ColumnByColumn, group);
    m_dataFrom->setObjectName(QStringLiteral("rdg_datafrom"));
    m_dataAddr = new RadioGroup(QStringLiteral("数据位"), items, 3, RadioGroup::Fill::ColumnByColumn, group);
    m_dataAddr->setObjectName(QStringLiteral("rdg_dataaddr"));
    m_dataShow = new widgets::TextView(group);
    m_dataShow->setObjectName(QStringLiteral("redt_datashow"));
    row->addWidget(m_dataFrom);
    row->addWidget(m_dataAddr);
    row->addWidget(m_dataShow, 1);
    v->addLayout(row, 1);
    return group;
}

QWidget* TForm_rx2::BuildSwitches()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 0, 4, 0);
    // The sum check starts on and the others off; Load_Set then sets the sum check from the file.
    m_sumCheck = MakeSwitch(box, QStringLiteral("sSlider_datasumcheck"), QStringLiteral("数据校验"), true);
    m_dataShowSwitch = MakeSwitch(box, QStringLiteral("sSlider_datashow"), QStringLiteral("数据显示"), false);
    m_funFrameShow = MakeSwitch(box, QStringLiteral("sSlider_funframeshow"), QStringLiteral("功能帧显示"), false);
    m_errCodeShow = MakeSwitch(box, QStringLiteral("sSlider_errcodeshow"), QStringLiteral("误码显示"), false);
    for (QCheckBox* s : {m_sumCheck, m_dataShowSwitch, m_funFrameShow, m_errCodeShow}) {
        row->addWidget(s);
    }
    return box;
}

bool TForm_rx2::SumCheck() const { return m_sumCheck->isChecked(); }
bool TForm_rx2::ShowErrors() const { return m_errCodeShow->isChecked(); }
bool TForm_rx2::DumpFrames() const { return m_funFrameShow->isChecked(); }

void TForm_rx2::Load_Set()
{
    const platform::IniFile ini(m_settingsFolder + QLatin1Char('/') + Rx2SettingsFileName());
    // An unreadable file is logged and the reading goes on regardless.
    if (!ini.IsReadable()) {
        Log(ini.ErrorString());
    }
    const Rx2Settings s = ReadRx2Settings(ini);
    // The tables are replaced whole; the controls show them only after ShowFramePage and
    // ShowDataSlot.
    m_frames = s.frames;
    m_slots = s.sources;
    m_sumCheck->setChecked(s.sumCheck);
    ApplyTables();
}

void TForm_rx2::Log(const QString& line)
{
    if (m_log != nullptr) {
        m_log->AppendLogLine(line.toStdString());
    } else {
        qWarning("%s", qPrintable(line));
    }
}

bool TForm_rx2::Save_Set()
{
    platform::IniFile ini(m_settingsFolder + QLatin1Char('/') + Rx2SettingsFileName());
    // Writes the tables, so edits still waiting on m_commitDelay are not part of the file.
    WriteRx2Settings({m_frames, m_slots, SumCheck()}, ini);
    // A file that could not be read was said when it was loaded, and is left alone.
    if (!ini.Save() && ini.IsReadable()) {
        Log(QStringLiteral("RX2SET.INI保存失败：%1").arg(ini.ErrorString()));
        // False only when the save fails on a file that was readable; a failed save of an
        // unreadable file returns true.
        return false;
    }
    return true;
}

void TForm_rx2::StoreFramePage(int f)
{
    // An index out of range, such as -1 from an empty tab bar, stores nothing.
    if (f < 0 || f >= link::kUserFrameCount) {
        return;
    }
    link::UserFrameDefinition& def = m_frames[static_cast<size_t>(f)];
    def.enable = m_frameEnable->isChecked();
    def.display = m_frameShow->isChecked();
    def.headerText = m_frameHead->text().toStdString();
    for (size_t p = 0; p < link::kUserItemCount; ++p) {
        // The typed text decides, not a stale selection: text that names no type
        // stores -1.
        def.itemTypes[p] = m_types[p]->findText(m_types[p]->currentText(), Qt::MatchFixedString);
    }
}

void TForm_rx2::ShowFramePage(int f)
{
    if (f < 0 || f >= link::kUserFrameCount) {
        return;
    }
    const link::UserFrameDefinition& def = m_frames[static_cast<size_t>(f)];
    m_frameEnable->setChecked(def.enable);
    m_frameShow->setChecked(def.display);
    m_frameHead->setText(kShownHeader);
    // The function word box shows link::kFirstUserCode + f as two upper-case hex digits, not the
    // frame's functionWord field.
    m_frameFun->setText(QStringLiteral("%1").arg(link::kFirstUserCode + f, 2, 16, QLatin1Char('0')).toUpper());
    for (size_t p = 0; p < link::kUserItemCount; ++p) {
        const int type = def.itemTypes[p];
        // Types that link::ItemSize rates at 0 or less, such as the -1 from an unmatched typed
        // name, show as no selection.
        m_types[p]->setCurrentIndex(link::ItemSize(type) > 0 ? type : -1);
    }
}

void TForm_rx2::StoreDataSlot(int k)
{
    if (k < 0 || k >= link::kUserValues) {
        return;
    }
    // A group with nothing checked gives -1, which is stored as is; ShowDataSlot then checks
    // nothing for that slot.
    m_slots[static_cast<size_t>(k)] = {m_dataFrom->CurrentIndex(), m_dataAddr->CurrentIndex()};
}

void TForm_rx2::ShowDataSlot(int k)
{
    if (k < 0 || k >= link::kUserValues) {
        return;
    }
    m_dataFrom->SetCurrentIndex(m_slots[static_cast<size_t>(k)].sourceFrame);
    m_dataAddr->SetCurrentIndex(m_slots[static_cast<size_t>(k)].sourceItem);
}

void TForm_rx2::CommitPages()
{
    // Order matters here: m_framePage and m_dataSlot still name what was shown before the tab
    // change, so the controls are stored there first. Then the indexes move to the current tabs
    // and the new page is shown. Going from frame tab 3 to tab 5 stores into frame 2 and shows
    // frame 4.
    StoreFramePage(m_framePage);
    m_framePage = m_frameTabs->currentIndex();
    ShowFramePage(m_framePage);
    StoreDataSlot(m_dataSlot);
    m_dataSlot = m_dataTabs->currentIndex();
    ShowDataSlot(m_dataSlot);
    // Both tables reach the decoder at every commit, even when only one page changed.
    ApplyTables();
}

void TForm_rx2::DataTabChanged(int index)
{
    // Values of the slot shown before must not mix with the new slot's, neither
    // shown nor waiting.
    m_dataShow->Clear();
    m_state.pending.DataShowText.clear();
    // The decoder switches to the new slot now; the slot map it works from changes only at the
    // commit.
    m_decoder.SetShownSlot(index);
    m_commitDelay.start();
}

// The only path by which table edits reach the decoder.
void TForm_rx2::ApplyTables() { m_decoder.SetTables(m_frames, m_slots); }

void TForm_rx2::closeEvent(QCloseEvent* event)
{
    // Saves on every close, and the close goes ahead even when the save fails.
    Save_Set();
    event->accept();
}

}  // namespace telsoren::views
