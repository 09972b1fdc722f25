#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the program need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev
  qt6-tools-dev qt6-tools-dev-tools libgl-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql postgresql-contrib
  libbenchmark-dev
  pxlib-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth poppler-utils
  libssl3 openssl
  qt6-translations-l10n
  dpkg-dev fakeroot lintian desktop-file-utils appstream man-db librsvg2-bin
  dbus at-spi2-core python3-pyatspi
  libxlsxwriter-dev unzip
  qt6-pdf-dev libssl-dev qt6-image-formats-plugins
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
