#!/usr/bin/env python3
"""Checks that the program's libraries stand on their floors.

Each library links, and each of its sources includes, only libraries on lower floors; two
libraries on one floor never use each other. The upgrader stands on floors 1 and 2 alone. The
floor table is the one of docs/architecture.md. Two checks:

  * includes: every "#include "folder/..."" of every source file of a library folder;
  * links: CMake's own target graph (cmake --graphviz of a fresh configure of the tree, or a
    .dot file given with --graph).

Usage: check_layers.py SOURCE_DIR [--graph FILE.dot] [--cmake CMAKE]
       check_layers.py --self-test
Prints every violation and exits 1 when there is one.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# Folder (longest prefix wins) -> floor. Programs and tools stand on top.
FOLDER_FLOORS = {
    "platform": 1,
    "foundation": 2,
    "drawing": 3,
    "script/theme": 3,
    "update/transport": 3,
    "crash": 3,
    "images": 4,
    "listings": 4,
    "update": 5,
    "ui": 5,
    "script": 6,
    "app": 7,
}
TOP = 8
# Programs that may use only some floors.
RESTRICTED = {"upgrader": {1, 2}}
# Folders of programs, tools and tests: above every library.
TOP_FOLDERS = {"launcher", "upgrader", "tools", "tests", "bench", "fuzz"}

# CMake targets of the libraries -> floor. qvl_drawing is the name the others link krdcagg by.
TARGET_FLOORS = {
    "qvl_platform": 1,
    "qvl_platform_desktop": 1,
    "qvl_foundation": 2,
    "krdcagg": 3,
    "qvl_drawing": 3,
    "qvl_theme": 3,
    "qvl_http": 3,
    "qvl_crash": 3,
    "qvl_images": 4,
    "qvl_listings": 4,
    "qvl_update": 5,
    "qvl_ui": 5,
    "qvl_script": 6,
    "qvl_app": 7,
    "quilvolite": 7,
}
# The desktop backend is the platform layer's other half, in a library of its own so that only
# what shows windows links Qt.
SAME_LIBRARY = {frozenset({"qvl_drawing", "krdcagg"}), frozenset({"quilvolite", "qvl_app"}),
                frozenset({"qvl_platform_desktop", "qvl_platform"}),
                frozenset({"quilvolite_next", "qvl_app"})}
RESTRICTED_TARGETS = {"QuilvoLiteUpgrader": {1, 2}}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc")


def folder_of(path):
    """The library folder that a path (relative to the tree) belongs to, or None."""
    best = None
    for folder in FOLDER_FLOORS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check_includes(root):
    problems = []
    for top in sorted(set(FOLDER_FLOORS) | set(RESTRICTED)):
        base = os.path.join(root, top)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                if top in RESTRICTED:
                    mine, allowed = top, RESTRICTED[top]
                else:
                    mine = folder_of(rel)
                    if mine != top:
                        continue   # a sub-library's own file: checked under its own folder
                    allowed = None
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    theirs = folder_of(target)
                    if theirs is None or theirs == mine:
                        if theirs is None and target.split("/")[0] in TOP_FOLDERS and \
                                target.split("/")[0] != mine:
                            problems.append(f"{rel}: includes {target}, which no library ships")
                        continue
                    floor = FOLDER_FLOORS[theirs]
                    if allowed is not None:
                        if floor not in allowed:
                            problems.append(f"{rel}: includes {target} (floor {floor}); "
                                            f"{mine} may use floors {sorted(allowed)} only")
                    elif floor >= FOLDER_FLOORS[mine]:
                        problems.append(f"{rel}: includes {target} of {theirs} (floor {floor}) "
                                        f"from {mine} (floor {FOLDER_FLOORS[mine]})")
    return problems


def graph_edges(dot_text):
    """The edges of a cmake --graphviz file as (from, to) target names."""
    names = dict(re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', dot_text))
    edges = []
    for a, b in re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', dot_text):
        if a in names and b in names:
            edges.append((names[a], names[b]))
    return edges


def check_links(edges):
    problems = []
    for a, b in edges:
        if frozenset({a, b}) in SAME_LIBRARY or b not in TARGET_FLOORS:
            continue
        to = TARGET_FLOORS[b]
        if a in RESTRICTED_TARGETS:
            if to not in RESTRICTED_TARGETS[a]:
                problems.append(f"{a} links {b} (floor {to}); it may use floors "
                                f"{sorted(RESTRICTED_TARGETS[a])} only")
            continue
        frm = TARGET_FLOORS.get(a, TOP)
        if to >= frm:
            problems.append(f"{a} (floor {frm}) links {b} (floor {to})")
    return problems


def configure_graph(root, cmake):
    with tempfile.TemporaryDirectory(prefix="qvl-layers-") as build:
        dot = os.path.join(build, "targets.dot")
        run = subprocess.run([cmake, "-S", root, "-B", build, f"--graphviz={dot}",
                              "-DQVL_TESTS=OFF"], capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(dot):
            sys.exit("check_layers: cmake could not configure the tree:\n" + run.stdout + run.stderr)
        with open(dot, encoding="utf-8") as f:
            return f.read()


def self_test():
    """The checker finds what it is for: an upward include, a same-floor include, an upgrader
    include above its floors, an upward link and a same-floor link; and passes what is allowed."""
    with tempfile.TemporaryDirectory(prefix="qvl-layers-self-") as root:
        files = {
            "update/Run.cpp": '#include "app/Services.h"\n#include "listings/Db.h"\n',
            "update/transport/Client.cpp": '#include "update/Run.h"\n#include "platform/File.h"\n',
            "images/Theme.cpp": '#include "listings/Db.h"\n#include "script/theme/Theme.h"\n',
            "upgrader/main.cpp": '#include "foundation/Log.h"\n#include "listings/Db.h"\n',
            "app/Main.cpp": '#include "script/Engine.h"\n#include "tests/support/Scratch.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = check_includes(root)
    expected_includes = [
        "app/Main.cpp: includes tests/support/Scratch.h",
        "images/Theme.cpp: includes listings/Db.h",
        "update/Run.cpp: includes app/Services.h",
        "update/transport/Client.cpp: includes update/Run.h",
        "upgrader/main.cpp: includes listings/Db.h",
    ]
    dot = ('"node0" [ label = "qvl_update" ];\n"node1" [ label = "qvl_app" ];\n'
           '"node2" [ label = "qvl_ui" ];\n"node3" [ label = "qvl_platform" ];\n'
           '"node4" [ label = "QuilvoLiteUpgrader" ];\n"node5" [ label = "qvl_listings" ];\n'
           '"node0" -> "node1"\n"node0" -> "node2"\n"node0" -> "node3"\n"node4" -> "node5"\n'
           '"node4" -> "node3"\n"node1" -> "node0"\n')
    links = check_links(graph_edges(dot))
    expected_links = ["QuilvoLiteUpgrader links qvl_listings", "qvl_update (floor 5) links qvl_app",
                      "qvl_update (floor 5) links qvl_ui"]
    ok = True
    for want, got in ((expected_includes, found), (expected_links, links)):
        if len(got) != len(want) or not all(g.startswith(w) for w, g in zip(want, sorted(got))):
            print("self-test: expected", want, "got", sorted(got))
            ok = False
    print("self-test:", "passed" if ok else "FAILED")
    return 0 if ok else 1


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--graph")
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    problems = check_includes(root)
    if args.graph:
        with open(args.graph, encoding="utf-8") as f:
            dot = f.read()
    else:
        dot = configure_graph(root, args.cmake)
    edges = graph_edges(dot)
    if not any(a in TARGET_FLOORS for a, _ in edges):
        problems.append("the target graph names none of the libraries: is the floor table current?")
    problems += check_links(edges)

    for p in problems:
        print(p)
    print(f"layers: {len(problems)} violation(s) in the includes and links of {root}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
