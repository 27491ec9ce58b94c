#!/bin/sh
# Compiler launcher of the builds with precompiled headers (YX_PCH):
#   yx_ccache.sh CCACHE COMPILER ARGS...
# ccache caches a unit that reads a precompiled header only when told that
# the header's macros and time macros may be taken as they are.
ccache="$1"
shift
CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
export CCACHE_SLOPPINESS
exec "$ccache" "$@"
