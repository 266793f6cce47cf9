#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/step_job.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace telsoren::views {

class WaveSeries;

// The step response between two channels of the waveform store (a setpoint and what follows it), estimated
// on a worker, one curve per span between gain writes, the newest few overlaid. It reads the store, so it
// works on live data, on a read chart and during a replay alike.
class TForm_step : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 900;
    static constexpr int kClientHeight = 520;
    static constexpr int kRefreshMs = 3000;
    // The newest points of each channel taken per estimate: ten minutes at 250 samples a second.
    static constexpr int kMaxPoints = 150000;
    static constexpr int kMaxCurves = 8;

    struct Deps {
        std::function<const WaveSeries*(int channel)> series;  ///< channels 1 to 20
        std::function<QString(int channel)> title;
        QString settingsFolder;
        std::function<void(const QString&)> log;
    };

    explicit TForm_step(Deps deps, QWidget* parent = nullptr);
    ~TForm_step() override;

    // Where the spans break (sample indexes of the store with a label each). Until one is set, the window
    // keeps its own list, fed by MarkGainsWritten.
    void SetBreakProvider(std::function<std::vector<analysis::StepBreak>()> provider);
    // Gains were written: the next samples belong to a new curve labelled `label`.
    void MarkGainsWritten(const QString& label);

    // Starts an estimate now unless one is running (then it runs again once that ends).
    void Refresh();
    bool Busy() const { return m_busy; }
    // Results of the last finished estimate, oldest span first.
    const std::vector<analysis::StepCurve>& Curves() const { return m_curves; }
    int Estimates() const { return m_estimates; }

    void SetChannels(int input, int output);
    void LoadSettings();
    bool SaveSettings();
    QString SettingsPath() const;

signals:
    void estimated();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Inbox;

    void BuildLayout();
    void FillChannelNames();
    void AutoTick();
    void TakeResult(std::vector<analysis::StepCurve> curves);
    void Show();
    // The channel's newest points, up to kMaxPoints. Points only ever add on until the store is cleared, so
    // only those added since the last copy are read off the store; the rest come from the cache.
    const analysis::IndexedSamples& Copy(int channel);
    std::vector<analysis::StepBreak> Breaks() const;
    size_t StoredPoints() const;

    Deps m_deps;
    std::function<std::vector<analysis::StepBreak>()> m_provider;
    std::vector<analysis::StepBreak> m_ownBreaks;
    struct Cache {
        analysis::IndexedSamples samples;
        size_t read = 0;  ///< points of the store read so far
        int32_t lastX = 0;
    };
    std::array<Cache, 20> m_cache;
    std::shared_ptr<Inbox> m_inbox;
    std::vector<analysis::StepCurve> m_curves;
    bool m_busy = false;
    bool m_again = false;
    int m_estimates = 0;
    size_t m_pointsAtLastEstimate = 0;

    QComboBox* m_input = nullptr;
    QComboBox* m_output = nullptr;
    QDoubleSpinBox* m_rate = nullptr;
    QDoubleSpinBox* m_threshold = nullptr;
    QSpinBox* m_count = nullptr;
    QCheckBox* m_auto = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_figures = nullptr;
    QCustomPlot* m_plot = nullptr;
    QTimer* m_timer = nullptr;
};

}  // namespace telsoren::views
