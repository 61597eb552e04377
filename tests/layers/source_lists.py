#!/usr/bin/env python3
"""Every C++ source file of the tree is named in a source list.

The CMakeLists.txt files name their sources one by one, so a file nobody lists is simply never
built: a test in it never runs, a function in it is never linked. This check names each such file.
A file counts as listed when the CMakeLists.txt of its folder or of a folder above it names it by
its path from there, or a file of cmake/ names it from the top of the tree.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")


def tree_files(root):
    """(folder, names) of the tree, build folders and hidden folders left out; folders with "/"."""
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = sorted(s for s in subfolders
                               if not s.startswith(".") and not (relative == "." and s.startswith("build")))
        yield ("" if relative == "." else relative.replace(os.sep, "/")), sorted(files)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read()


def names(text, path):
    return re.search(r'(^|[\s"(/])' + re.escape(path) + r'($|[\s")])', text, re.MULTILINE) is not None


def unlisted_sources(root):
    lists, sources = {}, []
    for folder, files in tree_files(root):
        if "CMakeLists.txt" in files:
            lists[folder] = read(os.path.join(root, folder, "CMakeLists.txt"))
        sources += [f"{folder}/{name}" if folder else name for name in files if name.endswith(SOURCE_SUFFIXES)]
    modules_folder = os.path.join(root, "cmake")
    modules = "".join(read(os.path.join(modules_folder, name)) for name in sorted(os.listdir(modules_folder))
                      if name.endswith(".cmake")) if os.path.isdir(modules_folder) else ""
    found = []
    for source in sources:
        parts = source.split("/")
        listed = names(modules, "${CMAKE_SOURCE_DIR}/" + source)
        for depth in range(len(parts) - 1, -1, -1):
            folder = "/".join(parts[:depth])
            if folder in lists and names(lists[folder], "/".join(parts[depth:])):
                listed = True
                break
        if not listed:
            found.append(f"{source}: named in no CMakeLists.txt, so it is never built")
    return sorted(found)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-root", required=True)
    args = parser.parse_args(argv)
    found = unlisted_sources(args.source_root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} source file(s) in no source list", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
