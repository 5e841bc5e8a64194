"""The pages built anew over the running instrument (SIGRTMIN asks synthcore-sim for that): the
drum pages go and come back while the pads sound, and the instrument plays on."""

import os
import signal
import subprocess
import threading
import time
import unittest

import harness

SIM = os.environ["SYNTHCORE_SIM"]
HUB = os.environ["RUV_CANHUB"]
FACTORY_BANK = os.environ.get("FACTORY_BANK")

DRUM_KEYS = (36, 38, 39, 42)  # the factory kit's kick, snare, clap and hat on channel 10
REBUILT = r"synthcore-sim: pages rebuilt$"


def factory_tree(test):
    test.tree = harness.DataTree()
    test.addCleanup(test.tree.cleanup)
    made = subprocess.run([FACTORY_BANK, test.tree.root], capture_output=True, text=True, timeout=30)
    test.assertEqual(made.returncode, 0, made.stderr)


def start_sim(test):
    test.hub = harness.Hub(HUB, test.tree.can_dir)
    test.addCleanup(test.hub.stop)
    test.panel = harness.Panel(test.hub.path)
    test.addCleanup(test.panel.close)
    test.midi = harness.MidiWriter(test.tree)
    test.addCleanup(test.midi.close)
    test.capture = test.tree.path("/tmp/capture.raw")
    test.screen = test.tree.path("/tmp/screen.fb")
    test.sim = harness.Sim(SIM, test.tree, screen=test.screen, capture=test.capture)
    test.addCleanup(test.sim.stop)
    test.sim.wait_ready(test.panel)


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class RebuildWhilePadsSound(unittest.TestCase):

    def setUp(self):
        factory_tree(self)
        start_sim(self)

    def drum_roll(self, stop):
        while not stop.is_set():
            for key in DRUM_KEYS:
                self.midi.send([0x99, key, 110])
            stop.wait(0.01)

    def frames(self):
        return os.path.getsize(self.capture) // 8

    def test_the_pads_play_on_through_rebuilds(self):
        stop = threading.Event()
        roll = threading.Thread(target=self.drum_roll, args=(stop,), daemon=True)
        roll.start()
        try:
            for _ in range(3):
                self.sim.ask(signal.SIGRTMIN, REBUILT, timeout=60)
        finally:
            stop.set()
            roll.join(10)
        self.assertIsNone(self.sim.proc.poll(), "the sim ended:\n" + self.sim.text()[-3000:])
        for report in ("AddressSanitizer", "runtime error:"):
            self.assertNotIn(report, self.sim.text())

        # The rebuilt kit sounds: a kick after the last rebuild reaches the capture.
        before = self.frames()
        self.midi.send([0x99, DRUM_KEYS[0], 120])
        deadline = time.monotonic() + 10
        while True:
            peak = harness.capture_levels(self.capture, skip_frames=before)[0]
            if peak > 0.05:
                break
            self.assertLess(time.monotonic(), deadline, "no kick after the rebuilds (peak %g)" % peak)
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
