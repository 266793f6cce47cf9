/*
 * The two-dimensional waveform window. It builds an XyChart with a line curve for the trail and a
 * square marker for the current pair, plus a settings strip with two choosers, a rate, a point
 * count and a start/pause button. Samples arrive two ways: XyPlotTick adds one pair at once, and
 * while the rate clock runs, ReceivePassed and CatchUp take the pairs due since the last look, all
 * with the values held in m_held since the previous receive pass. Every change goes through
 * TrailChanged, which arms a single-shot paint timer. Draw does a full replot only when the shown
 * axis ranges change, and a data-only replot otherwise.
 */
#include "views/xy/xy_window.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "views/tick_rate.h"
#include "views/xy/xy_chart.h"

namespace telsoren::views {

namespace {

const QColor kTrailColour(0x44, 0x66, 0xA3);
const QColor kAxisColour(0x40, 0x40, 0x40);
const QColor kGridColour(0xA9, 0xA9, 0xA9);
const QColor kGroundBottom(0xEA, 0xEA, 0xEA);
constexpr int kTrailWidth = 2;
constexpr int kPointSize = 7;
constexpr int kDefaultX = 20;  // "ACC-X"
constexpr int kDefaultY = 29;  // "Angle-ROL"

QLineEdit* DigitsEdit(const QString& name, int value, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setObjectName(name);
    // The validator lets the field be empty or hold up to four digits; TakeCount turns empty or
    // zero into 1.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFixedWidth(56);
    return edit;
}

// The field's number as applied: empty or 0 becomes 1 (also in the field), more than the maximum the
// maximum.
int TakeCount(QLineEdit* edit, int maximum)
{
    // toInt gives 0 for an empty field, so the clamp makes it 1. The text is rewritten only when
    // it differs, so "007" becomes "7".
    const int value = std::clamp(edit->text().toInt(), 1, maximum);
    if (edit->text() != QString::number(value)) {
        edit->setText(QString::number(value));
    }
    return value;
}

// A range QCustomPlot can show: an unset range (minimum above maximum) shows -1 to 1, a single value is
// given room around it.
QCPRange Shown(const XyAxisRange& range)
{
    // An axis that has seen no value still holds its inverted start, 1 to -1.
    if (range.min > range.max) {
        return {-1, 1};
    }
    // A span below a relative tolerance counts as one value. A span of 200 to 200 gets room
    // max(0.5, 2) = 2 and shows 198 to 202, and 0 to 0 shows -0.5 to 0.5.
    if (range.max - range.min < 1e-9 * std::max(1.0, std::abs(range.max))) {
        const double room = std::max(0.5, std::abs(range.max) * 0.01);
        return {range.min - room, range.max + room};
    }
    return {range.min, range.max};
}

}  // namespace

TForm_wave2::TForm_wave2(const link::TelemetryState& telemetry, QWidget* parent)
    : QWidget(parent, Qt::Window), m_telemetry(telemetry), m_paintTimer(this)
{
    setObjectName(QStringLiteral("TForm_wave2"));
    setWindowTitle(QStringLiteral("Telsoren地面站--二维波形"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildChart();
    BuildSettings();
    // The chart takes the client height less the settings strip, and the full width.
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_settings);
    resize(kClientWidth, kClientHeight);

    m_elapsed.start();
    // Milliseconds since construction; the sample clock and the spacing of paints both read time
    // through this.
    m_now = [this] { return static_cast<int64_t>(m_elapsed.elapsed()); };
    m_paintTimer.setSingleShot(true);
    m_paintTimer.setInterval(kPaintLateMs);
    connect(&m_paintTimer, &QTimer::timeout, this, &TForm_wave2::Repaint);

    // F1 reaches the window before whichever control has the focus.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

TForm_wave2::~TForm_wave2() = default;

void TForm_wave2::BuildChart()
{
    m_plot = new XyChart(this);
    m_plot->setObjectName(QStringLiteral("Chart1"));
    // In bounding-box coordinates the gradient runs from the bottom (kGroundBottom) to the top
    // (white) of the whole chart.
    QLinearGradient ground(0, 1, 0, 0);
    ground.setCoordinateMode(QGradient::ObjectBoundingMode);
    ground.setColorAt(0, kGroundBottom);
    ground.setColorAt(1, Qt::white);
    m_plot->SetGround(QBrush(ground));
    for (QCPAxis* axis : {m_plot->xAxis, m_plot->yAxis}) {
        axis->setBasePen(QPen(kAxisColour));
        axis->setTickPen(QPen(kAxisColour));
        axis->setSubTickPen(QPen(kAxisColour));
        axis->grid()->setPen(QPen(kGridColour, 0, Qt::DotLine));
        // The same -1 to 1 that Shown gives an unset range, so a first Draw with no values keeps
        // to a data-only replot.
        axis->setRange(-1, 1);
    }
    m_plot->xAxis2->setVisible(false);
    m_plot->yAxis2->setVisible(false);
    m_plot->legend->setVisible(false);
    // Plain lines: the trail is redrawn many times a second.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    m_plot->setPlottingHint(QCP::phFastPolylines, true);

    m_line = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
    m_line->setObjectName(QStringLiteral("Series2"));
    m_line->setPen(QPen(kTrailColour, kTrailWidth));
    m_line->setScatterStyle(QCPScatterStyle::ssNone);

    // The marker, made after the line, draws over it on the same layer. With no line style only
    // its square shows, and the chart's data box makes room for that size.
    m_point = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
    m_point->setObjectName(QStringLiteral("Series1"));
    m_point->setLineStyle(QCPCurve::lsNone);
    m_point->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, Qt::red, Qt::red, kPointSize));
}

void TForm_wave2::BuildSettings()
{
    m_settings = new QGroupBox(QStringLiteral("设置"), this);
    m_settings->setObjectName(QStringLiteral("grp_set"));
    m_settings->setFixedHeight(kSettingsHeight);
    auto* row = new QHBoxLayout(m_settings);
    row->setContentsMargins(8, 2, 8, 4);

    auto chooser = [this, row](const char* name, const QString& label, int selected) {
        row->addWidget(new QLabel(label, m_settings));
        auto* box = new QComboBox(m_settings);
        box->setObjectName(QLatin1String(name));
        // The text is editable but typing inserts no item. A text naming no entry makes the choice
        // -1, and then no pairs are taken.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        for (std::string_view item : XyChoiceItems()) {
            box->addItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
        }
        // The index is set before any connect, so this first selection does not call
        // ChooserChanged; the choices are therefore set by hand below.
        box->setCurrentIndex(selected);
        box->setMinimumWidth(110);
        row->addWidget(box);
        row->addSpacing(10);
        return box;
    };
    m_xBox = chooser("cbb_datax", QStringLiteral("X轴数据"), kDefaultX);
    m_yBox = chooser("cbb_datay", QStringLiteral("Y轴数据"), kDefaultY);
    m_xChoice = kDefaultX;
    m_yChoice = kDefaultY;

    row->addWidget(new QLabel(QStringLiteral("刷新频率"), m_settings));
    m_rate = DigitsEdit(QStringLiteral("num_redrawtime"), kMaxRate, m_settings);
    row->addWidget(m_rate);
    row->addSpacing(10);
    row->addWidget(new QLabel(QStringLiteral("保留点数"), m_settings));
    m_points = DigitsEdit(QStringLiteral("num_pointnum"), XyTrail::kDefaultLimit, m_settings);
    row->addWidget(m_points);
    row->addStretch(1);
    m_begin = new QPushButton(QStringLiteral("开始/暂停（F1）"), m_settings);
    m_begin->setObjectName(QStringLiteral("btn_begin"));
    m_begin->setFlat(true);
    row->addWidget(m_begin);

    connect(m_xBox, &QComboBox::currentTextChanged, this, [this](const QString& text) { ChooserChanged(true, text); });
    connect(m_yBox, &QComboBox::currentTextChanged, this, [this](const QString& text) { ChooserChanged(false, text); });
    connect(m_rate, &QLineEdit::returnPressed, this, &TForm_wave2::ApplyRate);
    connect(m_points, &QLineEdit::returnPressed, this, &TForm_wave2::ApplyPointLimit);
    connect(m_begin, &QPushButton::clicked, this, &TForm_wave2::TogglePause);
}

void TForm_wave2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show, such as a restore from minimised, keeps everything. A shown-by-code
    // window starts afresh, with both axes unset, the default point limit and the rate read from
    // its field.
    if (event->spontaneous()) {
        return;
    }
    m_trail.ResetXAxis();
    m_trail.ResetYAxis();
    m_trail.SetLimit(XyTrail::kDefaultLimit);
    m_points->setText(QString::number(XyTrail::kDefaultLimit));
    m_intervalMs = RateIntervalMs(TakeCount(m_rate, kMaxRate));
    m_dirty = true;
    SetRunning(true);
}

void TForm_wave2::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a hide by code stops sampling; SetRunning(false) first takes the pairs due up to now.
    if (!event->spontaneous()) {
        SetRunning(false);
        m_paintTimer.stop();
    }
}

void TForm_wave2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        TogglePause();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm_wave2::eventFilter(QObject* watched, QEvent* event)
{
    // Every child has this filter, so F1 toggles even while a line edit has the focus; the key is
    // then swallowed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        TogglePause();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm_wave2::TogglePause() { SetRunning(!PlotRunning()); }

void TForm_wave2::SetRunning(bool running)
{
    // Leaves the held values and the clock alone when the state does not change.
    if (running == PlotRunning()) {
        return;
    }
    if (running) {
        // Values are held before the clock starts, so the pairs that fall due use the values at
        // the start. Stopping first takes the pairs already due.
        HoldCurrentValues();
        m_clock.Start(m_now(), m_intervalMs);
    } else {
        CatchUp();
        m_clock.Stop();
    }
    TrailChanged();
}

void TForm_wave2::ApplyRate()
{
    const int interval = RateIntervalMs(TakeCount(m_rate, kMaxRate));
    // While stopped, the interval is only stored for the next start.
    if (PlotRunning()) {
        // The pairs of the old rate are taken before the new one starts from now.
        CatchUp();
        m_clock.Start(m_now(), interval);
    }
    m_intervalMs = interval;
    TrailChanged();
}

void TForm_wave2::ApplyPointLimit()
{
    m_trail.SetLimit(TakeCount(m_points, kMaxPoints));
    TrailChanged();
}

void TForm_wave2::ChooserChanged(bool xAxis, const QString& text)
{
    // Pairs due so far are taken with the old choice's held values. Only the changed axis is
    // reset, and it widens again from the new pairs.
    CatchUp();
    const int choice = XyChoicePosition(text.toStdString());
    if (xAxis) {
        m_xChoice = choice;
        m_trail.ResetXAxis();
    } else {
        m_yChoice = choice;
        m_trail.ResetYAxis();
    }
    HoldCurrentValues();
    m_dirty = true;
    TrailChanged();
}

std::optional<XyPair> TForm_wave2::CurrentValues() const
{
    // A chooser whose typed text names no value takes no pairs.
    if (m_xChoice < 0 || m_yChoice < 0) {
        return std::nullopt;
    }
    return XyPair{XyChoiceValue(m_telemetry, m_xChoice), XyChoiceValue(m_telemetry, m_yChoice)};
}

void TForm_wave2::HoldCurrentValues() { m_held = CurrentValues(); }

bool TForm_wave2::CatchUp()
{
    const int64_t due = m_clock.Due(m_now());
    // Due has already counted these intervals, so pairs that fall due while nothing is held are
    // lost for good.
    if (due <= 0 || !m_held) {
        return false;
    }
    if (std::isfinite(m_held->x) && std::isfinite(m_held->y)) {
        // Counts every due pair that is finite, including any that AddRepeated skips as making no
        // difference.
        m_samples += due;
    }
    const bool changed = m_trail.AddRepeated(m_held->x, m_held->y, due);
    m_dirty = m_dirty || changed;
    return changed;
}

bool TForm_wave2::PaintWanted() const
{
    // While the plot runs, the trail keeps changing until it holds nothing but the held pair (a pair that
    // is not finite is never taken, so it changes nothing).
    const bool takes = m_held && std::isfinite(m_held->x) && std::isfinite(m_held->y);
    // While running, a paint stays wanted until the trail has settled on the held pair.
    const bool more = PlotRunning() && takes && !(m_trail.Settled() && m_trail.Trail().back() == *m_held);
    return (m_dirty || more) && isVisible();
}

void TForm_wave2::TrailChanged()
{
    // A timer already running is left alone, so a stream of changes paints once after kPaintLateMs
    // and is not pushed back by each change.
    if (PaintWanted() && !m_paintTimer.isActive()) {
        m_paintTimer.start();
    }
}

void TForm_wave2::ReceivePassed()
{
    if (!PlotRunning()) {
        return;
    }
    // Pairs due up to now take the values from before this pass; later ones take the values just
    // received.
    CatchUp();
    HoldCurrentValues();
    // The first paint, or one at least kPaintIntervalMs after the last, happens at once; otherwise
    // the timer takes it.
    if (PaintWanted() && (!m_paintedMs || m_now() - *m_paintedMs >= kPaintIntervalMs)) {
        Repaint();
    } else {
        TrailChanged();
    }
}

void TForm_wave2::XyPlotTick()
{
    const std::optional<XyPair> pair = CurrentValues();
    // This path ignores the clock. The pair is dropped when a chooser names no value or the pair
    // is not finite.
    if (!pair || !m_trail.Add(pair->x, pair->y)) {
        return;
    }
    ++m_samples;
    m_dirty = true;
    TrailChanged();
}

void TForm_wave2::Repaint()
{
    // Repaint may also be called directly from ReceivePassed, so a pending timed paint is
    // cancelled here.
    m_paintTimer.stop();
    CatchUp();
    if (m_dirty) {
        m_dirty = false;
        Draw();
        // The last paint time is set only when something was drawn; TrailChanged then arms the
        // timer again if more is wanted.
        m_paintedMs = m_now();
    }
    TrailChanged();
}

void TForm_wave2::Draw()
{
    const std::vector<XyPair> drawn = XyDrawnTrail(m_trail.Trail());
    QVector<QCPCurveData> line;
    line.reserve(static_cast<qsizetype>(drawn.size()));
    double t = 0;
    // Consecutive repeats are already dropped. The running index t is the curve parameter, which
    // keeps the pairs in trail order, and the data is passed as already sorted by it.
    for (const XyPair& pair : drawn) {
        line.append(QCPCurveData(t++, pair.x, pair.y));
    }
    m_line->data()->set(line, true);
    // With no current pair yet, the marker keeps its earlier data.
    if (const std::optional<XyPair> current = m_trail.Current()) {
        m_point->data()->set({QCPCurveData(0, current->x, current->y)}, true);
    }
    const QCPRange x = Shown(m_trail.XRange());
    const QCPRange y = Shown(m_trail.YRange());
    // Axes, grid and tick labels change only with the ranges (or the size, which replots by itself).
    if (x != m_plot->xAxis->range() || y != m_plot->yAxis->range()) {
        m_plot->xAxis->setRange(x);
        m_plot->yAxis->setRange(y);
        m_plot->replot();
    } else {
        m_plot->ReplotData();
    }
    ++m_repaints;
}

}  // namespace telsoren::views
