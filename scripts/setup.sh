#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Idempotent and non-interactive; runs apt only when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev libxml2-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyftpdlib socat sqlite3
  poppler-utils qpdf
  iputils-ping traceroute xdg-utils
  fonts-liberation fonts-urw-base35
  procps strace
  xvfb xdotool x11-apps dbus dbus-x11 at-spi2-core python3-pyatspi
  openbox x11-utils libxcb1-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
