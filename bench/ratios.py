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
    --short          the issues' families in the AVX10 build, and the warp at
                     several angles along rows and columns in the AVX10 and
                     SSE41 builds, small minimum time (about a minute)
    --before LIBDIR  also measure the library in LIBDIR (a directory holding
                     libmorvel.so, or the file) in the same process: the
                     binary loads it beside its own and registers a twin
                     NAME/before of every benchmark that calls the library
                     (so a filter must not end in $); both figures and
                     after/before are printed
    --rounds N       runs of the binary (default 1); each benchmark's figure
                     is the median over rounds and repetitions
A transient load on a shared machine slows whatever runs during it: with
--before, repetitions interleaved with the twins' spread it over both
libraries alike (--benchmark_repetitions=5
--benchmark_report_aggregates_only=true
--benchmark_enable_random_interleaving=true).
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
SHORT_FILTER = (r"^(warp|random|rows_step1|rows_step-1)_(128|1024)/AVX10/|^copy_(128|1024)/"
                r"|^(row_groups|scattered)3d_32/AVX10/(unnormalized_nearest_clamp|normalized_linear_clamp_edge)/"
                r"|^warp[0-9.]+_(rows|cols|colgroups4|colgroups8)_(128|1024)/(AVX10|SSE41)/")


def take_option(args, name, has_value):
    if name not in args:
        return None
    i = args.index(name)
    value = args[i + 1] if has_value else True
    del args[i:i + (2 if has_value else 1)]
    return value


def run(binary, flags, env):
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
    rounds = int(take_option(args, "--rounds", True) or 1)
    flags = list(args)
    if short:
        flags = [f"--benchmark_filter={SHORT_FILTER}", "--benchmark_min_time=0.1"] + flags
    if not any(f.startswith("--benchmark_min_time") for f in flags):
        flags.append("--benchmark_min_time=0.1")

    env = dict(os.environ)
    if before_dir:
        env["MORVEL_BENCH_BEFORE"] = before_dir  # the binary then registers a NAME/before twin of each benchmark
    values = {}
    for _ in range(rounds):
        for name, v in run(binary, flags, env).items():
            values.setdefault(name, []).extend(v)
    measured = {n: statistics.median(v) for n, v in values.items()}
    after = {n: v for n, v in measured.items() if not n.endswith("/before")}
    twins = {n[:-len("/before")]: v for n, v in measured.items() if n.endswith("/before")}
    # A benchmark that calls no library (memcpy, the scalar model) has no
    # twin: its one figure is the baseline on both sides.
    before = {**after, **twins}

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

    # Registration order (the run's order is shuffled by interleaving), each
    # case (the name less its family) together.
    filters = [f for f in flags if f.startswith("--benchmark_filter")]
    listed = subprocess.run([binary, "--benchmark_list_tests"] + filters, check=True, capture_output=True,
                            text=True).stdout.split()
    cases = {}
    for name in listed:
        cases.setdefault(name.rsplit("/", 1)[0], len(cases))
    order = sorted((n for n in listed if n in after), key=lambda n: cases[n.rsplit("/", 1)[0]])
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
            old = cells(before, name) if name in twins else f"{'-':>9} {'-':>8} {'':7} {'-':>8}"
            change = f"{after[name] / before[name]:8.2f}" if name in twins else f"{'-':>8}"
            print(f"{name:{width}}          {old}         {cells(after, name)}  {change}")
        else:
            print(f"{name:{width}}  {cells(after, name)}")


if __name__ == "__main__":
    main()
