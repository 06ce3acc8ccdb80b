#!/usr/bin/env bash
# Builds the editor and opens it: on IMAGE when given (that file is the one written on
# Finish), else on a fresh copy of the sample photograph in build/run/ (samples/ itself
# is never opened).  Installs what is missing first.  Uses HM_HOME when it is set, else
# build/run-home; either gets the repository's stylets and the drawn pictures.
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

# A relative HM_HOME means the caller's folder, as IMAGE does.
if [[ -n "${HM_HOME:-}" ]]; then
  export HM_HOME=$(realpath -m -- "$HM_HOME")
fi

cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target orvane

# The shipped folders: laid anew each run into build/run-home, and into another HM_HOME
# only where it lacks them, so that what it holds stays.  The user's own folders
# (recipes, history, settings) always stay.
lay() {  # lay SOURCE DESTINATION: SOURCE's files into a missing or empty DESTINATION
  if [[ -z "$(ls -A "$2" 2>/dev/null)" ]]; then
    mkdir -p "$2"
    cp -r "$1"/. "$2"
  fi
}
if [[ -z "${HM_HOME:-}" ]]; then
  export HM_HOME="$PWD/build/run-home"
  rm -rf "$HM_HOME/share/Hollowmere/Stylets" "$HM_HOME/opt/Hollowmere/Support Files/assets"
fi
lay stylets "$HM_HOME/share/Hollowmere/Stylets"
lay "build/default/gallery-home/opt/Hollowmere/Support Files/assets" "$HM_HOME/opt/Hollowmere/Support Files/assets"

if [[ -z "$image" ]]; then
  mkdir -p build/run
  image="$PWD/build/run/sample-$(date +%Y%m%d-%H%M%S-%3N).jpg"
  cp samples/astronaut.jpg "$image"
fi
exec build/default/src/orvane/orvane "$image"
