"""The whole instrument driven at random from several threads at once: note floods and held
keys over MIDI, controller and bend sweeps and program changes (preset loads) over MIDI, drum
notes and clip launches and stops over the host link, song and kit loads by touch. At the end every
clip is stopped and every key let go: the sim must end in silence, no voice sounding with no
key held and no event dropped (its own sound check at its stop).

The seed is printed; RANDOM_DRIVER_SEED replays one (the threads' interleaving is the
machine's). Each thread does a fixed number of actions: every wall-time bound here only
detects a hang."""

import os
import random
import shutil
import struct
import sys
import threading
import time
import unittest

import harness
import traffic_under_tsan as traffic

SIM = os.environ["SYNTHCORE_SIM"]
HUB = os.environ.get("RUV_CANHUB")
FACTORY_BANK = os.environ.get("FACTORY_BANK")

HOST_TRANSPORT = 4
KIND_DRUM, CMD_DRUM_NOTE = 1, 106
KIND_SCENE, CMD_LAUNCH, CMD_STOP = 5, 3, 9
ALL_TRACKS = 256
TRACKS, SCENES = 5, 8
PART_CHANNELS = range(4)  # MIDI channels 1-4, parts A-D
DRUM_CHANNEL = 9
# The drum section's tab, its KIT tab, and the kit list's rows: the factory kit, then its copy.
DRUM_TAB, KIT_TAB = (557, 20), (23, 60)
KIT_ROWS = [(600, 120), (600, 160)]
FACTORY_KIT = "Factory Kit"


class Midi:
    """The one serial MIDI port shared by the threads: each write holds whole messages."""

    def __init__(self, writer):
        self.writer = writer
        self.lock = threading.Lock()

    def send(self, data):
        with self.lock:
            self.writer.send(data)


def notes(midi, rng, actions):
    """Floods of note pairs, one key or many, and keys held over other traffic, let go later
    (some in the same write as a new start of the same key)."""
    held = set()
    for _ in range(actions):
        channel = rng.choice(list(PART_CHANNELS) + [DRUM_CHANNEL])
        kind = rng.randrange(4)
        if kind == 0:
            pairs, one_key = rng.choice((4, 8, 16, 64)), rng.randrange(2)
            key = rng.randrange(24, 100)
            data = []
            for k in range(pairs):
                note = key if one_key else 24 + (key + 5 * k) % 96
                data += [0x90 | channel, note, rng.randrange(1, 128), 0x80 | channel, note, 0]
            midi.send(data)
        elif kind == 1:
            note = rng.randrange(24, 100)
            held.add((channel, note))
            midi.send([0x90 | channel, note, rng.randrange(1, 128)])
        elif kind == 2 and held:
            channel, note = rng.choice(sorted(held))
            held.discard((channel, note))
            # A note-on of velocity 0 ends a note as a note-off does.
            midi.send([0x90 | channel, note, 0] if rng.randrange(2) else [0x80 | channel, note, 64])
        else:
            chord = [rng.randrange(36, 84) for _ in range(rng.randrange(2, 7))]
            midi.send([b for n in chord for b in (0x90 | channel, n, 100)])
            midi.send([b for n in chord for b in (0x80 | channel, n, 0)])
        time.sleep(rng.random() * 0.01)
    midi.send([b for channel, note in sorted(held) for b in (0x80 | channel, note, 0)])


def controls(midi, rng, actions):
    """Controller and bend sweeps and program changes on the parts' channels."""
    for _ in range(actions):
        channel = rng.choice(PART_CHANNELS)
        kind = rng.randrange(5)
        if kind == 0:
            midi.send([0xC0 | channel, rng.randrange(4)])
            time.sleep(0.05)
        elif kind in (1, 2):
            controller = rng.randrange(128)
            values = range(0, 128, rng.choice((1, 8, 32)))
            midi.send([b for v in values for b in (0xB0 | channel, controller, v)])
        elif kind == 3:
            midi.send([b for v in range(0, 16384, 512) for b in (0xE0 | channel, v & 0x7F, v >> 7)])
            midi.send([0xE0 | channel, 0, 64])
        else:
            midi.send([0xD0 | channel, rng.randrange(128)])
        time.sleep(rng.random() * 0.02)


def host(port, rng, actions):
    """Drum notes and clip launches and stops over the host link."""
    client = harness.HostClient(port)
    try:
        client.receive()
        for _ in range(actions):
            kind = rng.randrange(4)
            if kind == 0:
                for _ in range(rng.randrange(1, 32)):
                    client.send(struct.pack("<5I", HOST_TRANSPORT, KIND_DRUM, CMD_DRUM_NOTE, 0, rng.randrange(36, 52)))
            elif kind == 1:
                client.send(struct.pack("<5I", HOST_TRANSPORT, KIND_SCENE, CMD_LAUNCH, rng.randrange(TRACKS),
                                        rng.randrange(SCENES)))
            elif kind == 2:
                track = ALL_TRACKS if rng.randrange(3) == 0 else rng.randrange(TRACKS)
                client.send(struct.pack("<5I", HOST_TRANSPORT, KIND_SCENE, CMD_STOP, track, 0))
            else:
                time.sleep(0.05)
            time.sleep(rng.random() * 0.02)
    finally:
        client.close()


@unittest.skipUnless(FACTORY_BANK and HUB, "needs the factory-bank tool and the CAN hub")
class RandomDriver(unittest.TestCase):
    ACTIONS = 400
    LOADS = 12  # songs and kits by turns

    @staticmethod
    def loads_done(sim):
        text = sim.text()
        return text.count("TIME: Load Engine") + text.count("ERROR preset load")

    def test_every_note_ends_whatever_comes_from_where(self):
        seed = int(os.environ.get("RANDOM_DRIVER_SEED") or random.randrange(1 << 31))
        print("random driver: seed %d" % seed, file=sys.stderr, flush=True)
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        traffic.fill_tree(tree, FACTORY_BANK)
        kits = tree.path(traffic.WORKING + "sampler/")
        shutil.copyfile(kits + FACTORY_KIT + ".smpl", kits + FACTORY_KIT + " 2.smpl")
        hub = harness.Hub(HUB, tree.can_dir)
        self.addCleanup(hub.stop)
        panel = harness.Panel(hub.path)
        self.addCleanup(panel.close)
        writer = harness.MidiWriter(tree)
        self.addCleanup(writer.close)
        capture = tree.path("/tmp/capture.raw")
        sim = harness.Sim(SIM, tree, capture=capture, splash_echo=False)
        self.addCleanup(sim.stop)
        sim.wait_ready(panel)
        touch = harness.TouchWriter(tree)
        self.addCleanup(touch.close)
        midi = Midi(writer)

        failures = []

        def run(target, *args):
            try:
                target(*args)
            except Exception as e:  # said by the test, not lost in a thread
                failures.append("%s: %r" % (target.__name__, e))

        threads = [threading.Thread(target=run, args=(notes, midi, random.Random(seed), self.ACTIONS)),
                   threading.Thread(target=run, args=(controls, midi, random.Random(seed + 1), self.ACTIONS)),
                   threading.Thread(target=run, args=(host, sim.host_port, random.Random(seed + 2), self.ACTIONS))]
        for t in threads:
            t.start()
        # Every load is of another song or kit than the one playing, while the traffic runs or
        # after it: each tap must load (a tap on what plays reloads nothing).
        waits = random.Random(seed + 3)
        song, kit = 0, 0  # the rows playing: the start's song, the song's kit
        for load in range(self.LOADS):
            if load % 2 == 0:
                song ^= 1
                kit = 0
                sim.tap(touch, traffic.ARRANGER_TAB)
                sim.tap(touch, traffic.SONG_ROWS[song])
            else:
                kit ^= 1
                sim.tap(touch, DRUM_TAB)
                sim.tap(touch, KIT_TAB)
                sim.tap(touch, KIT_ROWS[kit])
            harness.Capture(capture, sim).wait_frames(waits.randrange(4800, 48000))
        for t in threads:
            t.join(harness.STATE_SAFETY_SECONDS)
            self.assertFalse(t.is_alive(), "a driver thread hung (seed %d)" % seed)
        self.assertEqual(failures, [], "seed %d" % seed)

        # Every clip stopped, then five seconds of the instrument's frames: a stop may wait for
        # the end of the clip's bar.
        client = harness.HostClient(sim.host_port)
        try:
            client.receive()
            client.send(struct.pack("<5I", HOST_TRANSPORT, KIND_SCENE, CMD_STOP, ALL_TRACKS, 0))
        finally:
            client.close()
        audio = harness.Capture(capture, sim)
        audio.wait_frames(5 * harness.Capture.RATE)
        # The preset loads asked for are done: a swap at the end shuts down whatever a lost
        # release left sounding, and a reset controller releases it, before the check sees it.
        loads = -1
        while loads != self.loads_done(sim):
            loads = self.loads_done(sim)
            audio.wait_frames(harness.Capture.RATE)
        # A last flood on the parts' channels, every key let go, a second of frames.
        traffic.end_in_silence(sim, writer)
        midi.send([b for channel in range(16) for key in range(128) for b in (0x80 | channel, key, 0)])
        writer.wait_read()
        audio.wait_frames(harness.Capture.RATE)
        try:
            sim.stop()
        except AssertionError as e:
            raise AssertionError("seed %d: %s" % (seed, e)) from None
        text = sim.text()
        print("random driver: %d preset loads, %d clip starts, %d songs and %d kits loaded" % (
            text.count("TIME: Load Engine"), text.count("CInstrument[playing]"), text.count("XMLLoadArranger: OK"),
            text.count("XMLLoadSampler: OK")), file=sys.stderr)
        self.assertGreater(text.count("TIME: Load Engine"), 0, "no preset was loaded")
        # The start's song and kit, then one of each a tap asked for.
        self.assertEqual(text.count("XMLLoadArranger: OK"), 1 + self.LOADS // 2, "a song tap loaded nothing")
        self.assertEqual(text.count("XMLLoadSampler: OK"), 1 + self.LOADS, "a song or kit tap loaded no kit")


if __name__ == "__main__":
    unittest.main()
