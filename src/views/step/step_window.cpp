/*
 * Estimates and plots step responses from two chart channels chosen as input and output. Refresh
 * copies the newest samples of both channels through a per-channel incremental cache and bundles
 * them with breaks and options into a StepJob. It then runs analysis::RunStepJob on the global
 * thread pool, and the result returns through a shared Inbox to TakeResult, which draws it with
 * Show. m_busy and m_again fold requests made during a run into one more run. While the window is
 * shown, a timer refreshes when the stored point count changes.
 */
#include "views/step/step_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/ini_file.h"
#include "qcustomplot.h"
#include "views/waveform/wave_series.h"

namespace telsoren::views {

namespace {

// Channels are numbered 1 to 20 here; the boxes hold them at index channel - 1, and m_cache uses
// the same index.
constexpr int kChannels = 20;
constexpr char kSettingsFile[] = "STEPSET.INI";
constexpr char kSection[] = "阶跃响应";

// Curve k of those shown takes colour k modulo 6, so the seventh curve reuses the first colour.
const QColor kCurveColours[] = {QColor(0, 114, 189),  QColor(217, 83, 25),  QColor(119, 172, 48),
                                QColor(126, 47, 142), QColor(237, 177, 32), QColor(77, 190, 238)};

QString Milliseconds(double seconds)
{
    // Non-finite seconds show as "--"; 0.0124 s shows as "12 ms".
    return std::isfinite(seconds) ? QStringLiteral("%1 ms").arg(seconds * 1000, 0, 'f', 0) : QStringLiteral("--");
}

QString FiguresText(const analysis::StepFigures& f)
{
    return QStringLiteral("上升 %1  超调 %2  调节 %3  延迟 %4")
        .arg(Milliseconds(f.riseTime),
             std::isfinite(f.overshoot) ? QStringLiteral("%1 %").arg(f.overshoot, 0, 'f', 1) : QStringLiteral("--"),
             Milliseconds(f.settlingTime), Milliseconds(f.delay));
}

}  // namespace

// Where a worker leaves its result: the window clears `target` as it goes, under the lock, so a worker never
// posts to a window that is being destroyed.
struct TForm_step::Inbox {
    // Held by the worker across its post and by the destructor across its reset, so the two never
    // overlap.
    std::mutex mutex;
    TForm_step* target = nullptr;
};

TForm_step::TForm_step(Deps deps, QWidget* parent)
    : QWidget(parent, Qt::Window), m_deps(std::move(deps)), m_inbox(std::make_shared<Inbox>())
{
    // Set before any job can start, since only Refresh starts jobs.
    m_inbox->target = this;
    setObjectName(QStringLiteral("TForm_step"));
    setWindowTitle(QStringLiteral("Telsoren地面站--阶跃响应"));
    resize(kClientWidth, kClientHeight);
    BuildLayout();
    LoadSettings();
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &TForm_step::AutoTick);
}

TForm_step::~TForm_step()
{
    // Once this lock is released no worker can post here. A post made earlier is queued with this
    // window as its context, and Qt drops such a call when the context object is destroyed.
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->target = nullptr;
}

void TForm_step::BuildLayout()
{
    auto* strip = new QHBoxLayout;
    auto label = [this, strip](const QString& text) { strip->addWidget(new QLabel(text, this)); };
    auto combo = [this, strip](const char* name) {
        auto* box = new QComboBox(this);
        box->setObjectName(QLatin1String(name));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        strip->addWidget(box);
        return box;
    };
    label(QStringLiteral("输入"));
    m_input = combo("cb_step_input");
    label(QStringLiteral("输出"));
    m_output = combo("cb_step_output");
    // Filled here so that LoadSettings, later, has 20 entries to set indexes on.
    FillChannelNames();

    label(QStringLiteral("采样率"));
    m_rate = new QDoubleSpinBox(this);
    m_rate->setObjectName(QStringLiteral("edt_step_rate"));
    m_rate->setRange(1, 10000);
    m_rate->setDecimals(1);
    m_rate->setSuffix(QStringLiteral(" Hz"));
    m_rate->setValue(250);
    m_rate->setToolTip(QStringLiteral("输出通道每秒的样本数"));
    strip->addWidget(m_rate);

    label(QStringLiteral("最小输入"));
    m_threshold = new QDoubleSpinBox(this);
    m_threshold->setObjectName(QStringLiteral("edt_step_threshold"));
    m_threshold->setRange(0, 1e6);
    // The default comes from StepOptions, so with no settings file the box and the analysis agree.
    m_threshold->setValue(analysis::StepOptions{}.minInputSpan);
    m_threshold->setToolTip(QStringLiteral("2 秒窗口内输入的峰峰值至少这么大才计入"));
    strip->addWidget(m_threshold);

    label(QStringLiteral("曲线"));
    m_count = new QSpinBox(this);
    m_count->setObjectName(QStringLiteral("edt_step_curves"));
    m_count->setRange(1, kMaxCurves);
    m_count->setValue(3);
    strip->addWidget(m_count);

    m_auto = new QCheckBox(QStringLiteral("自动刷新"), this);
    m_auto->setObjectName(QStringLiteral("chk_step_auto"));
    m_auto->setChecked(true);
    strip->addWidget(m_auto);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("btn_step_refresh"));
    strip->addWidget(m_refresh);
    strip->addStretch(1);

    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("chart_step"));
    m_plot->xAxis->setLabel(QStringLiteral("时间 (ms)"));
    m_plot->yAxis->setLabel(QStringLiteral("响应"));
    m_plot->legend->setVisible(true);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_step_status"));
    m_status->setText(QStringLiteral("未计算"));
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("lbl_step_figures"));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(strip);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_figures);
    layout->addWidget(m_status);

    connect(m_refresh, &QPushButton::clicked, this, &TForm_step::Refresh);
    // Input, output, rate and threshold change the estimate, so they save and recompute. The curve
    // count only redraws existing curves, and the auto switch only saves.
    auto changed = [this] {
        SaveSettings();
        Refresh();
    };
    connect(m_input, &QComboBox::currentIndexChanged, this, changed);
    connect(m_output, &QComboBox::currentIndexChanged, this, changed);
    // editingFinished rather than valueChanged, so typing a number does not start one run per
    // keystroke.
    connect(m_rate, &QDoubleSpinBox::editingFinished, this, changed);
    connect(m_threshold, &QDoubleSpinBox::editingFinished, this, changed);
    connect(m_count, &QSpinBox::valueChanged, this, [this] {
        SaveSettings();
        Show();
    });
    connect(m_auto, &QCheckBox::toggled, this, [this] { SaveSettings(); });
}

void TForm_step::FillChannelNames()
{
    for (QComboBox* box : {m_input, m_output}) {
        // Keeps the selection across the refill; the -1 of an empty box becomes 0.
        const int at = std::max(0, box->currentIndex());
        // Blocked so that clearing and refilling do not fire the changed handler, which would save
        // and refresh with a half-built list.
        const QSignalBlocker block(box);
        box->clear();
        for (int c = 1; c <= kChannels; ++c) {
            // The title callback is optional, and an empty title leaves the bare number.
            const QString title = m_deps.title ? m_deps.title(c) : QString();
            box->addItem(title.isEmpty() ? QString::number(c) : QStringLiteral("%1 %2").arg(c).arg(title));
        }
        box->setCurrentIndex(at);
    }
}

QString TForm_step::SettingsPath() const { return m_deps.settingsFolder + QLatin1Char('/') + kSettingsFile; }

void TForm_step::LoadSettings()
{
    const platform::IniFile ini(SettingsPath());
    const QString s = QString::fromUtf8(kSection);
    // Blocked so that values set from the file do not save or refresh through the handlers. The
    // spin boxes need no blocker, since setValue does not emit editingFinished.
    const QSignalBlocker b1(m_input);
    const QSignalBlocker b2(m_output);
    const QSignalBlocker b3(m_count);
    const QSignalBlocker b4(m_auto);
    // Stored channels are 1-based and clamped to 1..20: a stored 0 shows channel 1 (index 0) and a
    // stored 25 shows channel 20 (index 19).
    m_input->setCurrentIndex(std::clamp(ini.ReadInteger(s, QStringLiteral("输入通道"), 1), 1, kChannels) - 1);
    m_output->setCurrentIndex(std::clamp(ini.ReadInteger(s, QStringLiteral("输出通道"), 2), 1, kChannels) - 1);
    m_rate->setValue(ini.ReadFloat(s, QStringLiteral("采样率"), 250));
    m_threshold->setValue(ini.ReadFloat(s, QStringLiteral("最小输入"), analysis::StepOptions{}.minInputSpan));
    m_count->setValue(ini.ReadInteger(s, QStringLiteral("曲线数"), 3));
    m_auto->setChecked(ini.ReadBool(s, QStringLiteral("自动刷新"), true));
}

bool TForm_step::SaveSettings()
{
    platform::IniFile ini(SettingsPath());
    const QString s = QString::fromUtf8(kSection);
    // Written 1-based, the form LoadSettings reads back.
    ini.WriteInteger(s, QStringLiteral("输入通道"), m_input->currentIndex() + 1);
    ini.WriteInteger(s, QStringLiteral("输出通道"), m_output->currentIndex() + 1);
    ini.WriteFloat(s, QStringLiteral("采样率"), m_rate->value());
    ini.WriteFloat(s, QStringLiteral("最小输入"), m_threshold->value());
    ini.WriteInteger(s, QStringLiteral("曲线数"), m_count->value());
    ini.WriteBool(s, QStringLiteral("自动刷新"), m_auto->isChecked());
    // A failed save is logged only when a log callback exists; the result is false either way.
    if (!ini.Save()) {
        if (m_deps.log) {
            m_deps.log(QStringLiteral("%1保存失败：%2").arg(QLatin1String(kSettingsFile), ini.ErrorString()));
        }
        return false;
    }
    return true;
}

void TForm_step::SetChannels(int input, int output)
{
    // Not blocked, so a changed index goes through the handler, which saves and refreshes.
    m_input->setCurrentIndex(std::clamp(input, 1, kChannels) - 1);
    m_output->setCurrentIndex(std::clamp(output, 1, kChannels) - 1);
}

void TForm_step::SetBreakProvider(std::function<std::vector<analysis::StepBreak>()> provider)
{
    // While a provider is set, Breaks returns its list, and Refresh neither uses nor clears
    // m_ownBreaks.
    m_provider = std::move(provider);
}

void TForm_step::MarkGainsWritten(const QString& label)
{
    // The break goes one past the largest last X across all 20 channels, where the next sample is
    // expected. If channel 3 ends at X 499 and the rest end lower, the break is at 500; with every
    // channel empty it is 0.
    int32_t next = 0;
    for (int c = 1; c <= kChannels; ++c) {
        const WaveSeries* s = m_deps.series(c);
        if (s != nullptr && !s->Empty()) {
            next = std::max(next, s->LastX() + 1);
        }
    }
    m_ownBreaks.push_back({static_cast<size_t>(next), label.toStdString()});
}

std::vector<analysis::StepBreak> TForm_step::Breaks() const { return m_provider ? m_provider() : m_ownBreaks; }

size_t TForm_step::StoredPoints() const
{
    size_t n = 0;
    // The sum over the two selected channels works as a change detector, both for AutoTick and for
    // noticing a cleared chart in Refresh.
    for (int c : {m_input->currentIndex() + 1, m_output->currentIndex() + 1}) {
        const WaveSeries* s = m_deps.series(c);
        n += s != nullptr ? s->Size() : 0;
    }
    return n;
}

const analysis::IndexedSamples& TForm_step::Copy(int channel)
{
    Cache& cache = m_cache[static_cast<size_t>(channel - 1)];
    const WaveSeries* s = m_deps.series(channel);
    const size_t size = s != nullptr ? s->Size() : 0;
    // Fewer points, or another last point where the copy ended: the store was cleared or replaced.
    if (size < cache.read || (cache.read > 0 && s->X(cache.read - 1) != cache.lastX)) {
        cache = Cache{};
    }
    // Copying resumes where the last copy stopped, but never more than kMaxPoints back from the
    // end. On a first call with more stored points than that, only the newest kMaxPoints are
    // copied.
    size_t from = std::max(cache.read, size > static_cast<size_t>(kMaxPoints) ? size - kMaxPoints : 0);
    // A gap between the old copy and the new points would join samples that are not adjacent, so
    // the copy starts over.
    if (from > cache.read) {
        cache.samples = {};
    }
    for (size_t i = from; i < size; ++i) {
        cache.samples.x.push_back(s->X(i));
        cache.samples.y.push_back(s->Y(i));
    }
    // read counts the points seen in the store, and lastX is the X of the last one copied; the
    // next call checks both.
    cache.read = size;
    if (size > 0) {
        cache.lastX = cache.samples.x.back();
    }
    // Trimmed now and then rather than at every point: a front erase moves the whole copy.
    if (cache.samples.x.size() > 2 * static_cast<size_t>(kMaxPoints)) {
        // Keeps the newest kMaxPoints, so the copy stays between kMaxPoints and 2 × kMaxPoints
        // points.
        const auto drop = static_cast<std::ptrdiff_t>(cache.samples.x.size() - kMaxPoints);
        cache.samples.x.erase(cache.samples.x.begin(), cache.samples.x.begin() + drop);
        cache.samples.y.erase(cache.samples.y.begin(), cache.samples.y.begin() + drop);
    }
    return cache.samples;
}

void TForm_step::Refresh()
{
    // One run at a time: a request made during a run is remembered once and replayed by
    // TakeResult.
    if (m_busy) {
        m_again = true;
        return;
    }
    const size_t points = StoredPoints();
    // A cleared or replaced chart starts its indexes again: breaks recorded on the old one mean nothing now.
    if (points < m_pointsAtLastEstimate && !m_provider) {
        m_ownBreaks.clear();
    }
    m_pointsAtLastEstimate = points;
    auto job = std::make_shared<analysis::StepJob>();
    // The samples are assigned into the job, so the worker never reads the window or its caches.
    job->input = Copy(m_input->currentIndex() + 1);
    job->output = Copy(m_output->currentIndex() + 1);
    job->breaks = Breaks();
    job->options.sampleRate = m_rate->value();
    job->options.minInputSpan = m_threshold->value();
    job->firstLabel = "开始";
    m_busy = true;
    m_status->setText(QStringLiteral("计算中…"));
    // The worker holds the shared Inbox, not the window. It posts under the lock only while target
    // is set, as a queued call that runs TakeResult on the window's thread.
    QThreadPool::globalInstance()->start([job, inbox = m_inbox] {
        std::vector<analysis::StepCurve> curves = analysis::RunStepJob(*job);
        std::lock_guard lock(inbox->mutex);
        if (TForm_step* target = inbox->target) {
            QMetaObject::invokeMethod(
                target, [target, curves = std::move(curves)]() mutable { target->TakeResult(std::move(curves)); },
                Qt::QueuedConnection);
        }
    });
}

void TForm_step::TakeResult(std::vector<analysis::StepCurve> curves)
{
    m_busy = false;
    m_curves = std::move(curves);
    // Counts finished runs for the status line.
    ++m_estimates;
    Show();
    emit estimated();
    // One replay covers any number of requests made during the run and uses the data as it stands
    // now.
    if (m_again) {
        m_again = false;
        Refresh();
    }
}

void TForm_step::Show()
{
    m_plot->clearGraphs();
    std::vector<const analysis::StepCurve*> shown;
    QStringList short_;
    // Walks from the last curve, the newest, back. Curves that are not Ok are listed by label but
    // do not count toward the limit from m_count.
    for (auto it = m_curves.rbegin(); it != m_curves.rend() && static_cast<int>(shown.size()) < m_count->value();
         ++it) {
        if (it->status == analysis::StepStatus::Ok) {
            shown.push_back(&*it);
        } else {
            short_ << QString::fromStdString(it->label);
        }
    }
    QStringList lines;
    // The y range starts at -0.05..1.2 and widens to take in every drawn value.
    double top = 1.2;
    double bottom = -0.05;
    // Oldest first, so the newest is drawn last, on top.
    for (size_t k = shown.size(); k-- > 0;) {
        const analysis::StepCurve& c = *shown[k];
        QCPGraph* g = m_plot->addGraph();
        QColor colour = kCurveColours[k % std::size(kCurveColours)];
        // Only the newest, at k == 0, is opaque and 3 pixels wide; older curves are faded and 1.5
        // wide.
        if (k > 0) {
            colour.setAlpha(110);
        }
        g->setPen(QPen(colour, k == 0 ? 3 : 1.5));
        QVector<double> xs;
        QVector<double> ys;
        for (size_t i = 0; i < c.step.size(); ++i) {
            // Turns the sample index into milliseconds at the set rate: at 250 Hz, sample 5 sits
            // at 20 ms.
            xs << static_cast<double>(i) * 1000 / m_rate->value();
            ys << c.step[i];
            top = std::max(top, c.step[i]);
            bottom = std::min(bottom, c.step[i]);
        }
        g->setData(xs, ys, true);
        const QString name = QString::fromStdString(c.label);
        g->setName(QStringLiteral("%1  %2").arg(name, FiguresText(c.figures)));
        // Prepended so that the text lists the newest curve first, against the drawing order.
        lines.prepend(QStringLiteral("%1：%2（%3 段）").arg(name, FiguresText(c.figures)).arg(c.segments));
    }
    m_figures->setText(lines.join(QLatin1Char('\n')));
    if (m_curves.empty()) {
        m_status->setText(QStringLiteral("无数据"));
    } else if (shown.empty() || m_curves.back().status != analysis::StepStatus::Ok) {
        m_status->setText(
            QStringLiteral("输入不足：最新一段的输入变化太少（%1）").arg(short_.join(QStringLiteral("、"))));
    } else {
        m_status->setText(QStringLiteral("第 %1 次计算，%2 条曲线").arg(m_estimates).arg(shown.size()));
    }
    // The x range is fixed to the default response length, whatever length the curves have.
    m_plot->xAxis->setRange(0, analysis::StepOptions{}.responseSeconds * 1000);
    m_plot->yAxis->setRange(bottom - 0.05, top * 1.05);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TForm_step::AutoTick()
{
    // Runs only while auto refresh is on and the selected channels gained or lost points since the
    // last estimate.
    if (m_auto->isChecked() && StoredPoints() != m_pointsAtLastEstimate) {
        Refresh();
    }
}

void TForm_step::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Titles are refilled at each show, and a run starts at once rather than waiting for the first
    // tick.
    FillChannelNames();
    m_timer->start();
    Refresh();
}

void TForm_step::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A run already under way still delivers its result to the hidden window.
    m_timer->stop();
}

}  // namespace telsoren::views
