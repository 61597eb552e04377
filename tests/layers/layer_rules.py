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
Restore console (rule set "restore-layers"): restore_console/ is layered inside as the tree is
  (RESTORE_LAYERS, lowest first: the seams; the models and engines; the dialogs, pages and wizards;
  the program). A folder lies in the layer of the longest name there that it is in, and its wx/
  folder, which binds its logic to the kit's widgets, in the same layer, above that logic. A file
  includes nothing of a higher layer; outside wx/ folders nothing includes a wx/ binding, a
  wxWidgets header or the kit's own wx/ binding (only the program's main joins the windows); no
  two folders include each other, directly or round a cycle; every folder lies in a layer. The
  restore console's libraries (the build writes which sources each holds and what it links) keep
  the same rules: they link only downwards, logic links no binding, and no two link each other.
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

# The restore console's inner layers, lowest first, each with the folders below restore_console/
# that lie in it. A sub-folder named here lies in its own layer ("search/match" below "search").
RESTORE_CONSOLE = "restore_console/"
RESTORE_LAYERS = (
    ("seams", ("shell", "bindings", "controls")),
    ("models and engines", ("store", "workers", "tree", "fetch", "sources", "itemlist", "preview",
                            "search/match", "export", "merge")),
    ("dialogs, pages and wizards", ("directories", "folders", "listactions", "search", "mapping", "wizards",
                                    "live", "multi", "merge/wizard")),
    ("program", ("app",)),
)
# The program's main, which joins the windows of every layer.
RESTORE_MAIN = "restore_console/app/main.cpp"
KIT_BINDING = "platform/ui/wx/"
WX_HEADER = "wx/"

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


def all_includes(root, path):
    """(line, included path relative to the root, or None, name as written) for each include: the
    path for the tree's own files, None for the others (the system's and the libraries' headers)."""
    folder = os.path.dirname(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            beside = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
            if kind == '"' and os.path.isfile(os.path.join(root, beside)):
                yield number, beside, name
            elif os.path.isfile(os.path.join(root, name)):
                yield number, os.path.normpath(name).replace(os.sep, "/"), name
            else:
                yield number, None, name


def includes(root, path):
    """(line, included path relative to the root) for each include of the tree's own files."""
    for number, included, _ in all_includes(root, path):
        if included is not None:
            yield number, included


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
    if "restore-layers" in rules:
        found += restore_include_violations(root)
    return found


def restore_folder(path):
    """The folder below restore_console/ of a restore console file ("tree/wx"), or None."""
    if not path.startswith(RESTORE_CONSOLE):
        return None
    return os.path.dirname(path[len(RESTORE_CONSOLE):])


def is_binding(folder):
    """Whether a restore console folder is a wx/ binding (or lies in one)."""
    return "wx" in folder.split("/")


def restore_layer(folder):
    """(position, name) of the layer a restore console folder lies in, or None when none names it."""
    parts = [part for part in folder.split("/") if part != "wx"]
    best = None
    for position, (name, folders) in enumerate(RESTORE_LAYERS):
        for named in folders:
            named_parts = named.split("/")
            if parts[:len(named_parts)] == named_parts and (best is None or len(named_parts) > best[0]):
                best = (len(named_parts), position, name)
    return None if best is None else best[1:]


def restore_edge_violation(own, other, joins_windows=False):
    """Why restore console folder `own` may not use folder `other`, or None (cycles aside)."""
    own_layer, other_layer = restore_layer(own), restore_layer(other)
    if own_layer is None or other_layer is None:
        return None  # said once for the folder itself
    if other_layer[0] > own_layer[0]:
        return (f"the restore console's {own_layer[1]} ({own}) use nothing of its {other_layer[1]} ({other}): "
                "a lower layer reaches a higher one only through a seam it declares")
    if is_binding(other) and not is_binding(own) and not joins_windows:
        return f"the restore console's logic ({own}) uses no wx/ binding ({other}): the windows lie above it"
    return None


def cycle_violations(edges, describe):
    """The edges that lie on a cycle of the graph {node: {other: what}}: describe(node, other, what)
    for each, in a stable order."""
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, components, counter = {}, {}, set(), [], [], [0]
    nodes = sorted(set(edges) | {other for targets in edges.values() for other in targets})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(component)
    found = []
    for component in components:
        names = ", ".join(sorted(component))
        for node in sorted(component):
            for other, what in sorted(edges.get(node, {}).items()):
                if other in component:
                    found.append(describe(node, other, what, names))
    return found


def restore_include_violations(root):
    found, edges = [], {}
    for path in source_files(root):
        own = restore_folder(path)
        if own is None:
            continue
        if restore_layer(own) is None:
            found.append(f"{path}: lies in restore_console/{own}, which no layer of the restore console names")
            continue
        joins_windows = path == RESTORE_MAIN
        for number, included, name in all_includes(root, path):
            other = None if included is None else restore_folder(included)
            if other is None:
                uses_widgets = (included or "").startswith(KIT_BINDING) or (included is None and name.startswith(WX_HEADER))
                if uses_widgets and not is_binding(own) and not joins_windows:
                    found.append(f"{path}:{number}: includes {included or name}: the restore console's logic uses "
                                 "no widgets: its windows live in wx/ folders")
                continue
            if other == own:
                continue
            why = restore_edge_violation(own, other, joins_windows)
            if why:
                found.append(f"{path}:{number}: includes {included}: {why}")
            if not joins_windows:  # the program's main stands above every folder, its own too
                edges.setdefault(own, {}).setdefault(other, f"{path}:{number}: includes {included}")
    found += cycle_violations(edges, lambda own, other, what, names:
                              f"{what}: the restore console's folders {names} include each other round a cycle")
    return found


def read_restore_libraries(path):
    """The restore console's libraries file the build writes: one
    'library<TAB>name<TAB>source;source<TAB>link;link' line per static library."""
    libraries = []
    with open(path, encoding="utf-8") as text:
        for line in text:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "library":
                libraries.append((fields[1], [s for s in fields[2].split(";") if s],
                                  [l for l in fields[3].split(";") if l]))
    return libraries


def restore_library_violations(libraries):
    """The same rules over the restore console's libraries: each lies where its sources lie (the
    highest of them), and links only what it may include."""
    folders, found = {}, []
    for name, sources, _ in libraries:
        placed = [restore_folder(source) for source in sources]
        placed = [folder for folder in placed if folder is not None and restore_layer(folder) is not None]
        if placed:
            folders[name] = max(placed, key=lambda folder: (restore_layer(folder)[0], is_binding(folder)))
    edges = {}
    for name, _, links in libraries:
        if name not in folders:
            continue
        for link in links:
            if link not in folders or link == name:
                continue
            why = restore_edge_violation(folders[name], folders[link])
            if why:
                found.append(f"{name} links {link}: {why}")
            edges.setdefault(name, {})[link] = f"{name} links {link}"
    found += cycle_violations(edges, lambda own, other, what, names:
                              f"{what}: the restore console's libraries {names} link each other round a cycle")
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
    parser.add_argument("--rules", required=True, help="comma-separated: includes, message-model, ui-link, restore-layers")
    parser.add_argument("--programs", help="the hidden programs file the build writes (for ui-link)")
    parser.add_argument("--ldd", default="ldd")
    parser.add_argument("--restore-libraries", help="the restore console's libraries file the build writes "
                        "(for restore-layers)")
    args = parser.parse_args(argv)
    rules = set(args.rules.split(","))
    unknown = rules - {"includes", "message-model", "ui-link", "restore-layers"}
    if unknown:
        parser.error("unknown rule sets: " + ", ".join(sorted(unknown)))

    found = include_violations(args.source_root, rules)
    if "restore-layers" in rules:
        if not args.restore_libraries:
            parser.error("restore-layers needs --restore-libraries")
        libraries = read_restore_libraries(args.restore_libraries)
        if not libraries:
            found.append(f"{args.restore_libraries} names no library of the restore console")
        found += restore_library_violations(libraries)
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
