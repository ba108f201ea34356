#!/usr/bin/env bash
# Makes the Debian package of a configured tree and unpacks it as dpkg would install it:
#   unpack.sh CPACK_CONFIG WORK   leaves WORK/tarvolo_*.deb and WORK/root/
set -euo pipefail
config=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
rm -rf "$work/_CPack_Packages"
dpkg -x "$work"/tarvolo_*.deb "$work/root"
