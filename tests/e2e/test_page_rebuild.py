"""The pages built anew over the running instrument (SIGRTMIN asks synthcore-sim for that): the
drum pages go and come back while the pads sound, and the instrument plays on; after a song
load every page of every part, not only of the part chosen during the load, shows what a page
built anew shows."""

import os
import signal
import subprocess
import threading
import time
import unittest

import harness
import test_page_tour as tour

SIM = os.environ["SYNTHCORE_SIM"]
HUB = os.environ["RUV_CANHUB"]
FACTORY_BANK = os.environ.get("FACTORY_BANK")

DRUM_KEYS = (36, 38, 39, 42)  # the factory kit's kick, snare, clap and hat on channel 10
REBUILT = r"synthcore-sim: pages rebuilt$"


WORKING = "/var/lib/ruv/working/"
MASTER = tour.MAIN["MASTER"]
PART_BUTTONS = [(100 + 200 * part, 232) for part in range(4)]  # PART A .. PART D on the MASTER page
# The pages of the chosen part, each reached from the one before (the ARP tab holds the part's
# sequencer page, or its MIDI track page for a MIDI track: the same taps then reach its own
# first tabs), with the regions that change on their own.
PART_PAGES = [("SYNTH", [tour.MAIN["SYNTH"]], []),
              ("VOICE", [tour.MAIN["VOICE"]], tour.LIVE_AFTER_A_LOAD["VOICE"]),
              ("FX", [tour.MAIN["FX"]], []),
              ("ARP SETTINGS", [tour.MAIN["ARP"], tour.ARP_TABS["SETTINGS"]], tour.POSITIONS_TRACK_TAB),
              ("ARP ASSIGN", [tour.ARP_TABS["ASSIGN"]], tour.POSITIONS_TRACK_TAB),
              ("ARP VELOCITY", [tour.ARP_TABS["VELOCITY"]], tour.POSITIONS_TRACK_TAB)]
DRUM_PAGES = [("DRUM " + name, ([tour.MAIN["DRUM"]] if i == 0 else []) + taps, [tour.POSITION_DRUM])
              for i, (name, taps) in enumerate(tour.DRUM_TABS.items())]
# The second song against the factory's: other presets on every part, another kit (the snare
# and clap pads' samples swapped, each still from the folder its page lists, so every pad
# sounds; the kick quieter), other clip names and steps on every track.
SECOND_SONG_CHANGES = (
    ("arrangments/", "[default]", "second", ".arr",
     [('NAME="[default]"', 'NAME="second"'), ('Name="Saw Lead" Part="0"', 'Name="Glass Pad" Part="0"'),
      ('Name="Glass Pad" Part="1"', 'Name="Saw Lead" Part="1"'),
      ('Name="Resonator Pluck" Part="2"', 'Name="Sample Bass" Part="2"'),
      ('Name="Sample Bass" Part="3"', 'Name="Resonator Pluck" Part="3"'),
      ('SAMPLER Name="Factory Kit"', 'SAMPLER Name="Second Kit"')]),
    ("sampler/", "Factory Kit", "Second Kit", ".smpl",
     [('Sample="Factory/kick/Kick" Id="1" Level="80.000"', 'Sample="Factory/kick/Kick" Id="1" Level="50.000"'),
      ('Nr="1" Trigger="38" Sample="Factory/snare/Snare"', 'Nr="1" Trigger="38" Sample="Factory/snare/Clap"'),
      ('Nr="2" Trigger="39" Sample="Factory/snare/Clap"', 'Nr="2" Trigger="39" Sample="Factory/snare/Snare"')]),
    ("clips/", "[default]", "second", ".launch",
     [('Fire="1" Note="0"', 'Fire="0" Note="0"'), ('Name="Steps"', 'Name="Runs"'), ('Name="Chords"', 'Name="Pads"'),
      ('Name="1 C"', 'Name="Alt C"'), ('Name="1 D"', 'Name="Alt D"'), ('Name="Beat"', 'Name="Fill"'),
      ('Key="5"', 'Key="2"'), ('Velocity="95"', 'Velocity="40"'), ('StepCount="16"', 'StepCount="12"')]),
)


def factory_tree(test):
    test.tree = harness.DataTree()
    test.addCleanup(test.tree.cleanup)
    made = subprocess.run([FACTORY_BANK, test.tree.root], capture_output=True, text=True,
                          timeout=120 * harness.TIME_FACTOR)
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
            harness.play_notes(self.sim, self.midi, 10, DRUM_KEYS, 110)
            stop.wait(0.01)

    def frames(self):
        return os.path.getsize(self.capture) // 8

    def test_the_pads_play_on_through_rebuilds(self):
        stop = threading.Event()
        roll = threading.Thread(target=self.drum_roll, args=(stop,), daemon=True)
        roll.start()
        try:
            for _ in range(3):
                self.sim.ask(signal.SIGRTMIN, REBUILT)
        finally:
            stop.set()
            roll.join(harness.STATE_SAFETY_SECONDS)
        self.assertIsNone(self.sim.proc.poll(), "the sim ended:\n" + self.sim.text()[-3000:])
        for report in ("AddressSanitizer", "runtime error:"):
            self.assertNotIn(report, self.sim.text())

        # The rebuilt kit sounds: a kick after the last rebuild reaches the capture.
        before = self.frames()
        harness.play_notes(self.sim, self.midi, 10, [DRUM_KEYS[0]], 120)
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while True:
            peak = harness.capture_levels(self.capture, skip_frames=before)[0]
            if peak > 0.05:
                break
            self.assertLess(time.monotonic(), deadline, "no kick after the rebuilds (peak %g)" % peak)
            time.sleep(0.1)


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class EveryPartAfterASongLoad(unittest.TestCase):
    # The page tour's way of waiting for a painted screen and of keeping pictures of a failure.
    settle = tour.PageTour.settle
    read_screen = tour.PageTour.read_screen
    visit = tour.PageTour.visit
    keep = tour.PageTour.keep

    def setUp(self):
        factory_tree(self)
        for folder, old, new, extension, changes in SECOND_SONG_CHANGES:
            with open(self.tree.path(WORKING + folder + old + extension), encoding="utf-8") as f:
                text = f.read()
            for was, now in changes:
                self.assertIn(was, text)
                text = text.replace(was, now)
            with open(self.tree.path(WORKING + folder + new + extension), "w", encoding="utf-8") as f:
                f.write(text)
        self.prepare_tree()
        start_sim(self)
        self.touch = harness.TouchWriter(self.tree)
        self.addCleanup(self.touch.close)

    def prepare_tree(self):
        """Documents a subclass adds to the data tree before the start."""

    def pages(self):
        """Every part's pages, then the drum pages: (name, taps, masked regions)."""
        for part, button in enumerate(PART_BUTTONS):
            letter = "ABCD"[part]
            for i, (name, taps, regions) in enumerate(PART_PAGES):
                yield "%s %s" % (name, letter), ([MASTER, button] if i == 0 else []) + taps, regions
        yield from DRUM_PAGES

    def test_every_page_of_every_part_shows_what_a_page_built_anew_shows(self):
        for name, taps, regions in self.pages():  # every page shows the first song first
            self.visit(taps, regions)
        self.visit([MASTER, PART_BUTTONS[0]], [])  # the load happens with part A chosen
        loads = self.sim.text().count("XMLLoadArranger: OK")
        self.visit([tour.MAIN["ARRANGER"], tour.SECOND_SONG], [])
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while self.sim.text().count("XMLLoadArranger: OK") <= loads:
            self.assertLess(time.monotonic(), deadline, "the second song was not loaded")
            time.sleep(0.05)
        shown = {}
        for name, taps, regions in self.pages():
            self.visit(taps, regions)
            shown[name] = tour.masked(self.read_screen(), regions)
        self.sim.ask(signal.SIGRTMIN, REBUILT)
        for name, taps, regions in self.pages():
            with self.subTest(page=name):
                self.visit(taps, regions)
                box = tour.differing_box(shown[name], tour.masked(self.read_screen(), regions))
                if box is not None:
                    kept = self.keep(shown[name], name + " after a song load")
                    harness.screen_to_png(self.screen, kept + "-fresh.png")
                    self.fail("%s: after a song load the page differs from one built anew in %r (pictures: %s-*.png)"
                              % (name, box, kept))


if __name__ == "__main__":
    unittest.main()
