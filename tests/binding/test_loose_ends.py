"""What careless scripts found where the module's rules had gaps: a select control whose module
panel encloses it, copies of proxies, an argument deleted by another thread while a call uses
it, a receive loop run by the script, a temporary frame callback, a callback that raises while
a table clears, and a second interpreter importing the module. Each case runs in an
interpreter of its own, in every mode freed memory shows in, and must end without stalling."""

import os
import tempfile
import textwrap
import unittest

from binding_support import SCRIPT_MODES, VirtualBus, run_bounded
from test_blocking import BUS_PRELUDE, PRELUDE, ScriptCases

PRELUDE += """
def refused(kind, call):
    try:
        call()
    except kind as e:
        say(type(e).__name__ + ":", e)
    else:
        say("taken")
"""

NOT_COPIED = "cannot copy or pickle a {}: it stands for one object of the toolkit"


class LooseEnds(ScriptCases, unittest.TestCase):
    prelude = PRELUDE

    def test_a_select_control_never_ends_up_inside_its_module_panel(self):
        # The select passes a tap on to its module panel: inside it, however far down, the tap
        # would come back to the select without end.
        encloses = "the element is the container or holds it"
        self.run_cases([(f"select {how}", f"""
            focus, module, inner = panel(), panel(), panel()
            s = t.uxSelectCtrl(gm, 5, P, 40, 40, 1, focus, module)
            focus.AddElement(s)  # the page holding its select is the usual layout
            {setup}
            refused(ValueError, lambda: {call})
            for e in (focus, module, inner, s):
                e.OnMessage(t.tUX_Message(t.UX_MSG_TOUCH_EVENT, 5, 5, t.TYPE_PRESS))
                e.OnPaint()
            say("tapped")
        """, [f"ValueError: in method '{method}', {encloses}", "tapped"]) for how, setup, call, method in [
            ("put in its module panel", "m.uxPanelCtrl_Clear(focus); s = t.uxSelectCtrl(gm, 5, P, 40, 40, 1, focus, module)",
             "module.AddElement(s)", "uxPanelCtrl_AddElement"),
            ("in a panel put in its module panel", "module.AddElement(inner)", "inner.AddElement(focus)",
             "uxPanelCtrl_AddElement"),
            ("whose panel's holder is put in its module panel", "inner.AddElement(focus)", "module.AddElement(inner)",
             "uxPanelCtrl_AddElement"),
        ]])

    def test_proxies_are_neither_copied_nor_pickled(self):
        # A copy would be a second proxy of the same object, which the toolkit's callback calls
        # back through the first one only, after it may have gone.
        self.run_cases([(f"{what} copied", f"""
            import copy, pickle
            class Told(t.GUIManagerCB):
                def MessageReceived(self, msg):
                    say("told", msg.type)
            class Frames(t.CANDevCB):
                pass
            x = {make}
            for how in (copy.copy, copy.deepcopy, pickle.dumps, lambda o: copy.copy(o.this), lambda o: pickle.dumps(o.this)):
                refused(TypeError, lambda: how(x))
            if isinstance(x, t.GUIManagerCB):
                gm.setSendMsgCallback(x)
                del x
                gc.collect()
                gm.SendMessage(t.tUX_Message(300))
        """, [*[f"TypeError: {NOT_COPIED.format(cls)}"] * 3 + ["TypeError: cannot pickle 'SwigPyObject' object"] * 2,
              *(["told 300"] if cls == "Told" else [])])
            for what, make, cls in [("callback", "Told()", "Told"), ("frame callback", "Frames()", "Frames"),
                                    ("element", "button()", "uxButton"), ("record", "t.uxRECT()", "uxRECT"),
                                    ("manager", "gm", "GUIManager")]])

    def test_an_argument_deleted_by_another_thread_lives_until_the_call_returns(self):
        self.run_cases([("message deleted while the manager delivers it", """
            msg = t.tUX_Message(300)
            told, deleted = threading.Event(), threading.Event()
            def act(m_):
                told.set()
                deleted.wait(HANG)
                say("delivered", m_.type)
            gm.setSendMsgCallback(On(act))
            def deleter():
                told.wait(HANG)
                m.delete_tUX_Message(msg)
                deleted.set()
            th = threading.Thread(target=deleter)
            th.start()
            gm.SendMessage(msg)
            th.join()
            refused(ReferenceError, lambda: msg.type)
        """, ["delivered 300", "ReferenceError: in method 'tUX_Message_type_get', the tUX_Message was deleted"])])

    def test_a_receive_loop_the_script_runs_lets_its_other_threads_run(self):
        self.bus_cases([("CANThread on an open device", """
            class Stops(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    say("frame", can_id)
                    dev.m_fRun = False
            cb = Stops()
            dev.registerCallback(cb)
            dev.m_fRun = True
            loop = threading.Thread(target=m.CANThread, args=(dev,))
            loop.start()
            time.sleep(0.2)  # held by the loop's wait, this thread never comes back
            say("main ran")
            peer.send(can_frame(9, b""))
            assert wait_until(lambda: not dev.m_fRun)
            dev.Close()
            loop.join(HANG)
            say("loop ended", not loop.is_alive())
        """, ["main ran", "frame 9", "loop ended True"])])

    def test_an_end_waits_only_for_calls_on_what_it_ends(self):
        # A frame callback waiting on the receive thread is inside the device alone: what the
        # script clears, deletes or drops meanwhile ends at once, not when the callback returns.
        # The ends show in views of what the script kept no proxy of: a widget its panel let go,
        # a panel its manager held.
        manager = "g2 = t.GUIManager(None, None); q = panel(g2); g2.AddElement(q); r = q.getClientRect(); del q; "
        rect_gone = "ReferenceError: in method 'uxRECT_width_get', the uxRECT was deleted"
        self.bus_cases([(f"{what} {how} while a frame callback waits", f"""
            waiting, release = threading.Event(), threading.Event()
            class Waits(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    waiting.set()
                    release.wait(HANG)
            cb = Waits()
            dev.registerCallback(cb)
            peer.send(can_frame(1, b""))
            assert waiting.wait(HANG)
            p, b = panel(), button()
            p.AddElement(b)
            w = b.getClientRect()
            del b
            {end}
            refused(ReferenceError, {probe})
            release.set()
            dev.Close()
        """, [gone]) for what, how, end, probe, gone in [
            ("element", "cleared", "p.Clear()", "lambda: w.width", rect_gone),
            ("element", "deleted with its panel", "m.delete_uxPanelCtrl(p)", "lambda: w.width", rect_gone),
            ("element", "dropped with its panel", "del p; gc.collect()", "lambda: w.width", rect_gone),
            ("manager", "deleted", manager + "m.delete_GUIManager(g2)", "lambda: r.width", rect_gone),
            ("manager", "dropped", manager + "del g2; gc.collect()", "lambda: r.width", rect_gone),
        ]])

    def test_an_end_still_waits_for_a_call_that_reaches_it(self):
        # The manager passes its message on to what it holds: a panel it holds, cleared by
        # another thread while the manager's callback waits, keeps its widget until then (one
        # the script kept no proxy of: it ends as the panel lets it go).
        self.run_cases([("widget cleared by another thread while its manager's call waits", """
            p, b = panel(), button()
            gm.AddElement(p)
            p.AddElement(b)
            w = b.getClientRect()
            del b
            inside, cleared = threading.Event(), threading.Event()
            def act(msg):
                if msg.type == 300:
                    inside.set()
                    cleared.wait(HANG)
                    w.width
                    say("still there")
            gm.setSendMsgCallback(On(act))
            def clear():
                inside.wait(HANG)
                p.Clear()
                cleared.set()
            th = threading.Thread(target=clear)
            th.start()
            gm.SendMessage(t.tUX_Message(300))
            th.join()
            gm.setSendMsgCallback(None)
            refused(ReferenceError, lambda: w.width)
        """, ["still there", "ReferenceError: in method 'uxRECT_width_get', the uxRECT was deleted"])])

    def test_a_list_whose_item_refers_back_to_it_is_collected(self):
        # What a free-standing list keeps for its items hangs from its own proxy, where the
        # collector sees a cycle back to the list; its manager lives on meanwhile.
        self.run_cases([(f"list shown by its item's {how}", f"""
            import weakref
            class Told(t.GUIManagerCB):
                def __init__(self, kept):
                    super().__init__()
                    self.kept = kept
            lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 0, 0)
            {setup}
            lst.AddItem(1, "a", None, w)
            refs = [weakref.ref(lst), weakref.ref(w)]
            del lst, w
            gc.collect()
            say([r() is None for r in refs])
            gm.DoGUI()
        """, ["[True, True]"]) for how, setup in [
            ("widget", "w = button(); w.back = lst"),
            ("manager's callback", "g2 = t.GUIManager(None, None); w = button(g2); g2.setSendMsgCallback(Told(lst)); del g2"),
        ]] + [("list handed to a panel after its item", """
            import weakref
            p, lst, w = panel(), t.uxLISTCtrl(gm, 1, 0, 0, 100, 0, 0), button()
            lst.AddItem(1, "a", None, w)
            p.AddElement(lst)
            ref = weakref.ref(w)
            del lst, w
            gc.collect()
            say("kept", ref() is not None)
            p.OnPaint()
            del p
            gc.collect()
            say("gone", ref() is None)
        """, ["kept True", "gone True"])])

    def test_a_callback_running_on_a_dropped_device_returns_before_the_interpreter_ends(self):
        # The device ends from its own receive thread while the callback runs there: another
        # thread deletes it once the callback returns. The script ends meanwhile; the callback
        # must still return (and say so) before the interpreter stops serving threads, rather
        # than the receive thread being cut off inside it (a waiting one vanishes, a running one
        # takes the process down as the interpreter unwinds it through the device's code).
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        code = self.prelude + BUS_PRELUDE + textwrap.dedent("""
            inside = threading.Event()
            def spin(seconds):
                end = time.monotonic() + seconds
                while time.monotonic() < end:
                    pass
            class Dropping(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    global dev
                    if dev is None:
                        return
                    dev.m_cb = None
                    dev = None
                    inside.set()
                    WORK
                    say("returned")
            cb = Dropping()
            dev.m_cb = cb
            peer.send(can_frame(0x100, b"\\x01"))
            inside.wait(HANG)
            say("inside")
            say("end")
        """)
        for how, work in [("waiting", "time.sleep(0.2)"), ("running", "spin(0.2)")]:
            for mode, extra in SCRIPT_MODES:
                for run in range(2):
                    with tempfile.TemporaryDirectory() as root, self.subTest(how, mode=mode, run=run):
                        can_dir = os.path.join(root, "can")
                        os.mkdir(can_dir)
                        bus = VirtualBus(can_dir)
                        try:
                            env = dict(os.environ, BLOCKING_CAN_DIR=can_dir, **extra)
                            r = run_bounded(code.replace("WORK", work), 120, env)
                        finally:
                            bus.close()
                        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
                        self.assertNotIn("AddressSanitizer", r.stderr)
                        said = [line[2:] for line in r.stdout.splitlines() if line.startswith("> ")]
                        self.assertEqual(said, ["inside", "end", "returned"], r.stderr[-3000:])

    def test_the_exit_waits_for_callbacks_on_ended_devices_and_never_for_one_left_open(self):
        # One exit, both rules: a device the script ended while its callback ran is waited for
        # (its callback returns only once the exit began, and says so), while a second device
        # the script left open runs a callback that never returns (the exit does not wait for it).
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        code = self.prelude + BUS_PRELUDE + textwrap.dedent("""
            import atexit
            inside, stuck, exiting = threading.Event(), threading.Event(), threading.Event()
            atexit.register(exiting.set)  # after the module's import: run before its own hook
            class Never(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    if can_id == 0x200:
                        stuck.set()
                        while True:
                            time.sleep(0.001)
            class Late(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    global dev
                    if can_id != 0x100 or dev is None:
                        return
                    DROP_INSIDE
                    inside.set()
                    exiting.wait(HANG)
                    time.sleep(0.05)
                    say("returned")
            if OTHER_OPEN:
                left, never = t.CCANDev(), Never()
                assert left.Open("can0") == 0
                left.SendMessage(0x7FE, 0, 0, 0, 0)
                peer.recv(17)
                left.m_cb = never
                peer.send(can_frame(0x200, b"\\x01"))
                stuck.wait(HANG)
            cb = Late()
            dev.m_cb = cb
            peer.send(can_frame(0x100, b"\\x01"))
            inside.wait(HANG)
            DROP_AFTER
            say("end")
        """)
        ended_inside = ("dev.m_cb = None\n        dev = None", "")
        ended_after = ("", "dev = None\ngc.collect()")
        for name, (inside, after), other in [("dropped by its callback", ended_inside, True),
                                             ("dropped while its callback runs", ended_after, False),
                                             ("dropped while its callback runs", ended_after, True)]:
            script = (code.replace("DROP_INSIDE", inside or "pass").replace("DROP_AFTER", after)
                      .replace("OTHER_OPEN", str(other)))
            for mode, extra in SCRIPT_MODES:
                with tempfile.TemporaryDirectory() as root, self.subTest(name, other_open=other, mode=mode):
                    can_dir = os.path.join(root, "can")
                    os.mkdir(can_dir)
                    bus = VirtualBus(can_dir)
                    try:
                        env = dict(os.environ, BLOCKING_CAN_DIR=can_dir, **extra)
                        r = run_bounded(script, 120, env)
                    finally:
                        bus.close()
                    self.assertEqual(r.returncode, 0, r.stderr[-3000:])
                    self.assertNotIn("AddressSanitizer", r.stderr)
                    said = [line[2:] for line in r.stdout.splitlines() if line.startswith("> ")]
                    self.assertEqual(said, ["end", "returned"], r.stderr[-3000:])

    def test_leaving_while_many_devices_deliver_some_dropped_some_open(self):
        # Eight devices take a flood of frames; half are dropped while their callbacks run (each
        # end put off until its callback returns, the device still listed for the exit), the
        # rest left open, and callbacks open further devices. The exit closes every listed
        # device while callbacks return and ends come due on other threads.
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        code = self.prelude + BUS_PRELUDE + textwrap.dedent("""
            started, extra = threading.Event(), []
            class Busy(t.CANDevCB):
                seen = 0
                def MessageReceived(self, can_id, data, length):
                    Busy.seen += 1
                    started.set()
                    if Busy.seen % 40 == 0:
                        more = t.CCANDev()
                        more.Open("can0")
                        extra.append(more)
                    time.sleep(0.002)
            dev.Close()
            dev = None
            devices = []
            for _ in range(8):
                d = t.CCANDev()
                assert d.Open("can0") == 0
                cb = Busy()
                d.registerCallback(cb)
                devices.append((d, cb))
            del d
            def flood():
                p = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                p.connect(os.path.join(CAN_DIR, "can0"))
                while True:
                    try:
                        p.send(can_frame(0x100, b"x"))
                    except OSError:
                        return
                    time.sleep(0.0005)
            threading.Thread(target=flood, daemon=True).start()
            assert started.wait(HANG)
            time.sleep(0.05)
            del devices[::2]
            gc.collect()
            say("end")
        """)
        for mode, extra in SCRIPT_MODES:
            # The ends come due at random points of the exit: a round in a dozen met the
            # close of a device freed under it.
            for run in range(12):
                with tempfile.TemporaryDirectory() as root, self.subTest(mode=mode, run=run):
                    can_dir = os.path.join(root, "can")
                    os.mkdir(can_dir)
                    bus = VirtualBus(can_dir)
                    try:
                        env = dict(os.environ, BLOCKING_CAN_DIR=can_dir, **extra)
                        r = run_bounded(code, 120, env)
                    finally:
                        bus.close()
                    self.assertEqual(r.returncode, 0, r.stderr[-3000:])
                    self.assertNotIn("Fatal Python error", r.stderr)
                    self.assertNotIn("AddressSanitizer", r.stderr)
                    self.assertNotIn("runtime error", r.stderr)

    def test_a_temporary_frame_callback_is_kept(self):
        self.bus_cases([("temporary given to registerCallback", """
            got = threading.Event()
            class RX(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    got.set()
            dev.registerCallback(RX())
            gc.collect()
            peer.send(can_frame(3, b""))
            say("frame", got.wait(HANG))
            dev.Close()
        """, ["frame True"])])

    def test_a_callback_raising_while_a_table_clears_leaves_it_cleared(self):
        self.run_cases([("table cleared under a raising callback", """
            tb = table()
            tb.selectRow(3)
            tb.ScrollToSelected()
            def fail(msg):
                raise RuntimeError("no")
            gm.setSendMsgCallback(On(fail))
            gm.setHookSendMsgCallback(On(fail))
            refused(RuntimeError, tb.Clear)
            gm.setSendMsgCallback(None)
            gm.setHookSendMsgCallback(None)
            say("after", rows(tb), tb.getSelection(), tb.getPanning().y, tb.getSelectedRow())
            tb.OnPaint()
            tb.OnMessage(t.tUX_Message(t.UX_MSG_TOUCH_EVENT, 5, 5, t.TYPE_PRESS))
        """, ["RuntimeError: no", "after 0 0 0 None"])])

    def test_a_second_interpreter_cannot_take_over_the_proxy_classes(self):
        # The extension itself is refused too: a script may import it by its own name.
        self.run_cases([(f"{module} imported by a sub-interpreter", f"""
            import _xxsubinterpreters as sub
            other = sub.create()
            try:
                sub.run_string(other, "import {module}")
            except Exception as e:
                say(type(e).__name__, str(e).splitlines()[0])
            else:
                say("imported")
            sub.destroy(other)
            b = button()
            g = b.getGUIManager()
            say(type(g) is t.GUIManager, type(b.getClientRect()) is t.uxRECT)
            g.DoGUI()
        """, ["RunFailedError <class 'ImportError'>: tovgui runs in the main interpreter only", "True True"])
            for module in ("tovgui", "_tovgui")])


if __name__ == "__main__":
    unittest.main()
