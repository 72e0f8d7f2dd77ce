#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages; does
# nothing when everything is already there.
set -euo pipefail
PKGS="build-essential cmake ccache libopenmpi-dev openmpi-bin libfftw3-dev libfftw3-mpi-dev libgtest-dev python3-parmed python3-simtk python3-mdanalysis"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "tavir setup: installing$missing"
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq $missing
fi
