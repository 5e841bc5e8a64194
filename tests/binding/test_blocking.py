"""Scripts whose callbacks block, sleep or wait for other threads, and threads that paint,
clear, close and delete what a callback is inside of. None may deadlock: the toolkit never
runs a script while it holds a lock of its own, and a device closes once, whoever asks. Each
case runs in an interpreter of its own, in every mode freed memory shows in, and one that stops
moving fails as a hang with every thread's stack."""

import os
import textwrap
import unittest

from binding_support import run_script_cases

PRELUDE = """
import gc, os, socket, sys, tempfile, threading, time
import _tovgui as m
import tovgui as t
from binding_support import HANG, c_stdout, install_stand_ins, can_frame, say, wait_until
ROOT = tempfile.mkdtemp(prefix="tovgui-blocking-")
assert install_stand_ins(ROOT, os.environ.get("BLOCKING_CAN_DIR")) == 0
P = t.uxPOINT(0, 0)
with c_stdout():
    dc = t.uxDC()
    gm = t.GUIManager(dc, None)

def button(g=None, x=0):
    return t.uxButton(g or gm, 1, t.uxPOINT(x, 0), 40, 40, 1, 2, 3)

def panel(g=None):
    return t.uxPanelCtrl(g or gm, 1, "p", P, 200, 100, 0x00FF00)

def table():
    tb = t.uxTableCtrl(gm, 1, "t", P, 200, 100, 3, 0)
    for i in range(4):
        row = t.uxTableRow(tb, i, i, 20)
        row.addColumn(button(x=10 * i))
        tb.addRow(row)
    return tb

class On(t.GUIManagerCB):
    def __init__(self, act):
        super().__init__()
        self.act = act
    def MessageReceived(self, msg):
        self.act(msg)

def paints(element):
    # A thread painting `element` over and over until the returned stop() is called.
    done = threading.Event()
    def run():
        while not done.is_set():
            try:
                element.OnPaint()
            except ReferenceError:
                return
    thread = threading.Thread(target=run)
    thread.start()
    def stop():
        done.set()
        thread.join()
    return stop

def rows(tb):
    return sum(tb.getRow(i) is not None for i in range(8))

class unowned:
    # Reaches the element without keeping it: a proxy a getter gives keeps its element, so this
    # reads one back through a list item's member for each call and holds it for that call only.
    def __init__(self, element):
        self.item = t.tListItem()
        self.item.pElemt = element
    def __getattr__(self, name):
        element = self.item.pElemt
        if element is None:
            raise ReferenceError(f"{name}: the element ended")
        return getattr(element, name)

def tried(call):
    try:
        call()
    except ReferenceError:
        pass

def in_thread(call):
    thread = threading.Thread(target=call)
    thread.start()
    thread.join()
"""

BUS_PRELUDE = """
CAN_DIR = os.environ["BLOCKING_CAN_DIR"]
peer = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
peer.connect(os.path.join(CAN_DIR, "can0"))
peer.settimeout(HANG)

# The kernel's count of the process's threads and descriptors.
def tasks():
    with open("/proc/self/status") as f:
        return int(next(line for line in f if line.startswith("Threads:")).split()[1])

def descriptors():
    return len(os.listdir("/proc/self/fd"))


before, fds_before = tasks(), descriptors()
dev = t.CCANDev()
assert dev.Open("can0") == 0
dev.SendMessage(0x7FF, 0, 0, 0, 0)
peer.recv(17)  # both are on the bus now

class Frames(t.CANDevCB):
    def __init__(self, act):
        super().__init__()
        self.act = act
    def MessageReceived(self, can_id, data, length):
        self.act(can_id)
"""


class ScriptCases:
    """Runs script cases with this file's prelude; bus cases only where a virtual CAN bus runs."""
    prelude = PRELUDE
    bus = bool(os.environ.get("RUV_CANHUB"))

    def run_cases(self, cases):
        run_script_cases(self, cases, self.prelude, BUS_PRELUDE, "BLOCKING_CAN_DIR")

    def bus_cases(self, cases):
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        self.run_cases([(name, BUS_PRELUDE + textwrap.dedent(code), expected) for name, code, expected in cases])


class Blocking(ScriptCases, unittest.TestCase):
    def test_a_callback_that_blocks_while_another_thread_paints(self):
        self.run_cases([
            ("table cleared, its hook sleeping, another thread painting it", """
                tb = table()
                gm.setHookSendMsgCallback(On(lambda msg: time.sleep(0.02)))
                stop = paints(tb)
                for _ in range(10):
                    tb.Clear()
                    for i in range(3):
                        tb.addRow(t.uxTableRow(tb, i, i, 20))
                stop()
                say(rows(tb))
            """, ["3"]),
            ("table cleared, its hook waiting for a thread that paints it", """
                tb = table()
                gm.setHookSendMsgCallback(On(lambda msg: in_thread(tb.OnPaint)))
                tb.Clear()
                say(rows(tb))
            """, ["0"]),
            ("table cleared, its hook waiting for a thread that clears it too", """
                tb = table()
                depth = []
                def again(msg):
                    if not depth:
                        depth.append(1)
                        in_thread(tb.Clear)
                gm.setHookSendMsgCallback(On(again))
                tb.Clear()
                say(rows(tb), tb.getSelection())
            """, ["0 0"]),
            ("panel cleared, its hook waiting for a thread that paints and clears it", """
                p = panel()
                p.AddElement(button())
                gm.setHookSendMsgCallback(On(lambda msg: in_thread(lambda: (p.OnPaint(), p.Clear()))))
                p.AddElement(panel())
                p.Close()
                p.OnPaint()
                say("painted")
            """, ["painted"]),
            ("panel ended with its container while another thread paints it, a second manager's callback "
             "waiting in its end", """
                gm2 = t.GUIManager(dc, None)
                class Slow(t.GUIManagerCB):
                    def __del__(self):
                        time.sleep(0.1)
                        say("callback ended")
                gm2.setSendMsgCallback(Slow())
                outer, p = panel(), panel()
                outer.AddElement(p)
                p.AddElement(button(gm2))
                del gm2
                gc.collect()
                stop = paints(unowned(p))
                del p, outer
                stop()
            """, ["callback ended"]),
            ("panel ended with its container, its list's element kept for the list waiting for a thread "
             "painting the panel", """
                class Waits(t.uxButton):
                    def __del__(self):
                        in_thread(lambda: tried(lambda: second.OnPaint()))
                        say("element dropped")
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                lst.AddItem(7, "item", None, Waits(gm, 1, P, 10, 10, 1, 2, 3))
                outer, p = panel(), panel()
                p.AddElement(lst)
                outer.AddElement(p)
                second = unowned(p)
                del lst, p, outer
                gc.collect()
            """, ["element dropped"]),
        ])

    def test_another_thread_paints_a_panel_while_it_ends(self):
        # The panel's end runs a script (the __del__ of an element its list kept); meanwhile
        # another thread paints the panel through a second proxy, which must raise.
        self.run_cases([
            (f"a panel {how} while another thread paints it through a second proxy", f"""
                entered, painted = threading.Event(), threading.Event()
                class Slow(t.uxButton):
                    def __del__(self):
                        entered.set()
                        painted.wait(HANG)
                p = panel()
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                p.AddElement(lst)
                lst.AddItem(1, "x", None, Slow(gm, 1, P, 10, 10, 1, 2, 3))
                for i in range(3):
                    p.AddElement(button())
                second = unowned(p)
                del lst
                def paint():
                    entered.wait(HANG)
                    try:
                        second.OnPaint()
                        say("painted")
                    except ReferenceError:
                        say("refused")
                    painted.set()
                painter = threading.Thread(target=paint)
                painter.start()
                {end}
                painter.join()
                say(second.item.pElemt)
            """, ["refused", "None"]) for how, end in (("dropped", "del p"), ("deleted", "m.delete_uxPanelCtrl(p)"),
                                                     ("cleared from its container", "outer = panel(); outer.AddElement(p); del p; outer.Clear()"))
        ])

    def test_a_frame_callback_that_paints_or_clears_what_another_thread_holds(self):
        self.bus_cases([
            ("device closed from a hook while its frame callback paints the table", """
                tb = table()
                called, go = threading.Event(), threading.Event()
                def frame(can_id):
                    called.set()
                    go.wait(HANG)
                    tb.OnPaint()
                cb = Frames(frame)
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                say(called.wait(HANG))
                def close(msg):
                    go.set()
                    dev.Close()
                gm.setHookSendMsgCallback(On(close))
                tb.Clear()
                say("closed", wait_until(lambda: tasks() <= before))
            """, ["True", "closed True"]),
            ("frame callback clears the table, its hook sleeping, while this thread paints it", """
                tb = table()
                gm.setHookSendMsgCallback(On(lambda msg: time.sleep(0.02)))
                cleared = threading.Event()
                def frame(can_id):
                    tb.Clear()
                    if can_id == 9:
                        cleared.set()
                cb = Frames(frame)
                dev.registerCallback(cb)
                for i in range(10):
                    peer.send(can_frame(i, b"x"))
                while not cleared.is_set():
                    tb.OnPaint()
                dev.Close()
                say(rows(tb))
            """, ["0"]),
        ])

    def test_a_device_closes_and_opens_once_whoever_asks(self):
        ends = textwrap.dedent("""
            say("one receive thread", wait_until(lambda: tasks() == before + 1), descriptors() == fds_before + 1)
            dev.Close()
            say("closed", wait_until(lambda: tasks() <= before), descriptors() == fds_before)
        """)
        # A frame callback that reopens its device `opens` times on frame 1 (saying what Open
        # gave), then does `hold`; it keeps frames 2 and notes frame 3. Then five frames 2 once the
        # device's socket is on the bus, and frame 3 to end them.
        def reopening(opens, hold="pass"):
            return textwrap.dedent(f"""
                reopened, go, counted, frames, threads = threading.Event(), threading.Event(), threading.Event(), [], set()
                def frame(can_id):
                    threads.add(threading.get_ident())
                    if can_id == 1:
                        say("reopened", *[dev.Open("can0") for _ in range({opens})])
                        reopened.set()
                        {hold}
                    elif can_id == 3:
                        counted.set()
                    else:
                        frames.append(can_id)
                cb = Frames(frame)
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                reopened.wait(HANG)
            """)
        five_frames = textwrap.dedent("""
            dev.SendMessage(0x7FF, 0, 0, 0, 0)
            peer.recv(17)  # the device's socket is on the bus
            for _ in range(5):
                peer.send(can_frame(2, b"x"))
        """)
        counted = 'peer.send(can_frame(3, b"x"))\ncounted.wait(HANG)\n'
        self.bus_cases([
            ("closed from three threads at once, then again", """
                cb = Frames(lambda can_id: None)
                dev.registerCallback(cb)
                threads = [threading.Thread(target=dev.Close) for _ in range(3)]
                for th in threads:
                    th.start()
                for th in threads:
                    th.join()
                dev.Close()
                say("closed", wait_until(lambda: tasks() <= before), descriptors() == fds_before)
            """, ["closed True True"]),
            ("deleted by name by its own frame callback, then closed and deleted again by the script", """
                done = threading.Event()
                def frame(can_id):
                    m.delete_CCANDev(dev)
                    done.set()
                cb = Frames(frame)
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                say(done.wait(HANG))
                try:
                    dev.Close()
                except ReferenceError:
                    say("refused")
                m.delete_CCANDev(dev)
                say("gone", wait_until(lambda: tasks() <= before), wait_until(lambda: descriptors() == fds_before))
            """, ["True", "refused", "gone True True"]),
            ("a frame callback replaces itself through the member, then the script closes", """
                frames = []
                def second(can_id):
                    frames.append("second")
                def first(can_id):
                    frames.append("first")
                    dev.m_cb = Frames(second)
                dev.m_cb = Frames(first)
                for i in range(3):
                    peer.send(can_frame(i, b"x"))
                say(wait_until(lambda: len(frames) >= 3), frames[:2])
                dev.Close()
                say("closed", wait_until(lambda: tasks() <= before), descriptors() == fds_before)
            """, ["True ['first', 'second']", "closed True True"]),
            ("deleted by name while another thread waits in its Close", """
                entered, release = threading.Event(), threading.Event()
                def frame(can_id):
                    entered.set()
                    release.wait(HANG)
                cb = Frames(frame)
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                entered.wait(HANG)
                closer = threading.Thread(target=dev.Close)
                closer.start()
                wait_until(lambda: not dev.m_fRun)
                deleter = threading.Thread(target=lambda: m.delete_CCANDev(dev))
                deleter.start()
                release.set()
                closer.join()
                deleter.join()
                say("gone", wait_until(lambda: tasks() <= before), descriptors() == fds_before)
            """, ["gone True True"]),
            ("a frame callback waits for another thread's Close of its device", """
                done = threading.Event()
                def frame(can_id):
                    in_thread(dev.Close)
                    done.set()
                cb = Frames(frame)
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                say(done.wait(HANG))
                say("closed", wait_until(lambda: tasks() <= before), descriptors() == fds_before)
                dev.Close()
                say("reopened", dev.Open("can0"))
            """, ["True", "closed True True", "reopened 0"]),
            ("a frame callback waits for other threads that close, reopen and delete its device", """
                done, frames = threading.Event(), []
                def frame(can_id):
                    frames.append(can_id)
                    if can_id == 1:
                        in_thread(lambda: dev.Open("can0"))
                        in_thread(dev.Close)
                        in_thread(lambda: m.delete_CCANDev(dev))
                        done.set()
                cb = Frames(frame)
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                say(done.wait(HANG))
                peer.send(can_frame(2, b"x"))
                say("gone", wait_until(lambda: tasks() <= before), descriptors() == fds_before, frames)
            """, ["True", "gone True True [1]"]),
            ("a frame callback waits for a thread that drops the last proxy of its device", """
                done = threading.Event()
                box = [dev]
                del dev
                def frame(can_id):
                    in_thread(box.clear)
                    done.set()
                cb = Frames(frame)
                box[0].registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                say(done.wait(HANG))
                say("gone", wait_until(lambda: tasks() <= before), descriptors() == fds_before)
            """, ["True", "gone True True"]),
            ("opened from three threads at once", textwrap.dedent("""
                threads = [threading.Thread(target=lambda: dev.Open("can0")) for _ in range(3)]
                for th in threads:
                    th.start()
                for th in threads:
                    th.join()
            """) + ends, ["one receive thread True True", "closed True True"]),
            *[(f"reopened {n} times from its own frame callback",
               reopening(n) + five_frames + counted + 'say("frames", len(frames))\n' + ends,
               ["reopened" + " 0" * n, "frames 5", "one receive thread True True", "closed True True"])
              for n in (1, 2)],
            ("reopened from its own frame callback, which waits while frames arrive",
             reopening(1, "go.wait(HANG)") + five_frames + "wait_until(lambda: len(frames) >= 5, 5)\ngo.set()\n"
             + counted + 'say("frames", len(frames), "threads", len(threads))\n' + ends,
             ["reopened 0", "frames 5 threads 2", "one receive thread True True", "closed True True"]),
            *[(f"reopened from its own frame callback while another thread {how}",
               reopening(1, "go.wait(HANG)") + textwrap.dedent(f"""
                   other = threading.Thread(target=lambda: {call})
                   other.start()
                   other.join()
                   go.set()
                   {after}
               """) + five_frames + counted + 'say("frames", len(frames))\n' + ends,
               ["reopened 0", "opened 0", "frames 5", "one receive thread True True", "closed True True"])
              for how, call, after in [("opens it", 'say("opened", dev.Open("can0"))', "pass"),
                                       ("closes it", "dev.Close()", 'say("opened", dev.Open("can0"))')]],
            ("closed in its callback, then opened by this thread", textwrap.dedent("""
                closed = threading.Event()
                cb = Frames(lambda can_id: (dev.Close(), closed.set()))
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"x"))
                closed.wait(HANG)
                say(dev.Open("can0"))
            """) + ends, ["0", "one receive thread True True", "closed True True"]),
        ])


if __name__ == "__main__":
    unittest.main()
