#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/psd_worker.h"
#include "analysis/sample_rate_estimator.h"
#include "link/telemetry_state.h"
#include "views/psd/psd_settings.h"

class QCheckBox;
class QComboBox;
class QCPColorMap;
class QCPColorScale;
class QCPGraph;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace telsoren::views {

class WaveSeries;

// What the spectrum window reads: the waveform store's channels (1..kWaveChannels) and the main log.
struct SpectrumSources {
    std::function<const WaveSeries&(int channel)> series;
    std::function<QString(int channel)> title;
    std::function<QColor(int channel)> colour;
    std::function<void(const QString&)> log;
    QString settingsFolder;
    // When the frame of sample index x arrived, in microseconds of a steady clock; INT64_MIN when unknown.
    std::function<int64_t(int32_t x)> arrivalUs;
};

// "频谱分析": the power spectral density of up to six waveform channels over their newest samples, and a
// spectrogram of one channel over its last seconds. Samples are copied from the store as they arrive (a
// few per refresh) and the spectra are computed on a worker; the window only draws what comes back.
// Our own window: its names follow the system's windows, and every name here is ours to change.
class TForm_spectrum : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 100;

    explicit TForm_spectrum(SpectrumSources sources);
    ~TForm_spectrum() override;

    // One refresh (the timer's, while shown): takes new samples and, when there are any and the worker is
    // free, asks for new spectra. Nothing happens while frozen.
    void Refresh();
    bool Frozen() const;
    // Spectra drawn since the window was made, and the dimmed reference curves kept.
    int RefreshesShown() const { return m_shown; }
    // Requests handed to the worker (a refresh dropped while it was busy or frozen sends none).
    int RequestsSent() const { return m_sent; }
    int ReferenceCount() const { return static_cast<int>(m_references.size()); }
    // The rate a channel's spectrum is computed at: typed, measured, the last measured, or 0 for unknown.
    double SampleRate(int channel) const;
    const SpectrumSettings& Settings() const { return m_settings; }
    bool SaveSettings();
    QCustomPlot* SpectrumPlot() const { return m_plot; }
    QCustomPlot* SpectrogramPlot() const { return m_mapPlot; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Samples of one store channel copied so far, and its rate measured from them.
    struct Feed {
        std::vector<float> history;
        size_t copied = 0;  ///< the store's point count at the last copy
        int32_t lastX = 0;  ///< the x of the last point copied, to notice a store replaced by a read
        analysis::SampleRateEstimator rate;
    };
    struct Reference {
        QString name;
        QColor colour;
        QVector<double> hz;
        QVector<double> db;
    };

    void BuildControls();
    void LoadControls();
    void FillChannelBoxes();
    // Copies the store's new points of a channel; true when there were any (or the store was replaced).
    bool Pull(int channel);
    // The one place a channel's rate is fed from: the arrival times of the points copied since the last
    // refresh (a few of them spread over a read chart's whole length), else the steady clock at each refresh.
    void FeedRate(int channel, const WaveSeries& series, size_t from, size_t count);
    size_t Capacity(int channel) const;
    // The spectrogram goes with a request when its settings changed, or when its channel has new samples
    // and it was last drawn a while ago.
    bool MapWanted() const;
    void Submit();
    void Show(const analysis::SpectrumResult& result);
    void ShowSpectrogram(const analysis::Spectrogram& map);
    void ShowRates(int rowToShow = -1);
    void KeepReference();
    void DrawReferences();
    void ApplyPlotColours();
    void SettingsChanged();
    void Log(const QString& line) const;

    SpectrumSources m_sources;
    SpectrumSettings m_settings;
    SpectrumSettings m_saved;
    std::array<Feed, link::kWaveChannels> m_feeds;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_pending = true;    ///< something to show that the last request did not have
    bool m_mapDue = true;     ///< the spectrogram's settings changed: draw it with the next request
    bool m_mapFresh = false;  ///< the spectrogram's channel has samples it has not shown
    qint64 m_mapRequestedNs = 0;
    int m_shown = 0;
    int m_sent = 0;
    std::vector<Reference> m_references;
    std::vector<QCPGraph*> m_curveGraphs;
    std::vector<QCPGraph*> m_referenceGraphs;

    QComboBox* m_window = nullptr;
    QComboBox* m_segment = nullptr;
    QPushButton* m_freeze = nullptr;
    QLabel* m_status = nullptr;
    std::array<QComboBox*, kSpectrumTraces> m_channelBoxes{};
    std::array<QDoubleSpinBox*, kSpectrumTraces> m_rateBoxes{};
    std::array<QCheckBox*, kSpectrumTraces> m_autoBoxes{};
    QComboBox* m_mapChannel = nullptr;
    QSpinBox* m_mapSeconds = nullptr;
    QCustomPlot* m_plot = nullptr;
    QCustomPlot* m_mapPlot = nullptr;
    QCPColorMap* m_map = nullptr;
    QCPColorScale* m_mapScale = nullptr;

    std::unique_ptr<analysis::SpectrumWorker> m_worker;  ///< last: stopped before anything it posts to
};

}  // namespace telsoren::views
