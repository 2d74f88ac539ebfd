"""Markdown tables from the benchmark figures in a docs/perf folder.

    python3 bench/tables.py docs/perf   # writes docs/perf/tables.md
"""
import csv
import os
import sys


def read(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return list(csv.DictReader(f, delimiter="\t"))


def main(folder):
    bench = read(os.path.join(folder, "bench.tsv"))
    octave = read(os.path.join(folder, "octave_compare.tsv"))
    klms = read(os.path.join(folder, "octave_klms.tsv"))
    overhead = read(os.path.join(folder, "octave_overhead.tsv"))
    out = []
    names = []
    for r in bench:
        if r["plugin"] not in names:
            names.append(r["plugin"])
    ms = sorted({int(r["M"]) for r in bench})
    out.append("### Summary: ratio to the floor\n")
    out.append("In cache: N = 1000 (n = 300 for the norms). Out of cache: N = 100000, "
               "where the dictionary's M = 50 and 200 columns take 40 to 320 MB; "
               "there the ratio to the read pass alone (the memory bound) is given too.\n")
    out.append("| plug-in | M=1 | M=5 | M=10 | M=50 | M=200 | out of cache M=50: floor, pass | M=200: floor, pass |")
    out.append("|---|---|---|---|---|---|---|---|")
    for name in names:
        rows = [r for r in bench if r["plugin"] == name]
        pairs = any(int(r["N"]) == 3000 or int(r["N"]) == 300 for r in rows)
        n_in = 300 if pairs else 1000
        def get(n, m):
            hit = [r for r in rows if int(r["N"]) == n and int(r["M"]) == m]
            return hit[0] if hit else None
        cells = []
        for m in (1, 5, 10, 50, 200):
            r = get(n_in, m)
            cells.append(f"{float(r['ratio_floor']):.2f}" if r else "")
        for m in (50, 200):
            r = get(100000, m) if not pairs else None
            cells.append(f"{float(r['ratio_floor']):.2f}, {float(r['ratio_pass']):.2f}" if r else "n/a")
        out.append(f"| {name} | " + " | ".join(cells) + " |")
    out.append("")
    out.append("### ns per kernel value (plug-in / floor, ratio)\n")
    for name in names:
        rows = [r for r in bench if r["plugin"] == name]
        ns = sorted({int(r["N"]) for r in rows})
        out.append(f"**{name}** (N or n down, M across)\n")
        out.append("| N \\ M | " + " | ".join(str(m) for m in ms) + " |")
        out.append("|---|" + "---|" * len(ms))
        for n in ns:
            cells = []
            for m in ms:
                hit = [r for r in rows if int(r["N"]) == n and int(r["M"]) == m]
                if hit:
                    r = hit[0]
                    cells.append(f"{float(r['ns_plugin']):.1f} / {float(r['ns_floor']):.1f} "
                                 f"({float(r['ratio_floor']):.2f}x)")
                else:
                    cells.append("")
            out.append(f"| {n} | " + " | ".join(cells) + " |")
        out.append("")
    if octave:
        out.append("### Against Octave (one Octave run, N = n = 1000, M = 5)\n")
        out.append("| plug-in | plug-in us | vectorized Octave us | loop us | vectorized / plug-in | loop / plug-in | max rel diff |")
        out.append("|---|---|---|---|---|---|---|")
        for r in octave:
            out.append(f"| {r['plugin']} | {float(r['us_plugin']):.1f} | {float(r['us_vectorized']):.1f} | "
                       f"{float(r['us_loop']):.0f} | {float(r['vectorized_over_plugin']):.2f}x | "
                       f"{float(r['loop_over_plugin']):.0f}x | {r['max_rel_diff']} |")
        out.append("")
    if klms:
        out.append("### Kernel LMS, 5000 samples, embedding 5 (fastest of 5 runs)\n")
        out.append("General: each input built as it comes. Lean: the signal embedded once "
                   "before the loop, the loop only the prediction and the update.\n")
        out.append("| form | realk_probe s | vectorized Octave s | vectorized / plug-in | "
                   "loop without prediction s | max rel diff | max rel diff to general |")
        out.append("|---|---|---|---|---|---|---|")
        for r in klms:
            out.append(f"| {r['form']} | {float(r['s_plugin']):.3f} | {float(r['s_vectorized']):.3f} | "
                       f"{float(r['vectorized_over_plugin']):.2f}x | "
                       f"{float(r['s_loop_without_prediction']):.3f} | {r['max_rel_diff']} | "
                       f"{r['max_rel_diff_to_general']} |")
        out.append("")
    if overhead:
        out.append("### What Octave charges per statement\n")
        out.append("Every Octave time above is taken over a for loop whose body is the "
                   "statements as a user types them; one iteration of such a loop holding "
                   "only the statement shown costs:\n")
        out.append("| what | us per iteration |")
        out.append("|---|---|")
        for r in overhead:
            out.append(f"| {r['what']} | {float(r['us_per_iteration']):.3f} |")
        out.append("")
    with open(os.path.join(folder, "tables.md"), "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs/perf")
