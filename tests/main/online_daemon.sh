#!/bin/sh
# Games on one machine share the online daemon: onlined starts on an
# ephemeral port (read from its first line) with the game's boards and
# achievements (run from the source folder); two games at once, each with a
# user folder of its own (the single-instance lock lives there), name the
# daemon in their "online" table and connect as their own users; a third
# names an address outside loopback and runs offline. Closing the daemon's
# input ends it. Each game's lines are printed after it ended, in a fixed
# order.
#   online_daemon.sh <oxil> <onlined>
set -e
oxil=$1
onlined=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/in" "$work/out"
"$onlined" --listen 127.0.0.1:0 --app data/online/platform.txt < "$work/in" > "$work/out" 2> "$work/daemon.log" &
daemon=$!
# Held open until the end: the daemon's input.
exec 3> "$work/in"
read -r line < "$work/out"
echo "$line"
port=${line##*:}
game() {
    XDG_DATA_HOME="$work/$1" "$oxil" -window -frames 3 \
        -cfg "online = { address = '$2', port = $port, account = $3, persona = '$1' }" > "$work/$1.log" 2>&1 || true
}
game Ann 127.0.0.1 1 &
ann=$!
game Bob 127.0.0.1 2
wait $ann
game Cy 10.1.2.3 3
for name in Ann Bob Cy; do
    grep -E "^(Online|Error: Online|Exit code)" "$work/$name.log" || true
done
exec 3>&-
status=0
wait $daemon || status=$?
echo "Daemon status $status"
sed 's/connection [0-9]* //' "$work/daemon.log" | sort
