#!/usr/bin/env bash
# Measures how the math libraries of the four targets differ on exp, sin and
# cos alone: 2000 seeded arguments per decade of phase, bits compared with
# 64-bit glibc. Needs the packages of scripts/packages/targets.txt.
#   bash tools/libm-probe/run.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/../.."
out="$root/build/libm-probe"
mkdir -p "$out"
cd "$out"
flags="-O2 -ffp-contract=off"
gcc $flags "$here/libm_probe.c" -o probe64 -lm
gcc -m32 -msse2 -mfpmath=sse $flags "$here/libm_probe.c" -o probe32 -lm
x86_64-w64-mingw32-gcc-posix $flags -static "$here/libm_probe.c" -o probew64.exe
i686-w64-mingw32-gcc-posix -msse2 -mfpmath=sse $flags -static "$here/libm_probe.c" -o probew32.exe
./probe64 > linux64
./probe32 > linux32
prefix="$out/wineprefix"
sh "$root/scripts/wine-server.sh" start "$prefix" >/dev/null
"$root/scripts/wine-run.sh" "$prefix" ./probew64.exe | tr -d '\r' > win64
"$root/scripts/wine-run.sh" "$prefix" ./probew32.exe | tr -d '\r' > win32
sh "$root/scripts/wine-server.sh" stop "$prefix" >/dev/null
python3 "$here/compare.py" linux64 linux32 win64 win32
