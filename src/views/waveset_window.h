#pragma once

#include <QColor>
#include <QDialog>
#include <array>

#include "views/wave_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace telsoren::views {

class TForm_wave;

// The waveform settings dialog. It keeps no state of its own: it shows the recorder's settings when it
// opens and writes them back on "确定".
// Names fixed by the system: TForm_waveset, the captions and the control names (tbtnc_N, iang_wavezoomN, ...).
class TForm_waveset : public QDialog {
    Q_OBJECT
public:
    explicit TForm_waveset(TForm_wave& wave, QWidget* parent = nullptr);

    // Colour shown by a colour button (channels 1..20; 0 is "背景").
    QColor ButtonColour(int channel) const;
    void SetButtonColour(int channel, const QColor& colour);

    // Fills the controls from the recorder (done on every opening).
    void FillFromRecorder();
    // "默认": defaults into the controls only.
    void FillDefaults();
    // "确定": false (nothing applied, dialog stays) when the line width is not a whole number.
    bool Apply();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* ColourButton(int channel) const;
    void PickColour(int channel);

    TForm_wave& m_wave;
    std::array<QPushButton*, kWaveChannels + 1> m_colourButtons{};  // 0 is the background, 1..20 the channels
    std::array<QDoubleSpinBox*, kWaveChannels + 1> m_zoomFields{};
    QSpinBox* m_pageField = nullptr;
    QComboBox* m_lineWidth = nullptr;
    QCheckBox* m_drawAll = nullptr;
};

}  // namespace telsoren::views
