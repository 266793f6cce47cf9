/*
 * Shows the live waveform channels on a QCustomPlot chart. Below the chart is a strip of readouts,
 * a scroll bar, a page-size field, buttons and a progress bar. Points arrive through
 * AppendWavePoint, which starts frames and records their arrival times and armed-state changes.
 * The periodic FollowNewestPage tick moves the view and paces redraws. All viewport state lives in
 * m_view, and ShowScroll, ShowAxes and ShowViewport copy it into the bar and axes. Mouse and key
 * handlers set cursors, markers and zoom, and toggle channels. Settings are loaded from an INI
 * file at construction and written back on close; while m_seriesHeld is set, incoming points wait
 * in m_held.
 */
#include "views/waveform/waveform_window.h"

#include <qcustomplot.h>

#include <QCloseEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "link/wave_channels.h"
#include "platform/ini_file.h"
#include "views/waveform/chart_file_job.h"
#include "views/waveform/wave_overlay.h"
#include "views/waveform/wave_plottable.h"
#include "views/waveform/waveset_window.h"
#include "widgets/control_colors.h"
#include "widgets/numeric_entry.h"
#include "widgets/numeric_readout.h"
#include "widgets/steady_scroll_bar.h"

namespace telsoren::views {

namespace {

// Height of the bottom strip; the chart gets the window height minus this.
constexpr int kStripHeight = 20;
constexpr int kProgressWidth = 120;
constexpr int kReadoutWidth = 80;
constexpr int kButtonWidth = 48;
// The marker button came last and is narrower, so that a narrow window keeps its scroll bar.
constexpr int kMarkerButtonWidth = 36;
constexpr int kPageWidth = 64;
// A narrow window takes room from the readouts and the progress bar before the scroll bar goes below this.
constexpr int kScrollMinWidth = 120;
// Floors that LayoutChildren shrinks the readouts and the progress bar towards before the scroll
// bar loses width.
constexpr int kReadoutMinWidth = 56;
constexpr int kProgressMinWidth = 40;
// The progress bar runs from 0 to this, so a job's fraction maps onto a thousand steps.
constexpr int kProgressSteps = 1000;
const QColor kLegendGround = FromBgr(kDefaultWaveBackground);
const QColor kAxisText(255, 128, 0);
const QColor kAxisLine(128, 128, 128);
const QString kCursorHint =
    QStringLiteral("Ctrl+单击：光标A　Shift+单击：光标B　Esc：清除光标　M：加标记（Ctrl+单击曲线：显示数值）");

// Channels are 1-based; every channel accessor below checks this and then indexes with channel -
// 1.
bool ValidChannel(int channel) { return channel >= 1 && channel <= kWaveChannels; }

}  // namespace

// The build order matters: LoadWaveSettings goes through ApplySettings, which needs the
// plottables, the page field and the readouts to exist already.
TForm_wave::TForm_wave(link::LinkState& state, QString settingsFolder, link::LogSink* log, QWidget* parent)
    : QWidget(parent, Qt::Window), m_state(state), m_settingsFolder(std::move(settingsFolder)), m_log(log)
{
    setObjectName(QStringLiteral("TForm_wave"));
    setWindowTitle(QStringLiteral("Telsoren地面站--波形显示"));
    resize(992, 535);
    m_background = FromBgr(kDefaultWaveBackground);
    // Started before anything reads it: the replot hook feeds the pacer from it, and NewFrame
    // falls back to it for arrival times.
    m_clock.start();
    m_liveDraw = new QTimer(this);
    // One delayed draw at a time for RequestLiveRedraw; the replot hook stops it whenever a draw
    // happens anyway.
    m_liveDraw->setSingleShot(true);
    connect(m_liveDraw, &QTimer::timeout, this, &TForm_wave::RequestRedraw);
    BuildChart();
    BuildStrip();
    BuildCursorWindow();
    // The settings window gets a callback rather than a copy, so it reads the current settings
    // each time it asks.
    m_settings = new TForm_waveset([this] { return CurrentSettings(); }, this);
    connect(m_settings, &TForm_waveset::settingsApplied, this, [this](const WaveSettings& chosen) {
        ApplySettings(chosen);
        Redraw();
    });
    LayoutChildren();
    LoadWaveSettings();
    // Scrolls to the position m_view already holds, now that the loaded page size is in place, and
    // then mirrors the view into the bar and the axes.
    m_view.ScrollTo(m_view.ScrollPosition());
    ShowViewport();
}

TForm_wave::~TForm_wave()
{
    // Stops a running chart job before the series it reads go.
    m_job.reset();
    // The full-screen window has no parent, so it would outlive this one; leaving it puts the plot
    // back first.
    if (m_fullScreen != nullptr) {
        LeaveFullScreen();
    }
    // The plot deletes the legend with its layout, so a hidden legend goes back in first.
    SetLegendVisible(true);
}

void TForm_wave::BuildChart()
{
    m_plot = new WaveChart(this);
    m_plot->setObjectName(QStringLiteral("cht_wave"));
    // Antialiasing is off for every chart element.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    // One paint buffer for everything: a buffer of its own for the selection rectangle, which is seldom
    // there, would cost a clear and a blend of the whole chart on every draw.
    m_plot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    // Legend entries are added by hand below as WaveLegendItem, one per channel, in channel order.
    m_plot->setAutoAddPlottableToLegend(false);
    m_plot->setMouseTracking(true);
    m_plot->setFocusPolicy(Qt::StrongFocus);
    // Lets eventFilter see the plot's keys, resizes and mouse leaves.
    m_plot->installEventFilter(this);

    for (QCPAxis* axis : {m_plot->xAxis, m_plot->yAxis}) {
        axis->setTickLabelColor(kAxisText);
        axis->setLabelColor(kAxisText);
        axis->setBasePen(QPen(kAxisLine));
        axis->setTickPen(QPen(kAxisLine));
        axis->setSubTickPen(QPen(kAxisLine));
        axis->grid()->setPen(QPen(QColor(90, 90, 90), 0, Qt::DotLine));
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    new WaveGrid(m_plot);

    QCPLegend* legend = m_plot->legend;
    // Moves the legend out of the axis rect's inset into row 1 of the main layout, below the
    // chart; the tiny stretch factor keeps that row at its minimum height.
    m_plot->axisRect()->insetLayout()->take(legend);
    m_plot->plotLayout()->addElement(1, 0, legend);
    m_plot->plotLayout()->setRowStretchFactor(1, 0.001);
    legend->setVisible(true);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Only a starting value; FitLegend recomputes the wrap from the plot width on every resize.
    legend->setWrap(10);
    legend->setBrush(kLegendGround);
    legend->setBorderPen(QPen(kAxisLine));
    legend->setMargins(QMargins(4, 2, 4, 2));

    // Plottable k draws m_series[k]. Every channel starts hidden until ApplySettings sets its
    // visibility. Legend item i belongs to channel i + 1, and ChartReleased relies on that.
    for (int k = 0; k < kWaveChannels; ++k) {
        auto* p = new WavePlottable(m_plot->xAxis, m_plot->yAxis, m_series[k]);
        p->setName(QStringLiteral("Series%1").arg(k + 1));
        p->setVisible(false);
        legend->addItem(new WaveLegendItem(legend, p));
        m_plottables[k] = p;
    }

    m_overlay = new WaveOverlay(m_plot, m_markers);
    m_plot->setToolTip(kCursorHint);

    // In custom mode the plot only draws the rectangle and does not zoom by itself;
    // SelectionAccepted decides what a drag means.
    m_plot->setSelectionRectMode(QCP::srmCustom);
    m_plot->selectionRect()->setPen(QPen(Qt::white, 1, Qt::DashLine));
    connect(m_plot->selectionRect(), &QCPSelectionRect::accepted, this, &TForm_wave::SelectionAccepted);
    connect(m_plot, &QCustomPlot::mousePress, this, &TForm_wave::ChartPressed);
    connect(m_plot, &QCustomPlot::mouseRelease, this, &TForm_wave::ChartReleased);
    connect(m_plot, &QCustomPlot::mouseMove, this, &TForm_wave::ChartMoved);
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { SetLegendVisible(!LegendVisible()); });
    // Runs before every replot. It fits the view to the plot height and sets the axes, and it
    // tells the pacer a draw happened. It also stores the drawn left edge for RequestLiveRedraw
    // and cancels any pending delayed draw.
    connect(m_plot, &QCustomPlot::beforeReplot, this, [this] {
        m_view.Fit(m_plot->PlotRect()->height());
        ShowAxes();
        m_pacer.Drawn(m_clock.elapsed());
        m_drawnLeft = m_view.X().lower;
        m_liveDraw->stop();
    });
}

void TForm_wave::BuildStrip()
{
    auto makeReadout = [this](const char* name) {
        auto* readout = new widgets::NumericReadout(this);
        readout->setObjectName(QString::fromLatin1(name));
        // Two decimals for the cursor coordinate readouts.
        readout->SetPrecision(2);
        return readout;
    };
    m_readoutY = makeReadout("iaout_y");
    m_readoutX = makeReadout("iaout_x");

    m_scroll = new widgets::SteadyScrollBar(Qt::Horizontal, this);
    m_scroll->setObjectName(QStringLiteral("scr_wave_b"));
    // Dragging the bar moves the view; ShowScroll blocks this signal when the view moves the bar
    // instead.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int position) {
        m_view.ScrollTo(position);
        ShowViewport();
    });

    m_pageField = new widgets::NumericEntry(this);
    m_pageField->setObjectName(QStringLiteral("iio_wave_pagenum"));
    m_pageField->SetPrecision(0);
    m_pageField->SetRange(1, kMaxWavePageSize);
    m_pageField->SetValue(m_view.PageSize());
    // The validator and SetRange both allow 1..kMaxWavePageSize; only Return commits the value,
    // through Pagenum_change.
    m_pageField->setValidator(new QIntValidator(1, kMaxWavePageSize, m_pageField));
    connect(m_pageField, &QLineEdit::returnPressed, this, &TForm_wave::Pagenum_change);

    // The array order fixes the button indices used in the connects below and in LayoutChildren,
    // which treats the last one as the narrow marker button.
    const std::array<std::pair<const char*, QString>, 6> buttons = {{
        {"btn_chart_save", QStringLiteral("保存")},
        {"btn_chart_read", QStringLiteral("读取")},
        {"btn_chart_showall", QStringLiteral("全显")},
        {"btn_chart_fullscreen", QStringLiteral("全屏")},
        {"btn_chart_set", QStringLiteral("设置")},
        {"btn_chart_marker", QStringLiteral("标记")},
    }};
    for (size_t i = 0; i < buttons.size(); ++i) {
        m_buttons[i] = new QPushButton(buttons[i].second, this);
        m_buttons[i]->setObjectName(QString::fromLatin1(buttons[i].first));
    }
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prg_chart"));
    m_progress->setRange(0, kProgressSteps);
    m_progress->setTextVisible(false);
    // Hidden at first; LayoutChildren reserves width for it only while m_job exists.
    m_progress->hide();

    connect(m_buttons[0], &QPushButton::clicked, this, &TForm_wave::SaveButton);
    connect(m_buttons[1], &QPushButton::clicked, this, &TForm_wave::ReadButton);
    connect(m_buttons[2], &QPushButton::clicked, this, &TForm_wave::ShowAllToggle);
    connect(m_buttons[3], &QPushButton::clicked, this, &TForm_wave::EnterFullScreen);
    connect(m_buttons[4], &QPushButton::clicked, this, [this] { OpenSettings(false); });
    m_buttons[5]->setToolTip(QStringLiteral("在当前位置加一个标记（可写说明）；波形图中按 M 直接加标记"));
    connect(m_buttons[5], &QPushButton::clicked, this, &TForm_wave::MarkerButton);
}

void TForm_wave::BuildCursorWindow()
{
    // A tool window owned by this one, shown by SetCursor and hidden by ClearCursors.
    m_cursorWindow = new QWidget(this, Qt::Tool);
    m_cursorWindow->setObjectName(QStringLiteral("TForm_wavecursor"));
    m_cursorWindow->setWindowTitle(QStringLiteral("光标测量"));
    m_cursorWindow->resize(340, 260);
    auto* layout = new QVBoxLayout(m_cursorWindow);
    layout->setContentsMargins(2, 2, 2, 2);
    // Columns are channel, value at A, value at B and their difference; the cells are read-only.
    m_cursorTable = new QTableWidget(0, 4, m_cursorWindow);
    m_cursorTable->setObjectName(QStringLiteral("tbl_wave_cursor"));
    m_cursorTable->setHorizontalHeaderLabels(
        {QStringLiteral("通道"), QStringLiteral("光标A"), QStringLiteral("光标B"), QStringLiteral("B−A")});
    m_cursorTable->verticalHeader()->hide();
    m_cursorTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_cursorTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_cursorTable->setToolTip(kCursorHint);
    layout->addWidget(m_cursorTable);
    auto* clear = new QPushButton(QStringLiteral("清除光标"), m_cursorWindow);
    clear->setObjectName(QStringLiteral("btn_cursor_clear"));
    connect(clear, &QPushButton::clicked, this, &TForm_wave::ClearCursors);
    layout->addWidget(clear);
}

void TForm_wave::MarkerButton()
{
    // The dialog is non-modal and deletes itself when closed; Cancel emits no textValueSelected,
    // so no marker is added.
    auto* ask = new QInputDialog(this);
    ask->setObjectName(QStringLiteral("dlg_wave_marker"));
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(QStringLiteral("标记"));
    ask->setLabelText(QStringLiteral("标记说明（可不填）："));
    // The index is taken now, not when the text has been typed.
    const int32_t x = m_state.WaveSampleIndex;
    connect(ask, &QInputDialog::textValueSelected, this, [this, x](const QString& text) {
        AddMarkerAt(x, WaveMarkerKind::User, text);
        emit userMarkerAdded(text);
    });
    ask->open();
}

// Marks the current sample index and also emits userMarkerAdded; the M key comes here.
void TForm_wave::AddUserMarker(const QString& text)
{
    AddMarker(WaveMarkerKind::User, text);
    emit userMarkerAdded(text);
}

void TForm_wave::AddMarker(WaveMarkerKind kind, const QString& text)
{
    AddMarkerAt(m_state.WaveSampleIndex, kind, text);
}

// Records the marker and announces it. It redraws only when x lies in the shown range: with the
// view at 1000..2000, a marker at 2500 waits for the next ordinary draw.
void TForm_wave::AddMarkerAt(int32_t x, WaveMarkerKind kind, const QString& text)
{
    m_markers.Add({x, kind, text.toStdString()});
    emit markerAdded(x, static_cast<int>(kind), text);
    const AxisRange shown = m_view.X();
    if (x >= shown.lower && x <= shown.upper) {
        RequestRedraw();
    }
}

// Writes either m_cursorA or m_cursorB through the chosen reference. The cursor window reopens
// whenever a cursor is set while this window is visible.
void TForm_wave::SetCursor(Cursor which, std::optional<int32_t> x)
{
    (which == Cursor::A ? m_cursorA : m_cursorB) = x;
    m_overlay->SetCursors(m_cursorA, m_cursorB);
    ShowCursorTable();
    if ((m_cursorA || m_cursorB) && isVisible() && !m_cursorWindow->isVisible()) {
        m_cursorWindow->show();
    }
    RequestRedraw();
}

// Clears both cursors and hides the measurement window; Escape on the plot and the window's own
// button both come here.
void TForm_wave::ClearCursors()
{
    m_cursorA.reset();
    m_cursorB.reset();
    m_overlay->SetCursors(m_cursorA, m_cursorB);
    ShowCursorTable();
    m_cursorWindow->hide();
    RequestRedraw();
}

// Rebuilds the cursor table: one row per visible channel, then a row of sample indices and a row
// of times.
void TForm_wave::ShowCursorTable()
{
    const auto valueAt = [this](int channel, std::optional<int32_t> x) -> std::optional<double> {
        const WaveSeries& s = m_series[channel - 1];
        if (!x) {
            return std::nullopt;
        }
        // The value that holds at x: the channel's last point at or before it.
        const size_t after = s.UpperBound(*x);
        if (after == 0) {
            return std::nullopt;
        }
        return s.Y(after - 1);
    };
    const auto text = [](std::optional<double> v) {
        // Seven significant digits in the C locale, so the decimal point does not follow the
        // system locale.
        return v ? QLocale::c().toString(*v, 'g', 7) : QStringLiteral("—");
    };
    std::vector<std::array<QString, 4>> rows;
    for (int c = 1; c <= kWaveChannels; ++c) {
        if (!ChannelVisible(c)) {
            continue;
        }
        const auto a = valueAt(c, m_cursorA);
        const auto b = valueAt(c, m_cursorB);
        rows.push_back(
            {ChannelTitle(c), text(a), text(b), text(a && b ? std::optional<double>(*b - *a) : std::nullopt)});
    }
    const auto index = [](std::optional<int32_t> x) { return x ? QString::number(*x) : QStringLiteral("—"); };
    const bool both = m_cursorA && m_cursorB;
    rows.push_back({QStringLiteral("Δx（点）"), index(m_cursorA), index(m_cursorB),
                    both ? QString::number(int64_t{*m_cursorB} - *m_cursorA) : QStringLiteral("—")});
    // Times are microseconds from the arrival record, or kNone. The A and B columns count from the
    // first recorded frame: ta = 1500000 with t0 = 500000 shows 1.0000.
    const int64_t ta = m_cursorA ? m_arrivals.TimeUs(*m_cursorA) : ArrivalTimes::kNone;
    const int64_t tb = m_cursorB ? m_arrivals.TimeUs(*m_cursorB) : ArrivalTimes::kNone;
    const int64_t t0 = m_arrivals.Empty() ? ArrivalTimes::kNone : m_arrivals.TimeUs(m_arrivals.FirstX());
    const auto seconds = [t0](int64_t t) {
        return t == ArrivalTimes::kNone ? QStringLiteral("—") : QString::number((t - t0) / 1e6, 'f', 4);
    };
    rows.push_back({QStringLiteral("Δt（秒）"), seconds(ta), seconds(tb),
                    ta != ArrivalTimes::kNone && tb != ArrivalTimes::kNone ? QString::number((tb - ta) / 1e6, 'f', 4)
                                                                           : QStringLiteral("—")});
    // Existing cells are reused; the row count shrinks or grows as channels are hidden or shown.
    m_cursorTable->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = m_cursorTable->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                m_cursorTable->setItem(r, c, item);
            }
            item->setText(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
        }
    }
}

// Places the chart and lays out the strip from right to left: buttons, page field, then the
// progress bar while a job runs. The scroll bar takes what is left between the readouts and those.
void TForm_wave::LayoutChildren()
{
    const int w = width();
    const int h = height();
    // In full screen the plot sits in the other window, so only the strip is placed here.
    if (m_fullScreen == nullptr) {
        m_plot->setGeometry(0, 0, w, std::max(0, h - kStripHeight));
    }
    const int y = h - kStripHeight;
    // Five wide buttons, the marker button and the page field: 5 * 48 + 36 + 64 = 340 pixels.
    const int fixed = static_cast<int>(m_buttons.size() - 1) * kButtonWidth + kMarkerButtonWidth + kPageWidth;
    int progressWidth = m_job != nullptr ? kProgressWidth : 0;
    int readoutWidth = kReadoutWidth;
    // With w = 560 and a job running, 560 - 340 - 120 - 160 leaves -60 for the bar, a shortfall of
    // 180. The progress bar gives 80, down to 40, and each readout gives min(50, 24) = 24, down to
    // 56. That leaves the scroll bar 68 pixels.
    int shortfall = kScrollMinWidth - (w - fixed - progressWidth - 2 * readoutWidth);
    if (shortfall > 0 && m_job != nullptr) {
        const int taken = std::min(shortfall, kProgressWidth - kProgressMinWidth);
        progressWidth -= taken;
        shortfall -= taken;
    }
    if (shortfall > 0) {
        readoutWidth -= std::min((shortfall + 1) / 2, kReadoutWidth - kReadoutMinWidth);
    }
    m_readoutY->setGeometry(0, y, readoutWidth, kStripHeight);
    m_readoutX->setGeometry(readoutWidth, y, readoutWidth, kStripHeight);
    int right = w;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const int width = *it == m_buttons.back() ? kMarkerButtonWidth : kButtonWidth;
        right -= width;
        (*it)->setGeometry(right, y, width, kStripHeight);
    }
    right -= kPageWidth;
    m_pageField->setGeometry(right, y, kPageWidth, kStripHeight);
    if (m_job != nullptr) {
        right -= progressWidth;
        m_progress->setGeometry(right, y, progressWidth, kStripHeight);
    }
    const int scrollLeft = 2 * readoutWidth;
    // Clamped at zero when even the shrunk widths do not fit.
    m_scroll->setGeometry(scrollLeft, y, std::max(0, right - scrollLeft), kStripHeight);
}

// Sets the legend wrap from the widest entry. Each entry in the legend is at least as wide as
// that, and n columns take n * widest + (n - 1) * spacing, hence the division below.
void TForm_wave::FitLegend()
{
    QCPLegend* legend = m_plot->legend;
    int widest = 1;
    for (int i = 0; i < legend->itemCount(); ++i) {
        widest = std::max(widest, legend->item(i)->minimumOuterSizeHint().width());
    }
    const QMargins margins = legend->margins();
    const int room = m_plot->width() - margins.left() - margins.right();
    const int spacing = legend->columnSpacing();
    const int fits = std::clamp((room + spacing) / (widest + spacing), 1, kWaveChannels);
    // Rows as even as the width allows: 20 entries on 5 columns rather than 6 + 6 + 6 + 2.
    const int rows = (kWaveChannels + fits - 1) / fits;
    const int columns = (kWaveChannels + rows - 1) / rows;
    // Re-flows the entries and redraws only when the column count actually changes.
    if (columns != legend->wrap()) {
        legend->setWrap(columns);
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
        RequestRedraw();
    }
}

void TForm_wave::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutChildren();
}

// RequestRedraw does nothing while the plot is hidden, so showing the window asks again.
void TForm_wave::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RequestRedraw();
}

void TForm_wave::closeEvent(QCloseEvent* event)
{
    // Undoes any zoom first, so the page size written by SaveWaveSettings is the one after the
    // undo.
    UndoZoom();
    SaveWaveSettings();
    event->accept();
}

// Drops points with a bad channel or an x outside 0..kWaveLargestX without a word. Channels that
// share an x share one frame: with m_frameEnd at 101, a point at x = 101 starts a frame and a
// later point at 101 does not.
void TForm_wave::AppendWavePoint(int channel, int32_t x, float y)
{
    if (!ValidChannel(channel) || x < 0 || x > link::kWaveLargestX) {
        return;
    }
    if (x >= m_frameEnd) {
        NewFrame(x);
    }
    if (m_seriesHeld) {
        m_held.push_back({channel, x, y});
        return;
    }
    // Append runs on every call; the OR keeps an earlier true until FollowNewestPage clears it.
    m_newPoints = m_series[channel - 1].Append(x, y) || m_newPoints;
}

// Marks the end of the frame just past x and stamps its arrival time in microseconds. While a save
// holds the series, that stamp is buffered with the held points.
void TForm_wave::NewFrame(int32_t x)
{
    m_frameEnd = x + 1;
    // m_arrivalClock, when set, replaces the window's own clock.
    const int64_t now = m_arrivalClock ? m_arrivalClock() : m_clock.nsecsElapsed() / 1000;
    if (m_seriesHeld) {
        m_heldArrivals.push_back({x, now});
    } else {
        m_arrivals.Record(x, now);
    }
    // The status message sets the flag before its points are stored, so the change lands on its own frame.
    const bool armed = m_state.telemetry.FLY_ARMED;
    // No marker for the first frame seen; only a change of the armed flag between frames adds one.
    if (m_armedSeen && *m_armedSeen != armed) {
        AddMarkerAt(x, armed ? WaveMarkerKind::Armed : WaveMarkerKind::Disarmed, QString());
    }
    m_armedSeen = armed;
}

void TForm_wave::Log(const QString& line)
{
    if (m_log != nullptr) {
        m_log->AppendLogLine(line.toStdString());
    } else {
        qWarning("%s", qPrintable(line));
    }
}

// Several requests within one event-loop pass become a single queued replot.
void TForm_wave::RequestRedraw()
{
    if (m_plot->isVisible()) {
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

void TForm_wave::Redraw() { m_plot->replot(); }

QCustomPlot* TForm_wave::Plot() const { return m_plot; }

void TForm_wave::ShowAxes()
{
    const AxisRange x = m_view.X();
    const AxisRange y = m_view.Y();
    m_plot->xAxis->setRange(x.lower, x.upper);
    m_plot->yAxis->setRange(y.lower, y.upper);
}

void TForm_wave::ShowScroll()
{
    // The viewport has already moved; the bar's own signal would move it a second time.
    const QSignalBlocker quiet(m_scroll);
    // The page step is at least 1, so a page size of 0 still gives the bar a step.
    m_scroll->setRange(0, m_view.ScrollMaximum());
    m_scroll->setPageStep(std::max(1, m_view.PageSize()));
    m_scroll->setValue(m_view.ScrollPosition());
}

void TForm_wave::ShowViewport()
{
    ShowScroll();
    ShowAxes();
    RequestRedraw();
}

// Paces live redraws through m_pacer. The scroll distance since the last draw is measured in
// screen pixels: a 1000-sample span on an 800-pixel plot, moved 50 samples, is 40 pixels.
void TForm_wave::RequestLiveRedraw()
{
    // An active timer already promises a draw, so further requests are dropped.
    if (!m_plot->isVisible() || m_liveDraw->isActive()) {
        return;
    }
    const AxisRange x = m_view.X();
    const double span = x.upper - x.lower;
    const double pixels = span > 0 ? std::abs(x.lower - m_drawnLeft) * m_plot->PlotRect()->width() / span : 0;
    // A wait of 0 draws now; otherwise the single-shot timer draws after that many milliseconds.
    const int64_t wait = m_pacer.Wait(m_clock.elapsed(), pixels);
    if (wait == 0) {
        RequestRedraw();
    } else {
        m_liveDraw->start(static_cast<int>(wait));
    }
}

void TForm_wave::FollowNewestPage()
{
    // Logged once until ClearWaveform resets m_stopLogged.
    if (m_state.WaveSampleIndex.AtEnd() && !m_stopLogged) {
        m_stopLogged = true;
        Log(QStringLiteral("波形记录已达最大点数，已停止记录；清除波形缓存后重新开始。"));
    }
    if (m_badSumTotal) {
        // m_badSumTotal is optional; when Update returns a value, a BadSums marker records that
        // per-second rate.
        if (const auto burst = m_badSums.Update(m_badSumTotal(), m_clock.elapsed())) {
            AddMarker(WaveMarkerKind::BadSums, QStringLiteral("%1/秒").arg(*burst));
        }
    }
    const int position = m_view.ScrollPosition();
    const int maximum = m_view.ScrollMaximum();
    const bool redraw = m_view.FollowNewest(m_state.WaveSampleIndex);
    const bool moved = position != m_view.ScrollPosition() || maximum != m_view.ScrollMaximum();
    // The chart changes only with new points or a moved view; the tick comes 50 times a second either way.
    if (!redraw || (!m_newPoints && !moved)) {
        return;
    }
    m_newPoints = false;
    if (moved) {
        ShowScroll();
        ShowAxes();
    }
    RequestLiveRedraw();
}

// Commits the typed page size through m_view. The field is always reset to the size m_view
// actually holds, so unparsable or refused text is replaced.
void TForm_wave::Pagenum_change()
{
    bool ok = false;
    const int requested = m_pageField->text().toInt(&ok);
    const bool taken = ok && m_view.SetPageSize(requested, m_state.WaveSampleIndex);
    m_pageField->SetValue(m_view.PageSize());
    if (taken) {
        ShowViewport();
    }
}

// The value is passed through SanePageSize before it reaches the field.
void TForm_wave::SetPageField(int pageSize) { m_pageField->SetValue(SanePageSize(pageSize)); }

void TForm_wave::ClearWaveform()
{
    if (m_seriesHeld) {
        // The save goes on with the points it started with; the clear follows when it ends.
        m_held.clear();
        m_heldArrivals.clear();
        m_clearAfterSave = true;
    } else {
        DropSeries();
    }
    m_markers.Clear();
    m_frameEnd = 0;
    m_armedSeen.reset();
    // Resets the shared sample index, and m_frameEnd above is 0, so the next point starts a fresh
    // first frame.
    m_state.WaveSampleIndex = 0;
    m_stopLogged = false;
    // Leaving "全显" keeps the page size, and the field keeps what may be typed there.
    const bool showAll = m_view.ShowAll();
    m_view.Clear();
    if (!showAll) {
        m_pageField->SetValue(m_view.PageSize());
    }
    // Clears the cursors after the view is cleared, since their indices refer to the dropped data.
    ClearCursors();
    ShowViewport();
}

// Moves every series into a shared array and blanks the members. The moved-out data is then
// destroyed on a pool thread rather than here, and only when something was stored.
void TForm_wave::DropSeries()
{
    auto doomed = std::make_shared<std::array<WaveSeries, kWaveChannels>>();
    bool any = false;
    for (size_t k = 0; k < m_series.size(); ++k) {
        any = any || !m_series[k].Empty();
        (*doomed)[k] = std::move(m_series[k]);
        m_series[k] = WaveSeries();
    }
    m_arrivals.Clear();
    if (any) {
        QThreadPool::globalInstance()->start([doomed = std::move(doomed)]() mutable { doomed.reset(); });
    }
}

void TForm_wave::ZoomTo(double xmin, double xmax, double ymin, double ymax)
{
    // m_view may refuse the rectangle; nothing changes then.
    if (!m_view.ZoomTo(xmin, xmax, ymin, ymax)) {
        return;
    }
    m_pageField->SetValue(m_view.PageSize());
    ShowViewport();
}

void TForm_wave::UndoZoom()
{
    const bool showAll = m_view.ShowAll();
    m_view.UndoZoom();
    if (!showAll) {
        m_pageField->SetValue(m_view.PageSize());
    }
    ShowViewport();
}

void TForm_wave::ShowAllToggle()
{
    // The axis rect height is passed so m_view can size the whole-data view for it.
    m_view.ToggleShowAll(m_plot->axisRect()->height());
    ShowViewport();
}

// Flight titles come from link::kFlightWaveTitles; otherwise the channels are named Series1
// onwards. FitLegend follows because the entry widths change.
void TForm_wave::SetTitles(bool flight)
{
    for (int k = 0; k < kWaveChannels; ++k) {
        m_plottables[k]->setName(flight ? QString::fromLatin1(link::kFlightWaveTitles[static_cast<size_t>(k)])
                                        : QStringLiteral("Series%1").arg(k + 1));
    }
    FitLegend();
    RequestRedraw();
}

void TForm_wave::flywaveshowChanging()
{
    // Each m_switches callback may be empty; an empty query counts as off and an empty setter is
    // skipped.
    const bool flyOn = m_switches.flyWaveOn && m_switches.flyWaveOn();
    if (flyOn) {
        SetTitles(false);
        return;
    }
    if (m_switches.setUserWave) {
        m_switches.setUserWave(false);
    }
    SetTitles(true);
}

void TForm_wave::waveshowChanging()
{
    const bool userOn = m_switches.userWaveOn && m_switches.userWaveOn();
    if (!userOn && m_switches.setFlyWave) {
        m_switches.setFlyWave(false);
    }
}

QColor TForm_wave::ChannelColour(int channel) const
{
    // An invalid channel yields an invalid QColor.
    return ValidChannel(channel) ? m_plottables[channel - 1]->pen().color() : QColor();
}

void TForm_wave::SetChannelColour(int channel, const QColor& colour)
{
    if (ValidChannel(channel)) {
        // The new pen keeps the current line width.
        m_plottables[channel - 1]->setPen(QPen(colour, m_lineWidth));
        RequestRedraw();
    }
}

bool TForm_wave::ChannelVisible(int channel) const
{
    return ValidChannel(channel) && m_plottables[channel - 1]->visible();
}

void TForm_wave::SetChannelVisible(int channel, bool visible)
{
    if (ValidChannel(channel)) {
        // m_view is told as well as the plottable, so its own record of visible channels stays in
        // step.
        m_view.SetChannelVisible(channel, visible);
        m_plottables[channel - 1]->setVisible(visible);
        // The table lists only visible channels, so it is rebuilt when a cursor is showing.
        if (m_cursorA || m_cursorB) {
            ShowCursorTable();
        }
        RequestRedraw();
    }
}

QString TForm_wave::ChannelTitle(int channel) const
{
    return ValidChannel(channel) ? m_plottables[channel - 1]->name() : QString();
}

bool TForm_wave::ChannelMarks(int channel) const
{
    return ValidChannel(channel) && m_plottables[channel - 1]->ShowMarks();
}

void TForm_wave::SetChannelMarks(int channel, bool on)
{
    if (ValidChannel(channel)) {
        m_plottables[channel - 1]->SetShowMarks(on);
        RequestRedraw();
    }
}

void TForm_wave::ApplyColors(const QColor& background, const QColor& font)
{
    // Only the two readouts and the page field get these colours; the buttons keep their own.
    for (QWidget* field : std::initializer_list<QWidget*>{m_readoutY, m_readoutX, m_pageField}) {
        widgets::SetControlColors(*field, background, font);
    }
}

void TForm_wave::SetBackgroundColour(const QColor& colour)
{
    m_background = colour;
    ApplyLooks();
}

void TForm_wave::SetLineWidth(int width)
{
    m_lineWidth = SaneLineWidth(width);
    ApplyLooks();
}

void TForm_wave::SetDrawAllPoints(bool on)
{
    m_drawAllPoints = on;
    ApplyLooks();
}

bool TForm_wave::LegendVisible() const { return m_plot->legend->visible(); }

// Checking the layout first lets repeated calls with the same value do nothing to it; simplify
// removes the row the legend left empty.
void TForm_wave::SetLegendVisible(bool visible)
{
    // A hidden legend leaves the layout, so its row goes back to the chart.
    QCPLegend* legend = m_plot->legend;
    QCPLayoutGrid* layout = m_plot->plotLayout();
    const bool inLayout = layout->hasElement(1, 0) && layout->element(1, 0) == legend;
    if (visible && !inLayout) {
        layout->addElement(1, 0, legend);
        layout->setRowStretchFactor(1, 0.001);
    } else if (!visible && inLayout) {
        layout->take(legend);
        layout->simplify();
    }
    legend->setVisible(visible);
    RequestRedraw();
}

// The zoom lives in the shared link state; an invalid channel reads as 1.0.
float TForm_wave::WaveZoom(int channel) const { return ValidChannel(channel) ? m_state.WaveZoom[channel - 1] : 1.0f; }

void TForm_wave::SetWaveZoom(int channel, double zoom)
{
    if (ValidChannel(channel)) {
        m_state.WaveZoom[channel - 1] = SaneZoom(zoom);
    }
}

void TForm_wave::ApplyLooks()
{
    for (WavePlottable* p : m_plottables) {
        // Keeps each channel's colour and applies the current line width and point mode.
        p->setPen(QPen(p->pen().color(), m_lineWidth));
        p->SetDrawAllPoints(m_drawAllPoints);
    }
    m_plot->SetGround(m_background);
    RequestRedraw();
}

size_t TForm_wave::MemoryBytes() const
{
    // Markers are counted by the vector's capacity, not its size.
    size_t bytes = m_arrivals.MemoryBytes() + m_markers.All().capacity() * sizeof(WaveMarker);
    for (const WaveSeries& s : m_series) {
        bytes += s.MemoryBytes();
    }
    return bytes;
}

WaveSettings TForm_wave::CurrentSettings() const
{
    WaveSettings s;
    for (int k = 0; k < kWaveChannels; ++k) {
        s.visible[k] = m_plottables[k]->visible();
        // Colours are stored in BGR order, as FromBgr reads them back.
        s.colour[k] = ToBgr(m_plottables[k]->pen().color());
        s.zoom[k] = SaneZoom(m_state.WaveZoom[k]);
    }
    s.legendVisible = LegendVisible();
    s.background = ToBgr(m_background);
    s.drawAllPoints = m_drawAllPoints;
    s.pageSize = m_view.PageSize();
    s.lineWidth = m_lineWidth;
    return s;
}

void TForm_wave::ApplySettings(const WaveSettings& s)
{
    // The width is set first because the pens built in the loop below use it.
    m_lineWidth = SaneLineWidth(s.lineWidth);
    m_drawAllPoints = s.drawAllPoints;
    for (int k = 0; k < kWaveChannels; ++k) {
        m_view.SetChannelVisible(k + 1, s.visible[k]);
        m_plottables[k]->setVisible(s.visible[k]);
        m_plottables[k]->setPen(QPen(FromBgr(s.colour[k]), m_lineWidth));
        m_state.WaveZoom[k] = SaneZoom(s.zoom[k]);
    }
    m_background = FromBgr(s.background);
    ApplyLooks();
    SetLegendVisible(s.legendVisible);
    // The page size goes into the field first and is then committed through Pagenum_change, as if
    // typed.
    SetPageField(s.pageSize);
    Pagenum_change();
}

void TForm_wave::LoadWaveSettings()
{
    const platform::IniFile ini(m_settingsFolder + QLatin1Char('/') + WaveSettingsFileName());
    // An unreadable file is logged, but its settings are still read and applied.
    if (!ini.IsReadable()) {
        Log(ini.ErrorString());
    }
    ApplySettings(ReadWaveSettings(ini));
}

void TForm_wave::SaveWaveSettings()
{
    platform::IniFile ini(m_settingsFolder + QLatin1Char('/') + WaveSettingsFileName());
    WriteWaveSettings(CurrentSettings(), ini);
    // A file that could not be read was reported when it was loaded, and is left alone.
    if (!ini.Save() && ini.IsReadable()) {
        Log(QStringLiteral("WAVESET.INI保存失败：%1").arg(ini.ErrorString()));
    }
}

void TForm_wave::EnterFullScreen()
{
    if (m_fullScreen != nullptr) {
        return;
    }
    // A parentless top-level window; the plot moves into it through the layout.
    auto* screen = new QWidget(nullptr, Qt::Window);
    screen->setObjectName(QStringLiteral("wave_fullscreen"));
    // Closing must not delete it, since it holds the plot; eventFilter turns a close into
    // LeaveFullScreen.
    screen->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    screen->installEventFilter(this);
    m_fullScreen = screen;
    screen->showFullScreen();
    // Focus goes to the plot so its key filter sees Escape, F9 and M.
    m_plot->setFocus();
    RequestRedraw();
}

void TForm_wave::LeaveFullScreen()
{
    if (m_fullScreen == nullptr) {
        return;
    }
    QWidget* screen = m_fullScreen;
    // Cleared before LayoutChildren so the plot gets its normal geometry again.
    m_fullScreen = nullptr;
    m_plot->setParent(this);
    LayoutChildren();
    // Reparenting hides a widget, so the plot is shown again explicitly.
    m_plot->show();
    screen->removeEventFilter(this);
    screen->hide();
    screen->deleteLater();
    RequestRedraw();
}

void TForm_wave::OpenSettings(bool modal)
{
    if (m_settings->isVisible()) {
        m_settings->raise();
        m_settings->activateWindow();
        return;
    }
    if (modal) {
        // F9 opens the settings window modally, so exec blocks until it closes.
        m_settings->exec();
    } else {
        m_settings->show();
    }
}

bool TForm_wave::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // In full screen, Escape only leaves full screen; the cursors are cleared by a later
        // Escape.
        if (key->key() == Qt::Key_Escape && m_fullScreen != nullptr) {
            LeaveFullScreen();
            return true;
        }
        if (key->key() == Qt::Key_F9 && watched == m_plot) {
            OpenSettings(true);
            return true;
        }
        // M counts only with no modifier other than the keypad flag.
        if (key->key() == Qt::Key_M && watched == m_plot && !(key->modifiers() & ~Qt::KeypadModifier)) {
            AddUserMarker();
            return true;
        }
        if (key->key() == Qt::Key_Escape && watched == m_plot && (m_cursorA || m_cursorB)) {
            ClearCursors();
            return true;
        }
    } else if (event->type() == QEvent::Resize && watched == m_plot) {
        FitLegend();
    } else if (event->type() == QEvent::Leave && watched == m_plot) {
        ReadoutsToZero();
    } else if (event->type() == QEvent::Close && watched == m_fullScreen) {
        LeaveFullScreen();
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm_wave::ReadoutsToZero()
{
    m_readoutX->SetValue(0);
    m_readoutY->SetValue(0);
}

void TForm_wave::ChartMoved(QMouseEvent* event)
{
    const QPointF pos = event->position();
    m_readoutX->SetValue(m_plot->xAxis->pixelToCoord(pos.x()));
    m_readoutY->SetValue(m_plot->yAxis->pixelToCoord(pos.y()));
}

// Only a left press inside the axis rect arms SelectionAccepted.
void TForm_wave::ChartPressed(QMouseEvent* event)
{
    m_pressPos = event->position().toPoint();
    m_pressed = event->button() == Qt::LeftButton && m_plot->axisRect()->rect().contains(m_pressPos);
}

void TForm_wave::ChartReleased(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A release more than 3 pixels (Manhattan) from the press was a drag, not a click.
    if (event->button() != Qt::LeftButton || (pos - m_pressPos).manhattanLength() > 3) {
        return;
    }
    QCPLegend* legend = m_plot->legend;
    if (legend->visible()) {
        for (int i = 0; i < legend->itemCount(); ++i) {
            // Legend item i belongs to channel i + 1, by the order BuildChart added them.
            auto* item = qobject_cast<WaveLegendItem*>(legend->item(i));
            if (item != nullptr && item->rect().contains(pos)) {
                const int channel = i + 1;
                SetChannelVisible(channel, !ChannelVisible(channel));
                return;
            }
        }
    }
    // Ctrl-click on a curve toggles that channel's point marks instead of placing cursor A.
    if (event->modifiers() & Qt::ControlModifier) {
        for (int k = 0; k < kWaveChannels; ++k) {
            if (m_plot->plottableAt(pos, false) == m_plottables[k]) {
                SetChannelMarks(k + 1, !ChannelMarks(k + 1));
                return;
            }
        }
    }
    const bool a = event->modifiers() & Qt::ControlModifier;
    const bool b = event->modifiers() & Qt::ShiftModifier;
    // Ctrl alone sets A and Shift alone sets B; both or neither do nothing. The x is rounded to a
    // sample index and clamped to 0..kWaveLargestX.
    if ((a != b) && m_plot->axisRect()->rect().contains(pos)) {
        const double x = std::round(m_plot->xAxis->pixelToCoord(pos.x()));
        SetCursor(a ? Cursor::A : Cursor::B, static_cast<int32_t>(std::clamp<double>(x, 0, link::kWaveLargestX)));
    }
}

void TForm_wave::SelectionAccepted(const QRect& rect, QMouseEvent* event)
{
    // The press must have armed this; a drag that started outside the axis rect is ignored.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    // The rectangle keeps its corners in drag order: a drag down and to the right zooms, any other undoes.
    const QPoint start = rect.topLeft();
    const QPoint end = rect.bottomRight();
    if (end.x() > start.x() && end.y() > start.y()) {
        // Pixel y grows downwards, so the bottom edge gives the lower value: dragging from y = 50
        // to 200 zooms to the values at pixels 200 and 50.
        ZoomTo(m_plot->xAxis->pixelToCoord(start.x()), m_plot->xAxis->pixelToCoord(end.x()),
               m_plot->yAxis->pixelToCoord(end.y()), m_plot->yAxis->pixelToCoord(start.y()));
    } else {
        UndoZoom();
    }
}

}  // namespace telsoren::views
