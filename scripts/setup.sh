#!/usr/bin/env bash
# Installs the Debian packages that building and testing kafmex needs, those
# listed in scripts/packages/*.txt (one package per line, # comments), when
# any of them is missing. Needs root (or sudo) only when it installs.
#   bash scripts/setup.sh               every list
#   bash scripts/setup.sh build octave  only scripts/packages/{build,octave}.txt
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/packages/*.txt)
else
  for name in "$@"; do
    [ -f "$here/packages/$name.txt" ] || { echo "setup: no package list $name" >&2; exit 2; }
    lists+=("$here/packages/$name.txt")
  done
fi

# Foreign architectures that a package list asks for (a line "arch: i386").
archs=$(cat "${lists[@]}" | sed -n 's/^arch:[[:space:]]*//p' | sort -u)
wanted=$(cat "${lists[@]}" | sed -e 's/#.*//' -e '/^arch:/d' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

missing=()
for p in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for a in $archs; do
  dpkg --print-foreign-architectures | grep -qx "$a" || $sudo dpkg --add-architecture "$a"
done
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
