#!/usr/bin/env bash
# Installs, when missing, every Debian package that building, testing and running tavrin needs,
# and the packages named as arguments (scripts/bench.sh names what the benchmarks need besides).
# Safe to run repeatedly: it does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential g++ cmake make pkg-config
  omniorb omniidl omniorb-idl omniorb-nameserver libomniorb4-dev libcos4-dev
  libace-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev
  iproute2 procps gnuplot-nox python3
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo_cmd=(sudo -n)
else
  echo "These packages are missing and this script is not running as root:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  echo "or run this script again as root." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq </dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
