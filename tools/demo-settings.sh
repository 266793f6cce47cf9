#!/bin/sh
# Writes the demo's settings into DIR (created if missing); a file DIR already holds is left as it is.
# MAINSET.INI: advanced receive on, the battery gauge's bounds for the simulated 3S battery (10.5 V to
# 12.6 V), the window clear of the auto-hide band. WAVESET.INI: roll, pitch and yaw (yaw at a tenth) in
# the waveform chart. RX2SET.INI: the simulator's two user frames, so that every user slot has data.
# WINPOS.INI: the main, attitude and waveform windows side by side on the screen found (DEMO_SCREEN=WxH,
# else xdpyinfo or xrandr); without a size, the program puts each window beside the main window itself.
# The flight waveform switch is never stored; the demo turns it on with --fly-wave. A real user's first
# start keeps the program's own defaults. Settings files are in code page 936, as the program writes them.
set -eu
DIR=${1:?usage: demo-settings.sh DIR}
mkdir -p "$DIR"

# Writes standard input to DIR/NAME in code page 936, unless the file is there already.
write_once() {
    if [ -e "$DIR/$1" ]; then
        cat >/dev/null
        return 0
    fi
    iconv -f UTF-8 -t GBK >"$DIR/$1.tmp"
    mv "$DIR/$1.tmp" "$DIR/$1"
}

screen_size() {
    if command -v xdpyinfo >/dev/null 2>&1; then
        xdpyinfo 2>/dev/null | awk '/dimensions:/ { print $2; exit }'
    elif command -v xrandr >/dev/null 2>&1; then
        xrandr 2>/dev/null | sed -n 's/.*current \([0-9]*\) x \([0-9]*\).*/\1x\2/p' | head -n 1
    fi
}

SIZE=${DEMO_SCREEN:-$(screen_size || true)}
WIDTH=${SIZE%x*}
HEIGHT=${SIZE#*x}
case "$WIDTH$HEIGHT" in
    '' | *[!0-9]*) WIDTH=0 HEIGHT=0 ;;
esac

# The main window is 327 x 892 inside its frame; on a screen too short for it, it goes higher up (not
# higher than the hide band, whose lower edge is 10).
MAIN_TOP=40
[ "$HEIGHT" -gt 0 ] && [ "$HEIGHT" -lt 960 ] && MAIN_TOP=10

write_once MAINSET.INI <<INI
[窗口位置]
TOP=$MAIN_TOP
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
write_once WAVESET.INI <<'INI'
[波形设置9]
Visable=1
[波形设置10]
Visable=1
[波形设置11]
Visable=1
Zoom=0.1
INI

# The simulator's default user frames (tools/fcsim/user_frame_layout.cpp, DefaultUserFrames): F1 with
# 18 items, F2 with 12 floats. Types as the type boxes number them: 0 Uint8, 1 Int16, 2 Uint16,
# 3 Int32, 4 Float. User slots 1 to 10 take F1's items 1 to 10 (1 and 2 are a sine and a cosine: a
# circle in the X-Y plot), slots 11 to 20 F2's items 1 to 10.
{
    frame=0
    for types in "4 4 4 3 1 1 2 0 4 4 4 3 3 1 0 1 2 0" "4 4 4 4 4 4 4 4 4 4 4 4"; do
        printf '[帧设置%d]\n使能=1\n显示=1\n' "$frame"
        item=0
        for type in $types; do
            printf '数据类型%d=%d\n' "$item" "$type"
            item=$((item + 1))
        done
        frame=$((frame + 1))
    done
    slot=0
    while [ "$slot" -lt 20 ]; do
        printf '[数据设置%d]\n数据帧=%d\n数据地址=%d\n' "$slot" $((slot / 10)) $((slot % 10))
        slot=$((slot + 1))
    done
    printf '[数据设置]\nSUM CHECK=1\n'
} | write_once RX2SET.INI

# Frame corners (LEFT, TOP) and inner sizes. FRAME is what a window manager adds around a window (title
# bar and borders), GAP the room between two frames. The attitude window (866 x 607, fixed) goes right
# of the main window; the waveform window below it, or, where the screen is too short for that, below
# the attitude window's 3-D view and horizon (350 high), over its data fields.
if [ "$WIDTH" -gt 0 ]; then
    FRAME=24
    GAP=2
    SIDE=$((327 + 2 + GAP))
    WAVE_TOP=$((607 + FRAME + GAP))
    WAVE_HEIGHT=$((HEIGHT - WAVE_TOP - FRAME))
    if [ "$WAVE_HEIGHT" -lt 300 ]; then
        WAVE_TOP=$((350 + FRAME + GAP))
        WAVE_HEIGHT=$((HEIGHT - WAVE_TOP - FRAME))
    fi
    WAVE_WIDTH=$((WIDTH - SIDE - 2 * GAP))
    write_once WINPOS.INI <<INI
[TForm_state]
LEFT=$SIDE
TOP=0
[TForm_wave]
LEFT=$SIDE
TOP=$WAVE_TOP
WIDTH=$WAVE_WIDTH
HEIGHT=$WAVE_HEIGHT
INI
fi
