#!/usr/bin/env bash
# Installs what is needed, builds Sorvani and starts it. On a machine without a
# display it starts the program on a virtual one instead, and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANI_BUILD_TESTS=OFF
cmake --build build/release -j"$(nproc)" --target sorvani sorvani-launcher sorvani-desktop-files
# Started from an installed tree: the program takes its module for the web
# process (the page bridge) only from its installed library folder.
cmake --install build/release --prefix "$root/build/run" --component app > /dev/null
program="$root/build/run/bin/sorvani"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
echo "No display here: starting Sorvani on a virtual display (Xvfb with openbox)."
echo "It runs until you stop it (Control+C); take a look with: DISPLAY=<shown below> import -window root shot.png"
exec bash tests/e2e/run_with_display.sh bash -c 'echo "DISPLAY=$DISPLAY"; exec "$0" "$@"' "$program" "$@"
