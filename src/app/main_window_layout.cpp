// The main window's panels and controls. Geometry is fixed, as the window is: four panels of one column
// width, of which the edition shows either the developer pair or the public one above the serial panel.
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/main_window.h"
#include "widgets/on_off_switch.h"
#include "widgets/text_view.h"
#include "widgets/tile_pictures.h"

namespace telsoren::app {
namespace {

// Width of one grid cell in the tile and switch panels. A button of kButtonSize is centred in it,
// leaving (81 - 63) / 2 = 9 pixels on each side.
constexpr int kCellWidth = 81;
constexpr int kButtonSize = 63;
// Row pitch for the tiles. A row holds the 63-pixel button and the 16-pixel caption under it, 79
// pixels from its 4-pixel top offset. The next row's button starts at 85.
constexpr int kCellHeight = 81;

// A label that runs an action when clicked (the port label starts the probe).
class ClickableLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Empty by default, and the release handler checks it before calling, so a label without an
    // action ignores clicks.
    std::function<void()> onClick;

protected:
    // Acts on the release of the left button only. It does not check that the release lies inside
    // the label.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onClick) {
            onClick();
        }
    }
};

// Draws an 18 by 18 transparent pixmap with an antialiased disc of the given colour inside a
// 2-pixel margin. The ring around the disc is the same colour made darker by darker(150).
QIcon MakeLampIcon(const QColor& colour)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(150), 1.5));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 14, 14));
    return QIcon(pixmap);
}

// Creates a child of parent at the shared column width and the given height; the caller positions
// it afterwards.
QWidget* MakePanel(QWidget* parent, const char* name, int height)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->resize(TForm_main::kColumnWidth, height);
    return panel;
}

}  // namespace

// Index 0 gets one lamp colour and every other index gets the second. BuildCmd2Panel starts the
// open button with index 1.
QIcon TForm_main::ComOpenPicture(int index)
{
    return MakeLampIcon(index == 0 ? QColor(0x2e, 0xb8, 0x4b) : QColor(0xc8, 0x3c, 0x32));
}

// Each build both creates its panel and sets members: BuildFunEnablePanel fills m_switches, and
// BuildCmd2Panel sets the port, baud, button, counter and log members.
void TForm_main::BuildLayout()
{
    m_panelFrom = BuildFromPanel();
    m_panelFunEnable = BuildFunEnablePanel();
    m_panelForm2 = BuildForm2Panel();
    m_panelCmd2 = BuildCmd2Panel();

    // Developer arrangement; the public edition moves the reduced panel into the left column.
    m_panelFrom->move(0, 0);
    // The developer panels stack down the left column: the tile panel at 0, the switches below it
    // at kFromHeight, and the serial panel below both.
    m_panelFunEnable->move(0, kFromHeight);
    m_panelCmd2->move(0, kFromHeight + kFunEnableHeight);
    // The reduced panel sits 3 pixels right of the column and starts hidden. With the window
    // kColumnWidth + 3 wide, it lies just outside the window until moved.
    m_panelForm2->move(kColumnWidth + 3, 0);
    m_panelForm2->hide();
    // Fixed size for the developer arrangement; another arrangement has to reset it along with
    // moving the panels.
    setFixedSize(kColumnWidth + 3, kDeveloperHeight);
}

// Places a tile at cell (column, row) of panel, with the caption label under the button. The icon
// colour cycles through the four row colours, so row 5 would reuse the second one (5 % 4 = 1).
QToolButton* TForm_main::AddWindowButton(QWidget* panel, const QString& name, const QString& caption, QPoint cell)
{
    static const QColor kRowColours[] = {QColor(0x00, 0x72, 0xC6), QColor(0x1e, 0x90, 0x6e), QColor(0xd2, 0x6e, 0x1e),
                                         QColor(0x78, 0x50, 0xb4)};
    auto* button = new QToolButton(panel);
    button->setObjectName(name);
    // The icon is 55 pixels square, 8 less than the button.
    button->setIcon(TilePicture(name, kRowColours[cell.y() % 4], kButtonSize - 8));
    button->setIconSize(QSize(kButtonSize - 8, kButtonSize - 8));
    button->setToolTip(caption);
    button->setAutoRaise(true);
    // Example: column 2 gives x = 2 * 81 + (81 - 63) / 2 = 171, and row 1 gives y = 4 + 81 = 85.
    const int x = cell.x() * kCellWidth + (kCellWidth - kButtonSize) / 2;
    const int y = 4 + cell.y() * kCellHeight;
    button->setGeometry(x, y, kButtonSize, kButtonSize);

    auto* label = new QLabel(caption, panel);
    label->setAlignment(Qt::AlignCenter);
    // The caption spans the whole cell, not just the button, and starts directly under the button
    // at y + 63.
    label->setGeometry(cell.x() * kCellWidth, y + kButtonSize, kCellWidth, 16);
    // Only the button is returned, and neither caller shown here uses the result.
    return button;
}

QWidget* TForm_main::BuildFromPanel()
{
    QWidget* panel = MakePanel(this, "sPanel_from", kFromHeight);
    struct Tile {
        const char* name;
        const char* caption;
    };
    // A 4 by 4 grid in row-major order: kTiles[row][column] lands at cell {column, row}.
    static constexpr Tile kTiles[4][4] = {
        {{"btn_form_rx1", "基本收发"},
         {"btn_form_rx2", "高级收码"},
         {"btn_form_wave", "波形显示"},
         {"btn_form_wave2", "二维波形"}},
        {{"btn_form_state", "飞控状态"},
         {"btn_form_set", "飞控设置"},
         {"btn_form_dmz", "地面站"},
         {"btn_form_control", "飞行控制"}},
        {{"sSpeedButton1", "平板控制"},
         {"btn_form_csv", "Excel写入"},
         {"btn_form_binupdata", "固件更新"},
         {"btn_form_test", "硬件测试"}},
        {{"btn_form_step", "阶跃响应"},
         {"btn_form_whatnew", "最新信息"},
         {"btn_form_help", "帮助信息"},
         {"btn_mainset", "程序设置"}},
    };
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const Tile& tile = kTiles[row][column];
            // Every entry is filled, so the check matters only for a slot left as {nullptr,
            // nullptr}, which leaves a gap in the grid.
            if (tile.name != nullptr) {
                // Names are Latin-1 identifiers and captions are UTF-8 text, hence the two
                // different conversions.
                AddWindowButton(panel, QString::fromLatin1(tile.name), QString::fromUtf8(tile.caption), {column, row});
            }
        }
    }
    return panel;
}

QWidget* TForm_main::BuildFunEnablePanel()
{
    QWidget* panel = MakePanel(this, "sPanel_funenable", kFunEnableHeight);
    struct SwitchInfo {
        const char* name;
        const char* caption;
    };
    // Entry order decides both the switch's grid position and its slot in m_switches.
    static constexpr SwitchInfo kSwitchInfo[kFunctionSwitchCount] = {
        {"swc_autosend", "自动发送"},   {"swc_rxtx1", "基本收码"},    {"swc_rx2", "高级收码"},
        {"swc_rxshow", "收码显示"},     {"swc_waveshow", "波形显示"}, {"swc_flywaveshow", "飞控波形"},
        {"swc_keycontrol", "飞行控制"}, {"sSlider9", "备用备用"},
    };
    for (int i = 0; i < kFunctionSwitchCount; ++i) {
        // Four switches per row at a 48-pixel pitch. Switch 5 goes to column 1 with top = 1 * 48 +
        // 4 = 52.
        const int column = i % 4;
        const int top = (i / 4) * 48 + 4;
        auto* caption = new QLabel(QString::fromUtf8(kSwitchInfo[i].caption), panel);
        caption->setAlignment(Qt::AlignCenter);
        caption->setGeometry(column * kCellWidth, top, kCellWidth, 16);
        auto* sw = new OnOffSwitch(panel);
        sw->setObjectName(QString::fromLatin1(kSwitchInfo[i].name));
        // The switch sits 18 pixels below its caption's top, inset 8 pixels on each side of the
        // 81-pixel cell, so it is 65 wide.
        sw->setGeometry(column * kCellWidth + 8, top + 18, kCellWidth - 16, 22);
        // m_switches is indexed in kSwitchInfo order, so reordering the table changes which switch
        // each slot holds.
        m_switches[static_cast<size_t>(i)] = sw;
    }
    return panel;
}

QWidget* TForm_main::BuildForm2Panel()
{
    QWidget* panel = MakePanel(this, "sPanel_form2", kForm2Height);
    struct Tile {
        const char* name;
        const char* caption;
    };
    // Tile i is placed at {i % 4, i / 4}, so the sixth tile (i = 5) lands at column 1, row 1.
    static constexpr Tile kTiles[8] = {
        {"btn_form_wave_dz", "波形显示"}, {"btn_form_state_dz", "飞控状态"},     {"btn_form_set_dz", "飞控设置"},
        {"btn_form_dmz_dz", "地面站"},    {"btn_form_binupdata_dz", "固件更新"}, {"btn_form_whatnew_dz", "最新信息"},
        {"btn_form_help_dz", "帮助信息"}, {"btn_mainset_dz", "程序设置"},
    };
    for (int i = 0; i < 8; ++i) {
        AddWindowButton(panel, QString::fromLatin1(kTiles[i].name), QString::fromUtf8(kTiles[i].caption),
                        {i % 4, i / 4});
    }
    return panel;
}

QWidget* TForm_main::BuildCmd2Panel()
{
    QWidget* panel = MakePanel(this, "sPanel_cmd2", kCmd2Height);

    auto* portLabel = new ClickableLabel(QStringLiteral("端口号"), panel);
    portLabel->setObjectName(QStringLiteral("lbl_comnum"));
    portLabel->setToolTip(QStringLiteral("点击查找可用串口"));
    portLabel->setCursor(Qt::PointingHandCursor);
    portLabel->setGeometry(8, 8, 50, 24);
    // Clicking the caption runs ProbePorts on this window.
    portLabel->onClick = [this] { ProbePorts(); };

    m_portBox = new QComboBox(panel);
    m_portBox->setObjectName(QStringLiteral("cbb_comname"));
    // Editable so a port or rate can be typed in; NoInsert keeps typed text out of the drop-down
    // list.
    m_portBox->setEditable(true);
    m_portBox->setInsertPolicy(QComboBox::NoInsert);
    m_portBox->setGeometry(60, 6, 150, 26);

    auto* baudLabel = new QLabel(QStringLiteral("波特率"), panel);
    baudLabel->setObjectName(QStringLiteral("sLabel19"));
    baudLabel->setGeometry(8, 40, 50, 24);

    m_baudBox = new QComboBox(panel);
    m_baudBox->setObjectName(QStringLiteral("cbb_baudrate"));
    m_baudBox->setEditable(true);
    m_baudBox->setInsertPolicy(QComboBox::NoInsert);
    m_baudBox->setGeometry(60, 38, 150, 26);

    // Starts with the index-1 lamp.
    m_openButton = new QPushButton(ComOpenPicture(1), QStringLiteral("打开串口"), panel);
    m_openButton->setObjectName(QStringLiteral("btn_comopen"));
    m_openButton->setGeometry(218, 5, 100, 28);

    m_clearButton = new QPushButton(QStringLiteral("缓存清除"), panel);
    m_clearButton->setObjectName(QStringLiteral("btn_clear"));
    m_clearButton->setGeometry(218, 37, 100, 28);

    // Builds a caption and a value label at the given x on the row at y 70. Only the value label
    // is named and returned, so it can be updated later. The columns at 8, 114 and 220 are 106
    // apart: the 24-pixel caption, the 80-pixel value and 2 spare pixels.
    auto counter = [panel](const char* caption, const char* name, int x) {
        auto* title = new QLabel(QString::fromLatin1(caption), panel);
        title->setGeometry(x, 70, 24, 22);
        auto* value = new QLabel(QStringLiteral("0"), panel);
        value->setObjectName(QString::fromLatin1(name));
        value->setGeometry(x + 24, 70, 80, 22);
        return value;
    };
    m_rxLabel = counter("RX:", "lbl_rxnum", 8);
    m_txLabel = counter("TX:", "lbl_txnum", 114);
    m_prLabel = counter("PR:", "lbl_prnum", 220);

    m_log = new widgets::TextView(panel);
    m_log->setObjectName(QStringLiteral("redt_log"));
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont;
    // Where the Windows font is missing, a fixed-pitch font whose Chinese glyphs are two cells wide.
    logFont.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"),
                         QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    logFont.setPixelSize(15);
    m_log->setFont(logFont);
    // Spans the column less 4 pixels at each side, from y 96 to 366, just above the button row at
    // 370.
    m_log->setGeometry(4, 96, kColumnWidth - 8, 270);

    m_recordButton = new QPushButton(QStringLiteral("记录链路"), panel);
    m_recordButton->setObjectName(QStringLiteral("btn_linkrecord"));
    // Checkable: the button toggles and stays down between clicks.
    m_recordButton->setCheckable(true);
    m_recordButton->setToolTip(QStringLiteral("把收发的每一段数据连同时间记录到文件，以后可以回放"));
    m_recordButton->setGeometry(6, 370, 100, 28);
    m_replayButton = new QPushButton(QStringLiteral("链路回放"), panel);
    m_replayButton->setObjectName(QStringLiteral("btn_linkreplay"));
    m_replayButton->setGeometry(112, 370, 100, 28);
    m_linkStateButton = new QPushButton(QStringLiteral("链路状态"), panel);
    m_linkStateButton->setObjectName(QStringLiteral("btn_linkstate"));
    m_linkStateButton->setGeometry(218, 370, 100, 28);

    struct Link {
        const char* name;
        const char* caption;
        int x;
    };
    // The link buttons share one row at y 402, each at its own x. The captions hold a line break,
    // and the buttons are 54 pixels tall.
    static constexpr Link kLinks[] = {
        {"btn_urlgw", "Marudi\n官网", 6}, {"btn_urlbbs", "Marudi\n论坛", 112}, {"btn_urltb", "Marudi\n淘宝", 218}};
    // No pointer to these buttons is kept; only their object names tell them apart.
    for (const Link& link : kLinks) {
        auto* button = new QPushButton(QString::fromUtf8(link.caption), panel);
        button->setObjectName(QString::fromLatin1(link.name));
        button->setGeometry(link.x, 402, 100, 54);
    }
    return panel;
}

}  // namespace telsoren::app
