#!/usr/bin/python3
"""Times two commands in turn, run after run, so that a change in the machine's load falls on
both alike (hyperfine runs all of one command before the other):

    interleave.py RUNS WARMUP NAME_A "COMMAND A" NAME_B "COMMAND B"

Runs A B B A A B ... (each pair in alternating order), output to /dev/null, and prints one
Markdown row per command (mean ± σ, median, min, CPU: user + system, all in ms), then the
ratio A / B of the means, of the medians, of the minimums and the median of the ratios of
the pairs.
"""
import resource
import shlex
import statistics
import subprocess
import sys
import time


def once(argv):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall * 1e3, cpu * 1e3


def main():
    runs, warmup = int(sys.argv[1]), int(sys.argv[2])
    names = sys.argv[3], sys.argv[5]
    argvs = shlex.split(sys.argv[4]), shlex.split(sys.argv[6])
    for _ in range(warmup):
        for argv in argvs:
            once(argv)
    walls, cpus = ([], []), ([], [])
    for i in range(runs):
        order = (0, 1) if i % 2 == 0 else (1, 0)
        for k in order:
            w, c = once(argvs[k])
            walls[k].append(w)
            cpus[k].append(c)
    for k in (0, 1):
        w = walls[k]
        print(f"| {names[k]} | {statistics.mean(w):.1f} ± {statistics.stdev(w):.1f} | "
              f"{statistics.median(w):.1f} | {min(w):.1f} | {statistics.mean(cpus[k]):.1f} |")
    a, b = walls
    paired = statistics.median(x / y for x, y in zip(a, b))
    print(f"| **{names[0].split(',')[0]} / {names[1].split(',')[0]}** | "
          f"{statistics.mean(a) / statistics.mean(b):.2f} (means) | "
          f"{statistics.median(a) / statistics.median(b):.2f} (medians) | "
          f"{min(a) / min(b):.2f} (mins) | {paired:.2f} (pairs) |")


if __name__ == "__main__":
    main()
