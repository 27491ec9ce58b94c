#!/bin/sh
# The game stuck in a boot script that never ends (no instruction budget):
# the first SIGTERM is a close request nobody answers, the second ends the
# process at once with exit code 143. Each signal is sent once the game has
# shown the step before it; if the second were lost, the first would still
# end the game after its grace period.
#   stop_signals.sh <oxil>   (in a folder whose boot script loops)
oxil=$1
fifo=$(mktemp -u)
mkfifo "$fifo" || exit 1
trap 'rm -f "$fifo"' EXIT
"$oxil" -window -frames 1 -cfg "StartupScriptBudget = 0" > "$fifo" 2>&1 &
pid=$!
while IFS= read -r line; do
    echo "$line"
    case $line in
        *"boot loops"* | *"asking the game to close"*) kill -TERM "$pid" ;;
    esac
done < "$fifo"
wait "$pid"
echo "Exit status $?"
