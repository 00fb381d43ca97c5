#!/usr/bin/env python3
"""Checks the library graph that CMake writes with --graphviz.

usage: check-libgraph.py GRAPH.dot WIDGET_FREE.txt [--print]

Fails when the project's own libraries link each other in a cycle, or when a library named in
WIDGET_FREE.txt (one per line, written by the CMake configuration) reaches Qt6::Widgets or
Qt6::PrintSupport through any of its links, direct or not. With --print it lists each library
of the project with what it links directly.
"""
import re
import sys

NODE = re.compile(r'^\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+) \];')
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"')
WIDGETS = {"Qt6::Widgets", "Qt6::PrintSupport"}
# Build-time tools CMake lists as dependencies of every target that runs them.
TOOLS = {"Qt6::moc", "Qt6::uic", "Qt6::rcc"}


def read_graph(path):
    names, shapes, edges = {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = NODE.match(line)
            if m:
                names[m.group(1)] = m.group(2)
                shapes[m.group(2)] = m.group(3)
                continue
            m = EDGE.match(line)
            if m:
                if names[m.group(2)] not in TOOLS:
                    edges.setdefault(names[m.group(1)], set()).add(names[m.group(2)])
    return shapes, edges


def own(name, shapes):
    # Targets of the project: no namespace, no file path, not an imported library.
    return "::" not in name and "/" not in name and not name.startswith("-") and shapes.get(name) != "septagon"


def reach(start, edges):
    seen, stack, parent = {start}, [start], {start: None}
    while stack:
        node = stack.pop()
        for nxt in edges.get(node, ()):
            if nxt not in seen:
                seen.add(nxt)
                parent[nxt] = node
                stack.append(nxt)
    return seen, parent


def path_to(target, parent):
    chain = [target]
    while parent.get(chain[-1]) is not None:
        chain.append(parent[chain[-1]])
    return " -> ".join(reversed(chain))


def find_cycle(nodes, edges):
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in nodes:
                continue
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(nodes):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    shapes, edges = read_graph(argv[1])
    with open(argv[2], encoding="utf-8") as f:
        widget_free = [line.strip() for line in f if line.strip()]
    projects = {n for n in shapes if own(n, shapes)}
    libraries = sorted(n for n in projects if shapes[n] == "octagon")

    if "--print" in argv:
        for lib in libraries:
            links = sorted(d for d in edges.get(lib, ()) if d != "quor_options")
            print(f"{lib}: {', '.join(links) if links else '(nothing)'}")

    failures = []
    cycle = find_cycle(set(libraries), edges)
    if cycle:
        failures.append("the libraries link in a cycle: " + " -> ".join(cycle))
    for lib in widget_free:
        if lib not in shapes:
            failures.append(f"{lib} is listed as widget-free but is not a target")
            continue
        seen, parent = reach(lib, edges)
        for bad in sorted(WIDGETS & seen):
            failures.append(f"{lib} links {bad}: {path_to(bad, parent)}")
    for failure in failures:
        print("check-libgraph: " + failure, file=sys.stderr)
    if not failures:
        print(f"check-libgraph: {len(libraries)} libraries, no cycle, "
              f"{len(widget_free)} widget-free libraries link no widgets")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
