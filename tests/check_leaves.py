#!/usr/bin/env python3
"""Static checks on the finished library's object code.

The single-pixel reads (1D, 2D and 3D images and image arrays) are leaves:
no call, no loop (no cycle in their control flow) and, on x86-64, no store
(on 32-bit x86 they may save registers in their own frame). Usage: check_leaves.py LIBRARY ARCH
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

dump = subprocess.run(["objdump", "-d", "--no-show-raw-insn", library], check=True,
                      capture_output=True, text=True).stdout
functions, current = {}, None
for line in dump.splitlines():
    m = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
    if m:
        current = m.group(2) if LEAF.match(m.group(2)) else None
        if current:
            functions[current] = []
        continue
    if current and line.strip():
        parts = line.split("\t")
        if len(parts) >= 2:
            functions[current].append((int(parts[0].strip().rstrip(":"), 16), parts[-1].strip()))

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


problems = []
for name, body in functions.items():
    if has_cycle(body):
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
        if arch == "x86_64" and store:
            problems.append(f"{name}: store at {address:x}: {insn}")

# 54 2D and 1D reads, 48 3D reads, 96 integer-result reads with float
# coordinates, 54 integer-coordinate reads.
if len(functions) < AT_LEAST:
    problems.append(f"expected at least {AT_LEAST} single-pixel reads, found {len(functions)}")
for p in problems:
    print(p)
print(f"{len(functions)} leaf functions checked, {len(problems)} problems")
sys.exit(1 if problems else 0)
