#!/usr/bin/env python3
"""Runs the program through its dialogue on a pedigree file and reports when
each console line arrived, the time of each phase and the peak memory.

    bench/phase_times.py [--binary build/inbreed] [--option 2] [--form 3]
                         [--pairs FILE] [--runs 3] [--results-in DIR] PEDIGREE

The counting pass ends with the count line, the loading pass with the first
time-stamp line; the later phases are measured between their time-stamp lines.
Result files are written to a temporary folder (inside DIR when given: a
memory file system such as /dev/shm leaves the disk's speed out) and removed.  Beside the
figures it gives the time of `cat PEDIGREE > /dev/null` (median of the runs).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def one_run(binary, pedigree, option, form, pairs, stop_after=None, results_in=None):
    work = tempfile.mkdtemp(prefix="inbreed-bench-", dir=results_in)
    try:
        # Free-form answers end at a slash: the names are quoted.
        answers = ["'" + os.path.abspath(pedigree) + "'", str(option), str(form), os.path.join(work, "out.txt")]
        if pairs:
            answers += ["y", "'" + os.path.abspath(pairs) + "'", os.path.join(work, "rel.txt")]
        else:
            answers += ["n"]
        start = time.monotonic()
        proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work)
        proc.stdin.write(("\n".join(answers) + "\n").encode())
        proc.stdin.close()
        marks = []
        for line in proc.stdout:
            marks.append((time.monotonic() - start, line.decode("cp932", "replace").rstrip("\r\n")))
            if stop_after and stop_after in marks[-1][1]:
                proc.kill()
                break
        status = proc.wait()
        end = time.monotonic() - start
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return marks, end, status, usage.ru_maxrss
    finally:
        shutil.rmtree(work, ignore_errors=True)


def phases(marks, end):
    """Named phase times from the arrival of the console lines."""
    named = {}
    t_count = next((t for t, l in marks if "全個体数" in l or "個体数が制限" in l), None)
    stamps = [(t, l.split("  ", 1)[-1]) for t, l in marks if "時" in l and "秒  " in l]
    if t_count is not None:
        named["counting pass"] = t_count
        if stamps:
            named["storage and loading pass"] = stamps[0][0] - t_count
    for (t0, name), (t1, _) in zip(stamps, stamps[1:] + [(end, "")]):
        named[name] = t1 - t0
    return named


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "inbreed"))
    parser.add_argument("--option", type=int, default=2)
    parser.add_argument("--form", type=int, default=3)
    parser.add_argument("--pairs")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--loading-only", action="store_true",
                        help="stop the run at the first time-stamp line (counting and loading passes only)")
    parser.add_argument("--results-in", help="the folder in which the result files are written")
    parser.add_argument("pedigree")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    cats = []
    for _ in range(max(args.runs, 1)):
        t = time.monotonic()
        with open(args.pedigree, "rb") as f, open(os.devnull, "wb") as null:
            subprocess.run(["cat"], stdin=f, stdout=null, check=True)
        cats.append(time.monotonic() - t)

    stop = "個体番号ソート開始" if args.loading_only else None
    results = [one_run(binary, args.pedigree, args.option, args.form, args.pairs, stop, args.results_in)
               for _ in range(args.runs)]
    table = {}
    for marks, end, status, _ in results:
        for name, t in phases(marks, end).items():
            table.setdefault(name, []).append(t)
    print(f"{'phase':40} {'median s':>10}  (runs: {args.runs}, exit status {results[-1][2]})")
    for name, ts in table.items():
        print(f"{name:40} {statistics.median(ts):10.3f}")
    print(f"{'whole run':40} {statistics.median(r[1] for r in results):10.3f}")
    print(f"{'cat FILE > /dev/null':40} {statistics.median(cats):10.3f}")
    print(f"peak memory {max(r[3] for r in results) / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
