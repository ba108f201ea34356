#!/usr/bin/env bash
# Regenerates the README's pictures (docs/*.png): the program's windows on the demo database,
# in a temporary ZEV folder, on Qt's offscreen platform, with Brazilian regional settings; then
# the same windows on a fresh demo database under a desktop's dark palette (docs/dark-*.png).
# The windows' remembered sizes and places go to a settings folder of the run's own, so neither
# the user's settings change the pictures nor the pictures the user's settings.
#   docs/screenshots.sh              builds in build/
#   BUILD_DIR=other docs/screenshots.sh
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

dir="${BUILD_DIR:-$TOP/build}"
install_packages "${BUILD_PACKAGES[@]}"
build "$dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for look in light dark; do
    ZEV_DIR="$work/$look/zev/"
    export ZEV_DIR
    prepare_demo "$dir/tarvolo" >/dev/null
    # Qt reads the locale from the environment; the C library need not have it installed.
    env QT_QPA_PLATFORM=offscreen LC_ALL=pt_BR.UTF-8 LANG=pt_BR.UTF-8 TZ=America/Sao_Paulo \
        XDG_CONFIG_HOME="$work/$look/config" \
        "$dir/tests/ui/tarvolo_screenshots" "$TOP/docs" $([ "$look" = dark ] && echo --dark) \
        2> >(grep -v -e propagateSizeHints -e 'does not support' -e XDG_RUNTIME_DIR >&2 || true)
done
