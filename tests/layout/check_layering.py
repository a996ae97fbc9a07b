#!/usr/bin/env python3
"""Checks the layering from the sources alone: no folder includes from a folder above it, and no
CMakeLists.txt reaches into another folder for include paths or source files.

The layers, lowest first, are the folders the top CMakeLists.txt adds in order (tools' own
subfolders in the order tools/CMakeLists.txt adds them). Tests, benchmarks, fuzz targets and
examples stand above everything and may include anything, but they too take include paths only
from the targets they link."""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SUBDIRS = re.compile(r'foreach\s*\(\s*dir\s+([^)]*)\)')
CONSUMERS = ("tests", "bench", "fuzz", "examples", "python")


def layers(root):
    top = SUBDIRS.search((root / "CMakeLists.txt").read_text()).group(1).split()
    order = []
    for folder in top:
        sub = root / folder / "CMakeLists.txt"
        found = SUBDIRS.search(sub.read_text()) if sub.exists() else None
        order += [f"{folder}/{s}" for s in found.group(1).split()] if found else [folder]
    return order


def layer_of(path, order):
    rel = path.as_posix()
    for i, name in enumerate(order):
        if rel == name or rel.startswith(name + "/"):
            return i
    return None


def include_roots(root, order):
    """First path component of an include (e.g. "dvmeta/") to the layer whose include folder has it."""
    roots = {}
    for inc in root.rglob("include"):
        rel = inc.relative_to(root)
        if not inc.is_dir() or rel.parts[0].startswith("build") or rel.parts[0] in CONSUMERS:
            continue
        for sub in inc.iterdir():
            if sub.is_dir():
                roots.setdefault(sub.name, layer_of(rel, order))
    # Headers the interface compiler writes, owned by the interfaces folder.
    for header in re.findall(r"HEADER\s+(\w+)/", (root / "interfaces" / "CMakeLists.txt").read_text()):
        roots.setdefault(header, layer_of(Path("interfaces"), order))
    return roots


def check_includes(root, order, roots):
    faults = []
    for src in sorted(root.rglob("*")):
        rel = src.relative_to(root)
        if src.suffix not in (".h", ".hpp", ".cpp", ".c") or rel.parts[0].startswith("build"):
            continue
        own = layer_of(rel, order)
        if own is None:
            continue
        for name in INCLUDE.findall(src.read_text(errors="replace")):
            target = (src.parent / name).resolve()
            if target.exists():
                layer = layer_of(target.relative_to(root.resolve()), order)
            else:
                layer = roots.get(name.split("/")[0]) if "/" in name else own
            if layer is None:
                faults.append(f"{rel}: includes \"{name}\", which no layer's include folder has")
            elif layer > own:
                faults.append(f"{rel}: includes \"{name}\" from {order[layer]}, above {order[own]}")
    return faults


PATH_VARS = re.compile(r"\$\{(CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR|PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}")
COMMAND = re.compile(r"\b(target_include_directories|include_directories|add_library|add_executable|target_sources)"
                     r"\s*\(([^)]*)\)", re.S)


def owner(rel):
    """The folder a CMakeLists.txt may take paths from: its own top folder (its layer for tools)."""
    parts = rel.parts
    return Path(*parts[:2]) if parts[0] == "tools" and len(parts) > 2 else Path(parts[0])


def check_cmake(root):
    faults = []
    for lists in sorted(root.rglob("CMakeLists.txt")):
        rel = lists.relative_to(root)
        if rel.parts[0].startswith("build") or len(rel.parts) == 1:
            continue
        text = re.sub(r"#[^\n]*", "", lists.read_text())
        if re.search(r"\$<TARGET_PROPERTY:[^>]*INCLUDE_DIRECTORIES", text):
            faults.append(f"{rel}: borrows another target's include folders")
        mine = (root / owner(rel)).resolve()
        for command, args in COMMAND.findall(text):
            for word in args.split():
                if not PATH_VARS.match(word) and not (command.endswith("include_directories") and word.startswith("..")):
                    continue
                word = PATH_VARS.sub(lambda m: str(lists.parent if "CURRENT" in m.group(1) else root), word)
                path = Path(word) if Path(word).is_absolute() else lists.parent / word
                path = path.resolve()
                if path != mine and mine not in path.parents:
                    faults.append(f"{rel}: {command} takes {path.relative_to(root.resolve())}, outside {owner(rel)}")
    return faults


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    order = layers(root)
    faults = check_includes(root, order, include_roots(root, order)) + check_cmake(root)
    for fault in faults:
        print(fault)
    print(f"layers: {' < '.join(order)}; {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
