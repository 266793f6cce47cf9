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

#include "views/tick_rate.h"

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
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setFixedWidth(56);
    return edit;
}

// The field's number as applied: empty or 0 becomes 1 (also in the field), more than the maximum the
// maximum.
int TakeCount(QLineEdit* edit, int maximum)
{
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
    if (range.min > range.max) {
        return {-1, 1};
    }
    if (range.max - range.min < 1e-9 * std::max(1.0, std::abs(range.max))) {
        const double room = std::max(0.5, std::abs(range.max) * 0.01);
        return {range.min - room, range.max + room};
    }
    return {range.min, range.max};
}

}  // namespace

TForm_wave2::TForm_wave2(const link::TelemetryState& telemetry, QWidget* parent)
    : QWidget(parent, Qt::Window), m_telemetry(telemetry)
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

    m_timers.SetHandler(kPlotChannel, [this] { XyPlotTick(); });
    m_paintTimer.setSingleShot(true);
    m_paintTimer.setInterval(kPaintIntervalMs);
    connect(&m_paintTimer, &QTimer::timeout, this, &TForm_wave2::Repaint);

    // F1 reaches the window before whichever control has the focus.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

TForm_wave2::~TForm_wave2() = default;

void TForm_wave2::BuildChart()
{
    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("Chart1"));
    QLinearGradient ground(0, 1, 0, 0);
    ground.setCoordinateMode(QGradient::ObjectBoundingMode);
    ground.setColorAt(0, kGroundBottom);
    ground.setColorAt(1, Qt::white);
    m_plot->setBackground(QBrush(ground));
    for (QCPAxis* axis : {m_plot->xAxis, m_plot->yAxis}) {
        axis->setBasePen(QPen(kAxisColour));
        axis->setTickPen(QPen(kAxisColour));
        axis->setSubTickPen(QPen(kAxisColour));
        axis->grid()->setPen(QPen(kGridColour, 0, Qt::DotLine));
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
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        for (std::string_view item : XyChoiceItems()) {
            box->addItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
        }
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
    if (event->spontaneous()) {
        return;
    }
    m_trail.ResetXAxis();
    m_trail.ResetYAxis();
    m_trail.SetLimit(XyTrail::kDefaultLimit);
    m_points->setText(QString::number(XyTrail::kDefaultLimit));
    m_timers.SetInterval(kPlotChannel, RateIntervalMs(TakeCount(m_rate, kMaxRate)));
    m_timers.SetEnabled(kPlotChannel, true);
}

void TForm_wave2::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_timers.SetEnabled(kPlotChannel, false);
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
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        TogglePause();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm_wave2::TogglePause() { m_timers.SetEnabled(kPlotChannel, !m_timers.IsEnabled(kPlotChannel)); }

void TForm_wave2::ApplyRate() { m_timers.SetInterval(kPlotChannel, RateIntervalMs(TakeCount(m_rate, kMaxRate))); }

void TForm_wave2::ApplyPointLimit() { m_trail.SetLimit(TakeCount(m_points, kMaxPoints)); }

void TForm_wave2::ChooserChanged(bool xAxis, const QString& text)
{
    const int choice = XyChoicePosition(text.toStdString());
    if (xAxis) {
        m_xChoice = choice;
        m_trail.ResetXAxis();
    } else {
        m_yChoice = choice;
        m_trail.ResetYAxis();
    }
}

void TForm_wave2::XyPlotTick()
{
    // A chooser whose typed text names no value skips the tick.
    if (m_xChoice < 0 || m_yChoice < 0) {
        return;
    }
    if (!m_trail.Add(XyChoiceValue(m_telemetry, m_xChoice), XyChoiceValue(m_telemetry, m_yChoice))) {
        return;
    }
    ++m_samples;
    if (!m_paintTimer.isActive()) {
        m_paintTimer.start();
    }
}

void TForm_wave2::Repaint()
{
    const std::deque<XyPair>& trail = m_trail.Trail();
    QVector<QCPCurveData> line;
    line.reserve(static_cast<qsizetype>(trail.size()));
    double t = 0;
    for (const XyPair& pair : trail) {
        line.append(QCPCurveData(t++, pair.x, pair.y));
    }
    m_line->data()->set(line, true);
    if (const std::optional<XyPair> current = m_trail.Current()) {
        m_point->data()->set({QCPCurveData(0, current->x, current->y)}, true);
    }
    m_plot->xAxis->setRange(Shown(m_trail.XRange()));
    m_plot->yAxis->setRange(Shown(m_trail.YRange()));
    m_plot->replot();
    ++m_repaints;
}

}  // namespace telsoren::views
