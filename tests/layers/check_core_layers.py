#!/usr/bin/env python3
"""Checks every #include under core/ against the table of doc/core-layers.md,
and that each row of the table names only folders of rows above it.

usage: check_core_layers.py REPO_ROOT

A quoted include must name a file of core/ ("core/<folder>/..."), in the
including file's own folder or in one that the table lets it include. An
angle include must not reach a header of the window toolkit, the web view,
the network library, the logger or X11. Before the tree is checked, the
checker is run on small made-up trees to show that it catches each fault.
Exit status 0 when everything is in order, 1 with one line per fault.
"""

import os
import re
import sys

import layer_check
from layer_check import INCLUDE

LAYERS_DOC = os.path.join("doc", "core-layers.md")
ROW = re.compile(r"^\|\s*`([a-z_]+)`\s*\|[^|]*\|([^|]*)\|\s*$")
# Headers that would tie the core to the desktop or the network.
FORBIDDEN_SYSTEM = ("gtk/", "gdk/", "gdk-pixbuf/", "glib", "gio/", "gobject/", "webkit", "jsc/",
                    "javascriptcore/", "libsoup/", "curl/", "spdlog/", "x11/")


def read_table(root):
    """{folder: set of folders it may include}, from the doc's table, in row order."""
    allowed = {}
    with open(os.path.join(root, LAYERS_DOC), encoding="utf-8") as doc:
        for line in doc:
            m = ROW.match(line.strip())
            if not m:
                continue
            folder, deps = m.group(1), m.group(2)
            allowed[folder] = set(re.findall(r"`([a-z_]+)`", deps))
            if "every folder above" in deps:
                allowed[folder] = set(allowed) - {folder}
    return allowed


def faults(root):
    allowed = read_table(root)
    if not allowed:
        return [f"{LAYERS_DOC}: no table of folders found"]
    found = []
    above = set()
    for folder, deps in allowed.items():
        for dep in sorted(deps - above):
            found.append(f"{LAYERS_DOC}: `{folder}` names `{dep}`, which is not a row above it")
        above.add(folder)
    core = os.path.join(root, "core")
    for dirpath, _, names in os.walk(core):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            parts = rel.split(os.sep)
            if len(parts) != 3:
                found.append(f"{rel}: core files live in core/<folder>/")
                continue
            folder = parts[1]
            if folder not in allowed:
                found.append(f"{rel}: folder `{folder}` has no row in {LAYERS_DOC}")
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    where = f"{rel}:{number}: #include {kind}{target}"
                    if kind == "<":
                        if target.lower().startswith(FORBIDDEN_SYSTEM):
                            found.append(f"{where}: the core takes no desktop, web view or network header")
                        continue
                    tparts = target.split("/")
                    if tparts[0] != "core" or len(tparts) != 3:
                        found.append(f"{where}: the core includes only core/<folder>/ files")
                    elif tparts[1] != folder and tparts[1] not in allowed[folder]:
                        found.append(f"{where}: `{folder}` may not include `{tparts[1]}`")
    return found


def self_test():
    """Each made-up fault must be reported, and a clean tree must pass."""
    table = ("| folder | holds | may include |\n|---|---|---|\n"
             "| `base` | x | — |\n| `vault` | x | `base` |\n| `commands` | x | every folder above |\n")
    cases = {
        "clean": ("vault", '#include "core/base/a.h"\n#include <vector>\n', 0),
        "upward": ("vault", '#include "core/commands/c.h"\n', 1),
        "gtk": ("vault", "#include <gtk/gtk.h>\n", 1),
        "webkit": ("vault", "#include <webkit2/webkit2.h>\n", 1),
        "curl": ("vault", "#include <curl/curl.h>\n", 1),
        "spdlog": ("vault", "#include <spdlog/spdlog.h>\n", 1),
        "program": ("vault", '#include "app/stored_assets.h"\n', 1),
        "shell": ("vault", '#include "shell/bridge.h"\n', 1),
    }
    upward_table = table.replace("| `base` | x | — |", "| `base` | x | `vault` |")
    return layer_check.self_test(faults, LAYERS_DOC, "core", table, upward_table, cases)


if __name__ == "__main__":
    sys.exit(layer_check.main(__doc__.strip().splitlines()[2], faults, self_test))
