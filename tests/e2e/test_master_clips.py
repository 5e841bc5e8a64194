"""The Master page and the clip launcher page in the whole program: synthcore-sim with its
default data, driven by panel frames, the panel's keys and taps on the touch FIFO, and read
back on the panel, the screen file and the host link's transport frames."""

import os
import struct
import time
import unittest

import harness

SIM = os.environ["SYNTHCORE_SIM"]
HUB = os.environ["RUV_CANHUB"]

STRIP_ROWS = 40                # the main tab strip
CLIP_KEY = (150, [134])        # the panel key that shows the clip launcher
FIRST_SLOT = (60, 116)         # track 1 (part A), scene 1: a default arpeggiator clip
SCENE_1 = (735, 116)           # the master table's first row: scene 1 on every track
PLAY_STOP = (500, 390)
TRANSPORT = 1                  # host packet type of the transport frame
RED = 0xFF0000


def strip_colours(fb_path):
    with open(fb_path, "rb") as f:
        data = f.read(harness.SCREEN_W * STRIP_ROWS * 4)
    return {int.from_bytes(data[i:i + 3], "little") for i in range(0, len(data), 4)}


class MasterAndClipPages(unittest.TestCase):

    def setUp(self):
        self.tree = harness.DataTree()
        self.addCleanup(self.tree.cleanup)
        self.hub = harness.Hub(HUB, self.tree.can_dir)
        self.addCleanup(self.hub.stop)
        self.panel = harness.Panel(self.hub.path)
        self.addCleanup(self.panel.close)
        self.screen = self.tree.path("/tmp/screen.fb")
        self.sim = harness.Sim(SIM, self.tree, screen=self.screen)
        self.addCleanup(self.sim.stop)
        self.sim.wait_ready(self.panel)
        self.touch = harness.TouchWriter(self.tree)
        self.addCleanup(self.touch.close)

    def wait_strip(self, condition, timeout=harness.STATE_SAFETY_SECONDS):
        deadline = time.monotonic() + timeout
        while not condition(strip_colours(self.screen)):
            if time.monotonic() > deadline:
                self.fail("the tab strip did not change")
            time.sleep(0.05)

    def test_a_part_chosen_on_the_panel_is_echoed_and_shown_in_the_tabs(self):
        self.assertNotIn(RED, strip_colours(self.screen))
        at = len(self.panel.frames)
        self.panel.send(40, [0xA0, 0x02])
        self.panel.expect([(40, b"\xA0\x02")], start=at)
        # Part C's tabs take its colour.
        self.wait_strip(lambda colours: RED in colours)

    def test_a_tap_on_a_default_clip_launches_it(self):
        host = harness.HostClient(self.sim.host_port)
        self.addCleanup(host.close)
        self.sim.send_panel(self.panel, CLIP_KEY)
        host.receive_type(TRANSPORT)  # the transport runs from the start
        self.touch.tap(*FIRST_SLOT)
        states = []
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while 3 not in states and time.monotonic() < deadline:
            payload = host.receive_type(TRANSPORT)
            state = payload[9]
            if not states or states[-1] != state:
                states.append(state)
        self.assertIn(2, states, states)
        self.assertIn(3, states, states)
        self.assertLess(states.index(2), states.index(3), states)

    def test_a_scene_tapped_after_stop_waits_for_play_and_starts_on_its_first_tick(self):
        self.sim.send_panel(self.panel, CLIP_KEY)
        self.touch.tap(*PLAY_STOP)  # the transport runs from the start: this stops it
        self.touch.wait_read()
        self.touch.tap(*SCENE_1)
        # Every track with a clip there begins it, and none plays while the transport stands.
        for track in range(5):
            self.sim.wait_line(r"^CInstrument\[beginnig\]: track:%d scene:0$" % track)
        self.assertNotIn("MIDI Trigger START", self.sim.text())
        self.assertFalse([l for l in self.sim.lines if l.startswith("CInstrument[playing]")], self.sim.text()[-2000:])
        # A stopped transport sends no transport frames: the first one this client gets is PLAY's.
        host = harness.HostClient(self.sim.host_port)
        self.addCleanup(host.close)
        # The clip grid every client is greeted with: from here on the sim serves this client,
        # which a PLAY tapped at once could otherwise outrun (the first frame was step 1's).
        host.receive()
        self.touch.tap(*PLAY_STOP)
        # PLAY starts the transport at step 0, the bar's start, and the scene plays from there.
        self.sim.wait_line(r"^MIDI Trigger START$")
        first = host.receive_type(TRANSPORT)
        self.assertEqual(struct.unpack_from("<I", first, 4)[0], 0)
        self.assertEqual([first[9 + 8 * track] for track in range(5)], [3] * 5)
        start = self.sim.lines.index("MIDI Trigger START")
        for track in range(5):
            playing = self.sim.wait_line(r"^CInstrument\[playing\]: track:%d scene:0$" % track)
            self.assertGreater(self.sim.lines.index(playing), start)


if __name__ == "__main__":
    unittest.main()
