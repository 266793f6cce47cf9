/*
 * Builds the motor-test panel: a tool window with a motor slider and a PWM slider, each beside a
 * label that shows its value. Changing the motor first resets the PWM slider to zero and then
 * shows the new motor number.
 */
#include "app/test_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace telsoren::app {
namespace {

QSlider* MakeSlider(const char* name, int maximum, int tickInterval, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    // The range starts at 0, so the motor slider has kMotorCount + 1 positions, 0 to 8.
    slider->setRange(0, maximum);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval(tickInterval);
    // The page step equals the tick interval, so a click beside the handle jumps one tick: 1 motor
    // or 10 PWM.
    slider->setPageStep(tickInterval);
    return slider;
}

QLabel* MakeValueLabel(const char* name, QWidget* parent)
{
    // Both labels start at "1" while the sliders stand at 0, until the first move.
    auto* label = new QLabel(QStringLiteral("1"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumWidth(30);
    return label;
}

}  // namespace

TForm_test::TForm_test() : QWidget(nullptr, Qt::Tool)
{
    setObjectName(QStringLiteral("TForm_test"));
    setWindowTitle(QStringLiteral("功能开发中，敬请期待"));
    resize(390, 165);

    auto* group = new QGroupBox(QStringLiteral("电机测试"), this);
    auto* grid = new QGridLayout(group);
    m_motor = MakeSlider("TrackBar_moto_num", kMotorCount, 1, group);
    m_pwm = MakeSlider("TrackBar_moto_pwm", kPwmMax, 10, group);
    m_motorLabel = MakeValueLabel("lbl_moto_num", group);
    m_pwmLabel = MakeValueLabel("lbl_moto_pwm", group);
    grid->addWidget(m_motor, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("电机："), group), 0, 1);
    grid->addWidget(m_motorLabel, 0, 2);
    grid->addWidget(m_pwm, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("PWM："), group), 1, 1);
    grid->addWidget(m_pwmLabel, 1, 2);
    grid->setColumnStretch(0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);

    connect(m_motor, &QSlider::valueChanged, this, &TForm_test::MotorMoved);
    connect(m_pwm, &QSlider::valueChanged, this, [this](int pwm) { m_pwmLabel->setNum(pwm); });
}

// A new motor starts from a stopped output.
void TForm_test::MotorMoved(int motor)
{
    m_pwm->setValue(0);
    // setValue(0) emits valueChanged only when the value was not already 0, so the label is set
    // here too; otherwise it could keep its starting "1".
    m_pwmLabel->setNum(m_pwm->value());
    m_motorLabel->setNum(motor);
}

}  // namespace telsoren::app
