"""A file written whole or not at all: the text goes to a temporary file beside it, which is then
renamed over it, so a reader never sees half a file and a failed write leaves the old one."""

import contextlib
import os
import tempfile


def write_text(path, text):
    fd, tmp = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.", suffix=".part",
                               dir=os.path.dirname(path) or ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise
