#!/usr/bin/env python3
"""Static checks on the finished library's object code.

The single-pixel reads (1D, 2D and 3D images and image arrays) are leaves:
no call, no loop (no cycle in their control flow) and, on x86-64, no store
(on 32-bit x86 they may save registers in their own frame). The four-lane
reads call nothing either, and the nearest ones use no stack memory on
x86-64 (they may loop: a large image's walk). Usage: check_leaves.py LIBRARY ARCH
"""
import re
import subprocess
import sys

library, arch = sys.argv[1], sys.argv[2]
# The 1D, 2D and 3D reads with float and integer coordinates and results.
LEAF = re.compile(r"^__read_(1d|2d|3d)(_arr)?_(ff|if|uf|fi|ii|ui)_.*_(SSE3|SSE41|AVX10)$")
# Every single-pixel read of the tables (381), and any copy of one that a
# span read keeps for itself.
AT_LEAST = 381
# The four-lane 2D and 3D reads: 16 samplers, two layouts, three builds each.
FOUR = re.compile(r"^__read4_(2d|3d)_ff_.*_(SSE3|SSE41|AVX10)$")
FOUR_COUNT = 192

dump = subprocess.run(["objdump", "-d", "--no-show-raw-insn", library], check=True,
                      capture_output=True, text=True).stdout
functions, four_lane, current = {}, {}, None
for line in dump.splitlines():
    m = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
    if m:
        name = m.group(2)
        target = functions if LEAF.match(name) else four_lane if FOUR.match(name) else None
        current = None
        if target is not None:
            current = target.setdefault(name, [])
        continue
    if current is not None and line.strip():
        parts = line.split("\t")
        if len(parts) >= 2:
            current.append((int(parts[0].strip().rstrip(":"), 16), parts[-1].strip()))

def has_cycle(body):
    """Whether the control flow among the instructions has a cycle."""
    index = {address: i for i, (address, _) in enumerate(body)}
    successors = []
    for i, (address, insn) in enumerate(body):
        op = insn.split()[0]
        nxt = [] if op.startswith(("jmp", "ret")) or i + 1 == len(body) else [i + 1]
        m = re.match(r"^j\w+\s+([0-9a-f]+)", insn)
        if m and int(m.group(1), 16) in index:
            nxt.append(index[int(m.group(1), 16)])
        successors.append(nxt)
    state = [0] * len(body)  # 0 new, 1 on the path, 2 done
    stack = [(0, iter(successors[0]))] if body else []
    state[0:1] = [1] if body else []
    while stack:
        node, it = stack[-1]
        child = next(it, None)
        if child is None:
            state[node] = 2
            stack.pop()
        elif state[child] == 1:
            return True
        elif state[child] == 0:
            state[child] = 1
            stack.append((child, iter(successors[child])))
    return False


def check(name, body, loops_allowed, stores_allowed):
    if not loops_allowed and has_cycle(body):
        problems.append(f"{name}: loop")
    for address, insn in body:
        op = insn.split()[0]
        operands = insn[len(op):].strip()
        if "nop" in insn:
            continue
        if op.startswith("call"):
            problems.append(f"{name}: call at {address:x}: {insn}")
        # AT&T syntax: a memory destination is a last operand in parentheses.
        store = op.startswith("push") or (re.search(r",.*\)$", operands) and not op.startswith(("cmp", "test")))
        if store and not stores_allowed:
            problems.append(f"{name}: store at {address:x}: {insn}")


problems = []
for name, body in functions.items():
    check(name, body, loops_allowed=False, stores_allowed=arch != "x86_64")
for name, body in four_lane.items():
    check(name, body, loops_allowed=True, stores_allowed=arch != "x86_64" or "_nearest_" not in name)

# 54 2D and 1D reads, 48 3D reads, 96 integer-result reads with float
# coordinates, 54 integer-coordinate reads.
if len(functions) < AT_LEAST:
    problems.append(f"expected at least {AT_LEAST} single-pixel reads, found {len(functions)}")
if len(four_lane) != FOUR_COUNT:
    problems.append(f"expected {FOUR_COUNT} four-lane reads, found {len(four_lane)}")
for p in problems:
    print(p)
print(f"{len(functions)} leaf functions and {len(four_lane)} four-lane reads checked, {len(problems)} problems")
sys.exit(1 if problems else 0)
