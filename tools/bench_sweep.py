#!/usr/bin/env python3
"""Runs the benchmarks of a build several times, pinned to two cores and on all cores in
turn (two-core run, all-core run, next benchmark ...), and prints each RESULT figure's
min / median / max over the runs with the machine's load average while they ran.

  tools/bench_sweep.py [--build build/default] [--runs 3] [--cores 0,1] [--only NAME ...]

Two cores means `taskset -c CORES` and LP_NUM_THREADS=2 (llvmpipe's drawing threads); all
cores leaves both unset. Pick cores that other work on the machine does not use.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
from pathlib import Path

BENCHES = [
    "engine/bench_engine",
    "animation/bench_animation",
    "bundle/bench_bundle",
    "ar/bench_ar",
    "download/bench_download",
    "render/bench_render",
    "video/bench_video",
    "vision/bench_tracking",
    "voice/bench_voice",
]

RESULT = re.compile(r"^RESULT (\S+) (ratio|fps)=([0-9.]+) target=(\S+)")


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run(binary, cores, two_core_threads):
    env = dict(os.environ)
    command = [str(binary)]
    if cores:
        command = ["taskset", "-c", cores] + command
        env["LP_NUM_THREADS"] = str(two_core_threads)
    else:
        env.pop("LP_NUM_THREADS", None)
    done = subprocess.run(command, env=env, capture_output=True, text=True, cwd=binary.parent)
    if done.returncode != 0:
        print(f"  {binary.name} failed ({done.returncode}): {done.stderr.strip()[-300:]}", file=sys.stderr)
    return [m.groups() for m in map(RESULT.match, done.stdout.splitlines()) if m]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", default="0,1", help="the two cores of the pinned runs")
    parser.add_argument("--only", nargs="*", help="benchmark names (bench_engine ...)")
    args = parser.parse_args()

    figures = {}  # (name, config) -> (kind, target, [values])
    loads = {"2 cores": [], "all cores": []}
    benches = [b for b in BENCHES if not args.only or Path(b).name in args.only]
    for r in range(args.runs):
        for bench in benches:
            binary = Path(args.build) / "bench" / bench
            if not binary.exists():
                print(f"missing {binary}", file=sys.stderr)
                continue
            for config, cores in (("2 cores", args.cores), ("all cores", None)):
                loads[config].append(load_average())
                print(f"run {r + 1}/{args.runs} {binary.name} on {config}", file=sys.stderr, flush=True)
                for name, kind, value, target in run(binary.resolve(), cores, 2):
                    entry = figures.setdefault((name, config), (kind, target, []))
                    entry[2].append(float(value))

    print(f"{'figure':34} {'where':10} {'min':>8} {'median':>8} {'max':>8}  target  runs")
    for (name, config), (kind, target, values) in sorted(figures.items()):
        unit = "fps" if kind == "fps" else "x"
        bound = ">=" if kind == "fps" else "<="
        shown = f"{bound} {target}" if target != "none" else "none"
        print(f"{name:34} {config:10} {min(values):8.3f} {statistics.median(values):8.3f} {max(values):8.3f}  "
              f"{shown:7} {len(values)} ({unit})")
    for config, values in loads.items():
        if values:
            print(f"load average (1 min) during the {config} runs: {min(values):.1f} .. {max(values):.1f}")


if __name__ == "__main__":
    main()
