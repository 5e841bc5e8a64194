"""End-to-end harness for synthcore-sim: a temporary data tree mirroring the board's absolute
layout, the virtual CAN bus with a panel on it, the serial MIDI port on a PTY, the touch
screen's FIFO, the host link's client, the audio capture and the screen.

Standard library only. Later tests reuse these pieces; each piece fails loudly with what it
saw when an expectation is not met."""

import array
import atexit
import ctypes
import fcntl
import math
import os
import pty
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty
import zlib

FRAME = struct.Struct("<IB3x8s")  # struct can_frame: id, dlc, padding, data
# struct input_event: a 64-bit time value on a 64-bit host, 32-bit on the 32-bit board.
INPUT_EVENT = {64: struct.Struct("<qqHHi"), 32: struct.Struct("<iiHHi")}
HOST_HEADER = struct.Struct("<III")  # payload length, magic, crc32(payload)
HOST_MAGIC = 0xAA551122
BEAT_PULSE_ID = 32
# What start-up sends the panel last: mode 1, part A, no focus, both volumes 0.
STARTUP_FRAMES = [(40, b"\xA2\x01"), (40, b"\xA0\x00"), (40, b"\xA1\xFF"), (416, b"\x00"), (417, b"\x00")]

SCREEN_W, SCREEN_H = 800, 480


class DataTree:
    """A temporary root with the directories the instrument uses at their absolute places."""

    DIRS = ("dev/input", "tmp", "run/can", "var/lib/ruv/working", "usr/share/ruv/gui")

    def __init__(self, gpio=True, touch=True, length=0):
        """`length`: the root's path is made at least that long (nested folders of a long name)."""
        self._tmp = tempfile.TemporaryDirectory(prefix="synthcore-e2e-")
        self.root = self._tmp.name
        while len(self.root) < length:
            self.root = os.path.join(self.root, "d" * min(100, max(1, length - len(self.root) - 1)))
            os.mkdir(self.root)
        for d in self.DIRS:
            os.makedirs(self.path("/" + d), exist_ok=True)
        if gpio:
            with open(self.path("/dev/mem"), "wb") as f:
                f.truncate(16 * 1024 * 1024)  # sparse: the GPIO block the sim maps at offset 0
        if touch:
            os.mkfifo(self.path("/dev/input/event0"))
        self.can_dir = self.path("/run/can")

    def path(self, absolute):
        return self.root + absolute

    def cleanup(self):
        self._tmp.cleanup()


# Every wall-time bound below is a hang detector: a plain Release build's generous value times
# the factor the slow configurations (sanitizers, emulator) set; 1 when run by hand.
TIME_FACTOR = float(os.environ.get("SYNTH_TIME_FACTOR") or 1)
# How long a hub may outlive the test that forgot to end it. Only a safety net against hubs
# left behind by a killed run: a test ends its hub itself, and a bound any shorter than the
# suite's own timeout (600 s at most, 1000 s under the emulator) broke the bus under a suite
# that ran long on a loaded machine.
HUB_SAFETY_SECONDS = 3600
# How long a wait for a state the sim or the panel reports (a line, a frame, an answer) may
# last: it ends as soon as the state is there, and the bound only stops a sim that stalled for
# good. One core beside busy loops holds the sim's start-up and threads back for many seconds.
STATE_SAFETY_SECONDS = 120.0 * TIME_FACTOR


_LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def ending_with_this_process(then=None):
    """A child's start (preexec_fn) after which the kernel ends the child when this process
    ends (SIGKILL, which ends a stopped one too), then `then`. CTest ends a timed-out test's
    whole tree, but a test killed otherwise, or by a signal to its process group (which a child
    in a group or session of its own does not get), left its hub running for the hour of its
    safety bound and its X server for good. The kernel watches the thread that starts the
    child: helpers are started from the test's main thread."""
    parent = os.getpid()

    def start():
        _LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:  # ended before the request was made
            os._exit(1)
        if then is not None:
            then()
    return start


class Hub:
    """The virtual CAN bus's hub program for interface can0; it runs until `stop`."""

    def __init__(self, hub_program, directory, seconds=HUB_SAFETY_SECONDS, stoppable=False):
        """`stoppable`: the test stops the hub for a while (SIGSTOP), and the hub then runs in a
        process group of its own. The kernel hangs up a group that holds a stopped process once
        the group's last link to a parent outside it ends (a shell that left the tests running
        in the background and ended): the hub and the test both ended, mid-test."""
        self.proc = subprocess.Popen(command(hub_program) + ["can0", directory, str(seconds)],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     process_group=0 if stoppable else None,
                                     preexec_fn=ending_with_this_process())
        line = self.proc.stdout.readline()
        if "ready" not in line:
            raise RuntimeError("hub did not start: %r" % line)
        self.path = os.path.join(directory, "can0")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(30 * TIME_FACTOR)
        self.proc.stdout.close()


def format_frame(can_id, data):
    return "%03X#%s" % (can_id, bytes(data).hex().upper())


class Panel:
    """A member of the virtual bus standing in for the front panel."""

    def __init__(self, hub_path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.connect(hub_path)
        self.frames = []  # (id, bytes) in arrival order
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while True:
            try:
                raw = self.sock.recv(FRAME.size)
            except OSError:
                return
            if len(raw) != FRAME.size:
                return
            can_id, dlc, data = FRAME.unpack(raw)
            with self._cond:
                self.frames.append((can_id & 0x7FF, data[:min(dlc, 8)]))
                self._cond.notify_all()

    def send(self, can_id, data):
        data = bytes(data)
        self.sock.send(FRAME.pack(can_id, len(data), data.ljust(8, b"\0")))

    def expect(self, expected, timeout=STATE_SAFETY_SECONDS, start=0):
        """Waits until `expected` ((id, bytes) pairs) arrived in this order, other frames (beat
        pulses, values) in between allowed. Returns the index after the last match."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                i, at = 0, start
                while at < len(self.frames) and i < len(expected):
                    can_id, data = self.frames[at]
                    if not (can_id == BEAT_PULSE_ID and not data):
                        if (can_id, bytes(data)) == (expected[i][0], bytes(expected[i][1])):
                            i += 1
                    at += 1
                if i == len(expected):
                    return at
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = [format_frame(c, d) for c, d in self.frames if not (c == BEAT_PULSE_ID and not d)]
                    raise AssertionError("frames %s not seen in order; got %s" % (
                        [format_frame(c, bytes(d)) for c, d in expected], seen[:40]))
                self._cond.wait(left)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class Sim:
    """synthcore-sim in its own session (the panel's shutdown signals the whole group), its
    output drained continuously so real-time threads never block on a full pipe."""

    def __init__(self, program, tree, args=(), host_port=None, capture=None, screen=None,
                 splash_echo=True, preexec=None, prefix=(), window=False, env=None, deadline_guard=False):
        """`prefix`: a command the sim runs under (setpriv, ...); `window`: the sim may open
        its window where the environment names a display (else it keeps to files);
        `deadline_guard`: the sim switches off voice slots that start past their deadline, as
        the board does (off for every check whose subject is not the deadline: a loaded machine
        would switch off the slots its notes play in)."""
        self.tree = tree
        self.capture = capture
        self.deadline_guard = deadline_guard
        if getattr(tree, "midi_writer", None) is not None:
            tree.midi_writer.free_line()
        # Without a port of the test's choosing the sim binds any free one and says which: a
        # port probed free here could be taken by another run before the sim bound it.
        self._host_port = host_port
        cmd = list(prefix) + command(program) + ["--root", tree.root, "--can-dir", tree.can_dir,
                                                  "--host-port", str(host_port or 0)]
        if capture:
            cmd += ["--capture", capture]
        if screen:
            cmd += ["--screen", screen]
        if splash_echo:
            cmd.append("--splash-echo")
        if not window:
            cmd.append("--no-window")
        if not deadline_guard:
            cmd.append("--no-deadline-guard")
        cmd += list(args)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     start_new_session=True, preexec_fn=ending_with_this_process(preexec), env=env)
        self.lines = []
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._drain, daemon=True)
        self._thread.start()

    # Lines logged without their end put whatever is printed next on the same line: a host
    # link's (as earlier builds did) and the engine's report of a poly aftertouch or of a
    # parameter's wrong index (a "Disable Voice" line after one went unseen). They are split
    # off so that every other line still starts where its own text starts.
    UNTERMINATED = re.compile(r"Mark the socket for listening\.\.\.|\[TCPComm\] Accept client call\.\.\."
                              r"|VOICE\[\d+\] : aftertouch -?\d+\.\d{6}|PARAM wrong index -?\d+")

    @classmethod
    def split_line(cls, line):
        parts = []
        while True:
            head = cls.UNTERMINATED.match(line)
            if head is None or head.end() == len(line):
                parts.append(line)
                return parts
            parts.append(head.group())
            line = line[head.end():]

    def _drain(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.extend(self.split_line(raw.decode("latin-1").rstrip("\n")))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    @property
    def host_port(self):
        """The port the host link listens on, as the sim reported it once bound."""
        if not self._host_port:
            self._host_port = int(self.wait_line(r"^synthcore-sim: host link on [0-9.]+:(\d+)$").rsplit(":", 1)[1])
        return self._host_port

    @property
    def pid(self):
        return self.proc.pid

    def wait_line(self, pattern, timeout=STATE_SAFETY_SECONDS):
        """The first output line matching the regular expression `pattern`."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if rx.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._thread.is_alive()):
                    raise AssertionError("no line matching %r; output:\n%s" % (pattern, self.text()[-3000:]))
                self._cond.wait(min(left, 0.2))

    def ask(self, signum, pattern, timeout=STATE_SAFETY_SECONDS):
        """Sends `signum` and returns the match of `pattern` in the first line printed after."""
        rx = re.compile(pattern)
        with self._cond:
            seen = len(self.lines)
        os.kill(self.pid, signum)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines[seen:]:
                    found = rx.search(line)
                    if found:
                        return found
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._thread.is_alive()):
                    raise AssertionError("no line matching %r after signal %d" % (pattern, signum))
                self._cond.wait(min(left, 0.2))

    def report(self):
        """(passes of the GUI thread, panel frames taken) as the sim counts them (SIGRTMIN+1
        asks)."""
        found = self.ask(signal.SIGRTMIN + 1, r"synthcore-sim: gui passes (\d+), panel frames (\d+)$")
        return int(found.group(1)), int(found.group(2))

    def gui_passes(self):
        """How many passes the sim's GUI thread has made."""
        return self.report()[0]

    def wait_gui_passes(self, count, safety=120.0 * TIME_FACTOR):
        """Until the GUI thread has made `count` more passes: it runs at idle priority, and a
        busy machine holds it back for seconds after it read a tap (a table's choice is taken
        on a tick, which comes every 34 passes). `safety` only bounds a GUI thread that stopped
        for good, which would otherwise hold the test until CTest's timeout says nothing."""
        start = self.gui_passes()
        deadline = time.monotonic() + safety
        while True:
            now = self.gui_passes()
            if now >= start + count:
                return now
            if time.monotonic() > deadline:
                raise AssertionError("the GUI thread made %d of %d passes in %g s" % (now - start, count, safety))
            time.sleep(0.02)

    SAFETY_SECONDS = 120.0 * TIME_FACTOR

    # A tap reaches the pages in the pass that reads it, a table's choice on the tick after it
    # (every 34 passes) and the screen at the next paint (every 4).
    TAP_PASSES = 50

    def tap(self, touch, place, passes=TAP_PASSES):
        """Taps `place` and returns once the sim has read the tap and its GUI thread made
        `passes` passes since: what the tap did is on the pages and the screen, however long
        a loaded machine kept the GUI thread waiting."""
        touch.tap(*place)
        touch.wait_read()
        self.wait_gui_passes(passes)

    def send_panel(self, panel, *frames, passes=TAP_PASSES):
        """Sends `frames` ((id, bytes) pairs, or a datagram's bytes sent as they are) from
        `panel` and returns once the sim has taken them and its GUI thread made `passes`
        passes since: the "CAN-RX" thread hands what a frame asks of the pages to the GUI
        thread's queue, which a tick takes, and either can be held back for seconds on a
        loaded machine. `SAFETY_SECONDS` only bounds a sim whose
        bus reader stopped for good."""
        start = self.report()[1]
        for frame in frames:
            if isinstance(frame, bytes):
                panel.sock.send(frame)  # a datagram as it is, however short
            else:
                panel.send(*frame)
        deadline = time.monotonic() + self.SAFETY_SECONDS
        while True:
            taken = self.report()[1]
            if taken >= start + len(frames):
                break
            if time.monotonic() > deadline:
                raise AssertionError("the sim took %d of %d panel frames in %g s" % (
                    taken - start, len(frames), self.SAFETY_SECONDS))
            time.sleep(0.02)
        self.wait_gui_passes(passes)

    def wait_ready(self, panel=None, timeout=STATE_SAFETY_SECONDS):
        """Start-up is over once the panel saw its five frames and the main loop (the last
        step, after the signal handler) said so."""
        if panel is not None:
            panel.expect(STARTUP_FRAMES, timeout=timeout)
        self.wait_line(r"synthcore-sim: running$", timeout=timeout)

    def splash(self):
        return [l[len("[splash] "):] for l in list(self.lines) if l.startswith("[splash] ")]

    def text(self):
        with self._cond:
            return "\n".join(self.lines)

    def wait(self, timeout=30.0 * TIME_FACTOR):
        """The exit status once the sim ended, however it was asked to (Ctrl-C, the panel's
        shutdown, a failed start): its own checks at the end hold as they do for `stop`."""
        status = self.proc.wait(timeout)
        self._thread.join(5 * TIME_FACTOR)
        self.check_realtime()
        self.check_sound()
        return status

    # The sim carries the real-time check: at its end it lists every lock, wait, allocation
    # and sleep its audio and render threads made, under this line.
    REALTIME_LINE = "real-time check: "

    def realtime_report(self):
        """What the sim's real-time check reported at its end, None for nothing."""
        text = self.text()
        at = text.find(self.REALTIME_LINE)
        return None if at < 0 else text[at:]

    def check_realtime(self):
        """Raises once the ended sim reported a blocking call on a real-time thread."""
        if getattr(self, "_realtime_checked", False) or self.proc.poll() is None:
            return
        self._realtime_checked = True
        report = self.realtime_report()
        if report is not None:
            raise AssertionError("the sim's real-time threads blocked:\n" + report[:20000])

    # At its end the sim lists every voice left sounding with no key held for it and every
    # event a queue dropped or refused, a line each: a note that does not end, or one lost.
    SOUND_LINE = "sound check: "

    def sound_report(self):
        """The sim's sound check lines at its end, None for none."""
        found = [line for line in self.text().split("\n") if line.startswith(self.SOUND_LINE)]
        return "\n".join(found) if found else None

    def check_sound(self):
        """Raises once the ended sim reported a stuck voice or a dropped event."""
        if getattr(self, "_sound_checked", False) or self.proc.poll() is None or self.expect_drops:
            return
        self._sound_checked = True
        report = self.sound_report()
        if report is not None:
            raise AssertionError("the sim ended with notes stuck or events lost:\n" + report[:20000])

    # A check that floods a queue past its room on purpose sets this.
    expect_drops = False

    def interrupt(self, timeout=30.0 * TIME_FACTOR):
        """Ctrl-C: SIGINT to the sim alone; its exit status."""
        self.proc.send_signal(signal.SIGINT)
        return self.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        # Under the emulator on a machine running several builds' suites, an orderly end
        # took longer than 10 s, and so did the emulator's end after SIGKILL.
        try:
            self.proc.wait(30 * TIME_FACTOR)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(60 * TIME_FACTOR)
        self._thread.join(5 * TIME_FACTOR)
        self.proc.stdout.close()
        self.check_realtime()
        self.check_sound()

    def threads(self):
        """{name: [(policy, rt_priority, cpus_allowed), ...]} from /proc, the kernel's view."""
        result = {}
        task_dir = "/proc/%d/task" % self.pid
        for tid in os.listdir(task_dir):
            try:
                with open("%s/%s/comm" % (task_dir, tid)) as f:
                    name = f.read().rstrip("\n")
                with open("%s/%s/stat" % (task_dir, tid)) as f:
                    stat = f.read()
                with open("%s/%s/status" % (task_dir, tid)) as f:
                    status = f.read()
            except (FileNotFoundError, ProcessLookupError):
                continue  # the thread ended between the listing and the reads
            fields = stat[stat.rindex(")") + 2:].split()
            # Fields from 3 on: rt_priority is field 40, policy 41.
            rt_priority, policy = int(fields[40 - 3]), int(fields[41 - 3])
            cpus = re.search(r"Cpus_allowed_list:\s*(\S+)", status).group(1)
            result.setdefault(name, []).append((policy, rt_priority, cpus))
        return result


def start_sim_on_bus(owner, sim_program, hub_program):
    """Gives `owner` (a test class, once for all its tests) a data tree, the bus hub, a panel on
    it and the sim, ready; a start that fails stops what had started before it raises."""
    owner.tree = DataTree()
    owner.hub = Hub(hub_program, owner.tree.can_dir)
    owner.panel = Panel(owner.hub.path)
    owner.sim = Sim(sim_program, owner.tree)
    try:
        owner.sim.wait_ready(owner.panel)
    except Exception:
        stop_sim_on_bus(owner)
        raise


def stop_sim_on_bus(owner):
    try:
        owner.sim.stop()
    finally:
        owner.panel.close()
        owner.hub.stop()
        owner.tree.cleanup()


def fixture_tree_on_bus(test, fixture_program, hub_program):
    """Gives `test` (one test, undone at its end) a data tree written by `fixture_program`, the
    bus hub and a panel on it; the sim is the test's to start."""
    test.tree = DataTree()
    test.addCleanup(test.tree.cleanup)
    subprocess.run([fixture_program, test.tree.root], check=True, capture_output=True)
    test.hub = Hub(hub_program, test.tree.can_dir)
    test.addCleanup(test.hub.stop)
    test.panel = Panel(test.hub.path)
    test.addCleanup(test.panel.close)


def target_command(program):
    """The command that starts a program of the build under test: the program itself, or in
    the board's configuration the emulator that SYNTH_EMULATOR names followed by it, with the
    library SYNTH_EMULATOR_PRELOAD names preloaded."""
    command = os.environ.get("SYNTH_EMULATOR", "").split()
    preload = os.environ.get("SYNTH_EMULATOR_PRELOAD")
    if command and preload:
        command += ["-E", "LD_PRELOAD=" + _plain_path(preload)]
    return command + [program]


_plain_paths = {}


def _plain_path(path):
    """`path` through a link in a fresh folder under /tmp: the loader splits LD_PRELOAD at
    spaces and colons, which a clone's path may hold."""
    if path not in _plain_paths:
        folder = tempfile.mkdtemp(prefix="synth-preload-", dir="/tmp")
        atexit.register(shutil.rmtree, folder, True)
        _plain_paths[path] = os.path.join(folder, os.path.basename(path))
        os.symlink(path, _plain_paths[path])
    return _plain_paths[path]


def command(program):
    """A program given as a path (started through target_command) or as a whole command."""
    return list(program) if isinstance(program, (list, tuple)) else target_command(program)


def realtime_allowed():
    """Whether the kernel grants SCHED_FIFO here (a container may refuse it even to root)."""
    return subprocess.run(["chrt", "-f", "1", "true"], capture_output=True).returncode == 0 \
        if shutil.which("chrt") else False


def listening_addresses(port):
    """The IPv4 addresses ("127.0.0.1", "0.0.0.0", ...) with a socket listening on TCP `port`."""
    found = []
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            address, hex_port = fields[1].split(":")
            if int(hex_port, 16) == port and fields[3] == "0A":  # TCP_LISTEN
                found.append(socket.inet_ntoa(struct.pack("<I", int(address, 16))))
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# How long a reader may leave bytes unread before a wait gives up: only a safety net. The
# touch FIFO's reader is the GUI thread, at idle priority, which a loaded machine holds back
# for seconds; a bound near that failed checks whose program was merely slow.
DRAIN_SAFETY_SECONDS = 120.0 * TIME_FACTOR


def wait_drained(fd, what, timeout=DRAIN_SAFETY_SECONDS):
    """Until the reader at the far end of the FIFO or terminal `fd` has taken every byte."""
    deadline = time.monotonic() + timeout
    unread = array.array("i", [0])
    while True:
        fcntl.ioctl(fd, termios.FIONREAD, unread)
        if unread[0] == 0:
            return
        if time.monotonic() > deadline:
            raise AssertionError("the program left %d %s unread" % (unread[0], what))
        time.sleep(0.005)


def wait_progress(count, target, timeout=STATE_SAFETY_SECONDS):
    """Until `count()` reaches `target`. A hang detector, not a speed check: it fails only when
    the count stopped growing for `timeout`, however slowly it grows on a loaded machine."""
    last, since = count(), time.monotonic()
    while last < target:
        time.sleep(0.005)
        now = count()
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since > timeout:
            raise AssertionError("stuck at %d of %d for %.0f s" % (now, target, timeout))


class MidiWriter:
    """The DIN MIDI port: a PTY whose slave sits at the serial path under the root."""

    def __init__(self, tree):
        self.master, slave = pty.openpty()
        # Raw from the start, as a UART is: bytes sent before the program sets the line up
        # must not meet a terminal's line editing.
        tty.setraw(slave)
        self.slave_name = os.ttyname(slave)
        self._slave = slave  # kept open so the line stays up between the sim's opens
        os.symlink(self.slave_name, tree.path("/dev/serial0"))
        tree.midi_writer = self

    def free_line(self):
        """The instrument takes its line exclusively, and the mode outlives its close while this
        end keeps the line up: cleared for the next start, which may run without the rights
        that open an exclusive line."""
        fcntl.ioctl(self._slave, termios.TIOCNXCL)

    def send(self, data):
        os.write(self.master, bytes(data))

    def wait_read(self, timeout=DRAIN_SAFETY_SECONDS):
        """Until the program has read every byte sent: a loaded machine can hold its MIDI
        thread back, and a test that dates a note by the capture's length when it sent it
        would date it early."""
        wait_drained(self._slave, "MIDI bytes", timeout)

    def close(self):
        os.close(self.master)
        os.close(self._slave)


def play_notes(sim, midi, channel, notes, velocity=127, seconds=None, release=0.0):
    """Every check that plays notes does it here: `notes` (keys) on MIDI `channel` (1-16)
    through `midi` into `sim`, in one write (a chord's notes reach the sim together, not spread
    over the periods a busy machine reads them in). The start is the notes' onset in the capture
    (`Capture.onset`; None without a capture, or held over a sound that hides it): when the
    harness or the sim's MIDI thread ran tells nothing of it, since a loaded machine wakes
    either late, after the audio thread has rendered the note's first frames. With `seconds`:
    held for that many seconds of the sim's frames from there, let go, then `release` seconds
    of frames waited; returns (start, end), end `seconds` of frames after start. The notes are
    held to there at least: the harness lets them go once the capture holds that much, later
    still on a loaded machine, so a span measured to its let-go would be longer and, for a
    decaying sound, quieter. Without: they stay held (end_notes lets them go); returns (start,
    None). The sim must run without the deadline guard, or a loaded machine silences the notes
    for a reason not the check's own."""
    if sim.deadline_guard:
        raise AssertionError("a check that plays notes runs the sim without its deadline guard")
    audio = Capture(sim.capture, sim) if sim.capture else None
    sent = audio.frames() if audio else None
    midi.send([b for n in notes for b in (0x90 | (channel - 1), n, velocity)])
    midi.wait_read()
    try:
        start = audio.onset(sent, audio.frames()) if audio else None
    except OnsetUnknown:
        if seconds is not None:
            # A check that fails here must not leave its notes held under the next ones.
            end_notes(midi, channel, notes)
            raise
        start = None  # the caller holds the notes and dates nothing by them
    if seconds is None:
        return start, None
    end = start + int(seconds * Capture.RATE)
    audio.wait_frames(end - start, start)
    end_notes(midi, channel, notes)
    if release:
        audio.wait_frames(int(release * Capture.RATE))
        # The next notes are dated by their rise over what sounds before them: a long tail,
        # or a let-go a loaded machine's MIDI thread handed on late, would hide it. So the
        # release also lasts until the tail is 20 dB under what was held (sim frames, bounded).
        held = audio.peak(start, end)
        audio.settle(max(Capture.ONSET_FLOOR, 0.1 * held), Capture.ONSET_BEFORE, int(Capture.SETTLE_SECONDS * Capture.RATE))
    return start, end


def end_notes(midi, channel, notes):
    """Lets `notes` on MIDI `channel` (1-16) go, once the sim has read them."""
    midi.send([b for n in notes for b in (0x80 | (channel - 1), n, 0)])
    midi.wait_read()


class TouchWriter:
    """The touch screen: input_event records as `program` reads them (its ELF class chooses
    the layout) into the FIFO at the event device's path, multi-touch protocol, from screen
    coordinates."""

    EV_SYN, EV_ABS = 0, 3
    ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID = 53, 54, 57

    def __init__(self, tree, program=None):
        elf_class = 2  # without a program: this machine's own (64-bit) layout
        if program is not None:
            with open(program, "rb") as f:
                elf_class = f.read(5)[4]  # 1: 32-bit, 2: 64-bit
        self._record = INPUT_EVENT[32 if elf_class == 1 else 64]
        self.fd = os.open(tree.path("/dev/input/event0"), os.O_WRONLY)
        self._tracking = 0

    @staticmethod
    def raw(x, y):
        """Raw axis values the driver maps onto screen pixel (x, y)."""
        rx = next(r for r in range(int((x + 10) * 2.5) - 2, int((x + 10) * 2.5) + 4) if int(r / 2.5) - 10 == x)
        ry = next(r for r in range(int((y + 5) * 4.16) - 2, int((y + 5) * 4.16) + 6) if int(r / 4.16) - 5 == y)
        return rx, ry

    def _event(self, type_, code, value):
        now = time.time()
        return self._record.pack(int(now), int((now % 1) * 1e6), type_, code, value)

    def tap(self, x, y):
        rx, ry = self.raw(x, y)
        self._tracking += 1
        records = [self._event(self.EV_ABS, self.ABS_MT_TRACKING_ID, self._tracking),
                   self._event(self.EV_ABS, self.ABS_MT_POSITION_X, rx),
                   self._event(self.EV_ABS, self.ABS_MT_POSITION_Y, ry),
                   self._event(self.EV_SYN, 0, 0),
                   self._event(self.EV_ABS, self.ABS_MT_TRACKING_ID, -1),
                   self._event(self.EV_SYN, 0, 0)]
        os.write(self.fd, b"".join(records))

    def wait_read(self, timeout=DRAIN_SAFETY_SECONDS):
        """Until the program has read every record written: its GUI pass reads them and hands
        them to the pages at once, so what a tap does has reached them (not yet the screen)."""
        wait_drained(self.fd, "touch records", timeout)

    def close(self):
        os.close(self.fd)


class GpioBlock:
    """The GPIO register block the sim maps from its "/dev/mem" file: 32-bit words."""

    def __init__(self, tree):
        self.path = tree.path("/dev/mem")

    def word(self, index):
        with open(self.path, "rb") as f:
            f.seek(4 * index)
            return struct.unpack("<I", f.read(4))[0]

    def set_word(self, index, value):
        with open(self.path, "r+b") as f:
            f.seek(4 * index)
            f.write(struct.pack("<I", value))

    def wait_bits(self, index, mask, timeout=30.0 * TIME_FACTOR):
        deadline = time.monotonic() + timeout
        while self.word(index) & mask != mask:
            if time.monotonic() > deadline:
                raise AssertionError("GPIO word %d is %08X, bits %08X never set" % (index, self.word(index), mask))
            time.sleep(0.01)


class HostClient:
    """The host application's side of the TCP link: length-prefixed packets, CRC-checked."""

    def __init__(self, port, timeout=60.0 * TIME_FACTOR):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(timeout)

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("host link closed")
            data += chunk
        return data

    def receive(self):
        """(type, payload) of the next packet; the CRC and magic must hold."""
        length, magic, crc = HOST_HEADER.unpack(self._exact(HOST_HEADER.size))
        if magic != HOST_MAGIC:
            raise AssertionError("bad magic %08X" % magic)
        payload = self._exact(length)
        if zlib.crc32(payload) != crc:
            raise AssertionError("bad CRC %08X for %d bytes" % (crc, length))
        return struct.unpack_from("<I", payload)[0], payload

    def receive_type(self, wanted):
        # However many other packets come first (the link reports every change it sees, and a
        # busy instrument sees many): a hang bound, not a count.
        deadline = time.monotonic() + STATE_SAFETY_SECONDS
        while time.monotonic() < deadline:
            t, payload = self.receive()
            if t == wanted:
                return payload
        raise AssertionError("no packet of type %d in %.0f s" % (wanted, STATE_SAFETY_SECONDS))

    def send(self, payload):
        self.sock.sendall(HOST_HEADER.pack(len(payload), HOST_MAGIC, zlib.crc32(payload)) + payload)

    def close(self):
        self.sock.close()


def capture_levels(path, skip_frames=0):
    """(peak, rms, frames) of a raw interleaved 32-bit float stereo capture."""
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    data = data[: len(data) // 8 * 8]
    samples.frombytes(data)
    samples = samples[skip_frames * 2:]
    if not samples:
        return 0.0, 0.0, 0
    peak = max(abs(s) for s in samples)
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    return peak, rms, len(samples) // 2


class OnsetUnknown(AssertionError):
    """Notes played over a sound whose level hides their start."""


class Capture:
    """The sim's audio capture as it grows. Its waits count the frames the sim has written,
    the instrument's own clock: a loaded machine stretches seconds of this one (the audio
    thread falls behind and catches up), not the frames a note or a release takes. They end
    early when the sim has ended; `SAFETY_SECONDS` only bounds a sim that stalls for good."""

    RATE = 48000
    SAFETY_SECONDS = 120.0 * TIME_FACTOR

    def __init__(self, path, sim=None):
        self.path = path
        self.sim = sim

    def frames(self):
        try:
            return os.path.getsize(self.path) // 8
        except FileNotFoundError:
            return 0

    def peak(self, start, end):
        """The highest magnitude of either channel in frames [start, end)."""
        samples = array.array("f")
        with open(self.path, "rb") as f:
            f.seek(start * 8)
            data = f.read(max(0, end - start) * 8)
        samples.frombytes(data[: len(data) // 8 * 8])
        return max(map(abs, samples), default=0.0)

    # What an onset rises above: the level over the 50 ms before the notes were sent (a period
    # of anything above 20 Hz), 6 dB up, and -60 dB.
    ONSET_FLOOR = 0.001
    ONSET_RISE = 2.0
    ONSET_BEFORE = 2400
    # What sounded before rose no more than this over the 50 ms before those: a sound still in
    # its attack rises 6 dB on its own and would be taken for the notes.
    ONSET_STEADY = 1.2
    # Frames after the harness found the notes read within which they sound: the sim's MIDI
    # thread hands them on after its read, and a loaded machine may hold it back that long.
    ONSET_WITHIN = int(0.5 * RATE * TIME_FACTOR)

    def onset(self, sent, read):
        """The first frame at or after `sent` (the capture's length before notes were sent) in
        which the notes sound, the harness having found them read by frame `read`: the first
        whose level rises 6 dB above what sounded before `sent`, and above -60 dB. `read` when
        none does within `ONSET_WITHIN` frames after it and nothing sounded before (notes that
        sound nothing). Raises `OnsetUnknown` where a level cannot tell the notes' start: over a
        sound that still rises, or when nothing rises over a sound that went on."""
        before = self.peak(max(0, sent - self.ONSET_BEFORE), sent)
        earlier = self.peak(max(0, sent - 2 * self.ONSET_BEFORE), max(0, sent - self.ONSET_BEFORE))
        if before > self.ONSET_FLOOR and before > self.ONSET_STEADY * earlier:
            raise OnsetUnknown("no onset can be told: what sounded before the notes still rose (%.4f after %.4f)"
                               % (before, earlier))
        threshold = max(self.ONSET_FLOOR, self.ONSET_RISE * before)
        scanned, last = sent, read + self.ONSET_WITHIN
        end = self.frames()
        while True:
            samples = array.array("f")
            with open(self.path, "rb") as f:
                f.seek(scanned * 8)
                data = f.read((min(end, last) - scanned) * 8)
            samples.frombytes(data[: len(data) // 8 * 8])
            for i, s in enumerate(samples):
                if abs(s) > threshold:
                    return scanned + i // 2
            if end >= last:
                break
            scanned = end
            end = self.wait_frames(min(self.ONSET_WITHIN, last - end), end)
        if before > self.ONSET_FLOOR:
            raise OnsetUnknown("no onset can be told: nothing rose 6 dB over what sounded before the notes (%.4f)"
                               % before)
        return read

    def _waiting(self, deadline, what):
        if self.sim is not None and self.sim.proc.poll() is not None:
            raise AssertionError("the sim ended while waiting for %s" % what)
        if time.monotonic() > deadline:
            raise AssertionError("the capture stalled at %d frames waiting for %s" % (self.frames(), what))
        time.sleep(0.02)

    def wait_frames(self, count, start=None):
        """Until `count` frames follow frame `start` (default: now); the capture's length."""
        start = self.frames() if start is None else start
        deadline = time.monotonic() + self.SAFETY_SECONDS + count / self.RATE
        while self.frames() < start + count:
            self._waiting(deadline, "%d frames" % count)
        return self.frames()

    # The most frames a release waits for its tail to fall (a sound that holds on past it is
    # the next check's to judge).
    SETTLE_SECONDS = 4.0

    def settle(self, level, span, within):
        """Until `span` frames in a row stay below `level`, or `within` frames from now have
        passed; the capture's length then."""
        origin = self.frames()
        deadline = time.monotonic() + self.SAFETY_SECONDS + within / self.RATE
        while True:
            end = self.frames()
            if end - origin >= within or (end - origin >= span and self.peak(end - span, end) < level):
                return end
            self._waiting(deadline, "a tail below %g" % level)

    def wait_quiet(self, level, span, within):
        """Until `span` frames in a row stay below `level`, which must happen within `within`
        frames from now (a note's release dying away); the capture's length then."""
        origin = self.frames()
        deadline = time.monotonic() + self.SAFETY_SECONDS + within / self.RATE
        while True:
            end = self.frames()
            if end - origin >= span:
                heard = self.peak(end - span, end)
                if heard < level:
                    return end
                if end - origin > within:
                    raise AssertionError("still %.6f after %d frames, not below %g" % (heard, end - origin, level))
            self._waiting(deadline, "quiet below %g" % level)


def capture_frames(path, start, end, channel=0):
    """One channel of frames [start, end) of a raw interleaved 32-bit float stereo capture."""
    samples = array.array("f")
    with open(path, "rb") as f:
        f.seek(start * 8)
        data = f.read(max(0, end - start) * 8)
    samples.frombytes(data[: len(data) // 8 * 8])
    return samples[channel::2]


def fundamental(samples, near_hz, rate=48000):
    """The fundamental frequency within 25 % of `near_hz`: the lag of the highest
    autocorrelation there, refined by a parabola through its neighbours."""
    lags = range(int(rate / (near_hz * 1.25)), int(rate / (near_hz * 0.75)) + 2)
    n = len(samples) - lags[-1] - 1
    if n < 2 * lags[-1]:
        raise ValueError("too few samples for %g Hz" % near_hz)

    def corr(lag):
        return sum(samples[i] * samples[i + lag] for i in range(n))

    values = {lag: corr(lag) for lag in range(lags[0] - 1, lags[-1] + 2)}
    best = max(lags, key=lambda lag: values[lag])
    a, b, c = values[best - 1], values[best], values[best + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return rate / (best + shift)


def capture_to_wav(raw_path, wav_path):
    """The capture as a 48 kHz 32-bit float stereo WAV a person can play."""
    with open(raw_path, "rb") as f:
        data = f.read()
    data = data[: len(data) // 8 * 8]
    # IEEE float needs the extended format chunk (cbSize 0) and a fact chunk.
    fmt = struct.pack("<HHIIHHH", 3, 2, 48000, 48000 * 8, 8, 32, 0)
    fact = struct.pack("<I", len(data) // 8)
    with open(wav_path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(fact) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"fact" + struct.pack("<I", len(fact)) + fact)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def screen_to_png(fb_path, png_path, width=SCREEN_W, height=SCREEN_H):
    """The file-backed framebuffer (32 bpp XRGB) as an RGB PNG."""
    with open(fb_path, "rb") as f:
        fb = f.read(width * height * 4)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = fb[y * width * 4:(y + 1) * width * 4]
        for x in range(width):
            b, g, r = line[4 * x], line[4 * x + 1], line[4 * x + 2]
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(png_path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
        f.write(chunk(b"IEND", b""))


def screen_pixel(fb_path, x, y, width=SCREEN_W):
    with open(fb_path, "rb") as f:
        f.seek((y * width + x) * 4)
        return struct.unpack("<I", f.read(4))[0] & 0xFFFFFF


class XServer:
    """A virtual X display (Xvfb) for the sim's window, driven through the X test extension
    (libX11 and libXtst by ctypes): pointer and keys in, the screen's pixels out."""

    def __init__(self, number=None, size=(1024, 768)):
        import ctypes
        import ctypes.util
        args = ["-screen", "0", "%dx%dx24" % size, "-nolisten", "tcp"]
        if number is not None:
            self.proc = subprocess.Popen(["Xvfb", ":%d" % number] + args, preexec_fn=ending_with_this_process(),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            # The server picks a free display and writes its number, so runs side by side
            # never share one.
            read_end, write_end = os.pipe()
            self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end)] + args, pass_fds=(write_end,),
                                         preexec_fn=ending_with_this_process(),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            with os.fdopen(read_end) as f:
                line = f.readline()
            if not line.strip().isdigit():
                self.proc.kill()
                self.proc.wait(30 * TIME_FACTOR)
                raise RuntimeError("Xvfb did not name its display")
            number = int(line)
        self.number = number
        self.name = ":%d" % self.number
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class XImage(ctypes.Structure):
            _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                        ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                        ("bits_per_pixel", ctypes.c_int)]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        deadline = time.monotonic() + STATE_SAFETY_SECONDS
        self.display = None
        while not self.display:
            self.display = self.x11.XOpenDisplay(self.name.encode())
            if not self.display:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.stop()
                    raise RuntimeError("Xvfb %s did not start" % self.name)
                time.sleep(0.1)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def environment(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)
        time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.x11.XSync(self.display, 0)
        time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)

    def key(self, name, down):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def pixel(self, x, y):
        """0xRRGGBB of the screen at (x, y)."""
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        b, g, r = image.contents.data[0], image.contents.data[1], image.contents.data[2]
        return (r << 16) | (g << 8) | b

    def stop(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(30 * TIME_FACTOR)
