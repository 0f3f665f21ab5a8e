#!/usr/bin/env bash
# Installs everything Sorvani needs to build, run and test, from Debian packages.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libcurl4-openssl-dev rapidjson-dev
  # unit tests, fuzzing
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  # the format check
  clang-format
  # end-to-end tests: virtual display, window manager, WebDriver
  xvfb xauth openbox xdotool x11-utils wmctrl dbus-x11
  webkit2gtk-driver python3 python3-selenium openssl imagemagick
  # reading the menu bar through the accessibility tree
  python3-gi gir1.2-atspi-2.0 at-spi2-core dbus-daemon dbus-bin
  # a fake notification service; a dictionary for spell-checking
  python3-dbusmock hunspell-en-us
  # the Wayland test: a headless compositor, its screenshot tool, a virtual keyboard
  sway grim wtype
  # installing and packaging: checking the desktop files, the package's dependencies
  desktop-file-utils appstream dpkg-dev
  # the translations: catalogs built with msgfmt, and the Chinese locale their tests run in
  gettext locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -eq 0 ]; then
  echo "All packages are installed."
else
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The program's Chinese texts are tested under zh_CN.UTF-8, which a fresh
# machine does not have (locale -a names it zh_CN.utf8).
if ! locale -a | grep -qx 'zh_CN.utf8'; then
  echo "Generating the zh_CN.UTF-8 locale"
  $sudo localedef -i zh_CN -c -f UTF-8 -A /usr/share/locale/locale.alias zh_CN.UTF-8
fi
