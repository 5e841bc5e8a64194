"""What the tests of the tovgui module share: C stdout capture, a runner for code that must
start in a fresh interpreter, the stand-in devices, the module's function list and the
create/destroy loop that finds leaks."""

import contextlib
import ctypes
import gc
import os
import shutil
import signal
import socket
import struct
import sys
import tempfile
import textwrap
import threading
import time
import tracemalloc
import zlib

import _tovgui
import tovgui
from script_progress import PROGRESS_VARIABLE, note_progress

# Every script a case runs in an interpreter of its own imports this file: what only the test
# process uses (subprocess, unittest, concurrent.futures: a sixth of a CPU second at each start)
# is imported by the functions that use it.

HERE = os.path.dirname(os.path.abspath(__file__))
# Set by CTest in the AddressSanitizer configuration, whose quarantine makes RSS meaningless.
SANITIZED = os.environ.get("SYNTH_SANITIZE") == "1"
# Leak loops measure growth only in the plain build's runs as built. There the C library counts
# whole blocks (a one-byte record left behind is 32 bytes a round); the sanitizer counts the bytes
# asked for (one a round) at several times the cost a round, and a run with freed memory
# overwritten leaks what a run as built leaks. Elsewhere their warm-up rounds still run, for
# what making and ending the objects shows.
GROWTH_MEASURED = not SANITIZED and os.environ.get("TOVGUI_GROWTH_UNMEASURED") != "1"
# Every wall-time bound here is a hang detector: a plain Release build's generous value times
# the factor the slow configurations set (the build names it; 1 run by hand).
TIME_FACTOR = float(os.environ.get("SYNTH_TIME_FACTOR") or 1)
# The bound of a script's wait for an event, a thread or a frame: each comes within
# milliseconds, so only a hang takes this long.
HANG = 60 * TIME_FACTOR

_libc = ctypes.CDLL(None)


def module_function_names():
    """The 535 functions scripts may rely on, one name a line."""
    with open(os.path.join(HERE, "module_functions.txt"), encoding="ascii") as f:
        return [line.strip() for line in f if line.strip()]


def overload_text(name, *prototypes):
    """The NotImplementedError text of a call that fits none of a function's forms."""
    return (f"Wrong number or type of arguments for overloaded function '{name}'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join(f"    {p}\n" for p in prototypes))


def wrapper_names():
    """The functions the built module has, in its table's order."""
    return [k for k, v in vars(_tovgui).items() if type(v).__name__ == "builtin_function_or_method"]


@contextlib.contextmanager
def c_stdout():
    """Collects what native code writes to file descriptor 1 (printf and friends, buffered in
    C stdio) while the block runs. Yields a list that holds the text afterwards."""
    out = []
    sys.stdout.flush()
    _libc.fflush(None)
    saved = os.dup(1)
    with tempfile.TemporaryFile() as sink:
        os.dup2(sink.fileno(), 1)
        try:
            yield out
        finally:
            _libc.fflush(None)
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
            sink.seek(0)
            out.append(sink.read().decode("utf-8", "surrogateescape"))


def c_text(captured):
    return captured[0] if captured else ""


def run_python(code, timeout=120, env=None):
    """Runs `code` in a new interpreter with this process's module path and environment
    (the sanitizer runtime included), or the environment given. Returns the
    CompletedProcess; output is text."""
    import subprocess
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout * TIME_FACTOR,
                          env=os.environ.copy() if env is None else env)


def say(*words):
    """Prints one line a checked script reports, marked for assert_script_said. The line goes
    out in one write: with unbuffered output (PYTHONUNBUFFERED) print writes each word apart,
    and a receive thread's trace line written to the same descriptor can land between them."""
    sys.stdout.flush()
    os.write(1, ("> " + " ".join(map(str, words)) + "\n").encode("utf-8", "backslashreplace"))


def assert_script_said(test, name, result, expected, **labels):
    """One careless script's run: it ended on its own, the sanitizer said nothing, and the lines
    it printed with its say() are `expected` and then "end"."""
    with test.subTest(name, **labels):
        test.assertGreaterEqual(result.returncode, 0, f"ended by signal {-result.returncode}:\n{result.stderr[-3000:]}")
        test.assertNotIn("AddressSanitizer", result.stderr)
        test.assertEqual(result.returncode, 0, result.stderr[-3000:])
        said = [line[2:] for line in result.stdout.splitlines() if line.startswith("> ")]
        test.assertEqual(said, expected + ["end"])


# The ways a careless script runs: as built, and with freed memory made to show: overwritten
# (Release). Under the sanitizer a script runs once, with stack memory used after its function
# returned checked too: the sanitizer then reports all it reports of a run as built, and more.
if SANITIZED:
    SCRIPT_MODES = [("stack use after return", {
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_stack_use_after_return=1"})]
else:
    # Without the thread caches a freed block goes back to the shared lists at once, where the
    # next allocation of any thread takes it: freed memory is reused soon, as a busy script's is.
    SCRIPT_MODES = [("as built", {}), ("freed memory overwritten",
                                       {"GLIBC_TUNABLES": "glibc.malloc.perturb=85:glibc.malloc.tcache_count=0",
                                        "TOVGUI_GROWTH_UNMEASURED": "1"})]


def run_bounded(code, quiet, env):
    """Runs `code` in a new interpreter that must keep moving: it writes output, or a loop of
    its counts rounds (note_progress), at least once every `quiet` seconds times the factor.
    One that goes quiet is a hang: every thread's stack goes to its stderr, it is killed, and
    it comes back as a failed run saying so. Its whole run has no bound: a loaded machine only
    makes it longer, a hang makes it quiet."""
    import subprocess
    quiet *= TIME_FACTOR
    progress_read, progress_write = os.pipe()
    dump = "import faulthandler as _f, signal as _s\n_f.register(_s.SIGUSR1, all_threads=True)\n"
    proc = subprocess.Popen([sys.executable, "-c", dump + code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(env, **{PROGRESS_VARIABLE: str(progress_write)}), pass_fds=(progress_write,))
    os.close(progress_write)
    last = [time.monotonic()]

    def pump(fd, into):
        while chunk := os.read(fd, 65536):
            last[0] = time.monotonic()
            into.append(chunk)

    out, err, ticks = [], [], []
    pumps = [threading.Thread(target=pump, args=args, daemon=True)
             for args in ((proc.stdout.fileno(), out), (proc.stderr.fileno(), err), (progress_read, ticks))]
    for p in pumps:
        p.start()
    hung = False
    while proc.poll() is None:
        if time.monotonic() - last[0] > quiet:
            hung = True
            proc.send_signal(signal.SIGUSR1)
            try:
                proc.wait(10 * TIME_FACTOR)
            except subprocess.TimeoutExpired:
                pass
            proc.kill()
            proc.wait()
            break
        time.sleep(0.2)
    # A helper the script started may hold its output open: what the script wrote is read
    # by then, only the end of the stream is missing.
    for p in pumps:
        p.join(60 * TIME_FACTOR)
    proc.stdout.close()
    proc.stderr.close()
    os.close(progress_read)
    stdout = b"".join(out).decode("utf-8", "replace")
    stderr = b"".join(err).decode("utf-8", "replace")
    if hung:
        return subprocess.CompletedProcess(proc.args, 1, stdout, f"hung: nothing moved for {quiet:.0f} s\n{stderr}"
                                           f"\nhung: nothing moved for {quiet:.0f} s\n")
    return subprocess.CompletedProcess(proc.args, proc.returncode, stdout, stderr)


def wait_until(condition, timeout=60.0):
    """Polls `condition` until it holds; returns it. What the tests wait for takes
    milliseconds: `timeout` (times the factor) only ends a hang."""
    end = time.monotonic() + timeout * TIME_FACTOR
    while not condition() and time.monotonic() < end:
        time.sleep(0.01)
    return condition()


def run_script_cases(test, cases, prelude, bus_prelude, can_dir_variable):
    """Runs each (name, code, expected lines) of `cases` in its own interpreter in every mode,
    four at a time, `prelude` first. A case whose code holds `bus_prelude` gets a CAN bus of its
    own, its folder in `can_dir_variable`: on a shared one, another interpreter's frames would
    reach its device and answer the frame it waits for to know its device is on."""
    import concurrent.futures

    def run(job):
        code, extra = job
        with tempfile.TemporaryDirectory() as root:
            can_dir = os.path.join(root, "can")
            os.mkdir(can_dir)
            bus = VirtualBus(can_dir) if bus_prelude in code else None
            try:
                env = dict(os.environ, **{can_dir_variable: can_dir}, **extra)
                # Four at a time, a leak loop of 3000 rounds each: on two loaded cores one case
                # took more than two minutes, and beside a second run more than ten. Only a
                # case that stops moving is ended.
                return run_bounded(prelude + textwrap.dedent(code) + "\nsay('end')\n", 120, env)
            finally:
                if bus:
                    bus.close()

    jobs = [(name, mode, code, expected, extra) for name, code, expected in cases for mode, extra in SCRIPT_MODES]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(run, [(code, extra) for _, _, code, _, extra in jobs]))
    for (name, mode, _, expected, _), r in zip(jobs, results):
        assert_script_said(test, name, r, expected, mode=mode)


def install_stand_ins(root, can_directory=None, screen_file=None):
    """Puts the module's paths under `root`, CAN on the virtual bus and drawing contexts on a
    memory framebuffer, through the module's one C function for tests. Returns its result."""
    lib = ctypes.CDLL(_tovgui.__file__)
    fn = lib.tovgui_install_stand_ins
    fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    fn.restype = ctypes.c_int

    def enc(s):
        return None if s is None else os.fsencode(s)

    return fn(enc(root), enc(can_directory), enc(screen_file))


def _rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def _native_heap_counter():
    """A function giving the bytes the C heap holds in use, to the byte, every thread's: the
    sanitizer's own count when its runtime is loaded (its quarantine keeps freed blocks out of
    it), else the C library's. Resident size moves by whole pages and only once the free heap is
    used up: it shows a small leak only after a great many rounds."""
    try:
        allocated = _libc.__sanitizer_get_current_allocated_bytes
    except AttributeError:
        info = _libc.mallinfo2
        info.restype = _MallInfo2

        def in_use():
            i = info()
            return i.uordblks + i.hblkhd

        return in_use
    allocated.restype = ctypes.c_size_t
    allocated.argtypes = []
    return allocated


_native_heap_bytes = _native_heap_counter()

# What a stretch of rounds must grow the counts by less than: a few bytes a round, so that the
# smallest object left behind every round (a plain script object is 16 bytes) trips it. Within
# a floor for what a round's passing caches move them by: a stretch must make enough rounds for
# the floor to be no more than that, or the floor would hide an object a round.
BOUND_PER_ROUND = 16
BOUND_FLOOR = 4 * 1024
FEWEST_ROUNDS = BOUND_FLOOR // BOUND_PER_ROUND
# Stretches measured before a check fails: a leak grows every one of them, while what settles
# (a manager's first rounds, the allocator's and the interpreter's caches) or what a loaded
# machine's timing moves (a receive thread's buffers, a delete put off while a call runs) does
# not recur in every one.
STRETCHES = 4


def assert_no_growth(one_round, rounds=400, warmup=100):
    """Runs `one_round` `warmup` times, then measures stretches of `rounds` more: it passes as
    soon as a stretch grew neither Python's traced memory nor the C heap in use by more than a
    few bytes a round (over a small floor), nor, outside the sanitizers, the resident size by a
    megabyte, and raises AssertionError when STRETCHES in a row all did. Every round must drop
    what it made: one record left behind a round trips it. Where growth is not measured
    (GROWTH_MEASURED), only the warm-up runs, and it returns None."""
    if rounds < FEWEST_ROUNDS:
        raise ValueError(f"{rounds} rounds a stretch: a leak under {BOUND_FLOOR // rounds} bytes a round "
                         f"would pass; make at least {FEWEST_ROUNDS}")
    if not GROWTH_MEASURED:
        for _ in range(warmup):
            one_round()
            note_progress()
        gc.collect()
        return None
    bound = BOUND_PER_ROUND * rounds
    was_tracing = tracemalloc.is_tracing()
    if not was_tracing:
        tracemalloc.start()
    try:
        for _ in range(warmup):
            one_round()
            note_progress()
        gc.collect()
        grown = []
        for _ in range(STRETCHES):
            traced0, heap0, rss0 = tracemalloc.get_traced_memory()[0], _native_heap_bytes(), _rss_bytes()
            for _ in range(rounds):
                one_round()
                note_progress()
            gc.collect()
            traced = tracemalloc.get_traced_memory()[0] - traced0
            heap, rss = _native_heap_bytes() - heap0, _rss_bytes() - rss0
            grown.append((traced, heap, rss))
            if traced < bound and heap < bound and (SANITIZED or rss <= 1024 * 1024):
                return traced, heap
    finally:
        if not was_tracing:
            tracemalloc.stop()
    over = [(what, [g[i] for g in grown]) for i, (what, limit) in
            enumerate((("Python memory", bound - 1), ("the C heap in use", bound - 1),
                                            ("resident size", float("inf") if SANITIZED else 1024 * 1024)))
            if all(g[i] > limit for g in grown)] or [("Python memory, the C heap in use, resident size", grown)]
    what, growths = over[0]
    raise AssertionError(f"{what} grew in each of {STRETCHES} stretches of {rounds} rounds: {growths} bytes "
                         f"(bound {bound})")


class LiveCapture:
    """What native code writes to file descriptor 1, readable while the block still runs:
    the toolkit's log lines end in a flush, whichever thread writes them."""

    def __init__(self, path):
        self.path = path

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")

    def wait_for(self, needle, count=1, timeout=30.0):
        """Waits until `needle` was written `count` times; returns the text so far."""
        deadline = time.monotonic() + timeout * TIME_FACTOR
        while True:
            text = self.text()
            if text.count(needle) >= count or time.monotonic() > deadline:
                return text
            time.sleep(0.005)


@contextlib.contextmanager
def live_c_stdout():
    sys.stdout.flush()
    _libc.fflush(None)
    saved = os.dup(1)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "stdout")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        os.dup2(fd, 1)
        os.close(fd)
        try:
            yield LiveCapture(path)
        finally:
            _libc.fflush(None)
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)


# The kernel's classic CAN frame: identifier, data length, three pad bytes, eight data bytes.
CAN_FRAME = struct.Struct("=IB3x8s")


def can_frame(can_id, data):
    return CAN_FRAME.pack(can_id, len(data), bytes(data).ljust(8, b"\0"))


class VirtualBus:
    """A virtual CAN bus for one interface: the project's hub program in a subprocess, and
    peers that are plain sockets in this process. The module's devices reach it once the
    stand-ins point CAN at `directory`."""

    def __init__(self, directory, name="can0"):
        import subprocess
        import unittest
        hub = os.environ.get("RUV_CANHUB")
        if not hub:
            raise unittest.SkipTest("RUV_CANHUB (the virtual bus hub) is not set")
        self.directory, self.name = directory, name
        self.path = os.path.join(directory, name)
        # It runs until `close`; the hour is only a safety net, should a killed run leave it
        # behind (any bound near the suite's own timeout would cut the bus under a slow run).
        # The hub is a program of its own: the sanitizer runtime preloaded into this interpreter
        # is not for it (its own is linked in).
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self._hub = subprocess.Popen([hub, name, directory, "3600"], stdout=subprocess.PIPE, text=True, env=env)
        if "ready" not in self._hub.stdout.readline():
            self.close()
            raise RuntimeError("the virtual CAN hub did not start")

    def peer(self, timeout=30.0):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.connect(self.path)
        s.settimeout(timeout * TIME_FACTOR)
        return s

    def close(self):
        self._hub.terminate()
        self._hub.wait(30 * TIME_FACTOR)
        self._hub.stdout.close()


def read_frame(peer):
    """The next frame at a peer as (identifier, data bytes)."""
    can_id, length, data = CAN_FRAME.unpack(peer.recv(CAN_FRAME.size + 1))
    return can_id, data[:length]


MARKER = (0x7FF, b"\0\0\0")


def frames_before_marker(peer, dev):
    """The frames that reach the peer before a marker `dev` sends now, as (identifier, data
    bytes): the marker goes out behind whatever the device was given before it, so these are
    all it sent. (A peer that stays quiet for a while proves nothing on a loaded machine.)"""
    dev.SendMessage(MARKER[0], 0, 0, 0, 0)
    frames = []
    while (frame := read_frame(peer)) != MARKER:
        frames.append(frame)
    return frames


# The kernel's input event record of this machine: time (two longs), type, code, value.
INPUT_EVENT = struct.Struct("llHHi")


def input_events(*events):
    return b"".join(INPUT_EVENT.pack(0, 0, t, c, v) for t, c, v in events)


# PNG from the standard library alone: the pictures the tests write, and the screen shots of
# uxDC_saveScreen decoded independently of libpng.

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, colour_type, rows, extra=b"", depth=8):
    """A PNG of the given rows (bytes each, unfiltered); `extra` goes before the pixel data."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (PNG_SIGNATURE + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(raw)) +
            png_chunk(b"IEND", b""))


def fixture_png(kind, width, height, seed=0):
    """Returns (PNG bytes, pixels as (r, g, b) row by row) of an 8-bit picture whose every
    pixel differs from its neighbours; another seed gives other colours. Kinds: rgb, rgba,
    palette, grey, greyalpha."""
    def colour(x, y):
        return ((x * 53 + 17 + seed * 99) & 255, (y * 71 + 29) & 255, ((x + y) * 37 + 5 + seed * 45) & 255)

    if kind == "palette":
        palette = [colour(i, 3 * i) for i in range(7)]
        index = [[(x + 2 * y) % 7 for x in range(width)] for y in range(height)]
        rows = [bytes(r) for r in index]
        extra = png_chunk(b"PLTE", bytes(v for c in palette for v in c)) + png_chunk(b"tRNS", bytes([255, 128, 0]))
        return encode_png(width, height, 3, rows, extra), [[palette[i] for i in r] for r in index]
    if kind in ("grey", "greyalpha"):
        grey = [[colour(x, y)[0] for x in range(width)] for y in range(height)]
        if kind == "grey":
            rows = [bytes(r) for r in grey]
            return encode_png(width, height, 0, rows), [[(g, g, g) for g in r] for r in grey]
        rows = [bytes(v for g in r for v in (g, 200)) for r in grey]
        return encode_png(width, height, 4, rows), [[(g, g, g) for g in r] for r in grey]
    px = [[colour(x, y) for x in range(width)] for y in range(height)]
    if kind == "rgb":
        return encode_png(width, height, 2, [bytes(v for p in r for v in p) for r in px]), px
    if kind == "rgba":
        rows = [bytes(v for x, p in enumerate(r) for v in p + ((x * 90) & 255,)) for r in px]
        return encode_png(width, height, 6, rows), px
    raise ValueError(kind)


def png_header(data):
    """(width, height, bit depth, colour type, interlace) from the IHDR chunk."""
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError("not a PNG")
    width, height, depth, colour_type, _, _, interlace = struct.unpack_from(">IIBBBBB", data, 16)
    return width, height, depth, colour_type, interlace


def _unfilter(kind, line, prev, bpp):
    """One reconstructed scan line. None, Sub and Up work on whole lines as integers, one
    byte per lane; Average and Paeth go byte by byte."""
    if kind == 0:
        return line
    n = len(line)
    if kind in (1, 2):
        low, high = int.from_bytes(b"\x7f" * n, "little"), int.from_bytes(b"\x80" * n, "little")
        mask = (1 << (8 * n)) - 1

        def add(a, b):  # bytewise a + b mod 256, no carry between bytes
            return ((a & low) + (b & low)) ^ ((a ^ b) & high)

        x = int.from_bytes(line, "little")
        if kind == 2:
            return add(x, int.from_bytes(prev, "little")).to_bytes(n, "little")
        shift = 8 * bpp
        while shift < 8 * n:
            x = add(x, (x << shift) & mask)
            shift *= 2
        return x.to_bytes(n, "little")
    out = bytearray(line)
    for i in range(n):
        a = out[i - bpp] if i >= bpp else 0
        b = prev[i]
        if kind == 3:
            out[i] = (out[i] + (a + b) // 2) & 255
            continue
        c = prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        out[i] = (out[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    return bytes(out)


def decode_png(data, rows=None):
    """Decodes an 8-bit RGB or RGBA PNG, CRCs checked. Returns (width, height, lines), each
    line the RGBA bytes of one row; only the first `rows` rows when given."""
    width, height, depth, colour_type, interlace = png_header(data)
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise ValueError("layout not decoded here: depth %d, colour type %d" % (depth, colour_type))
    pos, idat = 8, []
    while pos < len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        if kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    bpp = 4 if colour_type == 6 else 3
    stride = width * bpp
    raw = zlib.decompress(b"".join(idat))
    prev, lines = bytes(stride), []
    for y in range(height if rows is None else min(rows, height)):
        start = y * (stride + 1)
        prev = _unfilter(raw[start], raw[start + 1:start + 1 + stride], prev, bpp)
        lines.append(prev if bpp == 4 else b"".join(prev[i:i + 3] + b"\xff" for i in range(0, stride, 3)))
    return width, height, lines


class Screen:
    """A decoded screen shot: colours as 0xRRGGBB."""

    def __init__(self, width, height, lines):
        self.width, self.height, self.lines = width, height, lines

    def pixel(self, x, y):
        r, g, b = self.lines[y][4 * x:4 * x + 3]
        return (r << 16) | (g << 8) | b

    def region(self, x0, y0, x1, y1):
        """The colours of [x0, x1) x [y0, y1), row by row, as a tuple of tuples."""
        return tuple(tuple(self.pixel(x, y) for x in range(x0, x1)) for y in range(y0, y1))

    def painted(self, x0, y0, x1, y1, background=0):
        """The set of (x, y) in the region whose colour is not the background."""
        return {(x, y) for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) != background}


def screen_shot(dc, folder, rows=None):
    """The screen as `dc` saves it into the image `folder` (its first `rows` rows when given)."""
    with c_stdout():
        _tovgui.uxDC_saveScreen(dc, "shot")
    with open(os.path.join(folder, "shot.png"), "rb") as f:
        return Screen(*decode_png(f.read(), rows))


def clear_screen(dc):
    _tovgui.uxDC_BeginPaint(dc, 0, 0, 800, 480)
    _tovgui.uxDC_FillFrame(dc, 0, 0, 799, 479, 0)
    _tovgui.uxDC_EndPaint(dc)


def start_gui(prefix):
    """A fresh root with the stand-ins and an empty image folder, a screen and a GUIManager on
    it: (root, image folder, screen, manager). stop_gui ends them."""
    root = tempfile.mkdtemp(prefix=prefix)
    if install_stand_ins(root) != 0:
        raise RuntimeError("no memory framebuffer")
    images = os.path.join(root, "usr/share/ruv/gui")
    os.makedirs(images)
    dc = _tovgui.new_uxDC()
    with c_stdout():
        gm = _tovgui.new_GUIManager(dc, None)  # opens the context
    return root, images, dc, gm


def stop_gui(root, dc, gm):
    _tovgui.delete_GUIManager(gm)
    _tovgui.delete_uxDC(dc)
    shutil.rmtree(root)


def pt(x, y):
    return tovgui.uxPOINT(x, y)


def assert_raise_table(test, cases):
    """Each (function, args, kind, text) case raises `kind` with exactly `text`."""
    for function, args, kind, text in cases:
        with test.subTest(function.__name__, args=args[1:]):
            with test.assertRaises(kind) as e:
                function(*args)
            test.assertEqual(str(e.exception), text)


def address(wrapped):
    """The C++ address behind a proxy or a bare pointer object."""
    return int(getattr(wrapped, "this", wrapped))


def std_string(wrapped):
    """The text of a wrapped `std::string *` (the C++ runtime's layout: data pointer, size)."""
    where = int(wrapped)
    data = ctypes.c_void_p.from_address(where).value
    size = ctypes.c_size_t.from_address(where + ctypes.sizeof(ctypes.c_void_p)).value
    return ctypes.string_at(data, size).decode()
