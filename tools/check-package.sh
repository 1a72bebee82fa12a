#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary root and
# checks the installed copy: its desktop files and metainfo validate, the memory helper is
# in place (and not set-id), and zarn-cli and ZARNIII run from it with a fresh HOME, find
# their data in share/zarn and write the table file under $XDG_DATA_HOME/zarn/gam/.
#   tools/check-package.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
(cd "$build" && rm -f zarn_*.deb && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$build"/zarn_*.deb)
echo "Package: $deb"

root=$(mktemp -d /tmp/zarn-package-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
dpkg -x "$deb" "$root/tree"
usr="$root/tree/usr"
fail() { echo "check-package: $*" >&2; exit 1; }

desktop-file-validate "$usr"/share/applications/*.desktop
appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml >/dev/null
for f in bin/ZARNIII bin/Tessel bin/zarn-cli bin/zarn-demo-game libexec/zarn/zarn-mem-helper \
         share/zarn/zarn.ini share/zarn/backgnd.jpg share/zarn/skins/modify/modify.ini share/zarn/gam/ZarnGam.idx \
         share/icons/hicolor/48x48/apps/org.vexa.ZarnIII.png share/icons/hicolor/128x128/apps/org.vexa.Tessel.png; do
  [ -e "$usr/$f" ] || fail "missing $f"
done
[ -z "$(find "$usr" -perm /6000)" ] || fail "set-id files in the package"
dpkg-deb -I "$deb" postinst | grep -q "setcap cap_sys_ptrace=ep" || fail "postinst does not set the helper's capability"

home="$root/home"
mkdir -p "$home" "$home/run"
chmod 700 "$home/run"
fresh=(env -i "HOME=$home" "XDG_RUNTIME_DIR=$home/run" "PATH=/usr/bin:/bin" QT_QPA_PLATFORM=offscreen)

# The installed demo game, and zarn-cli finding its gold and saving the table.
coproc GAME { "${fresh[@]}" "$usr/bin/zarn-demo-game" --gold 24680; }
pids+=("$GAME_PID")
read -r -t 30 word game_pid <&"${GAME[0]}" || fail "the demo game did not start"
[ "$word" = pid ] || fail "unexpected demo game output: $word"
out=$("${fresh[@]}" "$usr/bin/zarn-cli" -c "attach $game_pid; search 24680; results 1")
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
for _ in $(seq 1 300); do
  [ -S "$home/run/MKHW-GTA-ATYGZ.socket" ] && break
  kill -0 "$first" 2>/dev/null || { cat "$root/zarniii.log"; fail "ZARNIII ended at start"; }
  sleep 0.1
done
[ -S "$home/run/MKHW-GTA-ATYGZ.socket" ] || fail "ZARNIII did not come up"
timeout 60 "${fresh[@]}" "$usr/bin/ZARNIII" || fail "a second ZARNIII did not hand over"
kill -0 "$first" 2>/dev/null || fail "ZARNIII ended"
echo "Package checks passed."
