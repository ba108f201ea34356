# A delayed link to the local Firebird server, for bench/run --network. Sourced, not run.
#
# The client side runs in a network namespace of its own whose frames reach this machine only
# through a vde_switch and a wirefilter (delay each way, bandwidth) between two tap devices;
# a socat relay on the link's far address forwards to the server on 127.0.0.1:3050, which
# listens on localhost only and keeps its configuration as installed. Everything made here
# carries this run's process id in its name and is removed by link_down, which the caller
# runs from an EXIT trap, so a failed run leaves nothing behind either.
#
#   link_up DIR DELAY_MS BYTES_PER_S   sets LINK_NS, LINK_HOST (the server's address as the
#                                      namespace sees it); a new link replaces an earlier one
#   link_down                          ends what link_up started, by the ids it recorded
#   link_run CMD...                    runs CMD inside the namespace
#   link_rtt COUNT                     median round trip (ms) of COUNT pings through the link
#   link_probe_start FILE / link_probe_stop
#                                      pings five times a second into FILE while work runs

LINK_ID=$(($$ % 100000))
# A /24 that no device of this machine holds yet, so two runs at once keep apart.
link_free_net() {
    local n=$(($$ % 250)) i
    for ((i = 0; i < 250; i++, n = (n + 1) % 250)); do
        ip -o addr show | grep -q " 10\.77\.$n\." || { echo "10.77.$n."; return; }
    done
    echo "10.77.$(($$ % 250))."
}
LINK_NET=""
LINK_NS="" LINK_HOST="" LINK_DIR=""
LINK_PIDS=() LINK_PGIDS=() LINK_DEVS=() LINK_PROBE=""

link_possible() {  # prints the reason when this machine cannot make the link
    if [ "$(id -u)" -ne 0 ]; then echo "os espaços de rede (namespaces) exigem root"; return 1; fi
    local tool
    for tool in ip vde_switch wirefilter socat ping; do
        command -v "$tool" >/dev/null || { echo "falta $tool"; return 1; }
    done
    local probe=tvprobe$LINK_ID
    if ! ip netns add "$probe" 2>/dev/null; then echo "esta máquina não permite espaços de rede (namespaces)"; return 1; fi
    ip netns del "$probe"
    if ! ip tuntap add "tvp$LINK_ID" mode tap 2>/dev/null; then echo "esta máquina não tem dispositivos tap"; return 1; fi
    ip link del "tvp$LINK_ID"
}

link_up() {
    local dir=$1 delay=$2 bytes=$3
    link_down
    LINK_DIR=$dir
    mkdir -p "$dir"
    LINK_NS=tarvolo$LINK_ID
    local br=tvbr$LINK_ID veth=tvh$LINK_ID peer=tvc$LINK_ID tapa=tva$LINK_ID tapb=tvb$LINK_ID
    LINK_NET=$(link_free_net)
    LINK_HOST=${LINK_NET}1

    ip netns add "$LINK_NS"
    ip link add "$peer" type veth peer name "$veth"
    LINK_DEVS+=("$veth")
    ip link set "$peer" netns "$LINK_NS"
    ip link add "$br" type bridge
    LINK_DEVS+=("$br")
    ip link set "$veth" master "$br"
    ip link set "$veth" up
    ip link set "$br" up
    ip tuntap add "$tapa" mode tap
    LINK_DEVS+=("$tapa")
    ip link set "$tapa" master "$br"
    ip link set "$tapa" up
    ip tuntap add "$tapb" mode tap
    LINK_DEVS+=("$tapb")
    ip link set "$tapb" up
    ip addr add "${LINK_NET}1/24" dev "$tapb"
    ip netns exec "$LINK_NS" ip addr add "${LINK_NET}2/24" dev "$peer"
    ip netns exec "$LINK_NS" ip link set "$peer" up
    ip netns exec "$LINK_NS" ip link set lo up

    rm -f "$dir/sw.pid"
    vde_switch --daemon --hub --tap "$tapa" --sock "$dir/sw" --pidfile "$dir/sw.pid" </dev/null >"$dir/sw.log" 2>&1
    # The daemon writes its pid after its parent has returned: on a busy machine, a moment later.
    local i
    for i in $(seq 1 100); do [ -s "$dir/sw.pid" ] && break; sleep 0.05; done
    [ -s "$dir/sw.pid" ] || { echo "o vde_switch não escreveu $dir/sw.pid (veja $dir/sw.log)" >&2; return 1; }
    LINK_PIDS+=("$(cat "$dir/sw.pid")")
    # The filter reads commands from its standard input and ends when that closes; through
    # dpipe it damages packets. As a session leader of its own, it and its feeder end together.
    setsid sh -c 'sleep infinity | exec wirefilter -v "$1:tap://$2" -d "$3" -b "$4"' sh \
        "$dir/sw" "$tapb" "$delay" "$bytes" </dev/null >"$dir/wf.log" 2>&1 &
    LINK_PGIDS+=("$!")
    # No Nagle delay on either side, as on the server's own sockets: else every large message
    # waits for the relay's delayed acknowledgement (40 ms an EXECUTE BLOCK).
    socat -b 65536 "TCP-LISTEN:3050,bind=${LINK_NET}1,fork,reuseaddr,nodelay" TCP:127.0.0.1:3050,nodelay </dev/null >"$dir/relay.log" 2>&1 &
    LINK_PIDS+=("$!")

    for i in $(seq 1 100); do
        if ip netns exec "$LINK_NS" bash -c "exec 3<>/dev/tcp/$LINK_HOST/3050" 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "o enlace até $LINK_HOST:3050 não subiu (veja $dir/*.log)" >&2
    return 1
}

link_down() {
    link_probe_stop
    local p
    for p in "${LINK_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${LINK_PGIDS[@]}"; do kill -- "-$p" 2>/dev/null || true; done
    for p in "${LINK_PIDS[@]}" "${LINK_PGIDS[@]}"; do
        # A process that ignores the request would keep a device busy.
        for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null || true
    done
    LINK_PIDS=() LINK_PGIDS=()
    [ -n "$LINK_NS" ] && ip netns del "$LINK_NS" 2>/dev/null
    for p in "${LINK_DEVS[@]}"; do ip link del "$p" 2>/dev/null || true; done
    LINK_DEVS=() LINK_NS=""
    [ -n "$LINK_DIR" ] && rm -rf "$LINK_DIR/sw"
    return 0
}

link_run() { ip netns exec "$LINK_NS" "$@"; }

# ping's lines are read for their times: in its own words (LC_ALL=C), not the locale's.
link_rtt() {  # after one ping that pays for the address resolution
    link_run ping -n -q -c 1 "$LINK_HOST" >/dev/null
    link_run env LC_ALL=C ping -n -c "$1" -i 0.2 "$LINK_HOST" >"$LINK_DIR/rtt-idle.log"
    link_rtt_stats "$LINK_DIR/rtt-idle.log" | cut -d' ' -f1
}

link_probe_start() {
    # Not through link_run: a function run in the background is a subshell, and killing it would
    # leave its ping running. `ip netns exec` becomes the ping itself.
    ip netns exec "$LINK_NS" env LC_ALL=C ping -n -i 0.2 -w 7200 "$LINK_HOST" >"$1" 2>&1 &
    LINK_PROBE=$!
}

link_probe_stop() {
    [ -n "$LINK_PROBE" ] || return 0
    kill "$LINK_PROBE" 2>/dev/null || true
    wait "$LINK_PROBE" 2>/dev/null || true
    LINK_PROBE=""
}

# link_rtt_stats FILE: "median p90" of the round trips (ms) a probe wrote.
link_rtt_stats() {
    sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) { print "- -"; exit }
                                  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                  p = v[int(NR * 0.9 + 0.999)]; printf "%.2f %.2f %d\n", m, p, NR }'
}
