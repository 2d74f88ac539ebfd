#!/bin/sh
# Runs a Windows program under Wine in the build's own prefix:
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# Headless and quiet; the prefix is made by wine-server.sh start.
prefix="$1"
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
exec wine "$@"
