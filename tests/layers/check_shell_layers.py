#!/usr/bin/env python3
"""Checks every #include under shell/ against the table of doc/shell-layers.md,
and that each row of the table names only shell folders of rows above it.

usage: check_shell_layers.py REPO_ROOT

A quoted include must name a file of shell/ in the including file's own
folder or in one that its row lets it include, or a file of core/ in a core
folder its row names. An angle include of the window toolkit, GLib, GIO or
the web view is allowed in `gtk` alone. Before the tree is checked, the
checker is run on small made-up trees to show that it catches each fault.
Exit status 0 when everything is in order, 1 with one line per fault.
"""

import os
import re
import sys

import layer_check
from layer_check import INCLUDE

LAYERS_DOC = os.path.join("doc", "shell-layers.md")
ROW = re.compile(r"^\|\s*`([a-z_]+)`\s*\|[^|]*\|([^|]*)\|([^|]*)\|\s*$")
TOP = "shell"  # the row of the files directly in shell/
TOOLKIT_FOLDER = "gtk"
TOOLKIT = ("gtk/", "gdk/", "gdk-pixbuf/", "glib", "gio/", "gobject/", "webkit", "jsc/", "javascriptcore/",
           "libsoup/")


def read_table(root):
    """{folder: (shell folders it may include, core folders it may include)}, in row order."""
    rows = {}
    with open(os.path.join(root, LAYERS_DOC), encoding="utf-8") as doc:
        for line in doc:
            m = ROW.match(line.strip())
            if not m:
                continue
            folder, shell_deps, core_deps = m.groups()
            shell_set = set(re.findall(r"`([a-z_]+)`", shell_deps))
            if "every folder above" in shell_deps:
                shell_set = set(rows)
            rows[folder] = (shell_set, set(re.findall(r"`([a-z_]+)`", core_deps)))
    return rows


def folder_of(rel):
    """The row a file of shell/ belongs to, from its path relative to the root."""
    parts = rel.split(os.sep)
    return TOP if len(parts) == 2 else parts[1]


def faults(root):
    rows = read_table(root)
    if not rows:
        return [f"{LAYERS_DOC}: no table of folders found"]
    found = []
    above = set()
    for folder, (deps, _) in rows.items():
        for dep in sorted(deps - above):
            found.append(f"{LAYERS_DOC}: `{folder}` names `{dep}`, which is not a row above it")
        above.add(folder)
    for dirpath, _, names in os.walk(os.path.join(root, "shell")):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(dirpath, name), root)
            folder = folder_of(rel)
            if folder not in rows:
                found.append(f"{rel}: folder `{folder}` has no row in {LAYERS_DOC}")
                continue
            shell_deps, core_deps = rows[folder]
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    where = f"{rel}:{number}: #include {kind}{target}"
                    if kind == "<":
                        if folder != TOOLKIT_FOLDER and target.lower().startswith(TOOLKIT):
                            found.append(f"{where}: only `{TOOLKIT_FOLDER}` includes the toolkit, GLib or the web view")
                        continue
                    tparts = target.split("/")
                    if tparts[0] == "core":
                        if len(tparts) != 3 or tparts[1] not in core_deps:
                            found.append(f"{where}: `{folder}` may not include core `{tparts[1]}`")
                    elif tparts[0] == "shell":
                        tfolder = TOP if len(tparts) == 2 else tparts[1]
                        if tfolder != folder and tfolder not in shell_deps:
                            found.append(f"{where}: `{folder}` may not include `{tfolder}`")
                    else:
                        found.append(f"{where}: the shell includes only shell/ and core/ files")
    return found


def self_test():
    """Each made-up fault must be reported, and a clean tree must pass."""
    table = ("| folder | holds | shell | core |\n|---|---|---|---|\n"
             "| `bridge` | x | — | `base` |\n| `gtk` | x | `bridge` | `base` |\n"
             "| `shell` | x | every folder above | `base` |\n")
    cases = {
        "clean": ("bridge", '#include "core/base/a.h"\n#include "shell/bridge/b.h"\n#include <vector>\n', 0),
        "upward": ("bridge", '#include "shell/gtk/engine.h"\n', 1),
        "top": ("bridge", '#include "shell/shell.h"\n', 1),
        "core": ("bridge", '#include "core/vault/record.h"\n', 1),
        "program": ("bridge", '#include "app/identity.h"\n', 1),
        "gtk outside": ("bridge", "#include <gtk/gtk.h>\n", 1),
        "glib outside": ("bridge", "#include <glib.h>\n", 1),
        "webkit outside": ("bridge", "#include <webkit2/webkit2.h>\n", 1),
        "gtk inside": ("gtk", "#include <gtk/gtk.h>\n#include <gio/gio.h>\n", 0),
        "downward": ("gtk", '#include "shell/bridge/b.h"\n', 0),
        "unknown folder": ("extra", "", 1),
    }
    upward_table = table.replace("| `bridge` | x | — |", "| `bridge` | x | `gtk` |")
    return layer_check.self_test(faults, LAYERS_DOC, "shell", table, upward_table, cases)


if __name__ == "__main__":
    sys.exit(layer_check.main(__doc__.strip().splitlines()[2], faults, self_test))
