#!/usr/bin/env python3
"""Counts the library's instructions per sample of morvel_bench benchmarks
under callgrind (instruction counts are repeatable, unlike times).

For each benchmark (one callgrind run each): the instructions of the
benchmark's calls into libmorvel, divided by the samples it asked for: the
number of calls times the samples per call of the family named last in the
benchmark's name (read1: 1, read4: 4, read8: 8, span: the side of the
workload). The harness's own instructions (coordinates, stores) are not
counted.

Usage: instructions.py BINARY NAME... (exact benchmark names). To count
another library with the same binary, set LD_LIBRARY_PATH to its directory,
or set MORVEL_BENCH_BEFORE to it and name the NAME/before twins.
"""
import os
import re
import subprocess
import sys
import tempfile


def samples_per_call(name):
    parts = name.split("/")
    family = parts[-2] if parts[-1] == "before" else parts[-1]
    for prefix, n in (("read1", 1), ("read4", 4), ("read8", 8)):
        if family.startswith(prefix):
            return n
    if family.startswith("span"):
        return int(name.split("/")[0].rsplit("_", 1)[-1])
    sys.exit(f"{name}: no samples-per-call rule for its family")


def parse(path, binary):
    """The instructions of the calls from the benchmark binary into the
    library (inclusive: what the library calls on the way counts too; the
    loader's calls of its initializers do not), and their number."""
    names = {}  # compressed "(id)" -> object name

    def resolve(value):
        m = re.match(r"\((\d+)\)(?: (.*))?", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names[m.group(1)]

    host = os.path.realpath(binary)
    library = lambda ob: ob is not None and os.path.basename(ob).startswith("libmorvel")
    ob = callee_ob = None
    library_ir = calls_in = 0
    counting = False  # the next cost line is the inclusive cost of a counted call
    with open(path) as f:
        for line in f:
            if line.startswith("ob="):
                ob = resolve(line[3:].rstrip("\n"))
            elif line.startswith("fn="):
                callee_ob = None
            elif line.startswith("cob="):
                callee_ob = resolve(line[4:].rstrip("\n"))
            elif line.startswith("calls="):
                target = callee_ob if callee_ob is not None else ob
                counting = library(target) and ob is not None and os.path.realpath(ob) == host
                if counting:
                    calls_in += int(line[6:].split()[0])
                callee_ob = None
            elif counting and (line[:1].isdigit() or line[:1] in "+-*"):
                fields = line.split()
                library_ir += int(fields[1]) if len(fields) > 1 else 0
                counting = False
    return library_ir, calls_in


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    binary, names = args[0], args[1:]
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            out = os.path.join(tmp, "callgrind.out")
            # Names hold only letters, digits, "_", "-" and "/": no escaping.
            # 10 ms under callgrind: one pass of a workload, or some hundred
            # iterations of a benchmark whose iteration is one group.
            run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary,
                                  f"--benchmark_filter=^{name}$", "--benchmark_min_time=0.01"],
                                 check=True, capture_output=True, text=True)
            if name not in run.stdout:
                sys.exit(f"{name}: no such benchmark\n{run.stderr}")
            ir, calls = parse(out, binary)
            if calls == 0:
                print(f"{name:80} no call into the library")
                continue
            print(f"{name:80} {ir / (calls * samples_per_call(name)):8.1f} instructions per sample")


if __name__ == "__main__":
    main()
