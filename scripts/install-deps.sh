#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need,
# only those that are missing. Quiet when everything is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev
  libboost-regex-dev libboost-program-options-dev libboost-date-time-dev
  libboost-random-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev
  libxml2-dev liblcms2-dev libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev
  libjpeg-turbo-progs libvips-tools
  libcrypto++-dev libsqlite3-dev libcurl4-openssl-dev libminizip-dev
  libgtest-dev libgmock-dev
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
