"""torvel-kit: reads torvel's run directories into arrays and turns them into structure files,
per-frame metrics, best models and plots."""

import os
import re


def _suite_version():
    """The suite's version, set once in the repository's top CMakeLists.txt."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")
    try:
        with open(path) as f:
            m = re.search(r"project\(\s*torvel_suite\s+VERSION\s+([\w.]+)", f.read())
        return m.group(1) if m else "unknown"
    except OSError:
        return "unknown"


__version__ = _suite_version()
