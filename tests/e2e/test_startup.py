"""The instrument's start-up as a whole program: synthcore on this machine's missing devices,
and synthcore-sim on the stand-ins, observed from outside (output, exit status, bus frames,
threads in /proc, files)."""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import time
import unittest
import zlib

import harness

SYNTHCORE = harness.target_command(os.environ["SYNTHCORE"])
SIM = harness.target_command(os.environ["SYNTHCORE_SIM"])
HUB = harness.target_command(os.environ["RUV_CANHUB"])

SCHED_OTHER, SCHED_FIFO, SCHED_IDLE = 0, 1, 5
CAP_SETPCAP_BIT, CAP_SYS_NICE_BIT = 1 << 8, 1 << 23


def capability_sets(status):
    """{"CapEff": mask, ...} from a /proc status file."""
    return {k: int(v, 16) for k, v in re.findall(r"^(Cap\w+):\s*([0-9a-f]+)$", status, re.M)}



def is_root():
    return os.geteuid() == 0


def run(cmd, timeout=120 * harness.TIME_FACTOR):
    start = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, timeout=timeout, start_new_session=True)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1"), time.monotonic() - start


@unittest.skipUnless(shutil.which("setpriv"), "needs setpriv")
class ProductionProgram(unittest.TestCase):
    """synthcore itself, here, where the board's devices are missing."""

    def test_without_sys_nice_it_stops_before_the_display(self):
        if not is_root():
            self.skipTest("dropping one capability from a full set needs root")
        status, out, err, _ = run(["setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice", "--", *SYNTHCORE])
        self.assertEqual(status, 255, out + err)
        self.assertEqual(out, "Missing cpability CAP_SYS_NICE, Exiting.\n")

    def test_an_unprivileged_user_cannot_open_the_gpio_block(self):
        if not is_root():
            self.skipTest("changing user needs root")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        # A build inside a folder only its owner may enter cannot be started as uid 65534, and
        # the emulator, unlike exec, says nothing about it: ask before starting.
        if run([*nobody, "test", "-x", os.environ["SYNTHCORE"]])[0] != 0:
            self.skipTest("the build folder is not reachable for uid 65534")
        status, out, err, _ = run([*nobody, "--inh-caps=-all,+sys_nice", "--ambient-caps=-all,+sys_nice",
                                   "--bounding-set=-all,+sys_nice", "--", *SYNTHCORE])
        self.assertEqual(status, 253, out + err)
        self.assertIn("GPIOMem: Nedded capabilities not set and no root user rights for /dev/mem - uid: 65534\n", err)
        self.assertTrue(out.endswith("failed to open PedalIO\n"), out)
        self.assertNotIn("Missing cpability", out)

    def test_as_root_without_dev_mem_the_pedal_fails(self):
        if not is_root() or os.path.exists("/dev/mem"):
            self.skipTest("only as root where /dev/mem is absent")
        status, out, err, _ = run(SYNTHCORE)
        self.assertEqual(status, 253, out + err)
        self.assertIn("GPIOMem: Error on open /dev/mem: No such file or directory\n", err)
        self.assertTrue(out.endswith("failed to open PedalIO\n"), out)


class SimStartFailures(unittest.TestCase):
    """The start-up's failing steps end the process with their statuses."""

    def setUp(self):
        self.tree = harness.DataTree()
        self.addCleanup(self.tree.cleanup)

    def start(self, *args, tree=None):
        sim = harness.Sim(SIM, tree or self.tree, args)
        self.addCleanup(sim.stop)
        return sim

    def test_failing_steps_exit_with_their_status(self):
        cases = [
            # (arguments, missing GPIO file, status, last splash line, minimum seconds)
            (["--fault", "audio-process"], False, 252, "Init Audioprocess [ERROR]", 3.0),
            (["--pcm", "no_such_pcm_device"], False, 251, "Init AudioDriver [FAILED]-> <", 3.0),
            ([], True, 253, "PX415", 0.0),
        ]
        for args, no_gpio, status, last, seconds in cases:
            with self.subTest(args=args, no_gpio=no_gpio):
                tree = harness.DataTree(gpio=not no_gpio)
                self.addCleanup(tree.cleanup)
                sim = self.start(*args, tree=tree)
                self.assertEqual(sim.wait(60 * harness.TIME_FACTOR), status, sim.text())
                elapsed = time.monotonic() - sim.started
                self.assertGreaterEqual(elapsed, seconds)
                if no_gpio:
                    # The tree's stand-in is named as the tree's, with how to make it, not
                    # as the system's device.
                    self.assertEqual(len(sim.lines), 1, sim.text())
                    self.assertRegex(sim.lines[0], r"^synthcore-sim: the data tree .* has no usable dev/mem .*"
                                                   r"stands in for the board's GPIO registers.*truncate -s 16M")
                else:
                    self.assertEqual(sim.splash()[0], "PX415 KLT Synthesizer System Startup FW: 2.40 Rev:C")
                    self.assertTrue(sim.splash()[-1].startswith(last), sim.splash())

    def test_bad_options_print_the_usage(self):
        for args in (["--root"], ["--bogus"], ["--fault", "x", "--root", "/tmp"], [],
                     ["--root", "/tmp", "--host-port", "99999"], ["--root", "/tmp", "--host-port", "-1"]):
            with self.subTest(args=args):
                status, out, err, _ = run(SIM + args)
                self.assertNotEqual(status, 0)
                self.assertIn("usage: synthcore-sim", err)

    def test_a_request_for_help_gets_the_usage_and_starts_nothing(self):
        for args in (["--help"], ["-h"], ["--root", "/nonexistent", "--help"]):
            with self.subTest(args=args):
                status, out, err, _ = run(SIM + args)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith("usage: synthcore-sim --root DIR"), out)

    def test_a_host_port_in_use_is_said_and_the_instrument_runs_on(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            sim = self.start("--host-port", str(port))
            sim.wait_ready()
            line = "synthcore-sim: the host link cannot listen on 127.0.0.1 port %d (Address already in use);" \
                   " running without it" % port
            # On the terminal (stderr) as well as in the log (stdout), once each.
            self.assertEqual(sim.text().splitlines().count(line), 2, sim.text())
            self.assertIn("[TCPComm] ERROR: bind failed", sim.lines)
            self.assertIsNone(sim.proc.poll())


class SimRunning(unittest.TestCase):
    """One sim with every stand-in present, started once for the checks below."""

    @classmethod
    def setUpClass(cls):
        cls.tree = harness.DataTree()
        cls.hub = harness.Hub(HUB, cls.tree.can_dir)
        cls.panel = harness.Panel(cls.hub.path)
        cls.midi = harness.MidiWriter(cls.tree)
        cls.capture = cls.tree.path("/tmp/capture.raw")
        cls.screen = cls.tree.path("/tmp/screen.fb")
        cls.sim = harness.Sim(SIM, cls.tree, ["--profiling"], capture=cls.capture, screen=cls.screen)
        try:
            cls.sim.wait_ready(cls.panel)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.panel.close()
        cls.hub.stop()
        cls.midi.close()
        cls.tree.cleanup()

    def test_splash_lines_in_order(self):
        self.assertEqual(self.sim.splash(), [
            "PX415 KLT Synthesizer System Startup FW: 2.40 Rev:C",
            "Init Audioprocess [OK]",
            "Init AudioDriver [OK]",
            "Open CAN [OK]",
            "Initial Load",
            # The GUI manager's own line: a fresh tree has no device configuration yet.
            "Load Device Config [ERROR]",
            "load default Resources",
        ])
        self.assertIn("Open MIDI [OK]", self.sim.text())

    def test_threads_run_with_their_scheduling(self):
        if not harness.realtime_allowed():
            self.skipTest("the kernel refuses SCHED_FIFO here; the threads fall back to SCHED_OTHER")
        threads = self.sim.threads()
        # The board's CPU n is the (n modulo their count)-th of the CPUs the sim may use (this
        # process's, which it inherits): a taskset or a container's set holds its threads too.
        allowed = sorted(os.sched_getaffinity(0))

        def board(n):
            return str(allowed[n % len(allowed)])

        expected = {
            "GUI": (SCHED_IDLE, 0, board(0)),
            "Engine A": (SCHED_FIFO, 98, board(1)),
            "Engine B": (SCHED_FIFO, 98, board(2)),
            "AudioProcess": (SCHED_FIFO, 90, board(3)),
            "MIDI_DEV": (SCHED_FIFO, 49, board(0)),
            "CAN-RX": (SCHED_OTHER, 0, board(0)),
            # The period's beat pulses and transport frames go out on these.
            "CAN-TX": (SCHED_FIFO, 47, board(0)),
            "TCPComm": (SCHED_OTHER, 0, None),
            "TCPPost": (SCHED_OTHER, 0, None),
        }
        for name, (policy, priority, cpu) in expected.items():
            with self.subTest(thread=name):
                self.assertIn(name, threads, sorted(threads))
                self.assertEqual(len(threads[name]), 1)
                got_policy, got_priority, got_cpus = threads[name][0]
                if policy is not None:
                    self.assertEqual((got_policy, got_priority), (policy, priority))
                if cpu is not None:
                    self.assertEqual(got_cpus, cpu)

    def test_only_sys_nice_is_left_once_running(self):
        # Under the emulator the process also holds the emulator's own threads, started before
        # the program ran: only the program's main thread speaks for it there.
        emulated = bool(os.environ.get("SYNTH_EMULATOR"))
        tasks = [str(self.sim.pid)] if emulated else os.listdir("/proc/%d/task" % self.sim.pid)
        with open("/proc/self/status") as f:
            ours = capability_sets(f.read())
        for tid in tasks:
            try:
                with open("/proc/%d/task/%s/status" % (self.sim.pid, tid)) as f:
                    status = f.read()
            except (FileNotFoundError, ProcessLookupError):
                continue  # the thread ended between the listing and the read
            name = re.search(r"^Name:\s*(.*)$", status, re.M).group(1)
            with self.subTest(thread=name):
                sets = capability_sets(status)
                # What the start had of CAP_SYS_NICE stays for the real-time thread starts; a
                # worker that starts no thread (the MIDI-file pages') may give up even that.
                kept = ours["CapPrm"] & CAP_SYS_NICE_BIT
                if tid == str(self.sim.pid):
                    self.assertEqual(sets["CapEff"], kept, sets)
                    self.assertEqual(sets["CapPrm"], kept, sets)
                else:
                    self.assertEqual(sets["CapEff"] & ~kept, 0, sets)
                    self.assertEqual(sets["CapPrm"] & ~kept, 0, sets)
                self.assertEqual(sets["CapInh"], 0, sets)
                self.assertEqual(sets["CapAmb"], 0, sets)
                if ours["CapEff"] & CAP_SETPCAP_BIT:
                    self.assertEqual(sets["CapBnd"], CAP_SYS_NICE_BIT, sets)

    def test_sigusr1_leaves_the_instrument_running(self):
        os.kill(self.sim.pid, signal.SIGUSR1)
        if os.environ.get("SYNTH_EMULATOR"):
            # The emulator hands real-time signals on under other numbers, so the sim cannot be
            # asked for its report there: a capture going on past the signal shows it was taken.
            harness.Capture(self.capture, self.sim).wait_frames(48000 // 10)
        else:
            self.sim.gui_passes()  # a report asked after the signal: the signal has been taken
        self.assertIsNone(self.sim.proc.poll())

    def test_the_audio_capture_runs_at_the_period_pace_within_range(self):
        # The capture has no card behind it: the audio thread paces itself. A loaded machine
        # (other checks running beside this one) makes it late and it catches up afterwards,
        # so a second may hold anything from no frame to more than a second of them; but the
        # whole capture never runs ahead of the clock by more than the device's buffer (a
        # tenth of a second).
        harness.Capture(self.capture, self.sim).wait_frames(48000 // 5)
        peak, _, after = harness.capture_levels(self.capture)
        running = time.monotonic() - self.sim.started
        self.assertLessEqual(peak, 1.0)
        self.assertLess(after, 48000 * (running + 0.1))

    def test_the_profiling_dump_holds_framed_blocks(self):
        path = self.tree.path("/tmp/profiling2.data")
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while time.monotonic() < deadline and os.path.getsize(path) < 64 * 16:
            time.sleep(0.05)
        with open(path, "rb") as f:
            data = f.read()
        data = data[: len(data) // 16 * 16]
        records = [struct.unpack_from("<BBHHHII", data, o) for o in range(0, len(data), 16)]
        starts = [r for r in records if r[0] == 1 and r[2] == 0xFFFF]
        ends = [r for r in records if r[0] in (3, 4) and r[3] == 0xFFFF]
        periods = [r for r in records if r[0] == 10 and r[2] == 1]
        self.assertGreater(len(starts), 0)
        self.assertGreater(len(ends), 0)
        self.assertGreater(len(periods), 0)

    def test_the_screen_can_be_saved_as_png(self):
        png = self.tree.path("/tmp/screen.png")
        harness.screen_to_png(self.screen, png)
        if shutil.which("file"):
            described = subprocess.run(["file", png], capture_output=True, text=True).stdout
            self.assertIn("PNG image data, 800 x 480, 8-bit/color RGB", described)
        # Decoded again, a pixel of the picture is the framebuffer's.
        with open(png, "rb") as f:
            data = f.read()
        at, idat = 8, b""
        while at < len(data):
            (length,) = struct.unpack_from(">I", data, at)
            kind = data[at + 4:at + 8]
            if kind == b"IDAT":
                idat += data[at + 8:at + 8 + length]
            at += 12 + length
        rows = zlib.decompress(idat)
        x, y = 400, 300
        r, g, b = rows[y * (1 + 3 * 800) + 1 + 3 * x: y * (1 + 3 * 800) + 4 + 3 * x]
        self.assertEqual((r << 16) | (g << 8) | b, harness.screen_pixel(self.screen, x, y))

    def test_the_pedal_pins_are_set_up_and_a_midi_note_blinks_the_led(self):
        gpio = harness.GpioBlock(self.tree)
        # Clock (4) and chip select (6) outputs, data (5) input; both LED pins (42, 43) outputs;
        # select high and clock low, the converter idle.
        self.assertEqual(gpio.word(0) & 0x1FF000, (1 << 12) | (1 << 18))
        self.assertEqual(gpio.word(4) & 0x3F << 6, (1 << 6) | (1 << 9))
        self.assertTrue(gpio.word(7) & (1 << 6))
        self.assertTrue(gpio.word(10) & (1 << 4))
        led = 1 << (42 - 32)
        gpio.set_word(8, 0)
        gpio.set_word(11, 0)
        harness.play_notes(self.sim, self.midi, 1, [60], 100)
        gpio.wait_bits(8, led)   # on with the message
        gpio.wait_bits(11, led)  # off again some periods later
        harness.end_notes(self.midi, 1, [60])

    def test_panel_frames_reach_the_panel_protocol(self):
        # Focus 14 is past the panel's focus table: the instrument only reports it.
        self.panel.send(40, [0xA1, 14])
        self.sim.wait_line(r"^CANRX: Focus 14$")

    def test_a_tap_on_the_touch_fifo_reaches_the_screen_where_it_was_aimed(self):
        touch = harness.TouchWriter(self.tree, SIM[-1])
        self.addCleanup(touch.close)
        touch.tap(300, 230)
        self.sim.wait_line(r"\[TOUCH\] press x:300, y:230$")
        self.sim.wait_line(r"\[TOUCH\] release x:300, y:230$")

    def test_the_host_link_answers_with_checked_packets(self):
        client = harness.HostClient(self.sim.host_port)
        self.addCleanup(client.close)
        # A client is greeted with the clip grid: 56 cells of kind and 32-byte name.
        ptype, payload = client.receive()
        self.assertEqual((ptype, len(payload)), (16, 4 + 56 * 36))

    def test_a_fresh_tree_gets_its_device_configuration_and_default_settings(self):
        for name in ("DeviceConfig.xml", "[default].settings"):
            path = self.tree.path("/var/lib/ruv/working/" + name)
            self.assertTrue(os.path.isfile(path), name)

    def test_a_clip_the_host_creates_is_in_the_next_clients_grid(self):
        # Clip 5 of track 0 made by the host as its kind 2 and named "X" (command 15, create 200).
        first = harness.HostClient(self.sim.host_port)
        first.receive()
        first.send(struct.pack("<5I", 15, 2, 200, 0, 5) + b"X\0")
        first.close()
        cell = 4 + (0 * 8 + 5) * 36
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while True:
            again = harness.HostClient(self.sim.host_port)
            ptype, grid = again.receive()
            again.close()
            self.assertEqual(ptype, 16)
            if grid[cell + 4:cell + 6] == b"X\0" or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(struct.unpack_from("<I", grid, cell)[0], 2)
        self.assertEqual(grid[cell + 4:cell + 6], b"X\0")


@unittest.skipUnless(shutil.which("sox"), "needs sox")
class HarnessAgainstSox(unittest.TestCase):
    """The capture reader and the WAV writer agree with an independent tool."""

    def test_levels_and_wav_match_sox(self):
        import array
        import math
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            raw, wav = os.path.join(d, "c.raw"), os.path.join(d, "c.wav")
            tone = array.array("f")
            for n in range(4800):
                v = 0.25 * math.sin(2 * math.pi * 440 * n / 48000)
                tone.extend((v, -v))
            with open(raw, "wb") as f:
                f.write(tone.tobytes())
            peak, rms, frames = harness.capture_levels(raw)
            harness.capture_to_wav(raw, wav)
            p = subprocess.run(["sox", wav, "-n", "stat"], capture_output=True, text=True)
            self.assertNotIn("WARN", p.stderr)
            stat = dict((k.strip(), v.strip()) for k, v in
                        (line.split(":", 1) for line in p.stderr.splitlines() if ":" in line))
            self.assertEqual(frames, 4800)
            self.assertAlmostEqual(peak, float(stat["Maximum amplitude"]), places=4)
            self.assertAlmostEqual(rms, float(stat["RMS     amplitude"]), places=4)


class HarnessReadsTheSimsLines(unittest.TestCase):
    def test_a_line_logged_without_its_end_is_split_from_the_next(self):
        off3 = "Disable Voice 3 (4300 us after deadline)"
        cases = [
            ("VOICE[3] : aftertouch 0.500000" + off3, ["VOICE[3] : aftertouch 0.500000", off3]),
            ("VOICE[12] : aftertouch -1.250000VOICE[3] : aftertouch 1.000000Enabling All Voices",
             ["VOICE[12] : aftertouch -1.250000", "VOICE[3] : aftertouch 1.000000", "Enabling All Voices"]),
            ("PARAM wrong index 2" + off3, ["PARAM wrong index 2", off3]),
            ("Mark the socket for listening...[TCPComm] Accept client call...Part:0 idle",
             ["Mark the socket for listening...", "[TCPComm] Accept client call...", "Part:0 idle"]),
            # Ended where the line ends, or not one of those: left whole.
            ("VOICE[3] : aftertouch 0.500000", ["VOICE[3] : aftertouch 0.500000"]),
            ("OscDetune: VOICE[3] : aftertouch 0.500000x", ["OscDetune: VOICE[3] : aftertouch 0.500000x"]),
        ]
        for line, lines in cases:
            with self.subTest(line=line):
                self.assertEqual(harness.Sim.split_line(line), lines)


class SimWithoutBus(unittest.TestCase):
    def test_no_hub_reports_the_panel_failed_and_goes_on(self):
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        sim = harness.Sim(SIM, tree)
        self.addCleanup(sim.stop)
        sim.wait_ready()
        self.assertIn("Open CAN [FAILED]", sim.splash())
        self.assertIsNone(sim.proc.poll())


if __name__ == "__main__":
    unittest.main()
