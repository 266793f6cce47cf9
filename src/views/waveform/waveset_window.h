#pragma once

#include <QColor>
#include <QDialog>
#include <array>
#include <functional>

#include "views/waveform/wave_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace telsoren::views {

// The waveform settings dialog. It edits a settings value: it shows the recorder's current settings each
// time it opens and hands the edited value back on "确定" (settingsApplied).
// Names fixed by the system: TForm_waveset, the captions and the control names (tbtnc_N, iang_wavezoomN, ...).
class TForm_waveset : public QDialog {
    Q_OBJECT
public:
    // current gives the recorder's settings as they are now.
    explicit TForm_waveset(std::function<WaveSettings()> current, QWidget* parent = nullptr);

    // Colour shown by a colour button (channels 1..20; 0 is "背景").
    QColor ButtonColour(int channel) const;
    void SetButtonColour(int channel, const QColor& colour);

    // Fills the controls from the recorder's current settings (done on every opening).
    void FillFromRecorder();
    // "默认": defaults into the controls only.
    void FillDefaults();
    // "确定": the recorder's current settings with what the dialog edits put in, or nothing (false, the
    // dialog stays) when the line width is not a whole number.
    bool Apply();

    void setVisible(bool visible) override;
    // Ends the dialog by hiding it: Qt's own ending closes it, which throws its native window away, and
    // every opening would make a new one.
    void done(int result) override;

signals:
    void settingsApplied(const telsoren::views::WaveSettings& settings);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* ColourButton(int channel) const;
    void PickColour(int channel);

    std::function<WaveSettings()> m_current;
    std::array<QPushButton*, kWaveChannels + 1> m_colourButtons{};  // 0 is the background, 1..20 the channels
    std::array<QDoubleSpinBox*, kWaveChannels + 1> m_zoomFields{};
    QSpinBox* m_pageField = nullptr;
    bool m_pageEdited = false;
    QComboBox* m_lineWidth = nullptr;
    QCheckBox* m_drawAll = nullptr;
};

}  // namespace telsoren::views
