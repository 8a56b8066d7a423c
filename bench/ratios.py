#!/usr/bin/env python3
"""Runs morvel_bench and prints each build's time beside the scalar baseline
of the same family and case, as a speed-up ratio.

Benchmarks are named family/variant/case; the baseline of family/B/case is
family/scalar/case (or family/<baseline>/case, with --baseline).
Usage: ratios.py path/to/morvel_bench [--baseline NAME] [benchmark flags...]
"""
import json
import subprocess
import sys

args = sys.argv[1:]
binary = args.pop(0)
baseline = "scalar"
if "--baseline" in args:
    i = args.index("--baseline")
    baseline = args[i + 1]
    del args[i:i + 2]
out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.05"] + args,
                     check=True, capture_output=True, text=True).stdout
times = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("error_occurred"):
        continue
    times[b["name"]] = (b["real_time"], b["time_unit"])
print(f"{'benchmark':70} {'time':>12} {'vs ' + baseline:>10}")
for name, (t, unit) in times.items():
    family, variant, case = (name.split("/", 2) + ["", ""])[:3]
    if variant == baseline:
        continue
    base = times.get(f"{family}/{baseline}/{case}")
    ratio = f"{base[0] / t:9.2f}x" if base else ""
    print(f"{name:70} {t:9.2f} {unit:2} {ratio:>10}")
