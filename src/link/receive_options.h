#pragma once

namespace telsoren::link {

// The switches a receive pass reads, filled from the windows at every pass.
struct ReceiveOptions {
    bool basicReceive = true;     ///< produce terminal text (main window "基本收码")
    bool terminalAsText = false;  ///< terminal text as characters, else hex digits (terminal "CHR格式")
    bool advancedReceive = true;  ///< assemble and dispatch frames (main window "高级收码")
    bool sumCheck = true;         ///< reject frames with a wrong sum (advanced receive "数据校验")
    bool showErrors = false;      ///< error markers into Rx2Text ("误码显示")
    bool dumpFrames = false;      ///< hex dump of every standard frame into Rx2Text ("功能帧显示")
    bool flyWaveShow = false;     ///< standard messages feed the waveforms (main window "飞控波形")
    bool rxShow = true;           ///< user frames are dumped into Rx2Text (main window "收码显示")
    bool waveShow = false;        ///< user data slots feed the waveforms (main window "波形显示")
    int csvTrigger = -1;          ///< CSV logger's trigger position (csv_trigger.h); read only while logging
};

}  // namespace telsoren::link
