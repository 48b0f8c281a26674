"""What the package checks before it writes a file a user named: the name is free or a regular
file (a rename over a device or a pipe would replace it), and it is none of the files read."""

import contextlib
import os
import stat
import tempfile

from ._errors import FluvixError


def not_a_regular_file(path):
    """'' when path names no file or a regular file (through links), else what it is."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return ""
    if stat.S_ISREG(mode):
        return ""
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISFIFO(mode):
        return "a named pipe (FIFO)"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a regular file"


def refuse_output(path, inputs=(), reader="the command", option=""):
    """Raises FluvixError when path may not be written: not a regular file, or one of inputs (by
    file identity, whatever the names). option: how a command's user gave the path ("--out")."""
    given = f"{option} {path}" if option else f"{path}"
    kind = not_a_regular_file(path)
    if kind:
        raise FluvixError(f"{given} is {kind}, not a regular file; give a new file or a regular one")
    for i in inputs:
        try:
            same = os.path.samefile(path, i)
        except OSError:
            continue
        if same:
            named = os.path.abspath(path) == os.path.abspath(i)
            what = f"a file {reader} reads" if named else f"{i}, which {reader} reads"
            raise FluvixError(f"{given} is {what}; write elsewhere")


@contextlib.contextmanager
def atomic_output(path):
    """Gives a temporary file beside path to write, then renames it over path when the block ends
    without an error (and removes it when it does not): path holds either what it held or the
    whole new file, never a part."""
    path = os.path.abspath(os.fspath(path))
    if not os.path.isdir(os.path.dirname(path)):
        raise FluvixError(f"{path}: the folder of the output file does not exist")
    # The process id in the name tells whose it is: the command removes those of a runner killed outright.
    fd, tmp = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.{os.getpid()}.", suffix=".partial",
                               dir=os.path.dirname(path))
    os.close(fd)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(tmp, 0o666 & ~umask)  # as an ordinary new file, not mkstemp's private one
    try:
        yield tmp
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise


def write_atomically(path, write):
    """Calls write(temporary path) for a file beside path, then renames it over path: path holds
    either what it held or the whole new file, never a part."""
    with atomic_output(path) as tmp:
        write(tmp)
    return os.path.abspath(os.fspath(path))
