#pragma once

namespace telsoren::app {

// The eight on/off switches of the main window's function panel, in panel order.
enum class FunctionSwitch {
    AutoSend,     ///< swc_autosend "自动发送"
    RxTx1,        ///< swc_rxtx1 "基本收码"
    Rx2,          ///< swc_rx2 "高级收码"
    RxShow,       ///< swc_rxshow "收码显示"
    WaveShow,     ///< swc_waveshow "波形显示"
    FlyWaveShow,  ///< swc_flywaveshow "飞控波形"
    KeyControl,   ///< swc_keycontrol "飞行控制"
    Spare,        ///< sSlider9 "备用备用"
};

inline constexpr int kFunctionSwitchCount = 8;

// What the tool windows may do with the main window's switches. Setting a switch from the program
// runs the same change handlers as a click, and only when the value really changes.
class FunctionSwitches {
public:
    virtual ~FunctionSwitches() = default;
    virtual bool IsOn(FunctionSwitch which) const = 0;
    virtual void SetOn(FunctionSwitch which, bool on) = 0;
};

}  // namespace telsoren::app
