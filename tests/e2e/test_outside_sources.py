"""Values changed from outside while the page that shows them is not on the screen: for every
page of every part, the drum pages and the CLIP page, each source (a table below) changes the
instrument while the page before it is shown; then the page is shown, and must not change when
the same change comes again while it is on the screen (a page on the screen is always told).
A page told of a change only while it is shown keeps the value it held, and a touch there
would edit from it. (The pages built anew, SIGRTMIN, load the stored song: they stand for no
unstored edit, so the page told on the screen is the reference here.)"""

import math
import os
import signal
import struct
import time
import unittest

import harness
import test_page_rebuild as rebuild
import test_page_tour as tour

HOST_MIDI_KIND, HOST_ARP_KIND, HOST_TRIG_KIND = 2, 3, 4
CMD_REQUEST, CMD_RENAME = 201, 203
ARP_RECORD, TRIG_RECORD = 10, 11
RECORD_HEADER = 48
ARP_STEP = 9                                   # bytes a step
MODE, KEY, VELOCITY, SEMITONE = 1, 2, 3, 4     # bytes of a step
TRIG_ROW = 4 + 32 * 16                         # a row's index word, then 32 cells of 16 bytes
CELL_FIRE = 8
DRUM_TRACK = 4
SHOWN_STEPS = 8                                # a bank of steps, a page of the drum grid
GRID_CELLS = 6                                 # the drum grid's columns of a row
# A value label set from outside while its page is on the screen lights its value for six GUI
# ticks (a tick every 34 passes, a paint every 4), then dims it again unless the label is the
# one its encoder drives; a page not on the screen lights nothing. The page told on the screen
# is read once that has passed, counted in the passes the sim reports, not in seconds a loaded
# machine may not give it.
CHANGE_LIGHT_PASSES = 7 * 34 + 4


def host_request(client, kind, record, track, clip):
    client.send(struct.pack("<5I", 15, kind, CMD_REQUEST, track, clip) + b"\0")
    return bytearray(client.receive_type(record))


def host_link_edits(test, variant):
    """Every part's first clip renamed, part A's arpeggiator steps and the drum clip's first
    rows changed, all from what they held at the start by `variant`: the same variant again
    changes nothing and only tells the pages. The requests after the edits come back once the
    edits are done: the link handles a client's packets in order."""
    client = harness.HostClient(test.sim.host_port)
    try:
        client.receive()  # the clip grid every client is greeted with
        if not hasattr(test, "host_start"):
            test.host_start = (host_request(client, HOST_ARP_KIND, ARP_RECORD, 0, 0),
                               host_request(client, HOST_TRIG_KIND, TRIG_RECORD, DRUM_TRACK, 0))
        arp, trig = (bytearray(record) for record in test.host_start)
        for step in range(SHOWN_STEPS):
            at = RECORD_HEADER + ARP_STEP * step
            arp[at + MODE] = (arp[at + MODE] + variant) % 4
            arp[at + KEY] = (arp[at + KEY] + variant) % 7
            arp[at + VELOCITY] = (arp[at + VELOCITY] + 16 * variant) % 128
            arp[at + SEMITONE] = (arp[at + SEMITONE] + variant) % 12
        fire = [RECORD_HEADER + TRIG_ROW * row + 4 + 16 * cell + CELL_FIRE
                for row in range(SHOWN_STEPS) for cell in range(GRID_CELLS)]
        for at in fire:
            trig[at] = (trig[at] + variant) % 2
        client.send(bytes(arp))
        client.send(bytes(trig))
        for track in range(4):
            # Longer than a header holds, with a byte no font draws and a multi-byte letter.
            name = b"Host%c%d \x7f\xc3\xa9%s\0" % (ord("A") + track, variant, b"x" * 70)
            for kind in (HOST_MIDI_KIND, HOST_ARP_KIND):
                client.send(struct.pack("<5I", 15, kind, CMD_RENAME, track, 0) + name)
        now = host_request(client, HOST_ARP_KIND, ARP_RECORD, 0, 0)
        steps = slice(RECORD_HEADER, RECORD_HEADER + SHOWN_STEPS * ARP_STEP)
        test.assertEqual(now[steps], arp[steps])
        test.assertEqual(bytes(now[4:10]), b"HostA%d" % variant)
        now = host_request(client, HOST_TRIG_KIND, TRIG_RECORD, DRUM_TRACK, 0)
        test.assertEqual([now[at] for at in fire], [trig[at] for at in fire])
    finally:
        client.close()


HOST_VALUE, HOST_DRUM_VALUE = 5, 1
DRUM_PADS = 14                                  # the pads the drum instrument pages show
PAD_PITCH, PAD_PAN, PAD_LEVEL, PAD_END = 0xA02, 0xA03, 0xA04, 0xA09


def host_drum_values(test, variant):
    """Every pad's pitch, pan, level and end from the host link, by `variant`: the same variant
    again changes nothing and only tells the pages. The request after the values comes back once
    they are handled; the GUI passes after it take their notices to the pages."""
    client = harness.HostClient(test.sim.host_port)
    try:
        client.receive()  # the clip grid every client is greeted with
        for pad in range(DRUM_PADS):
            for ctrl, value in ((PAD_PITCH, 10.0 * variant - 20.0), (PAD_PAN, 25.0 * variant - 50.0),
                                (PAD_LEVEL, 20.0 * variant + pad), (PAD_END, 100.0 - 10.0 * variant)):
                client.send(struct.pack("<4if", HOST_VALUE, HOST_DRUM_VALUE, pad, ctrl, value))
        host_request(client, HOST_ARP_KIND, ARP_RECORD, 0, 0)
    finally:
        client.close()
    test.sim.wait_gui_passes(test.sim.TAP_PASSES)


HOST_CLIP_PROPERTY, ARP_PROPERTY = 6, 3
# The arpeggiator clip's settings the host sets, by their number: restart, substitute, gate,
# order, mode, step count, factor (in clock ticks).
ARP_SETTINGS = (0, 1, 2, 3, 4, 5, 6)


def host_clip_settings(test, variant):
    """Every setting of part A's first clip (an arpeggiator's) from the host link, by `variant`,
    each a value its page lists: the same variant again changes nothing and only tells the
    pages."""
    values = (variant % 2, variant % 7, 20.0 * variant + 5.0, variant % 4, variant % 4,
              (8, 16, 24, 32)[variant % 4], (96, 48, 24, 12)[variant % 4])
    client = harness.HostClient(test.sim.host_port)
    try:
        client.receive()  # the clip grid every client is greeted with
        for setting, value in zip(ARP_SETTINGS, values):
            client.send(struct.pack("<5if", HOST_CLIP_PROPERTY, ARP_PROPERTY, 0, 0, setting, value))
        host_request(client, HOST_ARP_KIND, ARP_RECORD, 0, 0)
    finally:
        client.close()
    test.sim.wait_gui_passes(test.sim.TAP_PASSES)


CLIENT_LOG = "/var/lib/ruv/working/logClient.txt"  # a line for each preset load the instrument starts


def preset_loads(test):
    try:
        with open(test.tree.path(CLIENT_LOG), encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if line.startswith("MESSAGE"))
    except FileNotFoundError:
        return 0


def program_change(test, variant):
    """Part B (MIDI channel 2) loads the factory program `variant`: the same variant again loads
    the same preset once more. Waited for until the instrument logs the load and has made the
    GUI passes that take the load's notice to the pages."""
    loads = preset_loads(test)
    test.midi.send([0xC1, variant])
    test.midi.wait_read()
    deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
    while preset_loads(test) <= loads:
        test.assertLess(time.monotonic(), deadline, "the program change loaded no preset")
        time.sleep(0.02)
    test.sim.wait_gui_passes(test.sim.TAP_PASSES)


PANEL_VALUE, PANEL_FLOAT = 0xB0, 1
PANEL_RATE, PANEL_DETUNE = 0x1A4, 0x1A2  # glide rate, unison detune


def panel_values(test, variant):
    """Part A's glide rate and unison detune set from the panel, as its frames name them; the
    sim reports the frames taken and the GUI passes made since."""
    test.sim.send_panel(test.panel, *[(key, bytes([PANEL_VALUE, 0, PANEL_FLOAT]) + struct.pack("<f", value))
                                      for key, value in ((PANEL_RATE, 10.0 * variant), (PANEL_DETUNE, 5.0 * variant))])


# (name, taps from the ARRANGER page, masked regions) of every page: a part's pages after the
# part is chosen, then the drum pages and the CLIP page. The ARP pages are those whose columns
# or lists show what the host changes.
PART_PAGES = [("SYNTH", [tour.MAIN["SYNTH"]], []),
              ("VOICE", [tour.MAIN["VOICE"]], tour.LIVE_AFTER_A_LOAD["VOICE"]),
              ("FX", [tour.MAIN["FX"]], [])]
PART_PAGES += [("ARP " + name, [tour.MAIN["ARP"], tour.ARP_TABS[name]], tour.POSITIONS_TRACK_TAB)
               for name in ("SETTINGS", "ASSIGN", "MODE", "SEMITONE", "VELOCITY")]
OTHER_PAGES = [("DRUM " + name, [tour.MAIN["DRUM"]] + taps, [tour.POSITION_DRUM])
               for name, taps in tour.DRUM_TABS.items()]
OTHER_PAGES += [("CLIP", [tour.MAIN["CLIP"]], [tour.POSITION_CLIP])]


class SourceSweep(rebuild.EveryPartAfterASongLoad):
    """One source a class: each runs on a sim of its own, side by side."""
    source = None
    lights_values = True  # the source sets value labels, which light for a while
    # The pages whose values the source changes from the variant before: told when hidden or
    # when shown, such a page must show the change, not merely the same thing twice.
    changed_pages = ()

    def pages(self):
        """(name, taps that choose its part or None, taps from the ARRANGER page, regions)."""
        for part, button in enumerate(rebuild.PART_BUTTONS):
            for i, (name, taps, regions) in enumerate(PART_PAGES):
                yield "%s %s" % (name, "ABCD"[part]), [rebuild.MASTER, button] if i == 0 else None, taps, regions
        for name, taps, regions in OTHER_PAGES:
            yield name, None, taps, regions

    def sweep(self):
        for variant, (name, choose, taps, regions) in enumerate(self.pages(), start=1):
            with self.subTest(page=name):
                if choose:
                    self.visit(choose, [])
                earlier = None
                if name in self.changed_pages:
                    self.visit(taps, regions)
                    self.settle(regions, least=tour.HIGHLIGHT)
                    earlier = tour.masked(self.read_screen(), regions)
                # Changed while another main tab is on the screen.
                self.visit([tour.MAIN["ARRANGER"]], [])
                type(self).source(self, variant % 3 + 1)
                self.visit(taps, regions)
                shown = tour.masked(self.read_screen(), regions)
                if earlier is not None and tour.differing_box(earlier, shown) is None:
                    self.fail("%s: after %s the page shows what it showed before" % (name, self.__class__.__name__))
                type(self).source(self, variant % 3 + 1)  # told again, now on the screen
                if self.lights_values:
                    self.sim.wait_gui_passes(CHANGE_LIGHT_PASSES)
                self.settle(regions, least=tour.HIGHLIGHT)
                box = tour.differing_box(shown, tour.masked(self.read_screen(), regions))
                if box is not None:
                    kept = self.keep(shown, name + " after " + self.__class__.__name__)
                    harness.screen_to_png(self.screen, kept + "-told.png")
                    self.fail("%s: after %s the page differs from the page told on the screen in %r "
                              "(pictures: %s-*.png)" % (name, self.__class__.__name__, box, kept))

    # The song load's check is the rebuild suite's; the sweep's classes run the sweep only.
    test_every_page_of_every_part_shows_what_a_page_built_anew_shows = None


class HostLinkClipEdits(SourceSweep):
    source = host_link_edits
    lights_values = False  # clip steps and names: no value label lights

    def test_pages_hidden_during_the_edits_show_them(self):
        self.sweep()


class HostDrumValues(SourceSweep):
    """The drum instrument pages, hidden while the host link sets their pads' values."""
    source = host_drum_values
    changed_pages = tuple(name for name, _, _ in OTHER_PAGES if name not in ("DRUM KIT", "DRUM GRID", "CLIP"))

    def pages(self):
        for name, taps, regions in OTHER_PAGES:
            if name in self.changed_pages:
                yield name, None, taps, regions

    def test_drum_pages_hidden_during_host_values_show_them(self):
        self.sweep()


class HostClipSettings(SourceSweep):
    """Part A's ARP pages, hidden while the host link sets the settings of the clip they edit."""
    source = host_clip_settings
    changed_pages = ("ARP SETTINGS A",)

    def pages(self):
        for i, (name, taps, regions) in enumerate(PART_PAGES):
            if name.startswith("ARP "):
                yield "%s A" % name, [rebuild.MASTER, rebuild.PART_BUTTONS[0]] if i == 3 else None, taps, regions

    def test_arp_pages_hidden_during_clip_settings_show_them(self):
        self.sweep()


class ProgramChanges(SourceSweep):
    """Part B's pages, held by the MASTER page while part A is chosen during the change, then
    shown by choosing part B: the other parts' pages and the track pages show no preset."""
    source = program_change

    def pages(self):
        for name, taps, regions in PART_PAGES[:3]:
            yield ("%s B" % name, [rebuild.MASTER, rebuild.PART_BUTTONS[0]],
                   [rebuild.MASTER, rebuild.PART_BUTTONS[1]] + taps, regions)

    def test_pages_hidden_during_a_program_change_show_it(self):
        self.sweep()


VALUE_POPUP = (300, 200, 200, 80)  # the panel's value popup over the page on the screen


class PanelValues(SourceSweep):
    """The SYNTH page of the part the frames name, and of another part; the value popup the
    frames raise over the page on the screen is the panel's, not the page's."""
    source = panel_values

    def pages(self):
        for part in (0, 1):
            name, taps, regions = PART_PAGES[0]
            yield ("%s %s" % (name, "AB"[part]), [rebuild.MASTER, rebuild.PART_BUTTONS[part]], taps,
                   regions + [VALUE_POPUP])

    def test_pages_hidden_during_panel_values_show_them(self):
        self.sweep()



# A kit beside the factory's, second in the KIT page's list: keys below, above and beside the
# KEY list's, values off the pages' steps.
ODD_KIT = "Factory Odd"
ODD_KIT_CHANGES = [('Nr="0" Trigger="36"', 'Nr="0" Trigger="12"'), ('Nr="1" Trigger="38"', 'Nr="1" Trigger="84"'),
                   ('Nr="2" Trigger="39"', 'Nr="2" Trigger="26"'),
                   ('Sample="Factory/kick/Kick" Id="1" Level="80.000" Pan="0.000" Pitch="0.000"',
                    'Sample="Factory/kick/Kick" Id="1" Level="33.3333" Pan="-41.5" Pitch="7.25"')]
KIT_ROW_2 = (600, 160)


class KitLoad(rebuild.EveryPartAfterASongLoad):
    """The drum pages, each shown before, after a kit loaded from the KIT page's list, against
    pages built anew from the song stored with that kit."""

    def prepare_tree(self):
        with open(self.tree.path(WORKING + "sampler/Factory Kit.smpl"), encoding="utf-8") as f:
            text = f.read()
        for was, now in ODD_KIT_CHANGES:
            self.assertIn(was, text)
            text = text.replace(was, now)
        with open(self.tree.path(WORKING + "sampler/" + ODD_KIT + ".smpl"), "w", encoding="utf-8") as f:
            f.write(text)

    def test_drum_pages_after_a_kit_load_show_what_pages_built_anew_show(self):
        before = {}
        for name, taps, regions in rebuild.DRUM_PAGES:
            self.visit(taps, regions)
            before[name] = tour.masked(self.read_screen(), regions)
        self.visit([tour.MAIN["ARRANGER"]], [])
        loads = self.sim.text().count("XMLLoadSampler: OK")
        self.visit([tour.MAIN["DRUM"]] + tour.DRUM_TABS["KIT"] + [KIT_ROW_2], [])
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while self.sim.text().count("XMLLoadSampler: OK") <= loads:
            self.assertLess(time.monotonic(), deadline, "the kit was not loaded")
            time.sleep(0.05)
        self.visit([tour.MAIN["ARRANGER"]], [])
        shown = {}
        for name, taps, regions in rebuild.DRUM_PAGES:
            self.visit(taps, regions)
            shown[name] = tour.masked(self.read_screen(), regions)
        for name in ("DRUM KICK", "DRUM SNARE1", "DRUM SNARE2"):
            self.assertIsNotNone(tour.differing_box(before[name], shown[name]), name + " shows no other kit")
        # The song stored as it stands: with the kit just loaded.
        song = self.tree.path(WORKING + "arrangments/[default].arr")
        with open(song, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('SAMPLER Name="Factory Kit"', text)
        with open(song, "w", encoding="utf-8") as f:
            f.write(text.replace('SAMPLER Name="Factory Kit"', 'SAMPLER Name="%s"' % ODD_KIT))
        self.sim.ask(signal.SIGRTMIN, rebuild.REBUILT)
        for name, taps, regions in rebuild.DRUM_PAGES:
            with self.subTest(page=name):
                self.visit(taps, regions)
                box = tour.differing_box(shown[name], tour.masked(self.read_screen(), regions))
                if box is not None:
                    kept = self.keep(shown[name], name + " after a kit load")
                    harness.screen_to_png(self.screen, kept + "-fresh.png")
                    self.fail("%s: after a kit load the page differs from one built anew in %r (pictures: %s-*.png)"
                              % (name, box, kept))

    test_every_page_of_every_part_shows_what_a_page_built_anew_shows = None


WORKING = "/var/lib/ruv/working/"
# Controllers learned for part A's and part B's FILTER A cutoff (uid: part << 16, instance 0,
# control 0x300); the factory map learns none. CC 74 and 75 on MIDI channel 1 and 2.
LEARNED = {74: 0x00300, 75: 0x10300}
FILTER_A = (443, 120)  # the VOICE page's FILTER A area, which opens its editor


def cc_map_document(learned):
    rows = "".join('\n\t<MAP CC="%d" PARAM_ID="%d" LEARNED="%s">\n\t</MAP>'
                   % (cc, learned.get(cc, 0), "TRUE" if cc in learned else "FALSE") for cc in range(128))
    return ('<?xml version="1.0" encoding="UTF-8" ?>\n<!--Category MIDI Controls-->'
            '\n<CCMAP SynthType="QR62" Version="1">%s\n</CCMAP>' % rows)


def midi_controllers(test, variant):
    """Both learned controllers, each to a position of `variant`, as one write; waited for until
    the instrument has read them and made the GUI passes that take the tick's entries to the
    pages."""
    data = []
    for channel, cc in enumerate(sorted(LEARNED)):
        data += [0xB0 | channel, cc, 20 + 30 * variant]
    test.midi.send(data)
    test.midi.wait_read()
    test.sim.wait_gui_passes(test.sim.TAP_PASSES)


class MidiControllers(SourceSweep):
    """The FILTER A editor of parts A and B with controllers learned for their cutoff, held by
    the ARRANGER page while the controllers move."""
    source = midi_controllers

    def prepare_tree(self):
        with open(self.tree.path(WORKING + "MidiCCMap.cc"), "w", encoding="utf-8") as f:
            f.write(cc_map_document(LEARNED))

    def pages(self):
        for part in (0, 1):
            yield ("FILTER A %s" % "AB"[part], [rebuild.MASTER, rebuild.PART_BUTTONS[part]],
                   [tour.MAIN["VOICE"], FILTER_A], tour.LIVE_AFTER_A_LOAD["VOICE"])

    def test_a_learned_controller_changes_what_the_part_plays(self):
        """Part A's held note through its FILTER A, its cutoff moved by the learned controller:
        at the bottom the note loses most of what changes from one frame to the next (its
        highs), measured from the capture once the cutoff has settled."""
        audio = harness.Capture(self.capture, self.sim)
        key = 48

        def highs(position):
            self.midi.send([0xB0, 74, position])
            self.midi.wait_read()
            start = audio.wait_frames(int(0.25 * audio.RATE))
            end = audio.wait_frames(int(0.25 * audio.RATE))
            frames = harness.capture_frames(self.capture, start, end)
            steps = [b - a for a, b in zip(frames, frames[1:])]
            return math.sqrt(sum(d * d for d in steps) / max(1, len(steps)))

        harness.play_notes(self.sim, self.midi, 1, [key])
        try:
            opened = highs(127)
            closed = highs(0)
            reopened = highs(127)
        finally:
            harness.end_notes(self.midi, 1, [key])
        self.assertGreater(opened, 1e-4, "part A's note sounds nothing")
        self.assertLess(closed, 0.5 * opened, "the controller at 0 left the highs (%g, %g at 127)" % (closed, opened))
        self.assertGreater(reopened, 2.0 * closed, "the controller at 127 brought no highs back")

    def test_pages_hidden_while_controllers_move_show_them(self):
        name, choose, taps, regions = next(self.pages())
        self.visit(choose + taps, regions)
        before = tour.masked(self.read_screen(), regions)
        self.sweep()
        # The map was taken: the controllers moved the cutoff the editor shows.
        self.visit(choose + taps, regions)
        self.assertIsNotNone(tour.differing_box(before, tour.masked(self.read_screen(), regions)),
                             "%s: the learned controller left the page as it was" % name)


# The import: part A's track 1 holds a MIDI clip, opened as its edit clip; the track page's
# MIDI-FILE tab imports the folder's only file while its GRID tab, which draws the clip, is
# hidden.
CLIP_KEY = (150, [134])       # the panel key that shows the clip launcher
TRACK_TAB_KEY = (149, [134])  # the panel key that shows part A's track tab
OPEN_BUTTON = (300, 390)
FIRST_SLOT = (60, 116)        # track 1, scene 1
GRID_TAB, FILE_TAB = (29, 60), (224, 60)
FIRST_FILE = (600, 120)
IMPORT = (70, 350)
MIDI_RECORD = 9
CMD_CREATE = 200


def notes_file(path, keys):
    """A format-0 file at 96 a quarter: `keys` one after another, a quarter each."""
    track = b"".join(b"\x00\x90" + bytes([key, 100]) + b"\x60\x80" + bytes([key, 0]) for key in keys)
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)


class MidiFileImport(SourceSweep):
    """The GRID tab of part A's track page, hidden while the MIDI-FILE tab imports into the clip
    it draws; told again by the host sending the clip back as the import left it."""

    def prepare_tree(self):
        folder = self.tree.path(WORKING + "midifiles")
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        notes_file(os.path.join(folder, "steps.mid"), [48, 52, 55, 60, 64, 67, 72, 76])

    def host(self, packet, reply=None):
        """`packet` (if any) sent from a client of its own; then, with `reply`, the record of part A's
        first clip, which comes back once the packet is handled."""
        client = harness.HostClient(self.sim.host_port)
        try:
            client.receive()  # the clip grid every client is greeted with
            if packet:
                client.send(packet)
            if reply is None:
                return None
            client.send(struct.pack("<5I", 15, HOST_MIDI_KIND, CMD_REQUEST, 0, 0) + b"\0")
            return client.receive_type(MIDI_RECORD)
        finally:
            client.close()

    def test_a_grid_hidden_during_an_import_shows_it(self):
        regions = tour.POSITIONS_TRACK_TAB
        empty = self.host(struct.pack("<5I", 15, HOST_MIDI_KIND, CMD_CREATE, 0, 0) + b"import\0", MIDI_RECORD)
        self.sim.send_panel(self.panel, CLIP_KEY)
        for place in (OPEN_BUTTON, FIRST_SLOT):  # the launcher's running position never stands still
            self.sim.tap(self.touch, place)
        self.sim.wait_line(r"\[CLIP\] Open Scene \(0:0\)")
        self.sim.send_panel(self.panel, TRACK_TAB_KEY)
        self.visit([GRID_TAB], regions)  # the grid draws the empty clip first
        before = tour.masked(self.read_screen(), regions)
        self.visit([FILE_TAB, FIRST_FILE, IMPORT], regions)
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while (record := self.host(None, MIDI_RECORD)) == empty:
            self.assertLess(time.monotonic(), deadline, "the import left the clip as it was")
            time.sleep(0.05)
        self.visit([GRID_TAB], regions)
        shown = tour.masked(self.read_screen(), regions)
        self.assertIsNotNone(tour.differing_box(before, shown), "the grid draws no imported note")
        self.assertEqual(self.host(bytes(record), MIDI_RECORD), record)  # told again, now on the screen
        self.sim.wait_gui_passes(self.sim.TAP_PASSES)
        self.settle(regions, least=tour.HIGHLIGHT)
        box = tour.differing_box(shown, tour.masked(self.read_screen(), regions))
        if box is not None:
            kept = self.keep(shown, "GRID after an import")
            harness.screen_to_png(self.screen, kept + "-told.png")
            self.fail("GRID: after an import the page differs from the page told on the screen in %r "
                      "(pictures: %s-*.png)" % (box, kept))


# Drum values on the ARRANGER page and on the DRUM KIT tab, in the same boxes on both: the level,
# a label that is the first encoder's once touched, and the MUTE DRUM switch. A turn far to the
# left rests the level at its lowest, whatever it held, so a variant's detents to the right set
# one level however often they come; a touch on the switch turns the drums' mute over.
DRUM_LEVEL, MUTE_DRUM = (10, 420, 180, 70), (10, 340, 180, 70)
ENCODER_A, RIGHT, LEFT = 144, 130, 131
TO_LOWEST = 110                                 # detents: more than the label's whole range
DRUM_VALUE_PAGES = {"ARRANGER": ([tour.MAIN["ARRANGER"]], []),
                    "DRUM KIT": ([tour.MAIN["DRUM"]] + tour.DRUM_TABS["KIT"], [tour.POSITION_DRUM])}


def middle(box):
    left, top, width, height = box
    return left + width // 2, top + height // 2


def only(screen, box):
    """`screen` with everything outside `box` masked."""
    left, top, width, height = box
    return tour.masked(screen, [(0, 0, tour.W, top), (0, top + height, tour.W, tour.H - top - height),
                                (0, top, left, height), (left + width, top, tour.W - left - width, height)])


class Touches(SourceSweep):
    """The drum level set by touch and the encoder turn the touch selects, and the drums' mute
    turned over by touch, on one page while the other page that shows them is hidden; that page
    is then shown, and compared with the same changes made on it while it is on the screen (the
    page that makes a change is always told). A control the hidden page shows as it was before
    fails at once: the page was not told, or the touch changed nothing."""

    def change(self, variant, turn_back):
        """The level to `variant`'s value, the mute over (and, with `turn_back`, back before)."""
        self.sim.tap(self.touch, middle(DRUM_LEVEL))
        self.sim.send_panel(self.panel, *[(ENCODER_A, [LEFT])] * TO_LOWEST, *[(ENCODER_A, [RIGHT])] * (3 * variant))
        for _ in range(2 if turn_back else 1):
            self.sim.tap(self.touch, middle(MUTE_DRUM))

    def test_pages_hidden_during_a_touch_show_it(self):
        pairs = (("ARRANGER", "DRUM KIT"), ("DRUM KIT", "ARRANGER"))
        for variant, (changer, hidden) in enumerate(pairs, start=1):
            with self.subTest(changed_on=changer, shown=hidden):
                taps, regions = DRUM_VALUE_PAGES[hidden]
                self.visit(taps, regions)
                before = tour.masked(self.read_screen(), regions)
                self.visit(*DRUM_VALUE_PAGES[changer])
                self.change(variant, turn_back=False)
                self.visit(taps, regions)
                shown = tour.masked(self.read_screen(), regions)
                for control, box in (("the level", DRUM_LEVEL), ("MUTE DRUM", MUTE_DRUM)):
                    self.assertIsNotNone(tour.differing_box(only(before, box), only(shown, box)),
                                         "%s: %s touched on %s left the page as it was" % (hidden, control, changer))
                self.change(variant, turn_back=True)  # the same changes made on the page itself
                self.sim.wait_gui_passes(CHANGE_LIGHT_PASSES)
                self.settle(regions, least=tour.HIGHLIGHT)
                box = tour.differing_box(shown, tour.masked(self.read_screen(), regions))
                if box is not None:
                    where = "%s after touches on %s" % (hidden, changer)
                    kept = self.keep(shown, where)
                    harness.screen_to_png(self.screen, kept + "-told.png")
                    self.fail("%s: the page differs from the page the changes were made on in %r (pictures: %s-*.png)"
                              % (where, box, kept))


del SourceSweep  # only its subclasses hold tests

if __name__ == "__main__":
    unittest.main()
