#!/usr/bin/env python3
"""The layer rules of the tree, checked over the sources and over the hidden programs as built.

Includes (rule set "includes"):
  - platform/ includes nothing outside platform/: the stand-ins know no program and no contract
    of the suite's programs;
  - common/ includes only common/ and platform/;
  - a program folder includes no other program's folder (tests/, tools/ and bench/ may include
    anything).
Message model (rule set "message-model"): the item formats and the live-mailbox back end
  (platform/outlook/imap, mime, msg, items) include nothing of the PST engine
  (platform/outlook/pst/); they work on the message model of platform/outlook/mapi. The model
  itself includes only itself and platform/win (no disk, no network, no format), and the formats
  below the item files (imap, mime, msg) include nothing of platform/outlook/items.
UI link (rule set "ui-link"): the hidden programs (the runner, the report manager, the scheduler,
  the job checker and everything built under outside/) link no platform/ui target and no UI
  library: neither in the build's link graph (the static libraries) nor in what the dynamic
  loader maps (ldd).

Each failure names the file and line with the include, or the program with the library.
"""
import argparse
import os
import re
import subprocess
import sys

# The folders of the suite's programs; each may include only itself, common/ and platform/.
PROGRAM_FOLDERS = ("runner", "report_manager", "scheduler", "backup_console", "schedule_editor",
                   "restore_console", "outside", "tools")
# Folders whose code may include anything.
FREE_FOLDERS = ("tests", "tools", "bench")
# Users of the message model that must not reach into the PST engine.
MODEL_USERS = ("platform/outlook/imap/", "platform/outlook/mime/", "platform/outlook/msg/",
               "platform/outlook/items/")
PST_ENGINE = "platform/outlook/pst/"
MODEL = "platform/outlook/mapi/"
ITEM_FILES = "platform/outlook/items/"
BELOW_ITEM_FILES = ("platform/outlook/imap/", "platform/outlook/mime/", "platform/outlook/msg/")

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Shared libraries of a user interface, as ldd names them.
UI_SHARED_LIBRARY = re.compile(r"\b(libwx_\S*|libgtk-\S*|libgdk-\S*|libX11\.so\S*)")


def source_files(root):
    """Paths (relative, with "/") of the tree's C and C++ files, build folders and hidden folders left out."""
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = sorted(s for s in subfolders
                               if not s.startswith(".") and not (relative == "." and s.startswith("build")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield name if relative == "." else relative.replace(os.sep, "/") + "/" + name


def includes(root, path):
    """(line, included path relative to the root) for each include of the tree's own files."""
    folder = os.path.dirname(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            beside = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
            if kind == '"' and os.path.isfile(os.path.join(root, beside)):
                yield number, beside
            elif os.path.isfile(os.path.join(root, name)):
                yield number, os.path.normpath(name).replace(os.sep, "/")


def top(path):
    return path.split("/", 1)[0]


def include_violation(path, included, rules):
    """Why `path` may not include `included` under the chosen rule sets, or None."""
    own, other = top(path), top(included)
    if "includes" in rules:
        if own == "platform" and other != "platform":
            return "platform/ includes nothing outside platform/"
        if own == "common" and other not in ("common", "platform"):
            return "common/ includes only common/ and platform/"
        if own in PROGRAM_FOLDERS and own not in FREE_FOLDERS and other in PROGRAM_FOLDERS and other != own:
            return "a program folder includes no other program's folder"
    if "message-model" in rules and path.startswith(MODEL_USERS) and included.startswith(PST_ENGINE):
        return "the item formats and the IMAP back end use the message model, not the PST engine"
    if "message-model" in rules and path.startswith(MODEL) and not included.startswith((MODEL, "platform/win/")):
        return "the message model includes only itself and platform/win"
    if "message-model" in rules and path.startswith(BELOW_ITEM_FILES) and included.startswith(ITEM_FILES):
        return "imap, mime and msg lie below the item files and include nothing of them"
    return None


def include_violations(root, rules):
    found = []
    for path in source_files(root):
        for number, included in includes(root, path):
            why = include_violation(path, included, rules)
            if why:
                found.append(f"{path}:{number}: includes {included}: {why}")
    return found


def read_programs(path):
    """The hidden programs file the build writes: 'ui-targets<TAB>a;b' once, then one
    'program<TAB>name<TAB>binary<TAB>link;closure' line per program."""
    ui_targets, programs = set(), []
    with open(path, encoding="utf-8") as text:
        for line in text:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "ui-targets":
                ui_targets = {t for t in fields[1].split(";") if t}
            elif fields[0] == "program":
                programs.append((fields[1], fields[2], [l for l in fields[3].split(";") if l]))
    return ui_targets, programs


def ui_libraries(ldd_output):
    """The UI shared libraries in the output of ldd."""
    return sorted({m.group(1) for m in UI_SHARED_LIBRARY.finditer(ldd_output)})


def run_ldd(ldd, binary):
    done = subprocess.run([ldd, binary], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"ldd {binary} failed: {done.stderr.strip()}")
    return done.stdout


def link_violations(ui_targets, programs, ldd_of):
    found = []
    for name, binary, closure in programs:
        for library in closure:
            if library in ui_targets:
                found.append(f"{name} links {library}, a platform/ui target: the hidden programs have no UI")
            elif UI_SHARED_LIBRARY.search(library) or re.search(r"(^|[/-])l?wx_", library):
                found.append(f"{name} links {library}, a UI library: the hidden programs have no UI")
        for library in ui_libraries(ldd_of(binary)):
            found.append(f"{name} ({binary}) loads {library}: the hidden programs have no UI")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--rules", required=True, help="comma-separated: includes, message-model, ui-link")
    parser.add_argument("--programs", help="the hidden programs file the build writes (for ui-link)")
    parser.add_argument("--ldd", default="ldd")
    args = parser.parse_args(argv)
    rules = set(args.rules.split(","))
    unknown = rules - {"includes", "message-model", "ui-link"}
    if unknown:
        parser.error("unknown rule sets: " + ", ".join(sorted(unknown)))

    found = include_violations(args.source_root, rules)
    if "ui-link" in rules:
        if not args.programs:
            parser.error("ui-link needs --programs")
        ui_targets, programs = read_programs(args.programs)
        if not programs or not ui_targets:
            found.append(f"{args.programs} names no hidden program or no platform/ui target")
        found += link_violations(ui_targets, programs, lambda binary: run_ldd(args.ldd, binary))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} breach(es) of the layer rules ({args.rules})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
