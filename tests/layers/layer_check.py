"""What the two layer checkers share: the include pattern, the self-test that
runs a checker on small made-up trees, and the command line."""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def self_test(faults, layers_doc, top, table, upward_table, cases):
    """Runs `faults` on one made-up tree per case and returns what went wrong.

    Each case is (folder, source text, faults expected): the text is written
    to top/folder/f.cpp beside `table` as the layers doc. The first case must
    be a clean tree; with `upward_table` (a row naming a folder below it) in
    place of the table, that tree must give exactly one fault.
    """
    problems = []
    for index, (case, (folder, text, expected)) in enumerate(cases.items()):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "doc"))
            with open(os.path.join(root, layers_doc), "w", encoding="utf-8") as doc:
                doc.write(table)
            os.makedirs(os.path.join(root, top, folder))
            with open(os.path.join(root, top, folder, "f.cpp"), "w", encoding="utf-8") as source:
                source.write(text)
            got = len(faults(root))
            if got != expected:
                problems.append(f"self-test {case}: {got} faults found, {expected} expected")
            if index == 0:
                with open(os.path.join(root, layers_doc), "w", encoding="utf-8") as doc:
                    doc.write(upward_table)
                if len(faults(root)) != 1:
                    problems.append("self-test: a row naming a folder below it is not reported")
    return problems


def main(usage, faults, run_self_test):
    """The checker's command line: REPO_ROOT in, one line per fault out."""
    if len(sys.argv) != 2:
        print(usage, file=sys.stderr)
        return 2
    problems = run_self_test() + faults(sys.argv[1])
    for problem in problems:
        print(problem)
    return 1 if problems else 0
