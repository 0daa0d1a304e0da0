#!/usr/bin/python3
"""Checks that every project include under src/ points down the layers.

The floors, lowest first (a folder may include its own floor and any below):

  base -> desktop -> app -> collector -> pairing -> services -> shell
       -> platform/{gtk,macos,fake} -> main.cpp

The backends sit side by side on one floor and never include each other.
Prints each include that climbs and exits 1; prints the floors and exits 0
when there is none.  Usage: tools/check-layers.py [SRC_DIR]
"""
import pathlib
import re
import sys

FLOORS = [
    ["base"],
    ["desktop"],
    ["app"],
    ["collector"],
    ["pairing"],
    ["services"],
    ["shell"],
    ["platform/gtk", "platform/macos", "platform/fake"],
    ["main.cpp"],
]
RANK = {name: i for i, names in enumerate(FLOORS) for name in names}
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s+"([^"]+)"', re.M)


def folder_of(relative):
    """The layer a path below src/ belongs to, or None when it is no layer."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) == 1:
        return parts[0] if parts[0] in RANK else None
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0] if parts[0] in RANK else None


def check(src):
    problems = []
    sources = sorted(p for p in src.rglob("*")
                     if p.suffix in {".h", ".cpp", ".mm", ".m"} and p.is_file())
    for path in sources:
        here = folder_of(path.relative_to(src).as_posix())
        if here is None:
            problems.append(f"{path}: not in any layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            there = folder_of(target)
            if there is None:
                # Quoted includes of headers beside the file (macOS backend).
                if (path.parent / target).exists():
                    continue
                problems.append(f"{path}: includes \"{target}\", which is in no layer")
            elif there != here and RANK[there] >= RANK[here]:
                problems.append(f"{path}: {here} includes \"{target}\" ({there}), "
                                f"which is not below it")
    return sources, problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    sources, problems = check(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers")
        return 1
    print(f"layers hold in {len(sources)} files: " +
          " -> ".join("{" + ",".join(f) + "}" if len(f) > 1 else f[0] for f in FLOORS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
