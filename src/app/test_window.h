#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

namespace telsoren::app {

// The motor-test panel, still in development: it shows its two sliders' values and sends nothing.
// Names fixed by the system: TForm_test, TrackBar_moto_num, TrackBar_moto_pwm, lbl_moto_num, lbl_moto_pwm.
class TForm_test : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMotorCount = 8;
    static constexpr int kPwmMax = 100;

    TForm_test();

private:
    void MotorMoved(int motor);

    QSlider* m_motor = nullptr;
    QSlider* m_pwm = nullptr;
    QLabel* m_motorLabel = nullptr;
    QLabel* m_pwmLabel = nullptr;
};

}  // namespace telsoren::app
