#!/bin/sh
# Starts or stops the persistent Wine server of a build's prefix:
#   wine-server.sh start|stop PREFIX
# Wine's server and helper processes outlive the program that started them
# and would keep the test runner's output pipe open, so they are started
# here with their standard streams closed, once before the tests; every
# test program then attaches to the running server.
set -eu
action="$1"
prefix="$2"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
case "$action" in
  start)
    mkdir -p "$prefix"
    wineserver -p </dev/null >/dev/null 2>&1
    # Creates the prefix on first use and starts Wine's services.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    [ -d "$prefix/drive_c" ] || { echo "wine prefix $prefix was not created"; exit 1; }
    echo "wine server running for $prefix"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    echo "wine server stopped for $prefix"
    ;;
  *)
    echo "usage: wine-server.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
