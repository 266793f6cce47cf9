#!/bin/sh
# Writes the demo's settings into DIR (created if missing), unless DIR already holds them: advanced
# receive on, the battery gauge's bounds for the simulated 3S battery (10.5 V to 12.6 V), the window
# clear of the auto-hide band, and roll, pitch and yaw (yaw at a tenth) shown in the waveform chart.
# The flight waveform switch is never stored; the demo turns it on with --fly-wave. A real user's first
# start keeps the program's own defaults. Settings files are in code page 936, as the program writes them.
set -eu
DIR=${1:?usage: demo-settings.sh DIR}
mkdir -p "$DIR"
[ -e "$DIR/MAINSET.INI" ] && exit 0

iconv -f UTF-8 -t GBK >"$DIR/MAINSET.INI.tmp" <<'INI'
[窗口位置]
TOP=40
LEFT=0
[串口设置]
波特率=13
[功能设置]
基本收发=0
高级收码=1
收码显示=0
波形显示=0
[MainOnTop]
Enable=0
[其他设置]
电压显示min=105
电压显示max=126
INI

# Waveform channels 10, 11 and 12 (sections 9, 10 and 11) are roll, pitch and yaw.
iconv -f UTF-8 -t GBK >"$DIR/WAVESET.INI.tmp" <<'INI'
[波形设置9]
Visable=1
[波形设置10]
Visable=1
[波形设置11]
Visable=1
Zoom=0.1
INI

mv "$DIR/WAVESET.INI.tmp" "$DIR/WAVESET.INI"
mv "$DIR/MAINSET.INI.tmp" "$DIR/MAINSET.INI"
