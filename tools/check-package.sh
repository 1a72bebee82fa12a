#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian (errors fail,
# warnings are shown), unpacks it into a temporary root and checks the installed copy: its
# desktop files and metainfo validate, nothing is set-id, its maintainer scripts (run as
# dpkg runs them for another root, with that root's own group file) make the memory helper
# root:zarn 0750 with its capability, keep an administrator's own owner and mode, and forget
# them on purge; zarn-cli and ZARNIII run from it with a fresh HOME, find their data in
# share/zarn and write the table file under $XDG_DATA_HOME/zarn/gam/. ZARNIII is driven on a
# private Xvfb with real input (xdotool, through XTest), the way a player uses it, finding
# its controls by name over the desktop's accessibility bus (AT-SPI, as screen readers do).
#   tools/check-package.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
(cd "$build" && rm -f zarn_*.deb && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$build"/zarn_*.deb)
echo "Package: $deb"
# Errors fail the check; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "check-package: lintian found errors" >&2; exit 1; }

root=$(mktemp -d /tmp/zarn-package-XXXXXX)
pids=()
cleanup() {
  # Newest first: the programs before the X server they use.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    if kill "${pids[i]}" 2>/dev/null; then wait "${pids[i]}" 2>/dev/null || true; fi
  done
  rm -rf "$root"
}
trap cleanup EXIT
dpkg -x "$deb" "$root/tree"
usr="$root/tree/usr"
fail() { echo "check-package: $*" >&2; exit 1; }
# Polls until the command succeeds; the deadline (seconds) only catches a hang.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

desktop-file-validate "$usr"/share/applications/*.desktop
appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml >/dev/null
for f in bin/ZARNIII bin/Tessel bin/zarn-cli libexec/zarn/zarn-demo-game libexec/zarn/zarn-mem-helper \
         share/man/man1/ZARNIII.1.gz share/man/man1/Tessel.1.gz share/man/man1/zarn-cli.1.gz \
         share/doc/zarn/copyright share/doc/zarn/changelog.gz share/zarn/zarn.ini share/zarn/backgnd.jpg share/zarn/skins/modify/modify.ini share/zarn/gam/ZarnGam.idx \
         share/icons/hicolor/48x48/apps/org.vexa.ZarnIII.png share/icons/hicolor/128x128/apps/org.vexa.Tessel.png; do
  [ -e "$usr/$f" ] || fail "missing $f"
done
[ -z "$(find "$usr" -perm /6000)" ] || fail "set-id files in the package"
[ ! -e "$usr/bin/zarn-demo-game" ] || fail "the demo game is on the users' PATH"

# The maintainer scripts, run as dpkg runs them for an installation under another root:
# the group goes into that root's group file and dpkg's list of owners into its admin
# folder, so this machine's stay as they were.
helper_path=/usr/libexec/zarn/zarn-mem-helper
helper="$root/tree$helper_path"
dpkg-deb -e "$deb" "$root/control"
mkdir -p "$root/tree/etc" "$root/tree/var/lib/dpkg"
cp -p /etc/group /etc/gshadow "$root/tree/etc/"
maint() { DPKG_ROOT="$root/tree" "$root/control/$1" "$2"; }
override() { DPKG_ROOT="$root/tree" dpkg-statoverride "$@"; }
helper_is() {
  [ "$(stat -c '%u %g %a' "$helper")" = "$1" ] && getcap "$helper" | grep -q "cap_sys_ptrace=ep"
}
maint postinst configure
gid=$(awk -F: '$1 == "zarn" { print $3 }' "$root/tree/etc/group")
[ -n "$gid" ] || fail "postinst made no group zarn"
helper_is "0 $gid 750" || fail "after postinst the helper is $(stat -c '%u %g %a' "$helper") $(getcap "$helper")"
# Outside the group the helper does not run; a member may run it. (Others may pass
# through the temporary root to reach it.)
chmod 0711 "$root"
as_nobody=(setpriv --reuid=nobody --regid=nogroup)
! "${as_nobody[@]}" --clear-groups test -x "$helper" || fail "a user outside group zarn may run the helper"
"${as_nobody[@]}" --groups="$gid" test -x "$helper" || fail "a member of group zarn may not run the helper"
# An upgrade keeps the administrator's own owner and mode; a purge forgets them.
override --remove "$helper_path"
override --update --add root root 0700 "$helper_path"
maint postinst configure
helper_is "0 0 700" || fail "postinst replaced the administrator's override: $(stat -c '%u %g %a' "$helper")"
maint postrm purge
[ -z "$(override --list)" ] || fail "postrm purge left $(override --list)"
maint postinst configure
helper_is "0 $gid 750" || fail "a new installation did not make the helper root:zarn 0750"
# What the programs may not change: nothing of an installed copy is theirs to write.
tree_listing() { find "$usr" -printf '%p %s %T@\n' | sort; }
tree_listing >"$root/tree.before"

home="$root/home"
mkdir -p "$home" "$home/run"
chmod 700 "$home/run"
fresh=(env -i "HOME=$home" "XDG_RUNTIME_DIR=$home/run" "PATH=/usr/bin:/bin" QT_QPA_PLATFORM=offscreen)

# The installed demo game, and zarn-cli finding its gold and saving the table.
coproc GAME { "${fresh[@]}" "$usr/libexec/zarn/zarn-demo-game" --gold 24680; }
pids+=("$GAME_PID")
read -r -t 120 word game_pid <&"${GAME[0]}" || fail "the demo game did not start"
[ "$word" = pid ] || fail "unexpected demo game output: $word"
out=$("${fresh[@]}" "$usr/bin/zarn-cli" -c "attach $game_pid; search 24680; results 10")
echo "$out" | grep -q "^found [1-9]" || fail "zarn-cli found nothing: $out"
address=$(echo "$out" | awk '$1 == 1 { print $2 }')
"${fresh[@]}" "$usr/bin/zarn-cli" -c "attach $game_pid; table add $address dword gold; table save" >/dev/null
table="$home/.local/share/zarn/gam/zarn-demo-game.gam"
[ -f "$table" ] || fail "no table file at $table"
[ ! -e "$usr/share/zarn/gam/zarn-demo-game.gam" ] || fail "the table was written into share/zarn"

# ZARNIII runs from the tree: a second start hands over to the first and ends.
"${fresh[@]}" "$usr/bin/ZARNIII" >"$root/zarniii.log" 2>&1 &
first=$!
pids+=("$first")
# Listening, or ended.
listening() { [ -S "$home/run/MKHW-GTA-ATYGZ.socket" ] || ! kill -0 "$first" 2>/dev/null; }
wait_for 120 listening || fail "ZARNIII did not come up"
kill -0 "$first" 2>/dev/null || { cat "$root/zarniii.log"; fail "ZARNIII ended at start"; }
timeout 60 "${fresh[@]}" "$usr/bin/ZARNIII" || fail "a second ZARNIII did not hand over"
kill -0 "$first" 2>/dev/null || fail "ZARNIII ended"

# ZARNIII on a private X server, used the way a player uses it, with a HOME of its own:
# it picks the demo game in its process list, finds the gold, adds it to the modify table
# and saves the table with the skin's button, then opens a shipped guide on the guide page.
# The skin's buttons answer only where the installed skin put them, and the guide page
# shows what the shipped guide holds, so the files written prove both were found.
start_xvfb() {
  local n
  for n in $(seq 140 159); do
    [ -e "/tmp/.X$n-lock" ] && continue
    : >"$root/xvfb.display"
    # Xvfb writes the display number to fd 3 once it takes clients; without -noreset it
    # would restart whenever its last client leaves.
    Xvfb ":$n" -noreset -nolisten tcp -screen 0 1024x768x24 -displayfd 3 \
      3>"$root/xvfb.display" >/dev/null 2>&1 &
    xvfb=$!
    if wait_for 60 xvfb_answered && [ "$(cat "$root/xvfb.display")" = "$n" ]; then
      pids+=("$xvfb")
      display=":$n"
      return 0
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null || true
  done
  return 1
}
# Ready, or ended (the display was taken meanwhile).
xvfb_answered() { [ -s "$root/xvfb.display" ] || ! kill -0 "$xvfb" 2>/dev/null; }
start_xvfb || fail "no free display in :140-:159"
# xdo acts and must succeed; xq asks and may find nothing.
xq() { DISPLAY="$display" timeout 60 xdotool "$@" 2>/dev/null; }
xdo() { xq "$@" || fail "xdotool $* failed"; }

ghome="$root/gui-home"
mkdir -p "$ghome/run"
chmod 700 "$ghome/run"
# A session bus of its own, which starts the accessibility bus when the program asks.
probe_tool="$build/tests/zarn-atspi-probe"
[ -x "$probe_tool" ] || fail "no $probe_tool (the tests are not built)"
: >"$root/bus.address"
env -i "HOME=$ghome" "XDG_RUNTIME_DIR=$ghome/run" "PATH=/usr/bin:/bin" "DISPLAY=$display" \
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$root/bus.address" >/dev/null 2>&1 &
pids+=("$!")
bus_up() { [ -s "$root/bus.address" ]; }
wait_for 60 bus_up || fail "dbus-daemon gave no address"
bus=$(head -1 "$root/bus.address")
env -i "HOME=$ghome" "XDG_RUNTIME_DIR=$ghome/run" "PATH=/usr/bin:/bin" "DISPLAY=$display" \
  "DBUS_SESSION_BUS_ADDRESS=$bus" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$usr/bin/ZARNIII" >"$root/zarniii-x.log" 2>&1 &
zpid=$!
pids+=("$zpid")
windows() { xq search --onlyvisible --pid "$zpid" | wc -l; }
main_window() { xq search --onlyvisible --pid "$zpid" --name '^ZarnIII$' | head -1; }
main_shown() { kill -0 "$zpid" 2>/dev/null && [ -n "$(main_window)" ]; }
# A list, menu or completion popup of the window is up, or none is. A popup shown answers
# an input event, so every event sent before that one has been handled too.
popup_up() { [ "$(windows)" -ge 2 ]; }
popup_down() { [ "$(windows)" -eq 1 ]; }
# For a failure: the titles of the windows shown (a message box of ZARNIII says why).
shown() {
  local w
  for w in $(xq search --onlyvisible --pid "$zpid"); do printf ' "%s"' "$(xq getwindowname "$w")"; done
}
wait_for 120 main_shown || { cat "$root/zarniii-x.log"; fail "the window of ZARNIII did not come up"; }
wid=$(main_window)
xdo windowfocus --sync "$wid"
# Clicks the control with a role and a name (or the first row of a list or tree) where
# the program shows it; the probe waits until it is shown.
click() {
  local how=centre button=1 at
  [ "$1" = first-row ] && { how=first-row; shift; }
  [ $# -ge 3 ] && button=$3
  at=$(DBUS_SESSION_BUS_ADDRESS="$bus" timeout 300 "$probe_tool" "$how" "$zpid" "$1" "$2") \
    || fail "no $1 \"$2\" on the screen; windows:$(shown)"
  # shellcheck disable=SC2086 # "X Y"
  xdo mousemove $at click "$button"
}

# The process list is read afresh when it drops down (F4); typing the game's entry offers
# it for completion, Down and Return pick it.
click text 游戏进程
xdo key F4
wait_for 60 popup_up || fail "the process list did not drop down"
xdo key Escape
wait_for 60 popup_down || fail "the process list did not close; windows:$(shown)"
entry="PID $game_pid"
entry="$entry$(printf '%*s' $((${#entry} < 12 ? 12 - ${#entry} : 0)) '')[zarn-demo-game]"
xdo key ctrl+a BackSpace
xdo type --delay 10 "$entry"
wait_for 60 popup_up || fail "the process list does not offer the demo game ($entry)"
xdo key Down Return
wait_for 60 popup_down || fail "the demo game was not picked; windows:$(shown)"

# The search box and Return: the search runs in the background. Until its results are
# in, adding the first result does nothing; the result list's menu (right button) is the
# point where the previous round is done.
click text 查找
xdo type --delay 10 24680
xdo key Return
gtable="$ghome/.local/share/zarn/gam/zarn-demo-game.gam"
saved() { [ -f "$gtable" ] && grep -q "^Value1=24680" "$gtable"; }
deadline=$((SECONDS + 120))
while :; do
  click first-row tree 搜索结果 3
  wait_for 60 popup_up || fail "the result list's menu did not open"
  saved && break
  [ "$SECONDS" -lt "$deadline" ] || fail "ZARNIII saved no table with the gold at $gtable"
  xdo key a
  wait_for 60 popup_down || fail "the first result was not added; windows:$(shown)"
  click "push button" 保存表格
done
xdo key Escape
wait_for 60 popup_down || fail "the result list's menu did not close; windows:$(shown)"
tr -d '\r' <"$gtable" >"$root/gui-table"
grep -qx "Module1=zarn-demo-game" "$root/gui-table" || fail "the saved row is not the game's: $(cat "$root/gui-table")"
LC_ALL=C grep -qxF "DataType1=$(printf '双字' | iconv -f UTF-8 -t GB18030)" "$root/gui-table" \
  || fail "the saved row is no dword"
gui_address=$(sed -n 's/^Offset1=//p' "$root/gui-table")
cli_addresses=$(awk '$1 ~ /^[0-9]+$/ { print toupper($2) }' <<<"$out")
grep -qxF "$gui_address" <<<"$cli_addresses" || fail "ZARNIII saved $gui_address, which zarn-cli did not find"

# The guide page (the skin's 攻略), then the first entry of its list: the page is rendered
# from the shipped guide into the data folder.
# The first section of the shipped HELP.TXT, in the guides' encoding.
welcome=$(printf '欢迎使用' | iconv -f UTF-8 -t GB18030)
LC_ALL=C grep -qF "$welcome" "$usr/share/zarn/gam/HELP.TXT" || fail "the shipped guide lacks its first section"
click "push button" 攻略
click first-row tree 攻略目录
page="$ghome/.local/share/zarn/showtmp.htm"
page_shown() { LC_ALL=C grep -qF "$welcome" "$page" 2>/dev/null; }
wait_for 120 page_shown || fail "the guide page did not show the shipped guide ($page)"
kill -0 "$zpid" 2>/dev/null || { cat "$root/zarniii-x.log"; fail "ZARNIII ended"; }

tree_listing | diff "$root/tree.before" - >&2 || fail "the programs changed the installed tree"
echo "Package checks passed."
