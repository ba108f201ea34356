# Shared by ./run and ./test: packages, build, demo database, local server.
# Quiet when there is nothing to do.

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Under set -e a failing step would otherwise end the script without a word.
set -E
trap 'rc=$?; echo "$(basename "$0"): falhou (código $rc): $BASH_COMMAND" >&2' ERR

# The local server's SYSDBA password for tests, preseeded when the server package is
# installed; Debian's usual test value unless set.
: "${TARVOLO_SERVER_PASSWORD:=masterkey}"

# firebird3.0-server: its server program is the account's engine host for Database=LOCAL.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-translations-l10n libgtest-dev
                firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
                firebird3.0-server)
TEST_PACKAGES=(xvfb xauth openbox x11-utils time e2fsprogs python3 clang-tidy clang-format)
# Making and checking the Debian package (scripts/package and its test in ./test).
PACKAGE_PACKAGES=(dpkg-dev lintian man-db groff-base gzip desktop-file-utils bash-completion)
# The benchmark's simulated office link (bench/run --network, and its smoke run in ./test).
NETWORK_PACKAGES=(vde2 socat iputils-ping iproute2)
# The core built for Windows and tested under Wine (./test --windows): the cross compiler,
# Wine, and GoogleTest's sources to build with that compiler.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 wine googletest)
# The fuzz targets of the reliability suite: libFuzzer and the sanitizers come with clang.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
    done
}

install_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    echo "Instalando: $(echo $missing | tr '\n' ' ')"
    as_root apt-get update -qq
    # The server package asks for its SYSDBA password; answer it beforehand.
    as_root debconf-set-selections <<SEL
firebird3.0-server shared/firebird/enabled boolean true
firebird3.0-server shared/firebird/sysdba_password/first_install password $TARVOLO_SERVER_PASSWORD
firebird3.0-server shared/firebird/sysdba_password/first_install_again password $TARVOLO_SERVER_PASSWORD
SEL
    # shellcheck disable=SC2086
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}

build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        echo "Compilando em $dir"
        cmake -S "$TOP" -B "$dir" -G Ninja "$@" >/dev/null
    fi
    local out
    if ! out=$(cmake --build "$dir" -- --quiet 2>&1); then
        echo "$out" >&2
        return 1
    fi
    # Compiler warnings are worth seeing; "no work to do" is not.
    echo "$out" | grep -v '^ninja: no work to do\.$' || true
}

build_fuzz() {  # build-fuzz: the libFuzzer targets, a clang project of their own
    local dir="$TOP/build-fuzz"
    if [ ! -f "$dir/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S "$TOP/fuzz" -B "$dir" -G Ninja >/dev/null
    fi
    cmake --build "$dir" -- --quiet
}

zev_folder() {
    if [ -n "${ZEV_DIR:-}" ]; then echo "${ZEV_DIR%/}/"; else echo "$HOME/ZEV/"; fi
}

# The demo database, made by the program itself (tarvolo init --demo) when the ZEV folder has no
# ZEV.INI; a zev.gdb already there is kept, and only the ZEV.INI written.
prepare_demo() {  # prepare_demo [PROGRAM]
    local program=${1:-$TOP/build/tarvolo} folder
    folder=$(zev_folder)
    [ -f "${folder}ZEV.INI" ] && return 0
    if [ -f "${folder}zev.gdb" ]; then
        "$program" init >/dev/null
    else
        echo "Criando o banco de demonstração em ${folder}zev.gdb"
        "$program" init --demo >/dev/null
    fi
}

server_listening() {
    (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null
}

# Firebird's shared lock, trace and mapping files live in /tmp/firebird. One left by a process
# that died holding it can stall every later attachment; those no live process holds are stale.
clear_stale_firebird_files() {
    local f held
    [ -d /tmp/firebird ] || return 0
    for f in /tmp/firebird/*; do
        [ -e "$f" ] || continue
        # find fails on the fd folders of processes that end while it looks: not a reason to stop.
        held=$(find /proc/[0-9]*/fd -lname "$f" -print -quit 2>/dev/null || true)
        [ -z "$held" ] && as_root rm -f "$f"
    done
    return 0
}

start_server() {
    server_listening && return 0
    clear_stale_firebird_files
    as_root mkdir -p /run/firebird3.0
    as_root chown firebird:firebird /run/firebird3.0
    as_root su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever'
    local i
    for i in $(seq 1 100); do
        server_listening && return 0
        sleep 0.1
    done
    echo "O servidor Firebird não respondeu em 127.0.0.1:3050" >&2
    return 1
}
