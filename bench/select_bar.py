#!/usr/bin/env python3
"""Bytes sent to the terminal per move of the main menu's select bar.

Runs korvald on the demonstration diskette under a pseudo-terminal of 80 x 25, opens drive A:,
moves the select bar right 100 times (ten times round the upper row) and prints the bytes
the program wrote to the terminal for each move, beside the cells that changed on the
screen: the 16 cells the bar leaves and the 16 it covers, plus the cells of the help row
whose text differs. The cell counts come from the program's own screen dumps (--dump).
A figure to read, not a test: nothing here passes or fails on time or size.
"""
import curses
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import tempfile
import termios

MOVES = 100
QUIET = 0.15      # seconds without output that end one move's output
TERM = os.environ.get("BENCH_TERM", "xterm-256color")
# Keys that take the program from the title to the menu: the drive letter, Enter, and a
# key after the system-area report.
OPEN_DRIVE = os.environ.get("BENCH_OPEN", "A<Enter><Space>")


def script_bytes(keys):
    """The few key-script names this benchmark uses, as the bytes a terminal sends."""
    return keys.replace("<Enter>", "\r").replace("<Space>", " ").encode()


def read_quiet(fd, quiet=QUIET, limit=10.0):
    """Everything the program writes until it has been quiet for `quiet` seconds."""
    out = b""
    waited = 0.0
    while waited < limit:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        waited += 0.01
    return out


def help_rows(binary, count):
    """Row 24 (the help text) after 0 .. count-1 moves, from the program's dumps."""
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for moves in range(count):
            keys = os.path.join(tmp, "keys")
            dump = os.path.join(tmp, "dump")
            with open(keys, "w") as f:
                f.write(OPEN_DRIVE + "<Right>" * moves)
            subprocess.run([binary, "--keys", keys, "--dump", dump], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(dump, encoding="utf-8") as f:
                lines = f.read().split("\n")
            rows.append(lines[24].ljust(80) if len(lines) > 24 else "")
    return rows


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/korvald"
    curses.setupterm(TERM, sys.stdout.fileno() if sys.stdout.isatty() else os.open(os.devnull, os.O_WRONLY))
    right = curses.tigetstr("kcuf1") or b"\x1b[C"

    rows = help_rows(binary, 10)
    if not any("Selection" in r for r in rows):
        sys.exit("select_bar: the menu did not show after %r (set BENCH_OPEN)" % OPEN_DRIVE)
    changed = []
    for i in range(MOVES):
        a, b = rows[i % 10], rows[(i + 1) % 10]
        changed.append(32 + sum(1 for x, y in zip(a, b) if x != y))

    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = TERM
        os.environ.setdefault("LANG", "C.UTF-8")
        os.execv(binary, [binary])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = read_quiet(fd, 0.5)
    os.write(fd, script_bytes(OPEN_DRIVE))
    start += read_quiet(fd, 0.5)
    if b"Selection" not in start:
        sys.exit("select_bar: the menu did not show on the terminal")

    sent = []
    for _ in range(MOVES):
        os.write(fd, right)
        sent.append(len(read_quiet(fd)))
    os.write(fd, b"\x1b")
    read_quiet(fd, 0.2)
    os.write(fd, b"y")
    read_quiet(fd, 0.5)
    os.waitpid(pid, 0)

    print("move  bytes  cells changed")
    for i in range(MOVES):
        if i < 10 or i == MOVES - 1:
            print("%4d  %5d  %5d" % (i + 1, sent[i], changed[i]))
        elif i == 10:
            print("   ...")
    total_bytes, total_cells = sum(sent), sum(changed)
    print("%d moves on %s: %.1f bytes per move (min %d, max %d) for %.1f changed cells per move; "
          "%.2f bytes per changed cell; a whole 80 x 25 screen is 2000 cells"
          % (MOVES, TERM, total_bytes / MOVES, min(sent), max(sent), total_cells / MOVES,
             total_bytes / total_cells))


if __name__ == "__main__":
    main()
