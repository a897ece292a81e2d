#!/bin/sh
# Simulated terminals behind wine's COM ports, for the transport suite under wine.
#
#   com_peers.sh start DIR RAMVEL_SIM LINE VANISHING
#   com_peers.sh stop DIR
#
# start runs RAMVEL_SIM (built for this machine) on two pseudo-terminals and links
# $WINEPREFIX/dosdevices/com<LINE> and com<VANISHING> to them: on the first line
# terminal 1 replies whole and terminal 2 in two pieces 100 ms apart; the second
# line's peer hangs up at its tenth request. stop ends them and removes the links.
set -eu
dosdevices="${WINEPREFIX:?WINEPREFIX names no wine prefix}/dosdevices"
command=$1 dir=$2

stop() {
    for pid in "$dir"/*.pid; do
        [ -f "$pid" ] || continue
        kill "$(cat "$pid")" 2>/dev/null || true
        rm -f "$pid"
    done
    if [ -f "$dir/links" ]; then
        xargs rm -f < "$dir/links"
        rm -f "$dir/links"
    fi
}

# start_one NAME COM OPTIONS...: a simulator on a pseudo-terminal behind COM<COM>.
start_one() {
    name=$1 com=$2
    shift 2
    "$sim" --pty "$dir/$name" --log "$@" > "$dir/$name.out" 2> "$dir/$name.log" &
    echo $! > "$dir/$name.pid"
    tries=0
    until grep -q '^ready ' "$dir/$name.out"; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$(cat "$dir/$name.pid")" 2>/dev/null; then
            echo "com_peers: $sim did not get ready: $(cat "$dir/$name.log")" >&2
            exit 1
        fi
        sleep 0.05
    done
    device=$(sed -n 's/^ready //p' "$dir/$name.out")
    mkdir -p "$dosdevices"
    ln -sfn "$device" "$dosdevices/com$com"
    echo "$dosdevices/com$com" >> "$dir/links"
    echo "COM$com -> $device ($*)"
}

case $command in
start)
    sim=$3
    mkdir -p "$dir"
    stop
    start_one line "$4" --address 1 --and --address 2 --fault-split 100:1
    start_one vanishing "$5" --fault-hang-up @10
    ;;
stop)
    stop
    ;;
*)
    echo "usage: com_peers.sh start DIR RAMVEL_SIM LINE VANISHING | stop DIR" >&2
    exit 2
    ;;
esac
