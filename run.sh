#!/usr/bin/env bash
# Builds the editor and opens it: on IMAGE when given (that file is the one written on
# Finish), else on a fresh copy of the sample photograph in build/run/ (samples/ itself
# is never opened).  Installs what is missing first.  Uses HM_HOME when it is set, else
# build/run-home, which holds the repository's stylets and the drawn pictures.
set -euo pipefail

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display; run: xvfb-run -a -s \"-screen 0 1920x1080x24\" ./run.sh" >&2
  exit 1
fi
if [[ $# -gt 1 ]]; then
  echo "usage: ./run.sh [IMAGE]" >&2
  exit 1
fi
image=""
if [[ $# -eq 1 ]]; then
  image=$(realpath -m -- "$1")
fi

cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target orvane

if [[ -z "${HM_HOME:-}" ]]; then
  export HM_HOME="$PWD/build/run-home"
  # The shipped folders are laid anew each run; the user's own (recipes, history,
  # settings) stay.
  stylets="$HM_HOME/share/Hollowmere/Stylets"
  assets="$HM_HOME/opt/Hollowmere/Support Files/assets"
  rm -rf "$stylets" "$assets"
  mkdir -p "$(dirname "$stylets")" "$(dirname "$assets")"
  cp -r stylets "$stylets"
  cp -r "build/default/gallery-home/opt/Hollowmere/Support Files/assets" "$assets"
fi

if [[ -z "$image" ]]; then
  mkdir -p build/run
  image="$PWD/build/run/sample-$(date +%Y%m%d-%H%M%S-%3N).jpg"
  cp samples/astronaut.jpg "$image"
fi
exec build/default/src/orvane/orvane "$image"
