#!/usr/bin/env python3
"""Counts the library's instructions per sample of morvel_bench benchmarks
under callgrind (instruction counts are repeatable, unlike times).

For each benchmark (one callgrind run each): the instructions executed in
libmorvel, divided by the samples the host asked for: the calls from outside
the library into it, times the samples per call of the family named last in
the benchmark's name (read1: 1, read4: 4, read8: 8, span: the side of the
workload). The harness's own instructions (coordinates, stores) are not
counted.

Usage: instructions.py BINARY NAME... (exact benchmark names; set
LD_LIBRARY_PATH to count another library with the same binary)
"""
import os
import re
import subprocess
import sys
import tempfile


def samples_per_call(name):
    family = name.split("/")[-1]
    for prefix, n in (("read1", 1), ("read4", 4), ("read8", 8)):
        if family.startswith(prefix):
            return n
    if family.startswith("span"):
        return int(name.split("/")[0].rsplit("_", 1)[-1])
    sys.exit(f"{name}: no samples-per-call rule for its family")


def parse(path):
    """Self instructions in the library, and calls into it from outside."""
    names = {}  # compressed "(id)" -> object name, per kind

    def resolve(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?", value)
        if not m:
            return value
        key = (kind, m.group(1))
        if m.group(2) is not None:
            names[key] = m.group(2)
        return names[key]

    inside = lambda ob: ob is not None and os.path.basename(ob).startswith("libmorvel")
    ob = callee_ob = None
    library_ir = calls_in = 0
    call_pending = skip_cost = False
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                ob = resolve("ob", line[3:])
            elif line.startswith("fn="):
                callee_ob = None
            elif line.startswith("cob="):
                callee_ob = resolve("ob", line[4:])
            elif line.startswith("cfn="):
                pass
            elif line.startswith("calls="):
                target = callee_ob if callee_ob is not None else ob
                if inside(target) and not inside(ob):
                    calls_in += int(line[6:].split()[0])
                skip_cost = True  # the next cost line is the call's inclusive cost
                callee_ob = None
            elif line[:1].isdigit() or line[:1] in "+-*":
                if skip_cost:
                    skip_cost = False
                    continue
                fields = line.split()
                if inside(ob) and len(fields) > 1:
                    library_ir += int(fields[1])
    return library_ir, calls_in


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    binary, names = args[0], args[1:]
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            out = os.path.join(tmp, "callgrind.out")
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary,
                            f"--benchmark_filter=^{re.escape(name)}$", "--benchmark_min_time=0"],
                           check=True, capture_output=True)
            ir, calls = parse(out)
            if calls == 0:
                print(f"{name:80} no call into the library")
                continue
            print(f"{name:80} {ir / (calls * samples_per_call(name)):8.1f} instructions per sample")


if __name__ == "__main__":
    main()
