#!/usr/bin/env python3
"""Runs morvel_bench and prints every benchmark in ns per sample beside its
baseline, with the ratio (ns / baseline ns: below 1 is faster) on every line.

The baseline is found from the names, which are components joined by "/":
the same name with one component replaced by a baseline family, the first
of read1 (the single-pixel read of the same workload, build and sampler),
scalar (the tests' plain model), memcpy, generic (the generic span read)
that exists. A baseline's own line shows 1.00. Workloads named
<workload>_<side> are also set beside copy_<side>/memcpy, the copy of the
same bytes (the image's rows to a cache-resident output row).

Usage:
  ratios.py BINARY [--short] [--before LIBDIR] [--rounds N] [benchmark flags...]
    --short          the issues' families in the AVX10 build, small minimum
                     time (under a minute)
    --before LIBDIR  also run the same binary against the library in LIBDIR
                     (LD_LIBRARY_PATH), in alternating rounds, and print both
    --rounds N       rounds per library (default 1, or 3 with --before); each
                     benchmark's figure is the median over rounds and
                     repetitions
Benchmark flags pass through, e.g. --benchmark_filter=REGEX,
--benchmark_repetitions=5 --benchmark_report_aggregates_only=true,
--benchmark_min_time=0.5 (default 0.1). Run on one core: taskset -c N.
"""
import json
import os
import statistics
import subprocess
import sys

BASELINES = ("read1", "scalar", "memcpy", "generic")
SHORT_FILTER = (r"^(warp|random|rows_step1|rows_step-1)_(128|1024)/AVX10/"
                r"|^copy_(128|1024)/|^(row_groups|scattered)3d_32/AVX10/(unnormalized_nearest_clamp|normalized_linear_clamp_edge)/")


def take_option(args, name, has_value):
    if name not in args:
        return None
    i = args.index(name)
    value = args[i + 1] if has_value else True
    del args[i:i + (2 if has_value else 1)]
    return value


def run(binary, flags, libdir):
    env = dict(os.environ)
    if libdir:
        env["LD_LIBRARY_PATH"] = libdir
    out = subprocess.run([binary, "--benchmark_format=json"] + flags, check=True, capture_output=True, text=True,
                         env=env).stdout
    medians, plain = {}, {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred") or "ns_per_sample" not in b:
            continue
        name = b.get("run_name", b["name"])
        ns = b["ns_per_sample"] * 1e9
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians.setdefault(name, []).append(ns)
        else:
            plain.setdefault(name, []).append(ns)
    return {name: medians.get(name) or plain[name] for name in list(plain) + list(medians)}


def baseline_of(name, figures):
    parts = name.split("/")
    for token in BASELINES:
        for i in reversed(range(1, len(parts))):
            candidate = "/".join(parts[:i] + [token] + parts[i + 1:])
            if candidate != name and candidate in figures:
                return candidate, token
    return None, None


def copy_of(name, figures):
    workload = name.split("/")[0]
    side = workload.rsplit("_", 1)[-1]
    candidate = f"copy_{side}/memcpy"
    return candidate if side.isdigit() and candidate in figures and candidate != name else None


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    binary = args.pop(0)
    short = take_option(args, "--short", False)
    before_dir = take_option(args, "--before", True)
    rounds = int(take_option(args, "--rounds", True) or (3 if before_dir else 1))
    flags = list(args)
    if short:
        flags = [f"--benchmark_filter={SHORT_FILTER}", "--benchmark_min_time=0.1"] + flags
    if not any(f.startswith("--benchmark_min_time") for f in flags):
        flags.append("--benchmark_min_time=0.1")

    libraries = [("before", before_dir), ("after", None)] if before_dir else [("", None)]
    runs = {label: {} for label, _ in libraries}
    for _ in range(rounds):
        for label, libdir in libraries:
            for name, values in run(binary, flags, libdir).items():
                runs[label].setdefault(name, []).extend(values)
    figures = {label: {n: statistics.median(v) for n, v in r.items()} for label, r in runs.items()}

    def cells(fig, name):
        (base, token), copy = baseline_of(name, fig), copy_of(name, fig)
        if base:
            ratio = f"{fig[name] / fig[base]:8.2f} {token:7}"
        elif set(name.split("/")) & set(BASELINES):
            ratio = f"{1:8.2f} {'itself':7}"
        else:
            ratio = f"{'-':>8} {'':7}"
        vs_copy = f"{fig[name] / fig[copy]:8.2f}" if copy else f"{'-':>8}"
        return f"{fig[name]:9.2f} {ratio} {vs_copy}"

    order = list(figures[libraries[-1][0]])
    width = max([len(n) for n in order] + [9])
    print("ns per sample; ratio: ns / ns of the baseline named under vs (below 1: faster); vs copy: ns / ns of\n"
          "copy_<side>/memcpy, the copy of the same bytes")
    if before_dir:
        head = f"{'ns':>9} {'ratio':>8} {'vs':7} {'vs copy':>8}"
        print(f"{'benchmark':{width}}  before: {head}  after: {head}  after/before")
    else:
        print(f"{'benchmark':{width}}  {'ns':>9} {'ratio':>8} {'vs':7} {'vs copy':>8}")
    for name in order:
        if before_dir:
            b, a = figures["before"], figures["after"]
            old = cells(b, name) if name in b else f"{'-':>9} {'-':>8} {'':7} {'-':>8}"
            change = f"{a[name] / b[name]:8.2f}" if name in b else f"{'-':>8}"
            print(f"{name:{width}}          {old}         {cells(a, name)}  {change}")
        else:
            print(f"{name:{width}}  {cells(figures[''], name)}")


if __name__ == "__main__":
    main()
