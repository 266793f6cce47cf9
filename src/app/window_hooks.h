#pragma once

#include <QString>

// What the main window needs of the tool windows that other areas build. Each window implements its
// interface; the stand-ins in tool_windows.h keep the defaults until then.
namespace telsoren::app {

// The waveform recorder.
// Names fixed by the system: every function here.
class WaveformHooks {
public:
    virtual ~WaveformHooks() = default;
    // Called by the 20 ms tick while either waveform switch is on: keep the view on the newest page.
    virtual void FollowNewestPage() = 0;
    // The clear button: empty the series, restart the sample index, reset the view.
    virtual void ClearWaveform() = 0;
    // Called before swc_waveshow / swc_flywaveshow flips; the switch still shows its old state.
    virtual void waveshowChanging() = 0;
    virtual void flywaveshowChanging() = 0;
};

// The terminal window (redt_rx1).
// Names fixed by the system: UpdateAutoSend, Save_Set.
class TerminalHooks {
public:
    virtual ~TerminalHooks() = default;
    // Received bytes become characters rather than hex digits ("CHR格式").
    virtual bool TerminalAsText() const = 0;
    // swc_autosend changed: start or stop the timed send slots.
    virtual void UpdateAutoSend() = 0;
    // Writes RX1SET.INI; false when a value could not be saved, which holds up the program's close.
    virtual bool Save_Set() = 0;
};

// The advanced receive window (redt_rx2, redt_datashow).
// Names fixed by the system: Save_Set.
class AdvancedReceiveHooks {
public:
    virtual ~AdvancedReceiveHooks() = default;
    virtual bool SumCheck() const = 0;    ///< "数据校验"
    virtual bool ShowErrors() const = 0;  ///< "误码显示"
    virtual bool DumpFrames() const = 0;  ///< "功能帧显示"
    virtual bool Save_Set() = 0;
};

// The RC output of the flight-control window.
// Names fixed by the system: SetRcOutput.
class RcOutputHooks {
public:
    virtual ~RcOutputHooks() = default;
    // Called before swc_keycontrol flips, with the state it is about to take.
    virtual void SetRcOutput(bool on) = 0;
};

// The CSV logger.
class CsvLoggerHooks {
public:
    virtual ~CsvLoggerHooks() = default;
    // Position of the trigger text in link/csv_trigger.h's list, kCsvTriggerNone when it matches none.
    virtual int CsvTriggerPosition() const = 0;
};

// Where the receive tick puts the texts of the pending buffers.
class ReceiveTextBox {
public:
    virtual ~ReceiveTextBox() = default;
    // Appends at the end and scrolls to the last line.
    virtual void AppendReceived(const QString& text) = 0;
    virtual void ClearReceived() = 0;
};

}  // namespace telsoren::app
