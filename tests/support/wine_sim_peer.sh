#!/bin/sh
# The Linux side of SimProcess under wine: runs the Linux ramvel_sim as a test's
# peer and reports through files in DIR, which the Windows test polls:
#   pid    the simulator's process id (for kill)
#   ready  "ready COMn" for a pseudo-terminal, mapped to COMn through a link in
#          $WINEPREFIX/dosdevices (the first free n from 10), else the simulator's
#          own ready line ("ready tcp://127.0.0.1:N")
#   exit   its exit code, once it has ended (the COM link is removed then)
# Usage: wine_sim_peer.sh DIR RAMVEL_SIM [OPTIONS...]
dir=$1
sim=$2
shift 2
"$sim" "$@" >"$dir/stdout.txt" 2>>"$dir/stderr.txt" </dev/null &
pid=$!
echo "$pid" >"$dir/pid.new" && mv "$dir/pid.new" "$dir/pid"

link=""
line=""
tries=0
while [ $tries -lt 2000 ] && kill -0 "$pid" 2>/dev/null; do
    line=$(head -n 1 "$dir/stdout.txt")
    case "$line" in ready\ *) break ;; esac
    line=""
    tries=$((tries + 1))
    sleep 0.01
done
case "$line" in
ready\ /dev/*)
    n=10
    while [ $n -le 255 ]; do
        if ln -s "${line#ready }" "${WINEPREFIX:-$HOME/.wine}/dosdevices/com$n" 2>/dev/null; then
            link="${WINEPREFIX:-$HOME/.wine}/dosdevices/com$n"
            line="ready COM$n"
            break
        fi
        n=$((n + 1))
    done
    ;;
esac
[ -n "$line" ] && { echo "$line" >"$dir/ready.new" && mv "$dir/ready.new" "$dir/ready"; }

wait "$pid"
code=$?
[ -n "$link" ] && rm -f "$link"
echo "$code" >"$dir/exit.new" && mv "$dir/exit.new" "$dir/exit"
