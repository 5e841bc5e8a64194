"""The running instrument facing peers that misbehave: frames the panel never sends, and a host
client that stops reading. Observed from outside (output, bus frames, the host link)."""

import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import harness

SIM = os.environ["SYNTHCORE_SIM"]
HUB = os.environ["RUV_CANHUB"]


class SimFacingBadPeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        harness.start_sim_on_bus(cls, SIM, HUB)

    @classmethod
    def tearDownClass(cls):
        harness.stop_sim_on_bus(cls)

    def test_only_standard_data_frames_reach_the_panel_protocol(self):
        # A focus request past the panel's focus table (the instrument only reports it) under
        # the panel's id 40 with each flag the bus can carry: only the plain frame is the panel's. The plain one goes last, so once it is seen
        # the flagged ones have been read (the bus keeps the order).
        flagged = {"extended": 0x80000000, "remote": 0x40000000, "error": 0x20000000}
        for flag in flagged.values():
            self.panel.send(flag | 40, [0xA1, 15])
        self.panel.send(40, [0xA1, 14])
        self.sim.wait_line(r"CANRX: Focus 14$")
        acted = [l for l in self.sim.text().splitlines() if "CANRX: Focus 15" in l]
        self.assertEqual(acted, [], "a flagged frame was taken as the panel's")

    def test_a_wait_for_sent_frames_ends_on_frames_the_instrument_drops(self):
        # A test that sends frames and waits for the instrument to have read them must not
        # wait for ever when the frames are ones the panel protocol drops: flagged frames and a
        # datagram shorter than a frame count as read, and only the plain frame sent after
        # them is the panel's.
        flagged = [(flag | 40, [0xA1, 15]) for flag in (0x80000000, 0x40000000, 0x20000000)]
        short = struct.pack("<IB", 40, 2)
        self.sim.send_panel(self.panel, short, *flagged, (40, [0xA1, 13]), passes=0)
        self.sim.wait_line(r"CANRX: Focus 13$")
        self.assertNotIn("CANRX: Focus 15", self.sim.text())


class SimStartingWhileTheBusHubWaits(unittest.TestCase):
    def test_a_hub_kept_waiting_through_the_start_up_burst_loses_no_frame(self):
        # A busy machine may leave the hub unscheduled while the starting instrument sends its
        # pages' values (some 700 frames): they wait for it instead of being refused. Start-up
        # writes them before it says it runs, and the GUI thread's first passes add what they
        # send: the hub goes on once those passes are made, however long that took.
        tree = harness.DataTree()
        hub = harness.Hub(HUB, tree.can_dir, stoppable=True)
        panel = harness.Panel(hub.path)
        sim = None
        try:
            hub.proc.send_signal(signal.SIGSTOP)
            sim = harness.Sim(SIM, tree)
            sim.wait_line(r"synthcore-sim: running$")
            sim.wait_gui_passes(sim.TAP_PASSES)
            hub.proc.send_signal(signal.SIGCONT)
            sim.wait_ready(panel)
            self.assertNotIn("CAN Device write", sim.text())
        finally:
            hub.proc.send_signal(signal.SIGCONT)
            if sim is not None:
                sim.stop()
            panel.close()
            hub.stop()
            tree.cleanup()


class HelpersOfATestKilledOutright(unittest.TestCase):
    # A test that starts a hub (one it stopped, in a group of its own), a sim (in a session of
    # its own) and an X server where there is one, then is killed: no cleanup of its own runs,
    # and no signal to its group reaches them.
    TEST = """if True:
        import shutil, signal, sys, time, harness
        tree = harness.DataTree()
        hub = harness.Hub(harness.os.environ["RUV_CANHUB"], tree.can_dir, stoppable=True)
        sim = harness.Sim(harness.os.environ["SYNTHCORE_SIM"], tree)
        sim.wait_ready(harness.Panel(hub.path))
        x = [harness.XServer().proc.pid] if shutil.which("Xvfb") else []
        if sys.argv[1] == "stopped":
            hub.proc.send_signal(signal.SIGSTOP)
        print(hub.proc.pid, sim.proc.pid, *x, flush=True)
        time.sleep(harness.STATE_SAFETY_SECONDS)
    """

    def test_its_hub_sim_and_x_server_end_with_it(self):
        for hub in ("running", "stopped"):
            with self.subTest(hub=hub):
                folder = tempfile.TemporaryDirectory(prefix="killed-test-")
                self.addCleanup(folder.cleanup)
                test = subprocess.Popen([sys.executable, "-c", self.TEST, hub], stdout=subprocess.PIPE,
                                        text=True, env=dict(os.environ, TMPDIR=folder.name))
                helpers = [int(pid) for pid in test.stdout.readline().split()]
                test.kill()
                test.wait()
                test.stdout.close()
                self.assertGreaterEqual(len(helpers), 2)
                # Ended (a zombie, where nobody reaps what the test left) is what the kernel
                # reports.
                deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
                left = helpers
                while left and time.monotonic() < deadline:
                    time.sleep(0.05)
                    left = [pid for pid in left if running(pid)]
                for pid in left:
                    os.kill(pid, signal.SIGCONT)
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(left, [], "helpers of the killed test still running")


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main()
