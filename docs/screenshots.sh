#!/usr/bin/env bash
# Regenerates the README's pictures (docs/*.png): the program's windows on the demo database,
# in a temporary ZEV folder, on Qt's offscreen platform, with Brazilian regional settings.
#   docs/screenshots.sh              builds in build/
#   BUILD_DIR=other docs/screenshots.sh
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

dir="${BUILD_DIR:-$TOP/build}"
install_packages "${BUILD_PACKAGES[@]}"
build "$dir"

ZEV_DIR=$(mktemp -d)
export ZEV_DIR
trap 'rm -rf "$ZEV_DIR"' EXIT
prepare_demo "$dir/tarvolo" >/dev/null

# Qt reads the locale from the environment; the C library need not have it installed.
env QT_QPA_PLATFORM=offscreen LC_ALL=pt_BR.UTF-8 LANG=pt_BR.UTF-8 TZ=America/Sao_Paulo \
    "$dir/tests/ui/tarvolo_screenshots" "$TOP/docs" 2> >(grep -v -e propagateSizeHints -e 'does not support' -e XDG_RUNTIME_DIR >&2 || true)
