#!/usr/bin/env bash
# The demo database ./run prepares (tarvolo init --demo, no isql), in ZEV folders beyond ASCII and
# with a quote, under the C locale a fresh machine's shell may have: created where asked, its text
# as the script spells it; and prepared again, it is kept.
set -euo pipefail
tool=$1
source "$(dirname "$0")/../../scripts/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "Usuário ☃" "d'Ávila"; do
    export ZEV_DIR="$work/$name/"
    LC_ALL=C prepare_demo "$tool" >/dev/null
    [ -f "${ZEV_DIR}zev.gdb" ] || { echo "sem ${ZEV_DIR}zev.gdb"; exit 1; }
    LC_ALL=C "$tool" export CLIENTES >/dev/null
    grep -q "João da Silva 1|" "${ZEV_DIR}CLIENTES.TXT" ||
        { echo "texto do demo alterado em ${ZEV_DIR}CLIENTES.TXT:"; sed -n 4p "${ZEV_DIR}CLIENTES.TXT"; exit 1; }
    rm "${ZEV_DIR}ZEV.INI"
    before=$(cksum <"${ZEV_DIR}zev.gdb")
    LC_ALL=C prepare_demo "$tool" >/dev/null
    [ -f "${ZEV_DIR}ZEV.INI" ] && [ "$(cksum <"${ZEV_DIR}zev.gdb")" = "$before" ] ||
        { echo "o banco de ${ZEV_DIR} não foi mantido"; exit 1; }
done
