#!/usr/bin/env python3
"""Compares the cross-build battery's outputs between builds.

    compare_targets.py NAME=battery.txt NAME=battery.txt ...

Each file holds one line per output ("<plug-in> <case> <output> <hex bits>")
or per refused call ("<plug-in> <case> error <identifier>"), written by the
battery program of one build. For every plug-in and every pair of builds it
reports how many outputs are bit-identical, how many differ by 1 ulp, by 2
to 16 ulps and by more, the largest difference in ulps, and the calls whose
outcome differs in kind (a value against an error, or other identifiers).
Two NaNs count as identical whatever their bits. Prints a Markdown table.
Exits 1 when an outcome differs in kind: only rounding may differ.
"""
import itertools
import struct
import sys


def read_battery(path):
    outputs = {}
    with open(path, encoding="ascii", errors="replace") as f:
        for line in f:
            parts = line.strip().split(None, 3)
            if len(parts) < 4:
                continue
            plugin, case, slot, value = parts
            outputs[(plugin, case, slot)] = value
    return outputs


def ordered(bits):
    """Maps a double's bits to an integer that orders like the value."""
    return -(bits & 0x7FFFFFFFFFFFFFFF) if bits >> 63 else bits


def is_nan(bits):
    return (bits & 0x7FF0000000000000) == 0x7FF0000000000000 and (bits & 0xFFFFFFFFFFFFF) != 0


def ulps(a, b):
    """ulp distance of two doubles' bits; None when only one is NaN."""
    if is_nan(a) or is_nan(b):
        return 0 if is_nan(a) and is_nan(b) else None
    return abs(ordered(a) - ordered(b))


def main(argv):
    builds = []
    for arg in argv:
        name, _, path = arg.partition("=")
        builds.append((name, read_battery(path)))
    plugins = sorted({key[0] for _, data in builds for key in data})
    rows = []
    kind_mismatches = 0
    for plugin in plugins:
        for (na, a), (nb, b) in itertools.combinations(builds, 2):
            keys = sorted(k for k in a if k[0] == plugin and k in b)
            if not keys:
                continue
            missing = sum(1 for k in a if k[0] == plugin and k not in b) + \
                sum(1 for k in b if k[0] == plugin and k not in a)
            same = one = few = many = other = 0
            largest = 0
            for k in keys:
                va, vb = a[k], b[k]
                if k[2] == "error" or va == "not-1x1" or vb == "not-1x1":
                    if va == vb:
                        same += 1
                    else:
                        other += 1
                    continue
                d = ulps(int(va, 16), int(vb, 16))
                if d is None:
                    other += 1
                elif d == 0:
                    same += 1
                else:
                    largest = max(largest, d)
                    if d == 1:
                        one += 1
                    elif d <= 16:
                        few += 1
                    else:
                        many += 1
            other += missing
            kind_mismatches += other
            rows.append((plugin, f"{na} / {nb}", len(keys), same, one, few, many, largest, other))
    print("| plug-in | builds | outputs | identical | 1 ulp | 2-16 ulps | > 16 ulps | largest (ulps) | other outcome |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print("| %s | %s | %d | %d | %d | %d | %d | %d | %d |" % r)
    present = ", ".join(f"{name} ({len(data)} outputs)" for name, data in builds)
    print()
    print(f"Builds compared: {present}.")
    if kind_mismatches:
        print(f"{kind_mismatches} outcomes differ in kind between builds.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
