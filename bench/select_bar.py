#!/usr/bin/env python3
"""Bytes korvald sends to a terminal, beside the honest floor of what had to be sent.

Runs korvald on the demonstration diskette under a pseudo-terminal of 80 x 25 (TERM from
BENCH_TERM, xterm-256color by default) and records every write it makes to the terminal
(through strace, so that each frame of the title's growing frames is seen on its own). A
small terminal emulator replays the bytes and cuts them into frames (a frame ends where a
write touches a cell the frame has already written); the cells that changed in a frame on
the emulated screen give the floor of that frame:

  - the characters of the changed cells, as UTF-8 bytes;
  - a cursor move for each run of changed cells: the terminal's cup, or its hpa when the
    run is on the row of the one before; a gap of unchanged cells between two runs costs
    the cheaper of that move and sending the gap's cells again;
  - the colour and attribute sequences (setaf, setab, bold, rev, sgr0 to turn one off) that
    really change, walking the changed cells in order and starting from the colours the
    last changed cell left.

Erasing blanks (ech, el) is left out of the floor, so a sender that erases long runs of
blanks can go below it.

Cases: the whole title animation up to the drive prompt, 100 moves of the main menu's
select bar, and sector pages with + through the first 44 sectors in the text-or-hex view
and in the hex view. For each: bytes sent, the floor, and their ratio. The emulated screen
is checked against the program's own screen dump (--dump) of the same keys at the end of
each case, so that the floor is taken from what the terminal really showed.
A figure to read, not a test: nothing here passes or fails on time or size.
"""
import curses
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
QUIET = 0.12      # seconds without output that end the output of one key
TERM = os.environ.get("BENCH_TERM", "xterm-256color")
# Keys that take the program from the title to the menu: the drive letter, Enter, and a
# key after the system-area report.
OPEN_DRIVE = os.environ.get("BENCH_OPEN", "A<Enter><Space>")
BAR_MOVES = 100
PAGES = 44

# The line-drawing set of ESC ( 0, as the emulator shows it.
DEC_GRAPHICS = dict(zip("jklmnqtuvwx`afg~", "┘┐┌└┼─├┤┴┬│◆▒°±·"))


# ---- terminfo ----

def capability(name, *params):
    """The terminal's string for a capability (padding removed), b"" when it has none."""
    s = curses.tigetstr(name)
    if not s:
        return b""
    if params:
        s = curses.tparm(s, *params)
    return re.sub(rb"\$<[0-9.*/]*>", b"", s)


class Floor:
    """The bytes an ideal sender needs for a frame's changed cells on this terminal."""

    def __init__(self):
        self.moves = {}
        self.sgr0 = len(capability("sgr0"))
        self.bold = len(capability("bold"))
        self.rev = len(capability("rev"))
        self.setaf = {}
        self.setab = {}
        self.rendition = None   # what the last changed cell left: (fg, bg, bold, rev)

    def cursor_move(self, row, col, from_row):
        """The shortest move to (row, col): cup, or hpa when the cursor is on that row."""
        if (row, col, from_row == row) not in self.moves:
            cost = len(capability("cup", row, col))
            if from_row == row and curses.tigetstr("hpa"):
                cost = min(cost, len(capability("hpa", col)))
            self.moves[row, col, from_row == row] = cost
        return self.moves[row, col, from_row == row]

    def colour(self, table, name, n):
        if n < 0:
            return 0
        if n not in table:
            table[n] = len(capability(name, n))
        return table[n]

    def change(self, old, new):
        """Bytes that take the terminal from rendition old to new."""
        fg, bg, bold, rev = new
        if old is None or (old[2] and not bold) or (old[3] and not rev):
            # An attribute turned off (or the start): sgr0, then everything set again.
            return (self.sgr0 + (self.bold if bold else 0) + (self.rev if rev else 0) +
                    self.colour(self.setaf, "setaf", fg) + self.colour(self.setab, "setab", bg))
        cost = 0
        if bold and not old[2]:
            cost += self.bold
        if rev and not old[3]:
            cost += self.rev
        if fg != old[0]:
            cost += self.colour(self.setaf, "setaf", fg)
        if bg != old[1]:
            cost += self.colour(self.setab, "setab", bg)
        return cost

    def cell(self, cell):
        """Bytes of one cell sent where the cursor stands: its colours, then its character."""
        cost = 0
        rendition = cell[1:]
        if rendition != self.rendition:
            cost = self.change(self.rendition, rendition)
            self.rendition = rendition
        return cost + len(cell[0].encode())

    def frame(self, before, after):
        """Floor bytes and changed cells from screen before to screen after. A gap of
        unchanged cells between two changed ones costs the cheaper of a cursor move and
        sending its cells again."""
        floor = cells = 0
        cursor = None    # (row, col) after the last cell sent
        for r in range(ROWS):
            for c in range(COLS):
                if after[r][c] == before[r][c]:
                    continue
                cells += 1
                if cursor != (r, c):
                    move = self.cursor_move(r, c, cursor[0] if cursor else -1)
                    if cursor and cursor[0] == r:
                        saved = self.rendition
                        fill = sum(self.cell(after[r][g]) for g in range(cursor[1], c))
                        if fill > move:
                            self.rendition = saved
                        move = min(move, fill)
                    floor += move
                floor += self.cell(after[r][c])
                cursor = (r, c + 1)
        return floor, cells


# ---- the emulated terminal ----

BLANK_RENDITION = (-1, -1, False, False)


class Emulator:
    """The screen of an xterm-like terminal (back colour erase, line wrap as xterm)."""

    def __init__(self):
        self.rendition = BLANK_RENDITION
        self.screen = self.blank_screen()
        self.row = self.col = 0
        self.wrap_pending = False
        self.top, self.bottom = 0, ROWS - 1
        self.graphics = False
        self.saved = (0, 0)
        self.last_char = " "
        self.pending = b""
        self.touched = set()   # cells written or erased since the frame began

    def blank(self):
        return (" ",) + self.rendition

    def blank_screen(self):
        return [[(" ",) + BLANK_RENDITION] * COLS for _ in range(ROWS)]

    def snapshot(self):
        return [list(row) for row in self.screen]

    def text(self):
        return ["".join(cell[0] for cell in row).rstrip(" ") for row in self.screen]

    def scroll_up(self):
        del self.screen[self.top]
        self.screen.insert(self.bottom, [self.blank()] * COLS)

    def line_feed(self):
        if self.row == self.bottom:
            self.scroll_up()
        elif self.row < ROWS - 1:
            self.row += 1

    def put(self, ch):
        if self.graphics:
            ch = DEC_GRAPHICS.get(ch, ch)
        if self.wrap_pending:
            self.col = 0
            self.line_feed()
            self.wrap_pending = False
        self.screen[self.row][self.col] = (ch,) + self.rendition
        self.touched.add((self.row, self.col))
        self.last_char = ch
        if self.col == COLS - 1:
            self.wrap_pending = True
        else:
            self.col += 1

    def move(self, row, col):
        self.row = max(0, min(ROWS - 1, row))
        self.col = max(0, min(COLS - 1, col))
        self.wrap_pending = False

    def erase(self, row, first, last, whole_screen=False):
        for c in range(max(0, first), min(COLS, last + 1)):
            self.screen[row][c] = self.blank()
            if not whole_screen:
                self.touched.add((row, c))

    def sgr(self, params):
        fg, bg, bold, rev = self.rendition
        i = 0
        params = params or [0]
        while i < len(params):
            p = params[i]
            if p == 0:
                fg, bg, bold, rev = BLANK_RENDITION
            elif p == 1:
                bold = True
            elif p == 22:
                bold = False
            elif p == 7:
                rev = True
            elif p == 27:
                rev = False
            elif 30 <= p <= 37:
                fg = p - 30
            elif 40 <= p <= 47:
                bg = p - 40
            elif 90 <= p <= 97:
                fg = p - 90 + 8
            elif 100 <= p <= 107:
                bg = p - 100 + 8
            elif p == 39:
                fg = -1
            elif p == 49:
                bg = -1
            elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                if p == 38:
                    fg = params[i + 2]
                else:
                    bg = params[i + 2]
                i += 2
            i += 1
        self.rendition = (fg, bg, bold, rev)

    def csi(self, private, params, final):
        n = params[0] if params and params[0] else 1
        if final in "Hf":
            row = params[0] if len(params) > 0 and params[0] else 1
            col = params[1] if len(params) > 1 and params[1] else 1
            self.move(row - 1, col - 1)
        elif final == "A":
            self.move(self.row - n, self.col)
        elif final == "B":
            self.move(self.row + n, self.col)
        elif final == "C":
            self.move(self.row, self.col + n)
        elif final == "D":
            self.move(self.row, self.col - n)
        elif final in "G`":
            self.move(self.row, n - 1)
        elif final == "d":
            self.move(n - 1, self.col)
        elif final == "J":
            mode = params[0] if params else 0
            # A clear of the whole screen starts the frame that draws on it, so it
            # does not count as writing the cells.
            whole = mode == 2 or (mode == 0 and self.row == 0 and self.col == 0)
            if mode == 0:
                self.erase(self.row, self.col, COLS - 1, whole)
                for r in range(self.row + 1, ROWS):
                    self.erase(r, 0, COLS - 1, whole)
            elif mode == 1:
                for r in range(self.row):
                    self.erase(r, 0, COLS - 1)
                self.erase(self.row, 0, self.col)
            else:
                for r in range(ROWS):
                    self.erase(r, 0, COLS - 1, whole)
        elif final == "K":
            mode = params[0] if params else 0
            if mode == 0:
                self.erase(self.row, self.col, COLS - 1)
            elif mode == 1:
                self.erase(self.row, 0, self.col)
            else:
                self.erase(self.row, 0, COLS - 1)
        elif final == "X":
            self.erase(self.row, self.col, self.col + n - 1)
        elif final == "@":
            line = self.screen[self.row]
            line[self.col:self.col] = [self.blank()] * n
            del line[COLS:]
        elif final == "P":
            line = self.screen[self.row]
            del line[self.col:self.col + n]
            line.extend([self.blank()] * (COLS - len(line)))
        elif final in "LM" and self.top <= self.row <= self.bottom:
            for _ in range(n):
                if final == "L":
                    del self.screen[self.bottom]
                    self.screen.insert(self.row, [self.blank()] * COLS)
                else:
                    del self.screen[self.row]
                    self.screen.insert(self.bottom, [self.blank()] * COLS)
        elif final == "S":
            for _ in range(n):
                self.scroll_up()
        elif final == "b":
            for _ in range(n):
                self.put(self.last_char)
        elif final == "r" and not private:
            self.top = (params[0] if params and params[0] else 1) - 1
            self.bottom = (params[1] if len(params) > 1 and params[1] else ROWS) - 1
            self.move(0, 0)
        elif final == "m" and not private:
            self.sgr(params)
        elif final in "hl" and private and 1049 in params:
            self.screen = self.blank_screen()
            if final == "h":
                self.move(0, 0)
        elif final == "s":
            self.saved = (self.row, self.col)
        elif final == "u":
            self.move(*self.saved)

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0x1B:
                if i + 1 >= len(data):
                    self.pending = data[i:]
                    return
                nxt = chr(data[i + 1])
                if nxt == "[":
                    m = re.compile(rb"\x1b\[([?>=]?)([0-9;:]*)([ -/]*)([@-~])").match(data, i)
                    if not m:
                        self.pending = data[i:]
                        return
                    params = [int(p) if p else 0 for p in m.group(2).decode().replace(":", ";").split(";")] \
                        if m.group(2) else []
                    if not m.group(3):
                        self.csi(m.group(1).decode(), params, m.group(4).decode())
                    i = m.end()
                    continue
                if nxt in "()*+":
                    if i + 2 >= len(data):
                        self.pending = data[i:]
                        return
                    if nxt == "(":
                        self.graphics = data[i + 2] == ord("0")
                    i += 3
                    continue
                if nxt == "7":
                    self.saved = (self.row, self.col)
                elif nxt == "8":
                    self.move(*self.saved)
                elif nxt == "D":
                    self.line_feed()
                elif nxt == "E":
                    self.col = 0
                    self.line_feed()
                elif nxt == "M":
                    if self.row == self.top:
                        del self.screen[self.bottom]
                        self.screen.insert(self.top, [self.blank()] * COLS)
                    elif self.row > 0:
                        self.row -= 1
                i += 2
                continue
            if b < 0x20 or b == 0x7F:
                if b == 0x0D:
                    self.move(self.row, 0)
                elif b in (0x0A, 0x0B, 0x0C):
                    self.wrap_pending = False
                    self.line_feed()
                elif b == 0x08:
                    self.move(self.row, self.col - 1)
                elif b == 0x09:
                    self.move(self.row, (self.col // 8 + 1) * 8)
                i += 1
                continue
            length = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
            if i + length > len(data):
                self.pending = data[i:]
                return
            self.put(data[i:i + length].decode("utf-8", "replace"))
            i += length


# ---- running the program ----

def script_bytes(keys, right):
    """The key-script names this benchmark uses, as the bytes a terminal sends."""
    return (keys.replace("<Enter>", "\r").replace("<Space>", " ").encode()
            .replace(b"<Right>", right))


def read_quiet(fd, quiet=QUIET, limit=60.0):
    """Everything the program writes until it has been quiet for `quiet` seconds."""
    out = b""
    end = time.monotonic() + limit
    while time.monotonic() < end:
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
    return out


WRITE = re.compile(r'^write\(1, "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, \d+\)\s+=\s+(-?\d+)')


def strace_writes(log):
    """The bytes of each write the program made to the terminal, in order."""
    writes = []
    with open(log) as f:
        for line in f:
            m = WRITE.match(line)
            if not m:
                continue
            count = int(m.group(2))
            if count > 0:
                writes.append(bytes.fromhex(m.group(1).replace("\\x", ""))[:count])
    return writes


def screen_after(binary, keys):
    """The program's own screen (its --dump rows) after the key script keys."""
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "keys")
        dump = os.path.join(tmp, "dump")
        with open(script, "w") as f:
            f.write(keys)
        subprocess.run([binary, "--keys", script, "--dump", dump], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(dump, encoding="utf-8") as f:
            return f.read().split("\n")[:ROWS]


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/korvald"
    if not shutil.which("strace"):
        sys.exit("select_bar: strace is needed to see each write to the terminal (apt-get install strace)")
    curses.setupterm(TERM, os.open(os.devnull, os.O_WRONLY))
    right = capability("kcuf1") or b"\x1b[C"

    # The cases follow each other in one run: each its name and its keys, typed one at a time.
    cases = [
        ("title animation", []),
        ("open the drive", [OPEN_DRIVE]),
        ("select bar move", ["<Right>"] * BAR_MOVES),
        ("sector page, text or hex view", ["+"] * PAGES),
        ("hex view", ["<Space>"]),
        ("sector page, hex view", ["-"] * PAGES),
    ]

    tmp = tempfile.mkdtemp()
    log = os.path.join(tmp, "writes")
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = TERM
        os.environ["LC_ALL"] = "C.UTF-8"
        os.environ.pop("NO_COLOR", None)
        os.execvp("strace", ["strace", "-o", log, "-qq", "-e", "trace=write", "-e", "signal=none",
                             "-xx", "-s", "4000000", binary])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))

    sent = []       # per case, the bytes of each key's output
    for name, keys in cases:
        if not keys:
            sent.append([read_quiet(fd, 1.0)])
            continue
        outputs = []
        for key in keys:
            os.write(fd, script_bytes(key, right))
            outputs.append(read_quiet(fd))
        sent.append(outputs)
    os.write(fd, b"\x1b")
    read_quiet(fd, 0.2)
    os.write(fd, b"y")
    read_quiet(fd, 0.5)
    os.waitpid(pid, 0)

    writes = strace_writes(log)
    shutil.rmtree(tmp)
    stream = b"".join(writes)
    if not stream.startswith(b"".join(b"".join(o) for o in sent)):
        sys.exit("select_bar: the writes strace saw differ from what the terminal received")

    # Replays the writes; each case takes the writes that make up its keys' output.
    emulator = Emulator()
    floor = Floor()
    screen = emulator.snapshot()
    pending = list(writes)
    keys_so_far = ""
    print("Terminal bytes of korvald on %s, %d x %d (LC_ALL=C.UTF-8)" % (TERM, COLS, ROWS))
    print("floor: characters of the changed cells (UTF-8) + a cursor move per run of them (cup, or"
          " hpa along a row; a gap costs at most its cells sent again) + the colour sequences that"
          " really change; erasing blanks is not counted")
    print()
    print("%-30s %5s %6s %6s %8s %8s %6s %6s" % ("case", "keys", "frames", "writes", "bytes", "floor",
                                                 "ratio", "worst"))
    for (name, keys), outputs in zip(cases, sent):
        total_bytes = total_floor = total_writes = frames = 0
        worst = 0.0
        for output in outputs:
            # The key's output, frame by frame: a frame ends where a write touches a cell
            # the frame has already written (korvald writes each frame in one write;
            # ncurses splits a frame into several).
            key_floor = 0
            taken = 0
            frame_start = screen
            frame_touched = set()
            while taken < len(output):
                data = pending.pop(0)
                if taken + len(data) > len(output):
                    pending.insert(0, data[len(output) - taken:])
                    data = data[:len(output) - taken]
                taken += len(data)
                emulator.touched = set()
                emulator.feed(data)
                if emulator.touched & frame_touched:
                    key_floor += floor.frame(frame_start, screen)[0]
                    frame_start = screen
                    frame_touched = set()
                    frames += 1
                frame_touched |= emulator.touched
                screen = emulator.snapshot()
                total_writes += 1
            key_floor += floor.frame(frame_start, screen)[0]
            frames += 1
            total_bytes += len(output)
            total_floor += key_floor
            if key_floor:
                worst = max(worst, len(output) / key_floor)
        keys_so_far += "".join(keys)
        expected = screen_after(binary, keys_so_far)
        shown = emulator.text()
        if [r.rstrip(" ") for r in expected] != shown:
            for r, (a, b) in enumerate(zip(expected, shown)):
                if a.rstrip(" ") != b:
                    print("row %d: program %r, terminal %r" % (r, a, b), file=sys.stderr)
            sys.exit("select_bar: the emulated terminal differs from the program's screen after %s" % name)
        if name in ("open the drive", "hex view"):
            continue    # steps between the cases, not measured
        ratio = total_bytes / total_floor if total_floor else 0.0
        print("%-30s %5d %6d %6d %8d %8d %6.2f %6.2f" % (name, max(len(keys), 1), frames, total_writes,
                                                         total_bytes, total_floor, ratio, worst))
    print()
    print("bytes and floor are totals over the case's keys; worst is the largest ratio of one key")


if __name__ == "__main__":
    main()
