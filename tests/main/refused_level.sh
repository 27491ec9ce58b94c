#!/bin/sh
# The game on a copy of the built data whose lobby level has a tile beyond
# the coordinate limit: the level is refused inside its load, the game goes
# back to the front end, and the frame limit then closes it. A run that
# hangs is ended after two minutes (the test then fails).
#   refused_level.sh <oxil> <rspack> <build folder>
set -e
oxil=$1
rspack=$2
build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/data" "$work/data"
cp -r "$build/worlds" "$work/worlds"
sed -i 's|<0, 0> = TileData "Worlds/Lobby/|<40000, 0> = TileData "Worlds/Lobby/|' "$work/worlds/Worlds/Lobby/Lobby.LevelData"
grep -q '<40000, 0>' "$work/worlds/Worlds/Lobby/Lobby.LevelData"
(cd "$work/worlds" && "$rspack" Lobby.manifest "$work/data/Win/Packs/Lobby.~p" > /dev/null)
printf 'read_path_pc data\nwrite_path_pc write\n' > "$work/YxCONFIG"
cd "$work"
status=0
timeout -k 5 120 "$oxil" -window -frames 100 -cfg "bSkipToLobby = true" 2>&1 || status=$?
echo "Process status $status"
