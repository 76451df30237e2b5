#!/usr/bin/env bash
# Installs, when missing, every Debian package that building, testing and running tavrin needs,
# and the packages named as arguments (scripts/bench.sh names what the benchmarks need besides).
# Safe to run repeatedly: it does nothing when everything is present. It asks nothing and reads
# no standard input, and it starts nothing: the Naming Service package's own omniNames (port 2809
# on every interface) is kept from starting while it is installed, and disabled afterwards.
set -euo pipefail

packages=(
  build-essential g++ cmake make pkg-config
  omniorb omniidl omniorb-idl omniorb-nameserver libomniorb4-dev libcos4-dev
  libace-dev
  prometheus-cpp-dev libprometheus-cpp-pull1.0
  libcivetweb-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev clang-format
  openssl libssl-dev
  libsystemd-dev
  iproute2 procps gnuplot-nox python3 python3-prometheus-client
  chromium chromium-driver python3-selenium
  lintian
  "$@"
)
nameserver_package=omniorb-nameserver
nameserver_unit=omniorb-nameserver.service
# Where the package scripts ask whether a service may start (DPKG_ROOT as
# they read it).
policy_rc_d="${DPKG_ROOT:-}/usr/sbin/policy-rc.d"

nameserver_active() {
  command -v systemctl >/dev/null 2>&1 && systemctl --quiet is-active "$nameserver_unit" 2>/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  if nameserver_active; then
    echo "Note: the system omniNames ($nameserver_unit) is running, on port 2809 of every interface." >&2
    echo "tavrin's scripts and tests start omniNames of their own on loopback; stop it with" >&2
    echo "  sudo systemctl disable --now $nameserver_unit" >&2
  fi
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

installs_nameserver=false
for p in "${missing[@]}"; do
  [ "$p" = "$nameserver_package" ] && installs_nameserver=true
done

# For the length of the install, a policy that denies the Naming Service's
# start and allows every other service. A policy already in place is the
# owner's and is left alone; the service is stopped afterwards in any case.
own_policy=false
remove_policy() {
  if [ "$own_policy" = true ]; then
    "${sudo_cmd[@]}" rm -f "$policy_rc_d"
  fi
}
if [ "$installs_nameserver" = true ] && [ ! -e "$policy_rc_d" ]; then
  trap remove_policy EXIT
  own_policy=true
  printf '%s\n' '#!/bin/sh' \
    '# Written by tavrin'"'"'s install-deps.sh for the length of one install.' \
    'case "$1" in' \
    "  $nameserver_package|$nameserver_unit) exit 101 ;;" \
    'esac' \
    'exit 0' | "${sudo_cmd[@]}" tee "$policy_rc_d" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy_rc_d"
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq </dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null

if [ "$installs_nameserver" = true ]; then
  remove_policy
  own_policy=false
  if command -v systemctl >/dev/null 2>&1; then
    # The package enables its service for the next boot; that is undone too.
    "${sudo_cmd[@]}" systemctl --quiet disable "$nameserver_unit" </dev/null 2>/dev/null || true
    if nameserver_active; then
      "${sudo_cmd[@]}" systemctl stop "$nameserver_unit" </dev/null
    fi
  fi
  echo "The system omniNames of $nameserver_package ($nameserver_unit, port 2809 on every interface)" >&2
  echo "was not started and is disabled: tavrin's scripts and tests start omniNames of their own on" >&2
  echo "loopback. To run the system one:  sudo systemctl enable --now $nameserver_unit" >&2
fi
