#!/usr/bin/env python3
"""Fails when the project's link graph has a cycle.

Reads the Graphviz file that `cmake --graphviz=FILE BUILD_DIR` writes and looks for a cycle
among the targets it names. Static libraries that link each other build and link anyway (the
linker is given them twice), so a cycle is a layering fault that only this check reports.

    scripts/check-target-graph.py GRAPH.dot
"""
import re
import sys

NODE = re.compile(r'^\s*"(node\d+)" \[ label = "([^"]+)"')
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"')


def read_graph(path):
    names, edges = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if m := NODE.match(line):
                names[m.group(1)] = m.group(2)
            elif (m := EDGE.match(line)) and m.group(1) != m.group(2):
                # CMake draws an edge from a test executable to itself for the custom command
                # that lists its tests; a target cannot link itself, so such edges say nothing.
                edges.setdefault(m.group(1), set()).add(m.group(2))
    graph = {names[n]: sorted(names[t] for t in targets) for n, targets in edges.items()}
    for name in names.values():
        graph.setdefault(name, [])
    return graph


def find_cycle(graph):
    """A list of targets that form a cycle (first repeated at the end), or None."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {n: WHITE for n in graph}
    for root in sorted(graph):
        if colour[root] != WHITE:
            continue
        stack = [(root, iter(graph[root]))]
        path = [root]
        colour[root] = GREY
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                colour[node] = BLACK
                stack.pop()
                path.pop()
            elif colour[child] == GREY:
                return path[path.index(child):] + [child]
            elif colour[child] == WHITE:
                colour[child] = GREY
                stack.append((child, iter(graph[child])))
                path.append(child)
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    graph = read_graph(sys.argv[1])
    if not any(graph.values()):
        print(f"{sys.argv[1]}: no dependencies found", file=sys.stderr)
        return 2
    cycle = find_cycle(graph)
    if cycle:
        print("target cycle: " + " -> ".join(cycle), file=sys.stderr)
        return 1
    print(f"target graph: {len(graph)} targets, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
