#!/bin/sh
# Checks a build's toolbox folder: one file per compiled file of the list
# (cmake/kafmex_files.txt), named <name><extension> in its folder, each
# exporting mexFunction and nothing else. Windows files must also need no
# DLL but the system's and the host's.
#   check-deliverables.sh TOOLBOX_DIR EXTENSION FILES_LIST
# Ends with "N passed, F failed" counted per deliverable.
set -u
toolbox="$1"
ext="$2"
list="$3"
here="$(dirname "$0")"
passed=0
failed=0

fail() {
  echo "FAIL $1: $2"
  failed=$((failed + 1))
}

listed=$(sh "$here/list-files.sh" "$list")
while read -r name folder _; do
  file="$toolbox/$folder/$name$ext"
  if [ ! -f "$file" ]; then
    fail "$name" "no $name$ext in $toolbox"
    continue
  fi
  case "$ext" in
    .mexw64|.mexw32)
      dump=$(x86_64-w64-mingw32-objdump -p "$file") || { fail "$name" "objdump failed"; continue; }
      format=$(printf '%s\n' "$dump" | sed -n 's/.*file format \(pei\{0,1\}-[a-z0-9-]*\).*/\1/p' | head -n 1)
      want=pei-x86-64
      [ "$ext" = .mexw32 ] && want=pei-i386
      if [ "$format" != "$want" ]; then
        fail "$name" "file format $format, expected $want"
        continue
      fi
      # Export names: the lines after "[Ordinal/Name Pointer] Table".
      exports=$(printf '%s\n' "$dump" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p' | sort | tr '\n' ' ')
      imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
      foreign=""
      for dll in $imports; do
        case "$dll" in
          kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|libmx.dll|libmex.dll) ;;
          *) foreign="$foreign $dll" ;;
        esac
      done
      if [ -n "$foreign" ]; then
        fail "$name" "needs DLLs beyond the system's and the host's:$foreign"
        continue
      fi
      ;;
    *)
      want=ELF64
      [ "$ext" = .mexglx ] && want=ELF32
      class=$(od -An -tx1 -j4 -N1 "$file" | tr -d ' ')
      got=ELF64
      [ "$class" = 01 ] && got=ELF32
      if [ "$got" != "$want" ]; then
        fail "$name" "$got file, expected $want"
        continue
      fi
      exports=$(nm -D --defined-only "$file" | awk '{print $NF}' | sort | tr '\n' ' ')
      imports=""
      ;;
  esac
  if [ "$exports" != "mexFunction " ]; then
    fail "$name" "exports '${exports}', expected only mexFunction"
    continue
  fi
  echo "ok   $name$ext exports mexFunction only${imports:+; imports $imports}"
  passed=$((passed + 1))
done <<EOF_LIST
$listed
EOF_LIST

# No stray compiled files that the list does not name.
for file in "$toolbox"/*"$ext" "$toolbox"/private/*"$ext"; do
  [ -f "$file" ] || continue
  name=$(basename "$file" "$ext")
  folder=$(basename "$(dirname "$file")")
  [ "$folder" = private ] || folder=.
  printf '%s\n' "$listed" | grep -q "^$name $folder " || fail "$name" "$file is not in the list"
done

echo "deliverables: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
