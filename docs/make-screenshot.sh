#!/usr/bin/env bash
# Makes docs/main-window.png: ZARNIII beside the demo game after the walkthrough of the
# README (gold found in two searches, added to the modify table, named and locked).
# Runs on an X server of its own (Xvfb); needs a built tree (BUILD, default build/),
# xdotool and the Qt development files. Usage: docs/make-screenshot.sh [display]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
display=${1:-:73}
work=$(mktemp -d)
game= zarn= xvfb=
cleanup() { kill $zarn $game $xvfb 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

g++ -std=c++17 -fPIC -O1 docs/shot.cpp -o "$work/shot" $(pkg-config --cflags --libs Qt6Gui)
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display XDG_CONFIG_HOME=$work/cfg XDG_RUNTIME_DIR=$work/run ZARN_HOME=$work/home
mkdir -p "$work/run" "$work/home/gam" && chmod 700 "$work/run"
ln -s "$PWD/$build/zarn/skins" "$work/home/skins"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# The game reads its commands from a pipe that this script holds open.
mkfifo "$work/in"
"$build/zarn/zarn-demo-game" --gold 734 <"$work/in" >"$work/game.log" 2>&1 &
game=$!
exec 3>"$work/in"
"$build/zarn/ZARNIII" >"$work/zarn.log" 2>&1 &
zarn=$!
win=$(xdotool search --sync --onlyvisible --name '^ZarnIII$' | head -1)
sleep 1.5
xdotool windowfocus --sync "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
# Qt takes a click only after it has seen the pointer arrive.
click() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.2; xdotool click --repeat "${3:-1}" --delay 80 1; }
step=0
pause() { sleep "${1:-0.6}"; [ -z "${STEP_SHOTS:-}" ] || "$work/shot" "$STEP_SHOTS/step$((++step)).png" "$X,$Y,$WIDTH,$HEIGHT"; }

# Pick the game: type its process id into the process box and take the suggestion.
click 200 94; xdotool type --delay 40 "PID $game"; pause; xdotool key Down Return; pause
# First search: the gold the game shows, 734.
click 250 132; xdotool key ctrl+a; xdotool type --delay 40 734; xdotool key Return; pause 1.5
# The game spends 34 gold; search again for 700.
echo "gold-34" >&3; pause
click 250 132; xdotool key ctrl+a; xdotool type --delay 40 700; xdotool key Return; pause 1.5
# Double-click the result: it becomes a row of the modify table.
click 210 178 2; pause
# Double-click the row: the row editor. Value 9999, locked, named "gold".
click 430 178 2; pause
xdotool key Tab Tab ctrl+a; xdotool type --delay 40 9999; xdotool key Tab space Tab
xdotool type --delay 40 gold; xdotool key Return; pause
# The game spends gold again; the lock puts it back.
echo "gold-500" >&3; pause 1
click 250 132; xdotool key ctrl+a; xdotool type --delay 40 9999; pause 1.5
"$work/shot" docs/main-window.png "$X,$Y,$WIDTH,$HEIGHT"
echo "show" >&3; sleep 0.3
echo "docs/main-window.png written; the game's last line: $(tail -1 "$work/game.log")"
