"""A tour of every page of the running instrument: each main tab and each tab of the pages'
own strips is visited and sent a touch, a turn of the first panel encoder and a program
change on channel 1; after each, what the screen shows must be what a paint of the whole
screen from scratch shows (SIGUSR2 asks synthcore-sim for one). A widget that a page's own
repaint wiped and never drew again shows up as the difference. A second tour loads another
song and compares each page with the page built anew over the instrument's state
(SIGRTMIN asks for that): a page that kept the previous song's data shows up there."""

import os
import signal
import subprocess
import time
import unittest

import harness

SIM = os.environ["SYNTHCORE_SIM"]
HUB = os.environ["RUV_CANHUB"]
FACTORY_BANK = os.environ.get("FACTORY_BANK")

W, H = harness.SCREEN_W, harness.SCREEN_H
# Regions that change on their own while nothing is touched: song positions, the scopes,
# load and memory figures. Each is (left, top, width, height).
POSITION_DRUM = (320, 90, 150, 35)
POSITION_ARP = (340, 90, 150, 35)
# The MIDI track page's song position: the ARP tab holds that page for a part whose edit clip is
# a MIDI sequence (part B's at the start of the factory bank).
POSITION_TRACK = (319, 420, 80, 35)
POSITIONS_TRACK_TAB = [POSITION_ARP, POSITION_TRACK]
POSITION_CLIP = (70, 370, 125, 40)
DIAG_LIVE = (0, 60, 800, 420)
MASTER_SCOPES = (0, 40, 800, 170)
LEFT_SCOPE = (10, 60, 380, 140)
# The voice page's bars, one a slot: notes that the loaded song's clips play light them.
SLOT_BARS = (300, 400, 490, 70)
LIVE_AFTER_A_LOAD = {"VOICE": [SLOT_BARS]}

# How long the screen must look unchanged to count as painted: this long and this many passes of
# the GUI thread (a paint every fourth), so that a paint the machine's load held back halfway is
# not taken for the page's last state. The GUI thread runs at idle priority: on a busy machine
# it can make no pass for seconds, so time alone proves nothing.
STILL = 0.2
STILL_PASSES = 40
# A repaint, a rebuild or a load waits on the UI lock, which the idle-priority GUI thread may
# hold while a loaded machine keeps it off the CPU: this bounds only a sim that never answers.
REPLY_SAFETY = 120 * harness.TIME_FACTOR
# The GUI thread's pause between passes: a wait of some seconds for the GUI is one of at least
# that many seconds and passes.
PASS = 0.005

# A value label shown changed stays lit for six GUI ticks of 90 ms; a screen that settled while
# one is lit would be compared with a paint that no longer lights it.
HIGHLIGHT = 0.65

MAIN = {"ARRANGER": (50, 20), "MASTER": (148, 20), "SYNTH": (235, 20), "VOICE": (330, 20), "FX": (405, 20),
        "ARP": (480, 20), "DRUM": (557, 20), "CLIP": (612, 20), "MIDI": (673, 20), "DIAG": (730, 20)}
ARP_TABS = {"SETTINGS": (52, 60), "ASSIGN": (148, 60), "MODE": (218, 60), "SEMITONE": (300, 60),
            "OCTAVE": (393, 60), "VELOCITY": (488, 60), "CVA": (563, 60), "CVB": (605, 60), "CVC": (655, 60)}
# The taps that show each drum tab. The strip starts scrolled past KICK, SNARE1 and SNARE2: their
# tabs are tapped with the strip scrolled back, which is then scrolled on again, so the later
# tabs stand where the strip starts.
DRUM_LEFT, DRUM_RIGHT = (133, 60), (771, 60)
DRUM_TABS = {"KIT": [(23, 60)], "GRID": [(75, 60)],
             "KICK": [DRUM_LEFT, DRUM_LEFT, (191, 60), DRUM_RIGHT, DRUM_RIGHT],
             "SNARE1": [DRUM_LEFT, DRUM_LEFT, (261, 60), DRUM_RIGHT, DRUM_RIGHT],
             "SNARE2": [DRUM_LEFT, (203, 60), DRUM_RIGHT],
             "CLHAT": [(200, 60)], "RIDE": [(330, 60)], "TOM1": [(465, 60)]}
SECOND_SONG = (600, 120)  # the ARRANGER page's second row: "second", after "[default]"
WORKING = "/var/lib/ruv/working/"
MIDI_TABS = {"IN-A": (42, 60), "IN-B": (123, 60), "IN-C": (205, 60), "IN-D": (288, 60), "IO-ET1": (370, 60),
             "IO-ET2": (452, 60), "Clock": (527, 60), "DEVICES": (610, 60)}

# (name, taps that lead there from the page before, where the page is touched, masked regions).
# The fresh-paint tour runs as two halves side by side: the main tabs' and ARP's pages, then
# the DRUM and MIDI tabs' (each half starts at its main tab).
MAIN_TOUR = [("ARRANGER", [MAIN["ARRANGER"]], (600, 300), []),
             ("MASTER", [MAIN["MASTER"]], (300, 375), [MASTER_SCOPES]),
             ("SYNTH", [MAIN["SYNTH"]], (200, 380), []),
             ("VOICE", [MAIN["VOICE"]], (320, 435), []),
             ("FX", [MAIN["FX"]], (160, 130), []),
             ("DIAG", [MAIN["DIAG"]], (600, 200), [DIAG_LIVE]),
             ("CLIP", [MAIN["CLIP"]], (440, 180), [POSITION_CLIP])]
MAIN_TOUR += [("ARP " + name, ([MAIN["ARP"]] if i == 0 else []) + [place], (330, 260), [POSITION_ARP])
              for i, (name, place) in enumerate(ARP_TABS.items())]
TAB_TOUR = [("DRUM " + name, ([MAIN["DRUM"]] if i == 0 else []) + taps, (300, 200), [POSITION_DRUM])
            for i, (name, taps) in enumerate(DRUM_TABS.items())]
TAB_TOUR += [("MIDI " + name, ([MAIN["MIDI"]] if i == 0 else []) + [place], (100, 300), [])
             for i, (name, place) in enumerate(MIDI_TABS.items())]
TOUR = MAIN_TOUR + TAB_TOUR


def masked(screen, regions):
    data = bytearray(screen)
    for left, top, width, height in regions:
        for y in range(top, min(top + height, H)):
            data[(y * W + left) * 4:(y * W + min(left + width, W)) * 4] = bytes(4 * (min(left + width, W) - left))
    return data


def differing_box(a, b):
    """The box (left, top, right, bottom) of the pixels that differ, or None. A lit button
    fills from its frame's offset and leaves the five columns left of it as they were; a
    difference only there (no cluster of differing columns wider than that) is left out."""
    rows = [y for y in range(H) if a[y * W * 4:(y + 1) * W * 4] != b[y * W * 4:(y + 1) * W * 4]]
    if not rows:
        return None
    columns = sorted({x for y in rows for x in range(W)
                      if a[(y * W + x) * 4:(y * W + x) * 4 + 3] != b[(y * W + x) * 4:(y * W + x) * 4 + 3]})
    clusters = [[columns[0], columns[0]]]
    for x in columns[1:]:
        if x > clusters[-1][1] + 1:
            clusters.append([x, x])
        clusters[-1][1] = x
    if all(right - left < 5 for left, right in clusters):
        return None
    return columns[0], rows[0], columns[-1], rows[-1]


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class TourRig(unittest.TestCase):
    """A sim over the factory bank and a second song, with the panel, MIDI and touch; the
    tours below run side by side, each on a rig of its own."""

    def setUp(self):
        self.tree = harness.DataTree()
        self.addCleanup(self.tree.cleanup)
        made = subprocess.run([FACTORY_BANK, self.tree.root], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.write_second_song()
        self.hub = harness.Hub(HUB, self.tree.can_dir)
        self.addCleanup(self.hub.stop)
        self.panel = harness.Panel(self.hub.path)
        self.addCleanup(self.panel.close)
        self.midi = harness.MidiWriter(self.tree)
        self.addCleanup(self.midi.close)
        self.screen = self.tree.path("/tmp/screen.fb")
        self.sim = harness.Sim(SIM, self.tree, screen=self.screen, capture=self.tree.path("/tmp/capture.raw"))
        self.addCleanup(self.sim.stop)
        self.sim.wait_ready(self.panel)
        self.touch = harness.TouchWriter(self.tree)
        self.addCleanup(self.touch.close)
        self.repaints = 0
        self.rebuilds = 0

    def write_second_song(self):
        """"second": the factory song with other clip names, other arpeggio keys and no kick."""
        for folder, extension, changes in (
                ("arrangments/", ".arr", [('NAME="[default]"', 'NAME="second"')]),
                ("clips/", ".launch", [('Fire="1" Note="0"', 'Fire="0" Note="0"'), ('Key="5"', 'Key="2"'),
                                       ('Name="Steps"', 'Name="Runs"'), ('Name="Beat"', 'Name="Fill"')])):
            with open(self.tree.path(WORKING + folder + "[default]" + extension), encoding="utf-8") as f:
                text = f.read()
            for old, new in changes:
                self.assertIn(old, text)
                text = text.replace(old, new)
            with open(self.tree.path(WORKING + folder + "second" + extension), "w", encoding="utf-8") as f:
                f.write(text)

    def settle(self, regions, least=0.1, changed_from=None):
        """Waits until the screen has stopped changing (a table's choice and a program's load
        reach the pages on later GUI ticks). A loaded machine can hold the GUI pass back for
        longer than the screen takes to look still, so a tap's records are first seen read, and
        after a tap that opens a page or tab the screen is waited for to leave `changed_from`
        (for the GUI passes that take a tap to the screen only: a tab that was open already
        leaves it as it was)."""
        self.touch.wait_read()
        if changed_from is not None:
            start = self.sim.gui_passes()
            while (masked(self.read_screen(), regions) == changed_from
                   and self.sim.gui_passes() - start < self.sim.TAP_PASSES):
                time.sleep(0.03)
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        start = self.sim.gui_passes()
        time.sleep(least)
        while self.sim.gui_passes() - start < least / PASS and time.monotonic() < deadline:
            time.sleep(0.04)
        passes, last = self.sim.gui_passes(), masked(self.read_screen(), regions)
        still_since = (time.monotonic(), passes)
        while time.monotonic() < deadline:
            time.sleep(0.04)
            passes, now = self.sim.gui_passes(), masked(self.read_screen(), regions)
            if now != last:
                last, still_since = now, (time.monotonic(), passes)
            elif time.monotonic() - still_since[0] >= STILL and passes - still_since[1] >= STILL_PASSES:
                return

    def read_screen(self):
        with open(self.screen, "rb") as f:
            return f.read(W * H * 4)

    def visit(self, taps, regions):
        for tap in taps:
            before = masked(self.read_screen(), regions)
            self.touch.tap(*tap)
            self.settle(regions, changed_from=before)

    def keep(self, screen, where):
        """The path of a picture of `screen` for a failure's message, without its extension."""
        shown = self.tree.path("/tmp/shown.fb")
        with open(shown, "wb") as f:
            f.write(screen)
        kept = os.path.join(os.environ.get("TMPDIR", "/tmp"), "tour-%d-%s" % (os.getpid(), where.replace(" ", "_")))
        harness.screen_to_png(shown, kept + "-shown.png")
        return kept

    def check(self, where, regions):
        # The sim runs without its deadline guard: no voice slot is switched off or back on,
        # so the voice page's bars change only with what the page was told.
        before = masked(self.read_screen(), regions)
        self.repaints += 1
        os.kill(self.sim.pid, signal.SIGUSR2)
        deadline = time.monotonic() + REPLY_SAFETY
        while self.sim.text().count("synthcore-sim: screen repainted") < self.repaints:
            self.assertLess(time.monotonic(), deadline, "no repaint after SIGUSR2")
            time.sleep(0.02)
        box = differing_box(before, masked(self.read_screen(), regions))
        if box is None:
            return
        kept = self.keep(before, where)
        harness.screen_to_png(self.screen, kept + "-fresh.png")
        self.fail("%s: the screen differs from a fresh paint in %r (pictures: %s-*.png)" % (where, box, kept))

    def fresh_paint_tour(self, pages):
        """Each page shown, touched, sent an encoder turn and a program change, and after each
        compared with a paint of the whole screen from scratch."""
        program = 0
        for name, taps, place, regions in pages:
            with self.subTest(page=name):
                self.visit(taps, regions)
                self.check(name + " shown", regions)
                self.touch.tap(*place)
                self.settle(regions)
                self.check(name + " after a touch", regions)
                self.panel.send(144, [130])  # two detents: a choice of most value labels
                self.panel.send(144, [130])
                self.settle(regions, least=HIGHLIGHT)
                self.check(name + " after an encoder turn", regions)
                program = (program + 1) % 4
                self.midi.send([0xC0, program])
                self.settle(regions, least=HIGHLIGHT)
                self.check(name + " after a program change", regions)


class PageTour(TourRig):

    def test_every_main_and_arp_page_shows_what_a_fresh_paint_shows(self):
        self.fresh_paint_tour(MAIN_TOUR)


class DrumAndMidiTabTour(TourRig):

    def test_every_drum_and_midi_tab_shows_what_a_fresh_paint_shows(self):
        self.fresh_paint_tour(TAB_TOUR)


class SongLoadTour(TourRig):

    def test_after_a_song_load_every_page_shows_what_a_page_built_anew_shows(self):
        for name, taps, place, regions in TOUR:  # every page shows the start's song first
            self.visit(taps, regions)
        loads = self.sim.text().count("XMLLoadArranger: OK")
        self.visit([MAIN["ARRANGER"], SECOND_SONG], [])
        deadline = time.monotonic() + REPLY_SAFETY
        while self.sim.text().count("XMLLoadArranger: OK") <= loads:
            self.assertLess(time.monotonic(), deadline, "the second song was not loaded")
            time.sleep(0.05)
        shown = {}
        for name, taps, place, regions in TOUR:
            self.visit(taps, regions)
            shown[name] = masked(self.read_screen(), regions + LIVE_AFTER_A_LOAD.get(name, []))
        self.rebuilds += 1
        os.kill(self.sim.pid, signal.SIGRTMIN)
        deadline = time.monotonic() + REPLY_SAFETY
        while self.sim.text().count("synthcore-sim: pages rebuilt") < self.rebuilds:
            self.assertLess(time.monotonic(), deadline, "no rebuild after SIGRTMIN")
            time.sleep(0.02)
        for name, taps, place, regions in TOUR:
            with self.subTest(page=name):
                self.visit(taps, regions)
                box = differing_box(shown[name], masked(self.read_screen(), regions + LIVE_AFTER_A_LOAD.get(name, [])))
                if box is not None:
                    kept = self.keep(shown[name], name + " after a song load")
                    harness.screen_to_png(self.screen, kept + "-fresh.png")
                    self.fail("%s: after a song load the page differs from one built anew in %r (pictures: %s-*.png)"
                              % (name, box, kept))


class MasterScopes(TourRig):

    def test_the_master_scopes_show_a_held_note(self):
        self.touch.tap(*MAIN["MASTER"])
        self.settle([])
        left, top, width, height = LEFT_SCOPE

        def scope():
            screen = self.read_screen()
            return [screen[((top + y) * W + left) * 4:((top + y) * W + left + width) * 4] for y in range(height)]

        quiet = scope()
        harness.play_notes(self.sim, self.midi, 1, [60], 120)
        self.addCleanup(harness.end_notes, self.midi, 1, [60])
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while scope() == quiet:
            self.assertLess(time.monotonic(), deadline, "the left scope did not move while a note was held")
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
