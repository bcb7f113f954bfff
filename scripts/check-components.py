#!/usr/bin/env python3
"""Checks the component graph of a configured build directory.

Reads the targets, their sources, include directories and link dependencies
from CMake's File API (codemodel-v2 and cache-v2; when the build directory has
no answer yet, it writes the query and re-runs cmake there) and fails when

  1. the link dependencies of the project's targets form a cycle;
  2. a quoted #include in a target's source or header names a header of the
     project that belongs only to targets that the target neither is nor
     reaches through its link dependencies;
  3. a target of the cache list KVT_QT_FREE_TARGETS includes a Qt header or is
     built with Qt's include directories, or a target of KVT_NO_WIDGETS_TARGETS
     includes a Qt Widgets header.

Usage: check-components.py [--cmake CMAKE] BUILD_DIR
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys

CLIENT = "client-kvt"
QUERIES = ("codemodel-v2", "cache-v2")
CODE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_CLASS_HEADER = re.compile(r"^Q[A-Z]\w*$")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def find_reply(build):
    """The client's replies of the newest index, or None."""
    indexes = sorted(glob.glob(os.path.join(build, ".cmake", "api", "v1", "reply", "index-*.json")))
    if not indexes:
        return None
    replies = read_json(indexes[-1]).get("reply", {}).get(CLIENT, {})
    if not all(q in replies and "jsonFile" in replies[q] for q in QUERIES):
        return None
    return replies


def load_reply(build, cmake):
    replies = find_reply(build)
    if replies is None:
        query = os.path.join(build, ".cmake", "api", "v1", "query", CLIENT)
        os.makedirs(query, exist_ok=True)
        for name in QUERIES:
            open(os.path.join(query, name), "w").close()
        run = subprocess.run([cmake, build], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("cmake %s failed:\n%s%s" % (build, run.stdout, run.stderr))
        replies = find_reply(build)
        if replies is None:
            sys.exit("%s: cmake wrote no File API reply" % build)
    directory = os.path.join(build, ".cmake", "api", "v1", "reply")
    return directory, {q: read_json(os.path.join(directory, replies[q]["jsonFile"])) for q in QUERIES}


class Target:
    def __init__(self, data, source_root):
        self.name = data["name"]
        self.type = data["type"]
        self.files = []  # (absolute path, include directories searched for it)
        groups = [[i["path"] for i in g.get("includes", [])] for g in data.get("compileGroups", [])]
        self.include_dirs = [p for g in groups for p in g]
        for source in data.get("sources", []):
            if source.get("isGenerated"):
                continue
            path = os.path.normpath(os.path.join(source_root, source["path"]))
            if not path.endswith(CODE_SUFFIXES):
                continue
            index = source.get("compileGroupIndex")
            self.files.append((path, groups[index] if index is not None else self.include_dirs))
        graph = data.get("backtraceGraph", {})
        self.links = []  # (target id, how the dependency came about)
        for dependency in data.get("dependencies", []):
            if "backtrace" in dependency:
                node = graph["nodes"][dependency["backtrace"]]
                command = graph["commands"][node["command"]] if "command" in node else ""
            else:
                command = None  # an edge CMake made itself
            self.links.append((dependency["id"], command))


def load_targets(directory, codemodel):
    source_root = codemodel["paths"]["source"]
    configuration = codemodel["configurations"][0]
    targets = {}
    for entry in configuration["targets"]:
        data = read_json(os.path.join(directory, entry["jsonFile"]))
        if data["type"] != "UTILITY":
            targets[data["id"]] = Target(data, source_root)
    return targets


def link_graph(targets):
    """Link edges by target name, and the edges that reveal a cycle.

    CMake keeps its dependency graph free of cycles: static libraries that link
    each other in a cycle (which it allows only for them) appear as a chain of
    edges of its own, without a backtrace to a command."""
    graph = {t.name: set() for t in targets.values()}
    chained = []
    for target in targets.values():
        for dependency, command in target.links:
            if dependency not in targets or command == "add_dependencies":
                continue
            other = targets[dependency]
            graph[target.name].add(other.name)
            if command is None and target.type == other.type == "STATIC_LIBRARY":
                chained.append((target.name, other.name))
    return graph, chained


def chained_components(chained):
    """Groups of static libraries that CMake chained because they link each other in a cycle."""
    groups = []
    for a, b in chained:
        joined = [g for g in groups if a in g or b in g]
        groups = [g for g in groups if g not in joined] + [{a, b}.union(*joined)]
    return [sorted(g) for g in groups]


def reachable(graph, name):
    seen = {name}
    todo = [name]
    while todo:
        for other in graph[todo.pop()]:
            if other not in seen:
                seen.add(other)
                todo.append(other)
    return seen


def includes_of(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match:
                    yield number, match.group(1), match.group(2)
    except OSError:
        return


class QtHeaders:
    """Which Qt module a header name belongs to, from the Qt include directory of the build."""

    def __init__(self, include_dirs):
        self.modules = {}
        self.roots = {os.path.dirname(p) for p in include_dirs if os.path.basename(p) == "QtCore"}
        for root in sorted(self.roots):
            for module in sorted(glob.glob(os.path.join(root, "Qt*"))):
                if os.path.isdir(module):
                    for name in os.listdir(module):
                        self.modules.setdefault(name, os.path.basename(module))

    def is_qt_dir(self, path):
        return path in self.roots or os.path.dirname(path) in self.roots

    def module(self, header):
        first = header.split("/", 1)[0]
        if "/" in header and first.startswith("Qt"):
            return first
        if header in self.modules:
            return self.modules[header]
        return "Qt" if QT_CLASS_HEADER.match(header) else None


def resolve(include, including_file, include_dirs, headers_by_suffix):
    """Real paths the quoted include can name: as the compiler finds it, else by its path."""
    for directory in [os.path.dirname(including_file)] + include_dirs:
        candidate = os.path.join(directory, include)
        if os.path.isfile(candidate):
            return [os.path.realpath(candidate)]
    return headers_by_suffix.get(os.path.normpath(include), [])


def cache_list(cache, name):
    for entry in cache["entries"]:
        if entry["name"] == name:
            return [v for v in entry["value"].split(";") if v]
    sys.exit("the build declares no %s" % name)


def check(build, cmake):
    directory, reply = load_reply(build, cmake)
    targets = load_targets(directory, reply["codemodel-v2"])
    by_name = {t.name: t for t in targets.values()}
    qt_free = cache_list(reply["cache-v2"], "KVT_QT_FREE_TARGETS")
    no_widgets = cache_list(reply["cache-v2"], "KVT_NO_WIDGETS_TARGETS")
    problems = []
    for name in qt_free + no_widgets:
        if name not in by_name:
            problems.append("no target %s, which the border lists name" % name)

    graph, chained = link_graph(targets)
    for group in chained_components(chained):
        problems.append("link cycle among the static libraries " + ", ".join(group))

    owners = {}
    headers_by_suffix = {}
    for target in targets.values():
        for path, _ in target.files:
            if path.endswith((".h", ".hpp")):
                real = os.path.realpath(path)
                owners.setdefault(real, set()).add(target.name)
    for real in owners:
        parts = real.split(os.sep)
        for i in range(1, len(parts)):
            headers_by_suffix.setdefault(os.path.join(*parts[-i:]), []).append(real)
    qt = QtHeaders([p for t in targets.values() for p in t.include_dirs])

    root = reply["codemodel-v2"]["paths"]["source"]
    checked = 0
    for target in sorted(targets.values(), key=lambda t: t.name):
        reach = reachable(graph, target.name)
        if target.name in qt_free:
            for p in sorted({p for p in target.include_dirs if qt.is_qt_dir(p)}):
                problems.append("%s: built with the Qt include directory %s" % (target.name, p))
        for path, include_dirs in sorted(target.files):
            shown = os.path.relpath(path, root)
            for number, kind, include in includes_of(path):
                checked += 1
                where = "%s:%d: #include %s%s%s" % (
                    shown, number, kind, include, '"' if kind == '"' else ">")
                module = qt.module(include)
                if module and target.name in qt_free:
                    problems.append("%s: a Qt header in %s, which is built without Qt"
                                    % (where, target.name))
                elif module == "QtWidgets" and target.name in no_widgets:
                    problems.append("%s: a Qt Widgets header in %s, which is built without widgets"
                                    % (where, target.name))
                if kind != '"':
                    continue
                found = resolve(include, path, include_dirs, headers_by_suffix)
                owning = set().union(*(owners.get(f, set()) for f in found)) if found else set()
                if owning and not owning & reach:
                    problems.append("%s: the header belongs to %s, which %s does not link"
                                    % (where, ", ".join(sorted(owning)), target.name))

    for problem in problems:
        print(problem)
    if problems:
        print("components: %d problems" % len(problems))
        return 1
    print("components: %d targets, %d includes, no cycle, no include across a border"
          % (len(targets), checked))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="a configured build directory")
    parser.add_argument("--cmake", default="cmake", help="the cmake that configured it")
    args = parser.parse_args()
    return check(os.path.abspath(args.build), args.cmake)


if __name__ == "__main__":
    sys.exit(main())
