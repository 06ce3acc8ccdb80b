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
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libxml2-dev liblcms2-dev libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev
  libjpeg-turbo-progs libvips-tools
  libcrypto++-dev libsqlite3-dev libcurl4-openssl-dev libminizip-dev
  libgtest-dev libgmock-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core openssl python3 unzip
  mate-backgrounds  # the 17.9-megapixel photograph of the looks' preview check
  locales
)

# The number tests run under a comma-decimal locale as well.
test_locale=de_DE.UTF-8

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
  echo "generating the locale $test_locale"
  $sudo localedef -i de_DE -c -f UTF-8 "$test_locale"
fi
