"""Scripts that change what the toolkit is busy with from inside a callback: a callback that
deletes the widget, page, manager or device whose method called it, that grows a list the
toolkit is walking, or that lets another thread do so while it waits. Each case runs in an
interpreter of its own, in every way freed memory shows: as it is, with freed memory
overwritten (Release), and with the sanitizer's check of stack memory used after its
function returned. It must end without a signal and without a report."""

import os
import textwrap
import unittest

from binding_support import run_script_cases

PRELUDE = """
import gc, os, socket, sys, tempfile, threading, time
import _tovgui as m
import tovgui as t
from binding_support import HANG, c_stdout, install_stand_ins, can_frame, say, wait_until
ROOT = tempfile.mkdtemp(prefix="tovgui-reentry-")
assert install_stand_ins(ROOT, os.environ.get("REENTRY_CAN_DIR")) == 0
P = t.uxPOINT(0, 0)
with c_stdout():
    dc = t.uxDC()
    gm = t.GUIManager(dc, None)

def refused(kind, call):
    try:
        call()
    except kind as e:
        say(type(e).__name__ + ":", e)
    else:
        say("taken")

def panel(g=None, options=0, y=0):
    return t.uxPanelCtrl(g or gm, 1, "p", t.uxPOINT(0, y), 200, 100, 0x00FF00, options)

def button(g=None, data=1, x=0, y=0):
    b = t.uxButton(g or gm, data, t.uxPOINT(x, y), 40, 40, 1, 2, 3)
    b.SetFocus(True)
    return b

def touch(x, y, kind=t.TYPE_PRESS):
    return t.tUX_Message(t.UX_MSG_TOUCH_EVENT, x, y, kind)

class On(t.GUIManagerCB):
    # Calls `act(msg)` for every message the manager sends.
    def __init__(self, act):
        super().__init__()
        self.act = act
    def MessageReceived(self, msg):
        self.act(msg)

def when(kind, act, param=None, once=True):
    done = []
    def check(msg):
        if msg.type == kind and (param is None or msg.param == param) and not (once and done):
            done.append(1)
            act()
    gm.setSendMsgCallback(On(check))
"""


BUS_PRELUDE = """
CAN_DIR = os.environ["REENTRY_CAN_DIR"]
peer = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
peer.connect(os.path.join(CAN_DIR, "can0"))
peer.settimeout(HANG)

# The kernel's count of the process's threads. A listing of /proc/self/task is no snapshot:
# one taken while a thread starts or ends can leave out a thread that runs on.
def tasks():
    with open("/proc/self/status") as f:
        return int(next(line for line in f if line.startswith("Threads:")).split()[1])


before = tasks()
dev = t.CCANDev()
assert dev.Open("can0") == 0
dev.SendMessage(0x7FF, 0, 0, 0, 0)
peer.recv(17)  # both are on the bus now
"""


def deleted(method, cls):
    return f"ReferenceError: in method '{method}', the {cls} was deleted"


class Reentry(unittest.TestCase):
    # The virtual CAN bus's hub program, without which the device cases are skipped.
    bus = bool(os.environ.get("RUV_CANHUB"))

    def run_cases(self, cases):
        run_script_cases(self, cases, PRELUDE, BUS_PRELUDE, "REENTRY_CAN_DIR")

    def test_a_callback_ends_what_the_toolkit_is_inside(self):
        self.run_cases([
            ("close mark clears its page", """
                page = panel()
                gm.AddElement(page)
                closing = panel(options=t.OPTION_FLAG_CLOSE, y=60)
                page.AddElement(closing)
                page.SetFocus(True)
                when(t.UX_MSG_FOCUS, lambda: (page.Clear(), say("cleared")), param=3)
                r = closing.getClientRect()
                gm.SendMessage(touch(r.right - 30, r.top - 20))
                gm.DoGUI()
            """, ["cleared"]),
            # The panel the call is inside is handed on and let go again, then dropped: its end
            # still waits for the call, whichever container let it go last.
            *[(f"close mark clears its page, the panel handed on and {how}", f"""
                page = panel()
                gm.AddElement(page)
                closing = panel(options=t.OPTION_FLAG_CLOSE, y=60)
                closing.AddElement(button(y=70))
                page.AddElement(closing)
                page.SetFocus(True)
                def hand_on():
                    global closing
                    page.Clear()
                    other = panel()
                    other.AddElement(closing)
                    {end}
                    del closing
                    say("dropped")
                when(t.UX_MSG_FOCUS, hand_on, param=3)
                r = closing.getClientRect()
                gm.SendMessage(touch(r.right - 30, r.top - 20))
                gm.DoGUI()
            """, ["dropped"]) for how, end in (("cleared", "other.Clear()"), ("deleted", "m.delete_uxPanelCtrl(other)"),
                                              ("dropped", "del other"))],
            *[(f"tab page replaces its own panel, which is handed on and {how}", f"""
                tab = t.uxTabItemCtrl(gm, 1, "one", 1, 2, None)
                page = panel()
                page.AddElement(button(y=10))
                tab.AddPanel(page)
                tab.SetFocus(True)
                def hand_on():
                    global page
                    tab.SetPanel(0, panel())
                    other = t.uxTabItemCtrl(gm, 2, "two", 1, 2, None)
                    other.AddPanel(page)
                    {end}
                    del page
                    say("dropped")
                when(t.UX_MSG_ON_BUTTON, hand_on)
                tab.OnMessage(touch(10, 20))
                tab.OnPaint()
            """, ["dropped"]) for how, end in (("replaced", "other.SetPanel(0, panel())"),
                                              ("deleted", "m.delete_uxTabItemCtrl(other)"), ("dropped", "del other"))],
            ("close mark deletes its panel by name", """
                closing = panel(options=t.OPTION_FLAG_CLOSE, y=60)
                closing.AddElement(button(y=70))
                closing.SetFocus(True)
                r = closing.getClientRect()
                when(t.UX_MSG_FOCUS, lambda: m.delete_uxPanelCtrl(closing), param=3)
                closing.OnMessage(touch(r.right - 30, r.top - 20))
                refused(ReferenceError, lambda: r.width)
                refused(ReferenceError, closing.OnPaint)
            """, [deleted("uxRECT_width_get", "uxRECT"), deleted("uxPanelCtrl_OnPaint", "uxPanelCtrl")]),
            ("group choice rebuilds the page", """
                page = panel()
                gm.AddElement(page)
                def build():
                    group = t.uxGroup(gm, 5, "g", P, 200, 50)
                    for i in range(3):
                        group.AddElement(button(data=10 + i, x=50 * i))
                    page.AddElement(group)
                build()
                when(t.UX_MSG_ON_BUTTON, lambda: (page.Clear(), build(), say("rebuilt")), param=11)
                gm.SendMessage(touch(60, 10))
                gm.SendMessage(touch(60, 10, t.TYPE_RELEASE))
                gm.DoGUI()
            """, ["rebuilt"]),
            ("tab page swaps itself out", """
                tabs = t.uxTabCtrl(gm, 1, "T", P, 800, 40, 1, 2, 3, 9)
                gm.AddElement(tabs)
                first = t.uxTabItemCtrl(gm, 1, "one", 1, 2, None)
                page = panel(y=50)
                page.AddElement(button(y=60))
                first.AddPanel(page)
                tabs.AddTabItem(first)
                tabs.setActiveTab(0)
                first.SetFocus(True)
                del first, page
                def swap():
                    other = t.uxTabItemCtrl(gm, 2, "two", 1, 2, None)
                    other.AddPanel(panel(y=50))
                    tabs.SetTabItem(0, other)
                    say("swapped")
                when(t.UX_MSG_ON_BUTTON, swap)
                tabs.OnMessage(touch(10, 70))
                tabs.OnPaint()
            """, ["swapped"]),
            ("tab page replaces its own panel", """
                tab = t.uxTabItemCtrl(gm, 1, "one", 1, 2, None)
                page = panel()
                page.AddElement(button(y=10))
                tab.AddPanel(page)
                del page
                tab.SetFocus(True)
                when(t.UX_MSG_ON_BUTTON, lambda: (tab.SetPanel(0, panel()), say("replaced")))
                tab.OnMessage(touch(10, 20))
                tab.OnPaint()
            """, ["replaced"]),
            ("callback deletes its own manager", """
                gm.AddElement(button())
                when(t.UX_MSG_ON_BUTTON, lambda: m.delete_GUIManager(gm))
                gm.SendMessage(touch(5, 5))
                refused(ReferenceError, gm.DoGUI)
            """, [deleted("GUIManager_DoGUI", "GUIManager")]),
            ("list select callback adds items", """
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                for i in range(2):
                    lst.AddItem(i, "item", None, button())
                lst.SetFocus(True)
                when(t.UX_MSG_LIST_SELECT, lambda: [lst.AddItem(9, "more", None, button()) for _ in range(64)])
                lst.OnMessage(t.tUX_Message(t.UX_MSG_KEY, t.UX_PARAM_INC, 0))
                lst.OnPaint()
                say("listed")
            """, ["listed"]),
            ("list select callback deletes its list", """
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                for i in range(2):
                    lst.AddItem(i, "item", None, button())
                lst.SetFocus(True)
                when(t.UX_MSG_LIST_SELECT, lambda: m.delete_uxLISTCtrl(lst))
                lst.OnMessage(t.tUX_Message(t.UX_MSG_KEY, t.UX_PARAM_INC, 0))
                refused(ReferenceError, lst.OnPaint)
            """, [deleted("uxLISTCtrl_OnPaint", "uxLISTCtrl")]),
            ("a second thread clears the page while the callback waits", """
                page = panel()
                gm.AddElement(page)
                closing = panel(options=t.OPTION_FLAG_CLOSE, y=60)
                page.AddElement(closing)
                page.SetFocus(True)
                def elsewhere():
                    page.Clear()
                    say("cleared")
                def wait_for_thread():
                    other = threading.Thread(target=elsewhere)
                    other.start()
                    other.join()
                when(t.UX_MSG_FOCUS, wait_for_thread, param=3)
                r = closing.getClientRect()
                gm.SendMessage(touch(r.right - 30, r.top - 20))
                gm.DoGUI()
            """, ["cleared"]),
            ("a second thread deletes the list while its select callback waits", """
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                for i in range(2):
                    lst.AddItem(i, "item", None, button())
                lst.SetFocus(True)
                def wait_for_thread():
                    other = threading.Thread(target=lambda: m.delete_uxLISTCtrl(lst))
                    other.start()
                    other.join()
                when(t.UX_MSG_LIST_SELECT, wait_for_thread)
                lst.OnMessage(t.tUX_Message(t.UX_MSG_KEY, t.UX_PARAM_INC, 0))
                refused(ReferenceError, lst.OnPaint)
            """, [deleted("uxLISTCtrl_OnPaint", "uxLISTCtrl")]),
            # Two ends put off by the same call run as it returns; the first lets go of a
            # callback whose __del__ deletes the second's element through another pointer
            # object of it: the element ends once.
            ("a put-off end runs a script that deletes an element whose end is put off too", """
                with c_stdout():
                    g2 = t.GUIManager(dc, None)
                row = t.uxTableRow(t.uxTableCtrl(gm, 9, "t", P, 300, 200, 3, 0), 1, 1, 40, "r")
                x = button()
                row.addColumn(x)
                column = row.getColumn(0)
                g2.AddElement(row)
                class Cb(t.GUIManagerCB):
                    def MessageReceived(self, msg):
                        m.delete_GUIManager(g2)
                        row.Clear()
                        m.delete_uxButton(x)
                    def __del__(self):
                        m.delete_uxBaseElement(column)
                        say("deleted by its callback")
                g2.setSendMsgCallback(Cb())
                g2.SendMessage(t.tUX_Message(t.UX_MSG_FOCUS, 1, 0, 0))
                refused(ReferenceError, column.getClientRect)
            """, ["deleted by its callback", deleted("uxBaseElement_getClientRect", "uxBaseElement")]),
        ])

    def test_a_hook_told_of_a_page_replacement(self):
        # A tab replacing its page tells the page going it is hidden and the one coming it is
        # shown, through the manager's hook. Whatever the hook does meanwhile (replace the page
        # again, hand the new one elsewhere, raise), the tab holds one page after the call and
        # the others are free, and the hook's error is the call's.
        tab = """
            tab = t.uxTabItemCtrl(gm, 1, "one", 1, 2, None)
            p0, p1, p2 = panel(), panel(), panel()
            p1.AddElement(button())
            tab.AddPanel(p0)
            tab.SetFocus(True)
            class Hook(t.GUIManagerCB):
                def __init__(self, param, act):
                    super().__init__()
                    self.param, self.act = param, act
                def MessageReceived(self, msg):
                    if msg.type == t.UX_MSG_FOCUS and msg.param == self.param and self.act:
                        act, self.act = self.act, None
                        act()
            def quietly(call):
                try:
                    call()
                except ValueError:
                    pass
            def raises():
                raise RuntimeError("hook")
        """
        settled = """
            gm.setHookSendMsgCallback(None)
            def state(p):
                try:
                    panel().AddElement(p)
                except ValueError:
                    return "held"
                return "free"
            say(*sorted(state(p) for p in (p0, p1, p2)))
            del p0, p1, p2
            gc.collect()
            tab.OnPaint()
            tab.OnMessage(touch(10, 20))
            del tab
            gc.collect()
        """
        told = {"going": 2, "coming": 1}
        self.run_cases([(name, textwrap.dedent(tab) + textwrap.dedent(code) + textwrap.dedent(settled), expected)
                        for name, code, expected in [
            *[(f"the hook replaces the page again as the {when} one is told", f"""
                gm.setHookSendMsgCallback(Hook({param}, lambda: quietly(lambda: tab.SetPanel(0, p2))))
                quietly(lambda: tab.SetPanel(0, p1))
            """, ["free free held"]) for when, param in told.items()],
            *[(f"the hook hands the new page elsewhere as the {when} one is told", f"""
                keeper = panel()
                gm.setHookSendMsgCallback(Hook({param}, lambda: quietly(lambda: keeper.AddElement(p1))))
                quietly(lambda: tab.SetPanel(0, p1))
                keeper.Clear()
                del keeper
            """, ["free free held"]) for when, param in told.items()],
            *[(f"the hook raises as the {when} one is told", f"""
                gm.setHookSendMsgCallback(Hook({param}, raises))
                refused(RuntimeError, lambda: tab.SetPanel(0, p1))
            """, ["RuntimeError: hook", "free free held"]) for when, param in told.items()],
        ]])

    def test_a_hook_raising_as_the_new_page_is_shown_leaves_the_page_with_the_tab(self):
        # The raise comes after the page took its place: the tab keeps the script's page object
        # (a subclass's state with it) as it keeps one placed without a raise.
        self.run_cases([(f"the hook {'raises' if raising else 'returns'} as the new page is shown", f"""
            import weakref
            class Page(t.uxPanelCtrl):
                pass
            tab = t.uxTabItemCtrl(gm, 1, "one", 1, 2, None)
            tab.AddPanel(panel())
            tab.SetFocus(True)
            page = Page(gm, 1, "p", P, 200, 100, 0x00FF00, 0)
            page.mark = "mine"
            class Hook(t.GUIManagerCB):
                def MessageReceived(self, msg):
                    if {raising} and msg.type == t.UX_MSG_FOCUS and msg.param == 1:
                        raise RuntimeError("hook")
            gm.setHookSendMsgCallback(Hook())
            try:
                tab.SetPanel(0, page)
            except RuntimeError as e:
                say("raised:", e)
            gm.setHookSendMsgCallback(None)
            kept = weakref.ref(page)
            del page
            gc.collect()
            say("kept by the tab:", kept() is not None and kept().mark)
            tab.OnPaint()
            del tab
            gc.collect()
            say("with the tab:", kept() is None)
        """, [*(["raised: hook"] if raising else []), "kept by the tab: mine", "with the tab: True"])
            for raising in (False, True)])

    def test_a_device_dropped_by_its_own_frame_callback_ends_after_its_loop(self):
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        drop = {"the last proxy": "globals().pop('dev')", "by name": "m.delete_CCANDev(dev)"}
        self.run_cases([(f"device dropped in its callback, {how}", BUS_PRELUDE + textwrap.dedent(f"""
            dropped = threading.Event()
            class Drops(t.CANDevCB):
                def MessageReceived(self, can_id, data, length):
                    if dropped.is_set():
                        say("a frame after the drop")
                    {code}
                    dropped.set()
            cb = Drops()
            dev.registerCallback(cb)
            for i in range(20):
                peer.send(can_frame(i, b"x"))
            say(dropped.wait(HANG))
            say("loop ended", wait_until(lambda: tasks() <= before))
            """), ["True", "loop ended True"]) for how, code in drop.items()])

    def test_a_callback_deleted_by_name_while_its_owners_end_waits_is_never_called(self):
        # The owner's end waits for a call running on it, and the owner may call its callbacks
        # until then: the manager announcing values as InitGUI's wait ends, the device handing
        # a peer's frame to its receive thread's callback.
        cases = [("manager deleted by name with its callback during InitGUI's wait", """
            fifo = os.path.join(ROOT, "touch")
            os.mkfifo(fifo)
            g, heard, writer = t.GUIManager(None, None, fifo), [], []
            sent = On(lambda msg: heard.append(msg.type))
            g.setSendMsgCallback(sent)
            def other():
                writer.append(os.open(fifo, os.O_WRONLY))  # InitGUI opened the reading end
                m.delete_GUIManager(g)
                m.delete_GUIManagerCB(sent)
            thread = threading.Thread(target=other)
            thread.start()
            with c_stdout():
                g.InitGUI()
            thread.join()
            os.close(writer[0])
            say("announced", heard in ([], [t.UX_MSG_VALUES_CHANGED]))
            """, ["announced True"])]
        if self.bus:
            cases.append(("open device deleted by name with its new callback inside a frame callback",
                          BUS_PRELUDE + textwrap.dedent("""
                from binding_support import live_c_stdout
                class Frames(t.CANDevCB):
                    def __init__(self, act):
                        super().__init__()
                        self.act = act
                    def MessageReceived(self, can_id, data, length):
                        self.act(can_id)
                later = []
                replacement = Frames(later.append)
                def first(can_id):
                    dev.registerCallback(replacement)
                    m.delete_CCANDev(dev)
                    m.delete_CANDevCB(replacement)
                    # The receive thread runs meanwhile: it passes the peer's frame on unheard.
                    with live_c_stdout() as out:
                        peer.send(can_frame(2, b"x"))
                        passed = "ID: 0002" in out.wait_for("ID: 0002")
                    say("frame passed", passed)
                dev.registerCallback(Frames(first))
                dev.OnCanMessage(1, None, 0)
                say("heard after the delete", later)
                """), ["frame passed True", "heard after the delete []"]))
        self.run_cases(cases)

    def test_a_dropped_cycle_through_an_open_device_ends_while_frames_flow(self):
        # The cycle device -> frame callback -> button -> manager made with the device, dropped
        # round after round (a script reconnecting) while a peer floods the bus: collections
        # start on the receive thread too, in the middle of handing a frame to the callback.
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        cycle = textwrap.dedent("""
            dev.Close()
            stop, frames = threading.Event(), []
            def flood():
                while not stop.is_set():
                    try:
                        peer.send(can_frame(0x123, b"\\x01\\x02"))
                    except OSError:
                        return
                    time.sleep(0.0002)
            class Frames(t.CANDevCB):
                def __init__(self, app):
                    super().__init__()
                    self.app = app
                def MessageReceived(self, can_id, data, length):
                    self.app.button.SetFocus(not self.app.button.isFocus())
                    frames.append(can_id)
            class App:
                def connect(self):
                    self.dev = t.CCANDev()
                    assert self.dev.Open("can0") == 0
                    self.gm = t.GUIManager(None, self.dev)
                    self.button = t.uxButton(self.gm, 1, P, 10, 10, 1, 2, 3)
                    self.dev.m_cb = Frames(self)
            sender = threading.Thread(target=flood)
            sender.start()
            got = 0
            for _ in range(40):
                # Made with the collector off, the cycle stays young: the next collection is the
                # receive thread's, at its next frame, which finds the cycle unreachable.
                gc.disable()
                app = App()
                app.connect()
                seen = len(frames)
                wait_until(lambda: len(frames) > seen + 3)
                got += len(frames) > seen
                del app
                gc.enable()
                time.sleep(0.02)
            stop.set()
            sender.join()
            say("rounds with frames", got >= 30)
            # Each wait collects: a collection asked for while the receive thread runs one is
            # none at all, and once the frames stop nothing may allocate enough to start
            # another, so a cycle dropped last could wait for ever.
            say("receive threads ended", wait_until(lambda: gc.collect() >= 0 and tasks() <= before))
            """)
        self.run_cases([("device, frame callback, button, manager dropped while frames flow", BUS_PRELUDE + cycle,
                         ["rounds with frames True", "receive threads ended True"])])

    def test_what_a_callback_is_given_raises_once_it_returned(self):
        kept_message = textwrap.dedent("""
            kept = []
            class Keeps(t.GUIManagerCB):
                def MessageReceived(self, msg):
                    kept.append(msg)
                    msg.param = 77
            gm.setSendMsgCallback(Keeps())
            sent = t.tUX_Message(300)
            gm.SendMessage(sent)
            say(sent.param)
            button().OnMessage(touch(5, 5))
        """)
        cases = [
            ("message read later", kept_message + "refused(ReferenceError, lambda: kept[-1].param)",
             ["77", deleted("tUX_Message_param_get", "tUX_Message")]),
            ("message written later", kept_message + "refused(ReferenceError, lambda: setattr(kept[-1], 'param', 1))",
             ["77", deleted("tUX_Message_param_set", "tUX_Message")]),
            ("message sent again later", kept_message + "refused(ReferenceError, lambda: gm.SendMessage(kept[-1]))",
             ["77", deleted("GUIManager_SendMessage", "tUX_Message")]),
        ]
        if self.bus:
            cases.append(("frame bytes sent again later", BUS_PRELUDE + textwrap.dedent("""
                kept, got = [], threading.Event()
                class Keeps(t.CANDevCB):
                    def MessageReceived(self, can_id, data, length):
                        kept.append(data)
                        got.set()
                cb = Keeps()
                dev.registerCallback(cb)
                peer.send(can_frame(1, b"abc"))
                got.wait(HANG)
                refused(ReferenceError, lambda: dev.SendRAW(2, kept[0], 3))
                dev.Close()
                """), [deleted("CCANDev_SendRAW", "unsigned char")]))
        self.run_cases(cases)

    def test_what_an_object_points_at_may_end_first(self):
        self.run_cases([
            ("row shown in another table after the table it was made with", """
                first, second = (t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0) for _ in range(2))
                row = t.uxTableRow(first, 0, 0, 20)
                row.addColumn(button())
                second.addRow(row)
                del first, row
                gc.collect()
                second.OnPaint()
                say("painted")
            """, ["painted"]),
            ("row dropped after it was passed to repaintRow", """
                table = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
                row = t.uxTableRow(table, 0, 0, 20)
                table.repaintRow(row)
                del row
                table.OnPaint()
                say("painted")
            """, ["painted"]),
            ("list item's element deleted by the panel holding it", """
                lst, page = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2), panel()
                shown = button()
                page.AddElement(shown)
                lst.AddItem(1, "item", None, shown)
                page.Clear()
                lst.OnPaint()
                lst.OnMessage(t.tUX_Message(t.UX_MSG_REPAINT))
                say("painted")
            """, ["painted"]),
            ("registered callbacks deleted by name", """
                sent, hooked = On(say), On(say)
                gm.setSendMsgCallback(sent)
                gm.setHookSendMsgCallback(hooked)
                m.delete_GUIManagerCB(sent)
                m.delete_GUIManagerCB(hooked)
                gm.SendMessage(t.tUX_Message(300))
                gm.HookSendMessage(t.tUX_Message(301))
                class Frames(t.CANDevCB):
                    def MessageReceived(self, can_id, data, length):
                        say("frame", can_id)
                dev, frames = t.CCANDev(), Frames()
                dev.registerCallback(frames)
                m.delete_CANDevCB(frames)
                dev.OnCanMessage(1, None, 0)
                say("sent")
            """, ["sent"]),
            ("callback that deletes itself by name, then fails", """
                class Once(t.GUIManagerCB):
                    def MessageReceived(self, msg):
                        m.delete_GUIManagerCB(self)
                        raise KeyError(msg.type)
                gm.setSendMsgCallback(Once())
                refused(KeyError, lambda: gm.SendMessage(t.tUX_Message(300)))
                gm.SendMessage(t.tUX_Message(301))
            """, ["KeyError: 300"]),
            ("frame callback that deletes itself and its device by name", """
                class Ends(t.CANDevCB):
                    def MessageReceived(self, can_id, data, length):
                        m.delete_CANDevCB(self)
                        m.delete_CCANDev(dev)
                        say("frame", can_id, data is None)
                dev = t.CCANDev()
                dev.registerCallback(Ends())
                dev.OnCanMessage(1, None, 0)
                refused(ReferenceError, lambda: dev.OnCanMessage(2, None, 0))
            """, ["frame 1 True", "ReferenceError: in method 'CCANDev_OnCanMessage', the CCANDev was deleted"]),
            ("widget of a second manager in the first's page, the second dropped", """
                dc2 = t.uxDC()
                with c_stdout():
                    gm2 = t.GUIManager(dc2, None)
                page = panel()
                gm.AddElement(page)
                page.AddElement(button(gm2, x=20))
                page.AddElement(panel(gm2, y=50))
                del gm2, dc2
                gc.collect()
                gm.SendMessage(touch(25, 5))
                gm.DoGUI()
                page.Clear()
                say("painted")
            """, ["painted"]),
            ("page of a second manager deleted by name, handed to the first", """
                gm2 = t.GUIManager(dc, None)
                gm.AddElement(panel(gm2))
                m.delete_GUIManager(gm2)
                refused(ReferenceError, gm2.DoGUI)
                gm.SendMessage(touch(5, 5))
                gm.DoGUI()
            """, [deleted("GUIManager_DoGUI", "GUIManager")]),
            ("manager deleted through its interface while its widget lives", """
                b = button()
                gm.AddElement(panel())
                m.delete_IGUIManager(gm)
                refused(ReferenceError, gm.DoGUI)
                b.SendMessage(t.tUX_Message(300))
                b.OnPaint()
                del b
                gc.collect()
                gm3 = t.GUIManager(dc, None)
                gm3.AddElement(button(gm3))
                gm3.DoGUI()
            """, [deleted("GUIManager_DoGUI", "GUIManager")]),
            ("second manager's widget handed straight to the first", """
                heard = []
                gm2 = t.GUIManager(dc, None)
                gm2.setSendMsgCallback(On(lambda msg: heard.append(msg.type)))
                gm.AddElement(button(gm2, x=50))
                del gm2
                gc.collect()
                gm.SendMessage(touch(55, 5))
                gm.SendMessage(touch(55, 5, t.TYPE_RELEASE))
                gm.DoGUI()
                say("pressed through its own manager", t.UX_MSG_ON_BUTTON in heard)
            """, ["pressed through its own manager True"]),
            ("second manager's tab in the first's tab control", """
                gm2 = t.GUIManager(dc, None)
                tabs = t.uxTabCtrl(gm, 1, "T", P, 800, 40, 1, 2, 3, 9)
                gm.AddElement(tabs)
                heard = []
                gm2.setSendMsgCallback(On(lambda msg: heard.append(msg.type)))
                tab = t.uxTabItemCtrl(gm2, 1, "one", 1, 2, None)
                page = panel(gm2, y=50)
                page.AddElement(button(gm2, y=50))
                tab.AddPanel(page)
                tabs.AddTabItem(tab)
                tabs.setActiveTab(0)
                del tab, gm2, page
                gc.collect()
                gm.DoGUI()
                tabs.OnMessage(touch(10, 70))
                tabs.OnMessage(touch(10, 70, t.TYPE_RELEASE))
                say("its button pressed", t.UX_MSG_ON_BUTTON in heard)
            """, ["its button pressed True"]),
            ("second manager's page holding first's widgets, second given to first then dropped", """
                heard = []
                gm.setSendMsgCallback(On(lambda msg: heard.append((msg.type, msg.param))))
                gm2 = t.GUIManager(t.uxDC(), None)
                page = panel(gm2)
                for i in range(3):
                    page.AddElement(button(data=10 + i, x=45 * i))
                gm.AddElement(page)
                del page, gm2
                gc.collect()
                for x in (5, 50, 95):
                    gm.SendMessage(touch(x, 5))
                    gm.SendMessage(touch(x, 5, t.TYPE_RELEASE))
                gm.DoGUI()
                say("pressed", [param for kind, param in heard if kind == t.UX_MSG_ON_BUTTON])
            """, ["pressed [10, 11, 12]"]),
            ("second manager deleted inside a callback of its widget in the first's page", """
                gm2 = t.GUIManager(dc, None)
                page = panel()
                gm.AddElement(page)
                b = button(gm2)
                page.AddElement(b)
                def drop(msg):
                    if msg.type == t.UX_MSG_ON_BUTTON:
                        m.delete_GUIManager(gm2)
                        say("deleted in the callback")
                gm2.setSendMsgCallback(On(drop))
                del b
                gm.SendMessage(touch(5, 5))
                gm.SendMessage(touch(5, 5, t.TYPE_RELEASE))
                gm.DoGUI()
                refused(ReferenceError, gm2.DoGUI)
                page.Clear()
                gm.DoGUI()
            """, ["deleted in the callback", deleted("GUIManager_DoGUI", "GUIManager")]),
            ("list icons whose context or pixels went first", """
                from binding_support import fixture_png
                with open(os.path.join(ROOT, "icon.png"), "wb") as f:
                    f.write(fixture_png("rgb", 16, 16)[0])
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                other = t.uxDC()
                icon = t.tImage()
                other.getImageRef(other.loadImage("icon.png", ROOT + "/"), icon)
                lst.AddItem(1, "loaded", icon, None)
                made = dc.allocImage(t.uxRECT(0, 0, 16, 16), "made")
                lst.AddItem(2, "allocated", made, None)
                dc.freeImage(made)
                del other, icon, made
                gc.collect()
                for _ in range(2):
                    lst.OnPaint()
                    lst.OnMessage(t.tUX_Message(t.UX_MSG_KEY, t.UX_PARAM_INC, 0))
                say("painted")
            """, ["painted"]),
            ("list icon larger than its pixels", """
                icon = dc.allocImage(t.uxRECT(0, 0, 2, 2), "small")
                icon.width = icon.height = 90
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                refused(ValueError, lambda: lst.AddItem(1, "item", icon, None))
                lst.OnPaint()
            """, ["ValueError: in method 'uxLISTCtrl_AddItem', argument 4: the image's pixels are freed or smaller "
                  "than its size"]),
            ("list icon record deleted by name", """
                icon = dc.allocImage(t.uxRECT(0, 0, 8, 8), "icon")
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                lst.AddItem(1, "item", icon, None)
                m.delete_tImage(icon)
                refused(ReferenceError, lambda: icon.width)
                lst.OnPaint()
                say("painted its copy")
            """, [deleted("tImage_width_get", "tImage"), "painted its copy"]),
            ("list icon resized after it was added", """
                icon = dc.allocImage(t.uxRECT(0, 0, 2, 2), "icon")
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                lst.AddItem(1, "item", icon, None)
                icon.width = icon.height = 200
                lst.OnPaint()
                say("painted its copy")
            """, ["painted its copy"]),
            ("list icon sharing a dropped record's pixels", """
                made = dc.allocImage(t.uxRECT(0, 0, 8, 8), "icon")
                twin = t.tImage()
                twin.data, twin.width, twin.height = made.data, 8, 8
                del made
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                refused(ValueError, lambda: lst.AddItem(1, "item", twin, None))
                lst.OnPaint()
            """, ["ValueError: in method 'uxLISTCtrl_AddItem', argument 4: the image's pixels are freed or smaller "
                  "than its size"]),
            ("select control's group and keyboard dropped", """
                sel = t.uxSelectCtrl(gm, 1, P, 40, 40, 1, 2, t.uxGroup(gm, 2, "g", P, 90, 90),
                                     t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2))
                gc.collect()
                sel.OnMessage(touch(5, 5))
                sel.SetActive(0, 1)
                sel.OnPaint()
                say("opened")
            """, ["opened"]),
            ("select control's panels let go by their page and deleted while open", """
                page = panel()
                group, kb = t.uxGroup(gm, 2, "g", P, 90, 90), t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2)
                sel = t.uxSelectCtrl(gm, 1, P, 40, 40, 1, group, kb)
                page.AddElement(group)
                page.AddElement(kb)
                sel.SetActive()
                page.Clear()
                m.delete_uxKeyboardCtrl(kb)
                refused(ReferenceError, kb.OnPaint)
                sel.OnPaint()
                sel.OnMessage(touch(5, 5))
                sel.SetActive()
            """, [deleted("uxKeyboardCtrl_OnPaint", "uxKeyboardCtrl")]),
            ("selector's module panel deleted by the manager holding it", """
                gm2 = t.GUIManager(dc, None)
                kb = t.uxKeyboardCtrl(gm2, P, 400, 240, 1, 2)
                gm2.AddElement(kb)
                sel = t.uxSelectCtrl(gm, 1, P, 40, 40, 1, None, kb)
                sel.SetActive()
                shown = t.tListItem()
                shown.pElemt = kb
                m.delete_GUIManager(gm2)
                del kb
                gc.collect()
                say("kept by the selector", shown.pElemt is not None)
                sel.OnPaint()
                sel.OnMessage(touch(5, 5))
                del sel
                gc.collect()
                say("ended with it", shown.pElemt is None)
            """, ["kept by the selector True", "ended with it True"]),
            ("selector opened after its module panel moved to another manager", """
                gm2 = t.GUIManager(dc, None)
                module = panel(gm2)
                sel = t.uxSelectCtrl(gm, 1, P, 40, 40, 1, None, module)
                gm.AddElement(module)
                shown = t.tListItem()
                shown.pElemt = module
                del module, gm2
                gc.collect()
                say("kept", shown.pElemt is not None)
                sel.SetActive()
                sel.OnPaint()
                m.delete_GUIManager(gm)
                del sel
                gc.collect()
                say("ended with the selector", shown.pElemt is None)
            """, ["kept True", "ended with the selector True"]),
            ("selector's module panel deleted by a callback it sets off", """
                kb = t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2)
                sel = t.uxSelectCtrl(gm, 1, P, 40, 40, 1, None, kb)
                when(t.UX_MSG_FOCUS, lambda: (m.delete_uxKeyboardCtrl(kb), say("deleted")), param=4)
                sel.OnMessage(touch(5, 5))
                sel.OnMessage(touch(5, 5))
                sel.OnPaint()
                refused(ReferenceError, kb.OnPaint)
            """, ["deleted", deleted("uxKeyboardCtrl_OnPaint", "uxKeyboardCtrl")]),
        ])

    def test_a_deleted_record_or_view_passed_on_names_its_class(self):
        self.run_cases([
            ("rectangle by value and by reference", """
                r = t.uxRECT(0, 0, 4, 4)
                m.delete_uxRECT(r)
                refused(ReferenceError, lambda: dc.FillFrame(r, 1))
                refused(ReferenceError, lambda: t.uxRECT(r))
                refused(ValueError, lambda: dc.FillFrame(None, 1))
            """, [deleted("uxDC_FillFrame", "uxRECT"), deleted("new_uxRECT", "uxRECT"),
                  "ValueError: invalid null reference in method 'uxDC_FillFrame', argument 2 of type 'uxRECT'"]),
            ("views of an element passed on after it ended", """
                b = button()
                rect, name = b.getClientRect(), b.getName()
                kb = t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2)
                del b
                refused(ReferenceError, lambda: dc.FillFrame(rect, 1))
                refused(ReferenceError, lambda: kb.setText(name))
            """, [deleted("uxDC_FillFrame", "uxRECT"), deleted("uxKeyboardCtrl_setText", "std::string")]),
        ])


if __name__ == "__main__":
    unittest.main()
