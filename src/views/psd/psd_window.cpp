/*
 * A window that shows the power spectral density of chosen waveform channels and a spectrogram of
 * one channel. Each timer tick, Refresh pulls new store points into a per-channel Feed, which also
 * feeds that channel's rate estimator. When there is something new and the worker is idle, Submit
 * hands the worker a request. The worker's callback posts the result back to this object's thread,
 * and Show or ShowSpectrogram draws it. Three flags gate each request: m_pending, m_mapDue and
 * m_mapFresh. Settings are read once in the constructor and written on hide or destruction, but
 * only when they differ from the last saved copy.
 */
#include "views/psd/psd_window.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ini_file.h"
#include "views/waveform/wave_series.h"

namespace telsoren::views {

namespace {

// The spectrogram keeps up to this many samples of its channel: two minutes at 2 kHz.
constexpr size_t kSpectrogramSamples = size_t{1} << 18;
// Passed to the worker as the spectrogram's column count.
constexpr size_t kSpectrogramColumns = 300;
// Submit starts from this segment length for the spectrogram and halves it for short spans.
constexpr size_t kSpectrogramLongestSegment = 256;
// A column of the spectrogram covers at least a quarter of a second at the usual rates, so it is redrawn
// less often than the spectra.
constexpr qint64 kSpectrogramRefreshNs = 500'000'000;
// Below the strongest bin, what the axes and the colours still show.
constexpr double kShownDepthDb = 100;
// The colour scale of the spectrogram spans this far below its strongest cell.
constexpr double kMapDepthDb = 80;

// Maps a 1-based channel to its array slot; callers check IsChannel first.
size_t Index(int channel) { return static_cast<size_t>(channel - 1); }

// Channel 0 is the "（无）" entry of a trace box, so it fails this test and is skipped everywhere.
bool IsChannel(int channel) { return channel >= 1 && channel <= link::kWaveChannels; }

// Two decimals below 100 Hz and one above, so 2.5 gives "2.50" and 250 gives "250.0"; zero or a
// negative rate reads "未知".
QString RateText(double hz) { return hz > 0 ? QString::number(hz, 'f', hz < 100 ? 2 : 1) : QStringLiteral("未知"); }

}  // namespace

// The clock starts before anything can read nsecsElapsed. An unreadable file is only logged, and
// the settings are still read from it. m_saved keeps a copy so an unchanged session writes
// nothing.
TForm_spectrum::TForm_spectrum(SpectrumSources sources) : QWidget(nullptr, Qt::Window), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("TForm_spectrum"));
    setWindowTitle(QStringLiteral("Telsoren地面站--频谱分析"));
    resize(1000, 760);
    m_clock.start();
    const platform::IniFile ini(m_sources.settingsFolder + QLatin1Char('/') + SpectrumSettingsFileName());
    if (!ini.IsReadable()) {
        Log(ini.ErrorString());
    }
    m_settings = ReadSpectrumSettings(ini);
    m_saved = m_settings;
    BuildControls();
    LoadControls();
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &TForm_spectrum::Refresh);
    // The callback may run on the worker's thread, so it queues the drawing onto this object's
    // thread. The shared_ptr captured by copy keeps the result alive until then. Freezing is
    // checked when the result arrives, so results already under way are dropped once the window is
    // frozen.
    m_worker = std::make_unique<analysis::SpectrumWorker>([this](std::shared_ptr<analysis::SpectrumResult> result) {
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (!Frozen()) {
                    Show(*result);
                }
            },
            Qt::QueuedConnection);
    });
}

TForm_spectrum::~TForm_spectrum()
{
    // A focused spin box finishes its edit as it goes: nothing it says may reach the half-destroyed window.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->blockSignals(true);
    }
    // The worker is destroyed first, before the settings are saved and the members go away,
    // because its callback captures this.
    m_worker.reset();
    // Settings changed since the last save, for example by a newly measured rate, are written here
    // as well as on hide.
    if (m_settings != m_saved) {
        SaveSettings();
    }
}

void TForm_spectrum::BuildControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("窗口长度"), this));
    m_window = new QComboBox(this);
    m_window->setObjectName(QStringLiteral("cbb_spec_window"));
    // Powers of two from the shortest to the longest window. Each item carries its length as data,
    // which LoadControls matches with findData.
    for (int n = kSpectrumShortestWindow; n <= kSpectrumLongestWindow; n *= 2) {
        m_window->addItem(QString::number(n), n);
    }
    m_window->setToolTip(QStringLiteral("每个通道取最新的多少个点"));
    bar->addWidget(m_window);
    bar->addWidget(new QLabel(QStringLiteral("分段长度"), this));
    m_segment = new QComboBox(this);
    m_segment->setObjectName(QStringLiteral("cbb_spec_segment"));
    // Segment lengths run up to the longest window, not the shortest, so a segment may be longer
    // than the chosen window.
    for (int n = kSpectrumShortestSegment; n <= kSpectrumLongestWindow; n *= 2) {
        m_segment->addItem(QString::number(n), n);
    }
    m_segment->setToolTip(QStringLiteral("窗口分成半重叠的段，各段频谱平均：段越短曲线越平滑，分辨率越低"));
    bar->addWidget(m_segment);
    m_freeze = new QPushButton(QStringLiteral("冻结"), this);
    m_freeze->setObjectName(QStringLiteral("btn_spec_freeze"));
    m_freeze->setCheckable(true);
    bar->addWidget(m_freeze);
    auto* keep = new QPushButton(QStringLiteral("保存为参考"), this);
    keep->setObjectName(QStringLiteral("btn_spec_reference"));
    keep->setToolTip(QStringLiteral("把当前频谱留作淡色参考曲线，便于比较修改前后"));
    bar->addWidget(keep);
    auto* drop = new QPushButton(QStringLiteral("清除参考"), this);
    drop->setObjectName(QStringLiteral("btn_spec_clearref"));
    bar->addWidget(drop);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_spec_status"));
    bar->addWidget(m_status, 1);
    layout->addLayout(bar);

    auto* middle = new QHBoxLayout;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("通道"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("采样率"), this), 0, 1);
    for (int i = 0; i < kSpectrumTraces; ++i) {
        const auto k = static_cast<size_t>(i);
        m_channelBoxes[k] = new QComboBox(this);
        m_channelBoxes[k]->setObjectName(QStringLiteral("cbb_spec_ch%1").arg(i + 1));
        m_channelBoxes[k]->setMinimumContentsLength(10);
        m_rateBoxes[k] = new QDoubleSpinBox(this);
        m_rateBoxes[k]->setObjectName(QStringLiteral("spe_spec_rate%1").arg(i + 1));
        // 0 is the "unknown" rate, and the special value text shows it as "未知".
        m_rateBoxes[k]->setRange(0, 1e6);
        m_rateBoxes[k]->setDecimals(2);
        m_rateBoxes[k]->setSuffix(QStringLiteral(" Hz"));
        m_rateBoxes[k]->setSpecialValueText(QStringLiteral("未知"));
        m_rateBoxes[k]->setToolTip(QStringLiteral("由数据到达的时间测得；输入数值则以输入为准"));
        m_autoBoxes[k] = new QCheckBox(QStringLiteral("自动"), this);
        m_autoBoxes[k]->setObjectName(QStringLiteral("chk_spec_auto%1").arg(i + 1));
        grid->addWidget(m_channelBoxes[k], i + 1, 0);
        grid->addWidget(m_rateBoxes[k], i + 1, 1);
        grid->addWidget(m_autoBoxes[k], i + 1, 2);
    }
    // The stretch row below the last trace keeps the rows packed at the top.
    grid->setRowStretch(kSpectrumTraces + 1, 1);
    middle->addLayout(grid);
    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("plot_spectrum"));
    m_plot->xAxis->setLabel(QStringLiteral("频率 (Hz)"));
    m_plot->yAxis->setLabel(QStringLiteral("功率谱密度 (dB/Hz)"));
    m_plot->legend->setVisible(true);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Redrawn ten times a second: smoothing the curves would cost more than the spectra themselves.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    middle->addWidget(m_plot, 1);
    layout->addLayout(middle, 3);

    auto* mapBar = new QHBoxLayout;
    mapBar->addWidget(new QLabel(QStringLiteral("时频图通道"), this));
    m_mapChannel = new QComboBox(this);
    m_mapChannel->setObjectName(QStringLiteral("cbb_spec_sgchannel"));
    m_mapChannel->setMinimumContentsLength(10);
    mapBar->addWidget(m_mapChannel);
    mapBar->addWidget(new QLabel(QStringLiteral("最近"), this));
    m_mapSeconds = new QSpinBox(this);
    m_mapSeconds->setObjectName(QStringLiteral("spe_spec_sgseconds"));
    m_mapSeconds->setRange(2, 120);
    m_mapSeconds->setSuffix(QStringLiteral(" 秒"));
    mapBar->addWidget(m_mapSeconds);
    mapBar->addStretch(1);
    layout->addLayout(mapBar);
    m_mapPlot = new QCustomPlot(this);
    m_mapPlot->setObjectName(QStringLiteral("plot_spectrogram"));
    m_mapPlot->xAxis->setLabel(QStringLiteral("时间 (秒，0为最新)"));
    m_mapPlot->yAxis->setLabel(QStringLiteral("频率 (Hz)"));
    // The colour scale sits in column 1 of the plot layout. The shared margin group lines its top
    // and bottom up with the map's axis rect.
    m_map = new QCPColorMap(m_mapPlot->xAxis, m_mapPlot->yAxis);
    m_mapScale = new QCPColorScale(m_mapPlot);
    m_mapPlot->plotLayout()->addElement(0, 1, m_mapScale);
    m_mapScale->setLabel(QStringLiteral("dB/Hz"));
    m_map->setColorScale(m_mapScale);
    QCPColorGradient gradient(QCPColorGradient::gpJet);
    // Cells the worker leaves as NaN are drawn transparent.
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    m_map->setGradient(gradient);
    m_map->setInterpolate(false);
    auto* margins = new QCPMarginGroup(m_mapPlot);
    m_mapPlot->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    m_mapScale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    layout->addWidget(m_mapPlot, 2);

    // Filled before the handlers are connected; the fill also blocks signals, so it never writes
    // into m_settings.
    FillChannelBoxes();

    connect(m_window, &QComboBox::currentIndexChanged, this, [this] {
        m_settings.windowLength = m_window->currentData().toInt();
        SettingsChanged();
    });
    connect(m_segment, &QComboBox::currentIndexChanged, this, [this] {
        m_settings.segmentLength = m_segment->currentData().toInt();
        SettingsChanged();
    });
    // Freezing only makes Refresh and the result callback do nothing. Unfreezing marks both
    // spectra and spectrogram as due and refreshes at once, so the view catches up without waiting
    // for the timer.
    connect(m_freeze, &QPushButton::toggled, this, [this](bool frozen) {
        m_freeze->setText(frozen ? QStringLiteral("继续") : QStringLiteral("冻结"));
        if (!frozen) {
            m_pending = true;
            m_mapDue = true;
            Refresh();
        }
    });
    connect(keep, &QPushButton::clicked, this, &TForm_spectrum::KeepReference);
    connect(drop, &QPushButton::clicked, this, [this] {
        m_references.clear();
        DrawReferences();
        m_plot->replot();
    });
    for (int i = 0; i < kSpectrumTraces; ++i) {
        const auto k = static_cast<size_t>(i);
        // Item 0 is "（无）", so the index is the channel number itself. A cleared box reports -1,
        // which becomes 0, meaning none.
        connect(m_channelBoxes[k], &QComboBox::currentIndexChanged, this, [this, k](int index) {
            m_settings.channels[k] = std::max(0, index);
            ShowRates();
            SettingsChanged();
        });
        // editingFinished also fires when focus merely leaves. Comparing with the rate in use
        // keeps a measured value shown in the box from being pinned as a typed one. Typing 0
        // stores 0, which returns the channel to measuring.
        connect(m_rateBoxes[k], &QDoubleSpinBox::editingFinished, this, [this, k] {
            const int channel = m_settings.channels[k];
            const double typed = m_rateBoxes[k]->value();
            if (!IsChannel(channel) || typed == SampleRate(channel)) {
                return;
            }
            m_settings.typedRates[Index(channel)] = typed;
            ShowRates();
            SettingsChanged();
        });
        // Checking "自动" drops the typed rate; unchecking pins whatever the box shows. Passing the
        // row makes ShowRates update this row's box even while it has focus.
        connect(m_autoBoxes[k], &QCheckBox::clicked, this, [this, k](bool on) {
            const int channel = m_settings.channels[k];
            if (!IsChannel(channel)) {
                return;
            }
            m_settings.typedRates[Index(channel)] = on ? 0 : m_rateBoxes[k]->value();
            ShowRates(static_cast<int>(k));
            SettingsChanged();
        });
    }
    // This box has no "none" entry, so index 0 is channel 1.
    connect(m_mapChannel, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_settings.spectrogramChannel = index + 1;
        // It keeps a longer history than the others: copy it afresh to fill that.
        m_feeds[Index(m_settings.spectrogramChannel)].copied = 0;
        m_feeds[Index(m_settings.spectrogramChannel)].history.clear();
        SettingsChanged();
    });
    connect(m_mapSeconds, &QSpinBox::valueChanged, this, [this](int seconds) {
        m_settings.spectrogramSeconds = seconds;
        SettingsChanged();
    });
}

// Signals are blocked so loading neither writes back into m_settings nor starts a refresh. A
// stored length that is not in a list gives index -1, which leaves that box with no selection.
void TForm_spectrum::LoadControls()
{
    const QSignalBlocker a(m_window);
    const QSignalBlocker b(m_segment);
    const QSignalBlocker c(m_mapChannel);
    const QSignalBlocker d(m_mapSeconds);
    m_window->setCurrentIndex(m_window->findData(m_settings.windowLength));
    m_segment->setCurrentIndex(m_segment->findData(m_settings.segmentLength));
    for (size_t k = 0; k < m_channelBoxes.size(); ++k) {
        const QSignalBlocker e(m_channelBoxes[k]);
        m_channelBoxes[k]->setCurrentIndex(m_settings.channels[k]);
    }
    // spectrogramChannel is 1-based, the box 0-based.
    m_mapChannel->setCurrentIndex(m_settings.spectrogramChannel - 1);
    m_mapSeconds->setValue(m_settings.spectrogramSeconds);
    ShowRates();
}

// The channels' titles follow the waveform's (user or flight titles), so they are read again on each show.
void TForm_spectrum::FillChannelBoxes()
{
    QStringList names;
    for (int c = 1; c <= link::kWaveChannels; ++c) {
        // A missing title source or an empty title leaves just the number, for example "3",
        // otherwise "3 title".
        const QString title = m_sources.title ? m_sources.title(c) : QString();
        names << (title.isEmpty() ? QString::number(c) : QStringLiteral("%1 %2").arg(c).arg(title));
    }
    // The current index is kept across clear and refill, with signals blocked, so renaming never
    // changes a selection or the settings.
    auto fill = [](QComboBox* box, const QStringList& items) {
        const QSignalBlocker block(box);
        const int index = box->currentIndex();
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(index);
    };
    for (QComboBox* box : m_channelBoxes) {
        fill(box, QStringList{QStringLiteral("（无）")} + names);
    }
    fill(m_mapChannel, names);
}

bool TForm_spectrum::Frozen() const { return m_freeze->isChecked(); }

// Order of precedence: a typed rate, then the live measurement, then the last measured rate stored
// in the settings, and 0 when none exists.
double TForm_spectrum::SampleRate(int channel) const
{
    if (!IsChannel(channel)) {
        return 0;
    }
    const size_t k = Index(channel);
    if (m_settings.typedRates[k] > 0) {
        return m_settings.typedRates[k];
    }
    if (const auto measured = m_feeds[k].rate.Rate()) {
        return *measured;
    }
    return m_settings.measuredRates[k];
}

size_t TForm_spectrum::Capacity(int channel) const
{
    // Only the spectrogram's channel keeps the long history; every other channel keeps the longest
    // window.
    return channel == m_settings.spectrogramChannel ? kSpectrogramSamples : size_t{kSpectrumLongestWindow};
}

// Pull copies only the points added since the last call. If fewer than capacity remain to be kept,
// it copies just the newest ones. Example with capacity 1000: copied 100 and count 5000 give from
// = max(100, 4000) = 4000, so the old history is dropped and 1000 points are copied.
bool TForm_spectrum::Pull(int channel)
{
    const WaveSeries& series = m_sources.series(channel);
    Feed& feed = m_feeds[Index(channel)];
    const size_t count = series.Size();
    bool changed = false;
    // Fewer points, or another point where the last copied one was: the store was cleared or read anew.
    if (feed.copied > count || (feed.copied > 0 && series.X(feed.copied - 1) != feed.lastX)) {
        feed.history.clear();
        feed.copied = 0;
        feed.rate.Reset();
        changed = true;
    }
    if (count == feed.copied) {
        return changed;
    }
    const size_t capacity = Capacity(channel);
    const size_t from = std::max(feed.copied, count > capacity ? count - capacity : 0);
    if (from > feed.copied) {
        feed.history.clear();  // what was kept no longer joins on
    }
    for (size_t i = from; i < count; ++i) {
        feed.history.push_back(series.Y(i));
    }
    // Trimmed once it is twice the capacity, so that the copy costs nothing per point on average.
    if (feed.history.size() > 2 * capacity) {
        feed.history.erase(feed.history.begin(),
                           feed.history.begin() + static_cast<std::ptrdiff_t>(feed.history.size() - capacity));
    }
    feed.copied = count;
    // count is at least 1 here, because an equal count returned above and copied never exceeds
    // count after the reset check.
    feed.lastX = series.X(count - 1);
    FeedRate(channel, series, from, count);
    return true;
}

// Up to 64 (point count, arrival time) pairs are taken, walking back from the newest point in
// equal steps. Example: from 0 and count 6400 give step 100 and pairs at 6400, 6300, … 100. The
// min keeps the last step from passing from. One unknown arrival stops the walk and falls back to
// the steady clock.
void TForm_spectrum::FeedRate(int channel, const WaveSeries& series, size_t from, size_t count)
{
    auto& rate = m_feeds[Index(channel)].rate;
    if (m_sources.arrivalUs) {
        constexpr size_t kMostPairs = 64;
        const size_t step = std::max<size_t>(1, (count - from) / kMostPairs);
        std::vector<std::pair<size_t, int64_t>> pairs;
        bool known = true;
        for (size_t i = count; i > from && pairs.size() < kMostPairs && known; i -= std::min(step, i - from)) {
            const int64_t us = m_sources.arrivalUs(series.X(i - 1));
            known = us != INT64_MIN;
            pairs.emplace_back(i, us);
        }
        if (known) {
            // Pairs were collected newest first, so they are fed oldest first.
            for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
                rate.Add(static_cast<double>(it->first), static_cast<double>(it->second) * 1e-6);
            }
            return;
        }
    }
    // Fallback: the store's total point count against the steady clock, one pair per refresh.
    rate.Add(static_cast<double>(count), static_cast<double>(m_clock.nsecsElapsed()) * 1e-9);
}

void TForm_spectrum::Refresh()
{
    if (Frozen() || !m_sources.series) {
        return;
    }
    // Each wanted channel once, even when it is shown twice or is also the spectrogram's.
    std::array<bool, link::kWaveChannels> pulled{};
    std::array<bool, link::kWaveChannels> fresh{};
    auto pull = [&](int channel) {
        if (IsChannel(channel) && !pulled[Index(channel)]) {
            pulled[Index(channel)] = true;
            fresh[Index(channel)] = Pull(channel);
        }
        return IsChannel(channel) && fresh[Index(channel)];
    };
    bool any = false;
    for (const int channel : m_settings.channels) {
        // pull runs first, so the OR cannot skip it. Samples that a busy worker could not take
        // stay pending.
        m_pending = pull(channel) || m_pending;
        any = any || (IsChannel(channel) && fresh[Index(channel)]);
    }
    // Freshness accumulates until a spectrogram request clears it.
    m_mapFresh = pull(m_settings.spectrogramChannel) || m_mapFresh;
    // Rate boxes are only updated when a shown trace got new points.
    if (any) {
        ShowRates();
    }
    // A refresh that comes while the last one is still being computed is dropped; its samples wait.
    if ((m_pending || MapWanted()) && !m_worker->Busy()) {
        Submit();
    }
}

// Each distinct trace channel goes once, as a copy of its newest windowLength samples, or fewer if
// its history is shorter. The spectrogram goes along only when MapWanted says so. m_pending clears
// only when the worker accepts the request.
void TForm_spectrum::Submit()
{
    auto request = std::make_unique<analysis::SpectrumRequest>();
    request->segmentLength = static_cast<size_t>(m_settings.segmentLength);
    auto trace = [this](int channel, size_t length) {
        const std::vector<float>& history = m_feeds[Index(channel)].history;
        analysis::SpectrumRequest::Trace t;
        t.channel = channel;
        const double rate = SampleRate(channel);
        t.sampleRate = rate > 0 ? rate : 1;  // unknown: the axis reads in cycles per sample
        const size_t n = std::min(length, history.size());
        t.samples.assign(history.end() - static_cast<std::ptrdiff_t>(n), history.end());
        return t;
    };
    std::array<bool, link::kWaveChannels> taken{};
    for (const int channel : m_settings.channels) {
        if (IsChannel(channel) && !taken[Index(channel)]) {
            taken[Index(channel)] = true;
            request->traces.push_back(trace(channel, static_cast<size_t>(m_settings.windowLength)));
        }
    }
    const int mapChannel = m_settings.spectrogramChannel;
    if (MapWanted()) {
        m_mapDue = false;
        m_mapFresh = false;
        m_mapRequestedNs = m_clock.nsecsElapsed();
        const double rate = SampleRate(mapChannel) > 0 ? SampleRate(mapChannel) : 1;
        // Example: 2000 Hz over 10 s asks for 20000 samples, capped at kSpectrogramSamples. With
        // an unknown rate of 1 it asks for 10.
        const auto wanted = static_cast<size_t>(std::ceil(rate * m_settings.spectrogramSeconds));
        auto map = trace(mapChannel, std::min(wanted, kSpectrogramSamples));
        // Short segments for time resolution, but at least four columns over the span.
        size_t segment = kSpectrogramLongestSegment;
        // Example with 500 samples: 256 and 128 give too few columns, and 64 (256 ≤ 500) stops the
        // halving. Segments never go below 16.
        while (segment > 16 && segment * 4 > map.samples.size()) {
            segment /= 2;
        }
        request->spectrogramSegment = segment;
        request->spectrogramColumns = kSpectrogramColumns;
        request->spectrogram = std::move(map);
    }
    if (m_worker->Submit(std::move(request))) {
        m_pending = false;
        ++m_sent;
    }
}

bool TForm_spectrum::MapWanted() const
{
    // Example: with new samples and the last spectrogram request 0.3 s ago, it waits for the 0.5 s
    // mark. A settings change (m_mapDue) sends it at once.
    return IsChannel(m_settings.spectrogramChannel) &&
           (m_mapDue || (m_mapFresh && m_clock.nsecsElapsed() - m_mapRequestedNs >= kSpectrogramRefreshNs));
}

// The y range follows the strongest bin of the curves and the references: top − 100 dB to top + 5
// dB. The x range ends at the highest bin of any curve. The status shows the most segments and the
// finest bin width among the curves.
void TForm_spectrum::Show(const analysis::SpectrumResult& result)
{
    // The graphs are kept from one refresh to the next: making them anew each time costs more than drawing.
    while (m_curveGraphs.size() > result.curves.size()) {
        m_plot->removeGraph(m_curveGraphs.back());
        m_curveGraphs.pop_back();
    }
    while (m_curveGraphs.size() < result.curves.size()) {
        m_curveGraphs.push_back(m_plot->addGraph());
    }
    double top = -std::numeric_limits<double>::infinity();
    double nyquist = 0;
    size_t segments = 0;
    double binHz = 0;
    for (size_t i = 0; i < result.curves.size(); ++i) {
        const analysis::SpectrumResult::Curve& curve = result.curves[i];
        const analysis::PowerSpectrum& s = curve.spectrum;
        QCPGraph* graph = m_curveGraphs[i];
        // The spectrogram box lists every channel without "（无）", so its item channel − 1 carries
        // the channel's label.
        graph->setName(m_mapChannel->itemText(curve.channel - 1));
        graph->setPen(QPen(m_sources.colour ? m_sources.colour(curve.channel) : QColor(Qt::blue), 1));
        QVector<double> hz;
        QVector<double> db;
        // The DC bin is left out: each segment's mean was removed, so it only shows the floor.
        for (size_t k = 1; k < s.density.size(); ++k) {
            hz.push_back(s.Frequency(k));
            db.push_back(analysis::ToDecibels(s.density[k]));
            top = std::max(top, db.back());
        }
        graph->setData(hz, db, true);
        if (!s.density.empty()) {
            nyquist = std::max(nyquist, s.Frequency(s.density.size() - 1));
            segments = std::max(segments, s.segments);
            // The first curve sets binHz, and later ones can only lower it.
            binHz = binHz == 0 ? s.binHz : std::min(binHz, s.binHz);
        }
    }
    for (const Reference& r : m_references) {
        for (const double v : r.db) {
            top = std::max(top, v);
        }
    }
    if (std::isfinite(top)) {
        m_plot->yAxis->setRange(top - kShownDepthDb, top + 5);
    }
    if (nyquist > 0) {
        m_plot->xAxis->setRange(0, nyquist);
    }
    m_status->setText(segments == 0 ? QStringLiteral("没有可用的数据")
                                    : QStringLiteral("%1段平均，分辨率%2 Hz").arg(segments).arg(binHz, 0, 'g', 3));
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    if (result.spectrogram) {
        ShowSpectrogram(*result.spectrogram);
    }
    ++m_shown;
}

// The cells span the map's own time range, but the x axis always shows −spectrogramSeconds to 0.
// The colours cover the 80 dB below the strongest cell, with the DC bin (k = 0) and NaN cells left
// out of that maximum.
void TForm_spectrum::ShowSpectrogram(const analysis::Spectrogram& map)
{
    const auto columns = static_cast<int>(map.columns);
    const auto bins = static_cast<int>(map.bins);
    const double newest = map.firstColumnSeconds + (map.columns - 1) * map.columnStepSeconds;
    m_map->data()->setSize(columns, bins);
    m_map->data()->setRange(QCPRange(map.firstColumnSeconds, newest), QCPRange(0, (bins - 1) * map.binHz));
    float top = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < columns; ++c) {
        for (int k = 0; k < bins; ++k) {
            const float v = map.At(static_cast<size_t>(c), static_cast<size_t>(k));
            m_map->data()->setCell(c, k, v);
            if (k > 0 && !std::isnan(v)) {
                top = std::max(top, v);
            }
        }
    }
    if (std::isfinite(top)) {
        m_map->setDataRange(QCPRange(top - kMapDepthDb, top));
    }
    m_mapPlot->xAxis->setRange(-m_settings.spectrogramSeconds, 0);
    m_mapPlot->yAxis->setRange(0, (bins - 1) * map.binHz);
    m_mapPlot->replot(QCustomPlot::rpQueuedReplot);
}

// A row with no channel is disabled and shows 0 ("未知"). "自动" is checked whenever no rate is typed.
// Storing the rounded measurement, for example 1999.996 → 2000, changes m_settings, so it is saved
// on the next hide.
void TForm_spectrum::ShowRates(int rowToShow)
{
    for (size_t k = 0; k < m_channelBoxes.size(); ++k) {
        const int channel = m_settings.channels[k];
        const bool any = IsChannel(channel);
        const bool typed = any && m_settings.typedRates[Index(channel)] > 0;
        m_rateBoxes[k]->setEnabled(any);
        m_autoBoxes[k]->setEnabled(any);
        m_autoBoxes[k]->setChecked(any && !typed);
        // A box being typed into is left alone, unless its own "自动" was just clicked.
        if (!m_rateBoxes[k]->hasFocus() || static_cast<int>(k) == rowToShow) {
            const QSignalBlocker block(m_rateBoxes[k]);
            m_rateBoxes[k]->setValue(any ? SampleRate(channel) : 0);
        }
        m_rateBoxes[k]->setToolTip(any ? QStringLiteral("测得：%1 Hz；输入数值则以输入为准")
                                             .arg(RateText(m_feeds[Index(channel)].rate.Rate().value_or(0)))
                                       : QString());
        // The last measured rate is kept for a chart read later, when nothing arrives to measure.
        if (any) {
            if (const auto measured = m_feeds[Index(channel)].rate.Rate()) {
                m_settings.measuredRates[Index(channel)] = std::round(*measured * 100) / 100;
            }
        }
    }
}

// Each call replaces all earlier references with copies of the curves now drawn, so a later Show
// does not alter them.
void TForm_spectrum::KeepReference()
{
    m_references.clear();
    for (QCPGraph* graph : m_curveGraphs) {
        Reference r;
        r.name = QStringLiteral("参考 %1").arg(graph->name());
        r.colour = graph->pen().color();
        r.hz.reserve(graph->data()->size());
        r.db.reserve(graph->data()->size());
        for (const QCPGraphData& point : *graph->data()) {
            r.hz.push_back(point.key);
            r.db.push_back(point.value);
        }
        m_references.push_back(std::move(r));
    }
    DrawReferences();
    m_plot->replot();
}

// All reference graphs are removed and made again from m_references, at alpha 90 of 255 and
// outside the legend. Show removes curve graphs by pointer, so the mix of both kinds in one plot
// stays consistent.
void TForm_spectrum::DrawReferences()
{
    for (QCPGraph* graph : m_referenceGraphs) {
        m_plot->removeGraph(graph);
    }
    m_referenceGraphs.clear();
    for (const Reference& r : m_references) {
        QCPGraph* graph = m_plot->addGraph();
        m_referenceGraphs.push_back(graph);
        graph->setName(r.name);
        QColor colour = r.colour;
        colour.setAlpha(90);
        graph->setPen(QPen(colour, 1));
        graph->setData(r.hz, r.db, true);
        graph->removeFromLegend();
    }
}

// Both plots and the colour scale's axis take the palette's Base and Text colours. The grid is the
// text colour at alpha 35.
void TForm_spectrum::ApplyPlotColours()
{
    const QPalette colours = palette();
    const QColor background = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    QColor grid = text;
    grid.setAlpha(35);
    for (QCustomPlot* plot : {m_plot, m_mapPlot}) {
        plot->setBackground(background);
        for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2}) {
            axis->setBasePen(QPen(text));
            axis->setTickPen(QPen(text));
            axis->setSubTickPen(QPen(text));
            axis->setTickLabelColor(text);
            axis->setLabelColor(text);
            // Solid: a dotted pen costs more to draw than the curves.
            axis->grid()->setPen(QPen(grid, 1));
            axis->grid()->setZeroLinePen(Qt::NoPen);  // 0 dB and 0 Hz mean nothing special here
        }
        plot->legend->setBrush(background);
        plot->legend->setTextColor(text);
        plot->legend->setBorderPen(QPen(grid));
    }
    m_mapScale->axis()->setBasePen(QPen(text));
    m_mapScale->axis()->setTickPen(QPen(text));
    m_mapScale->axis()->setSubTickPen(QPen(text));
    m_mapScale->axis()->setTickLabelColor(text);
    m_mapScale->axis()->setLabelColor(text);
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    m_mapPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Both the spectra and the spectrogram become due. While hidden, nothing is computed until
// showEvent.
void TForm_spectrum::SettingsChanged()
{
    m_pending = true;
    m_mapDue = true;
    if (isVisible()) {
        Refresh();
    }
}

// m_saved moves only on success, so a failed save is tried again on the next hide or on
// destruction.
bool TForm_spectrum::SaveSettings()
{
    platform::IniFile ini(m_sources.settingsFolder + QLatin1Char('/') + SpectrumSettingsFileName());
    WriteSpectrumSettings(m_settings, ini);
    // A file that could not be read was said when it was loaded, and is left alone.
    if (!ini.Save()) {
        if (ini.IsReadable()) {
            Log(QStringLiteral("%1保存失败：%2").arg(SpectrumSettingsFileName(), ini.ErrorString()));
        }
        return false;
    }
    m_saved = m_settings;
    return true;
}

// Titles and palette may have changed while hidden. Both flags are set so the first refresh after
// showing sends a full request.
void TForm_spectrum::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FillChannelBoxes();
    ApplyPlotColours();
    m_pending = true;
    m_mapDue = true;
    m_timer.start();
    Refresh();
}

void TForm_spectrum::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
    // Saved on each hide rather than only at exit, so settings survive even if the window is never
    // destroyed.
    if (m_settings != m_saved) {
        SaveSettings();
    }
}

void TForm_spectrum::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive before BuildControls has made the plots; the null check skips it
    // then.
    if (event->type() == QEvent::PaletteChange && m_plot != nullptr) {
        ApplyPlotColours();
    }
}

void TForm_spectrum::Log(const QString& line) const
{
    // With no log function set, lines are dropped.
    if (m_sources.log) {
        m_sources.log(line);
    }
}

}  // namespace telsoren::views
