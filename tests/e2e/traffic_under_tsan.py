"""synthcore-sim built with ThreadSanitizer, driven for a bounded time by MIDI on the serial
PTY, host clients, panel frames and touch taps at once, then every key let go. Any report the
sanitizer prints, an exit other than the panel-less stop, or the sim's own sound check at its
end (a voice sounding with no key held, an event dropped) fails the run.

Given the factory-bank tool, the tree holds its presets and two songs whose program maps name
them, and a MIDI file: then program changes on the four parts' channels load presets, taps on
the ARRANGER page's song list load songs, and the file is imported into track 1's clip by touch
now and then, each while the rest of the traffic goes on.

    traffic_under_tsan.py SIM HUB [SECONDS [FACTORY_BANK]]"""

import os
import random
import struct
import subprocess
import sys
import time

import harness

WORKING = "/var/lib/ruv/working/"
# Screen places.
ARRANGER_TAB = (50, 20)
SONG_ROWS = [(600, 80), (600, 120)]
CLIP_KEY = (150, [134])        # the panel key that shows the clip launcher
TRACK_TAB_KEY = (149, [134])   # the panel key that shows the track tab of part A
OPEN_BUTTON = (300, 390)
FIRST_SLOT = (60, 116)         # track 1, scene 1
FILE_TAB = (224, 60)
FIRST_FILE = (600, 120)
IMPORT = (70, 350)
HOST_MIDI_KIND, CMD_CREATE = 2, 200
SONG_EVERY, IMPORT_EVERY = 4.0, 9.0  # seconds between song loads, between imports


def fill_tree(tree, factory_bank):
    """The factory bank, a second song mapping the programs the other way round, and a MIDI
    file of a few hundred notes."""
    subprocess.run([factory_bank, tree.root], check=True, capture_output=True, timeout=120 * harness.TIME_FACTOR)
    songs = tree.path(WORKING + "arrangments/")
    with open(songs + "[default].arr", encoding="utf-8") as f:
        text = f.read()
    for program in range(4):
        text = text.replace('Nr="%d"' % program, 'Nr="x%d"' % (3 - program))
    with open(songs + "second.arr", "w", encoding="utf-8") as f:
        f.write(text.replace('Nr="x', 'Nr="'))
    track = b""
    for i in range(400):
        key = 48 + i % 24
        track += bytes([0, 0x90, key, 100, 48, 0x80, key, 0])
    track += b"\x00\xff\x2f\x00"
    os.makedirs(tree.path(WORKING + "midifiles"), exist_ok=True)
    with open(tree.path(WORKING + "midifiles/tune.mid"), "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)


def import_file(sim, panel, touch):
    """Track 1 scene 1 made a MIDI clip by the host, opened on the clip launcher, and the
    first file of the MIDI-FILE tab imported into it."""
    client = harness.HostClient(sim.host_port)
    try:
        client.receive()
        client.send(struct.pack("<5I", 15, HOST_MIDI_KIND, CMD_CREATE, 0, 0) + b"import\0")
    finally:
        client.close()
    sim.send_panel(panel, CLIP_KEY)
    for place in (OPEN_BUTTON, FIRST_SLOT):
        sim.tap(touch, place)
    sim.send_panel(panel, TRACK_TAB_KEY)
    for place in (FILE_TAB, FIRST_FILE, IMPORT):
        sim.tap(touch, place)


def end_in_silence(sim, midi):
    """A last flood of note pairs on the four parts' channels, then every key of those let go
    and a second of the sim's frames: the sim's sound check at its stop then finds any voice
    left sounding with no key held. Without the flood, the preset loads' swaps of the traffic
    shut down whatever a lost release had left sounding before the end."""
    for channel in range(4):
        midi.send([b for k in range(32) for b in (0x90 | channel, 36 + k, 100, 0x80 | channel, 36 + k, 0)])
    midi.send([b for channel in range(4) for key in range(128) for b in (0x80 | channel, key, 0)])
    midi.wait_read()
    harness.Capture(sim.capture, sim).wait_frames(harness.Capture.RATE)


def main():
    sim_program, hub_program = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    factory_bank = sys.argv[4] if len(sys.argv) > 4 else None
    tree = harness.DataTree()
    if factory_bank:
        fill_tree(tree, factory_bank)
    hub = harness.Hub(hub_program, tree.can_dir)
    panel = harness.Panel(hub.path)
    midi = harness.MidiWriter(tree)
    # A longer history keeps both stacks of a race found late in the run.
    env_options = "halt_on_error=0 report_signal_unsafe=0 exitcode=66 history_size=7 " + os.environ.get("TSAN_OPTIONS", "")
    os.environ["TSAN_OPTIONS"] = env_options
    sim = harness.Sim(sim_program, tree, capture=tree.path("/tmp/capture.raw"), screen=tree.path("/tmp/screen.fb"))
    status = 1
    try:
        sim.wait_ready(panel)
        touch = harness.TouchWriter(tree)
        rng = random.Random(46)
        end = time.monotonic() + seconds
        next_song = time.monotonic() + SONG_EVERY
        next_import = time.monotonic() + 2.0
        songs = imports = 0
        client = None
        while time.monotonic() < end:
            if factory_bank and time.monotonic() >= next_import:
                if client is not None:  # the host link serves one client at a time
                    client.close()
                    client = None
                import_file(sim, panel, touch)
                imports += 1
                next_import = time.monotonic() + IMPORT_EVERY
            if factory_bank and time.monotonic() >= next_song:
                sim.tap(touch, ARRANGER_TAB)
                touch.tap(*SONG_ROWS[songs % 2])
                songs += 1
                next_song = time.monotonic() + SONG_EVERY
            k = rng.randrange(8)
            if k == 0:
                midi.send([0x90, 48 + rng.randrange(24), 100, 0x80, 48 + rng.randrange(24), 0])
            elif k == 1:
                midi.send([0xB0, rng.randrange(128), rng.randrange(128)])
            elif k == 2:
                # A program change on one of the four parts' channels.
                midi.send([0xC0 | rng.randrange(4), rng.randrange(4)])
            elif k == 3:
                # A value frame for a panel control, then a key press and release.
                panel.send(0x100 + rng.randrange(64), bytes([0xB0, rng.randrange(4), 1]) + struct.pack("<f", rng.random() * 100))
                panel.send(40, [0xA1, rng.randrange(16)])
            elif k == 4:
                panel.send(416, bytes([0xB0, 0, 1]) + struct.pack("<f", rng.random() * 100))
            elif k == 5:
                # Every other tap on the tab bar, so each page is shown and runs meanwhile.
                if rng.randrange(2):
                    touch.tap(40 + 80 * rng.randrange(10), 20)
                else:
                    touch.tap(rng.randrange(20, 780), rng.randrange(50, 460))
            elif k == 6:
                if client is None:
                    client = harness.HostClient(sim.host_port)
                    client.receive()
                else:
                    client.close()
                    client = None
            else:
                midi.send([0xF8])
            time.sleep(0.005)
        if client is not None:
            client.close()
        touch.close()
        end_in_silence(sim, midi)
        if sim.proc.poll() is not None:
            print("the sim ended during the traffic:\n" + sim.text()[-3000:])
            return 1
        sim.stop()
        text = sim.text()
        reports = text.count("WARNING: ThreadSanitizer")
        if reports:
            print(text[text.index("WARNING: ThreadSanitizer"):][:20000])
            print("traffic under tsan: %d reports" % reports)
            return 1
        loads = text.count("TIME: Load Engine")
        print("traffic under tsan: %.0f s of traffic (%d touches seen, %d preset loads, %d song loads asked, "
              "%d imports asked), no report" % (seconds, text.count("[TOUCH] press"), loads, songs, imports))
        if factory_bank and loads == 0:
            print("traffic under tsan: no preset was loaded\n" + text[-3000:])
            return 1
        status = 0
    except Exception:
        print("the traffic stopped; the sim's last lines:\n" + sim.text()[-4000:])
        raise
    finally:
        sim.stop()
        panel.close()
        hub.stop()
        midi.close()
        tree.cleanup()
    return status


if __name__ == "__main__":
    sys.exit(main())
