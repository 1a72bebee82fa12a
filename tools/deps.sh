# Sourced by ./test and ./run: installs the Debian packages the build and the tests need.
# apt runs only when something is missing, so repeated runs are quick.
ZARN_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache libtsan2
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools
  libxcb1-dev libxcb-res0-dev libx11-dev libcurl4-openssl-dev
  xvfb xauth xdotool x11-utils openbox
  dbus-daemon at-spi2-core
  fonts-wqy-zenhei fonts-urw-base35
  qt6-translations-l10n
  dpkg-dev libcap2-bin desktop-file-utils appstream
  mingw-w64 wine wine64 g++-multilib
  libacl1-dev help2man lintian
  xfsprogs
)

zarn_install_deps() {
  local missing=()
  local p
  for p in "${ZARN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zarn_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}
