"""Each folder includes only from its own layer or from layers built before it.

Usage: check_includes.py SOURCE_DIR COMPONENT... (the components lowest first,
as the top-level CMakeLists.txt lists them). Prints every include that runs up
a layer and exits 1 if there is one.
"""

import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main():
    root, components = sys.argv[1], sys.argv[2:]
    if not components:
        print("no components given", file=sys.stderr)
        return 2

    def layer(path):
        """The index of the innermost component holding path, or None outside them all."""
        best = None
        for i, c in enumerate(components):
            if (path == c or path.startswith(c + "/")) and (best is None or len(c) > len(components[best])):
                best = i
        return best

    files = set()
    for c in components:
        for folder, _, names in os.walk(os.path.join(root, c)):
            files.update(os.path.relpath(os.path.join(folder, n), root) for n in names if n.endswith((".h", ".cpp")))
    if not files:
        print(f"no sources below {root}", file=sys.stderr)
        return 2
    upward = []
    for rel in sorted(files):
        own = layer(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if "/" not in target:
                    target = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                theirs = layer(os.path.normpath(target))
                if theirs is not None and theirs > own:
                    upward.append(f"{rel}:{number}: includes {m.group(1)} ({components[theirs]} is above {components[own]})")
    for u in upward:
        print(u)
    print(f"{len(files)} files, {len(upward)} includes up a layer")
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
