"""The ownership model as a script sees it, whatever keeps it inside: what a proxy holds lives
while that proxy lives and goes with it; cycles through any kind of reference are the
collector's alone to find; every pointer object and view of one object ends with it; an end
waits only for calls on the object that ends; proxies are never copied, and a callback handed
over as a temporary is kept. Each case runs in an interpreter of its own, in every mode freed
memory shows in, and must end without stalling, without a signal (and, under the sanitizer,
without a report)."""

import os
import textwrap
import unittest

from binding_support import run_script_cases

PRELUDE = """
import copy, gc, os, pickle, re, socket, sys, tempfile, threading, time, weakref
import _tovgui as m
import tovgui as t
from binding_support import FEWEST_ROUNDS, HANG, assert_no_growth, c_stdout, can_frame, install_stand_ins, say, wait_until
ROOT = tempfile.mkdtemp(prefix="tovgui-model-")
assert install_stand_ins(ROOT, os.environ.get("MODEL_CAN_DIR")) == 0
P = t.uxPOINT(0, 0)
with c_stdout():  # the context's and the manager's start-up lines
    dc = t.uxDC()
    gm = t.GUIManager(dc, None)

def quiet(call):
    with c_stdout():
        return call()

def button(g=None):
    return t.uxButton(g or gm, 1, P, 10, 10, 1, 2, 3)

def panel(g=None):
    return t.uxPanelCtrl(g or gm, 1, "p", P, 100, 100, 0x00FF00)

def listing(g=None):
    return t.uxLISTCtrl(g or gm, 1, 0, 0, 100, 1, 2)

class Told(t.GUIManagerCB):
    # Keeps what it is given; notes and acts on each message.
    def __init__(self, *kept, act=None):
        super().__init__()
        self.kept, self.act, self.told = kept, act, []
    def MessageReceived(self, msg):
        self.told.append(msg.type)
        if self.act:
            self.act(msg)

class Frames(t.CANDevCB):
    def __init__(self, *kept, act=None):
        super().__init__()
        self.kept, self.act, self.frames = kept, act, []
    def MessageReceived(self, can_id, data, length):
        self.frames.append(can_id)
        if self.act:
            self.act(can_id)

def state(ref):
    return "collected" if ref() is None else "kept"

def flat(one_round, rounds=300, warmup=100):
    # Python's traced memory and the C heap in use over the rounds, as the leak checks measure.
    try:
        assert_no_growth(one_round, rounds=rounds, warmup=warmup)
    except AssertionError as e:
        return str(e)
    return "flat"
"""

# A device on a virtual bus of its own, and a peer that sends it frames.
BUS_PRELUDE = """
peer = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
peer.connect(os.path.join(os.environ["MODEL_CAN_DIR"], "can0"))
peer.settimeout(HANG)
dev = t.CCANDev()
assert dev.Open("can0") == 0
dev.SendMessage(0x7FF, 0, 0, 0, 0)
peer.recv(17)  # both are on the bus now
"""

# A holder and what it holds: `build()` returns (holder, held), `use(holder, held)` works
# both. The held proxy, dropped by the script, lives while the holder's proxy does, and its
# methods work; dropping the holder's proxy then frees both, proxies and native objects (a list
# item pointing at an element reads None once it ended); made and dropped by the thousand, they
# leave nothing behind.
HOLDING = """
holder, held = build()
items = []
for o in (holder, held):
    if isinstance(o, t.uxBaseElement):
        items.append(t.tListItem())
        items[-1].pElemt = o
ref = weakref.ref(held)
del held, o
gc.collect()
say("held", state(ref), "ended", any(item.pElemt is None for item in items))
if ref() is not None:
    use(holder, ref())
    say("used")
holder_ref = weakref.ref(holder)
del holder
gc.collect()
say("dropped", state(holder_ref), state(ref), "ended", all(item.pElemt is None for item in items))
say(flat(build))
"""


def holding(what, code):
    return (what, textwrap.dedent(code) + HOLDING,
            ["held kept ended False", "used", "dropped collected collected ended True", "flat"])


HOLDERS = [
    holding("a panel and the button handed to it", """
        def build():
            p, b = panel(), button()
            p.AddElement(b)
            return p, b
        def use(p, b):
            b.OnPaint()
            p.OnPaint()
    """),
    holding("a table and its row, which shows a button", """
        def build():
            tb = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
            row = t.uxTableRow(tb, 0, 0, 20)
            row.addColumn(button())
            tb.addRow(row)
            return tb, row
        def use(tb, row):
            row.OnPaint()
            tb.selectRow(0)
            tb.OnPaint()
    """),
    holding("a tab and the panel handed to it", """
        def build():
            tb, p = t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None), panel()
            tb.AddPanel(p)
            return tb, p
        def use(tb, p):
            p.AddElement(button())
            p.OnPaint()
            tb.OnPaint()
    """),
    holding("a tab control and the tab handed to it", """
        def build():
            tabs = t.uxTabCtrl(gm, 1, "T", P, 800, 40, 1, 2, 3, 9)
            tb = t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None)
            tb.AddPanel(panel())
            tabs.AddTabItem(tb)
            return tabs, tb
        def use(tabs, tb):
            tb.setTabName("renamed", 7)
            tabs.setActiveTab(0)
            tabs.OnPaint()
    """),
    holding("a manager and the panel handed to it", """
        def build():
            g = t.GUIManager(None, None)
            p = panel(g)
            g.AddElement(p)
            return g, p
        def use(g, p):
            p.AddElement(button(g))
            p.OnPaint()
            g.DoGUI()
    """),
    holding("a list and its item's widget", """
        def build():
            lst, b = listing(), button()
            lst.AddItem(1, "item", None, b)
            return lst, b
        def use(lst, b):
            b.OnPaint()
            lst.OnPaint()
    """),
    *[holding(f"a select control and its {which} panel", f"""
        def build():
            focus, module = panel(), panel()
            return t.uxSelectCtrl(gm, 1, P, 10, 10, 1, focus, module), {which}
        def use(select, p):
            p.AddElement(button())
            p.OnPaint()
            select.OnPaint()
    """) for which in ("focus", "module")],
    *[holding(f"a manager and its {kind} callback", f"""
        def build():
            g, cb = t.GUIManager(None, None), Told()
            g.{setter}(cb)
            return g, cb
        def use(g, cb):
            g.{send}(t.tUX_Message({code}))
            assert cb.told == [{code}], cb.told
    """) for kind, setter, send, code in (("send", "setSendMsgCallback", "SendMessage", 300),
                                          ("hook", "setHookSendMsgCallback", "HookSendMessage", 301))],
    holding("a manager and its drawing context", """
        def build():
            d = t.uxDC()
            return quiet(lambda: t.GUIManager(d, None)), d
        def use(g, d):
            quiet(g.InitGUI)
            panel(g).OnPaint()
            g.DoGUI()
    """),
    holding("a manager and its device", """
        def build():
            d = t.CCANDev()
            return t.GUIManager(None, d), d
        def use(g, d):
            g.sendPanelEnum(1, 2, 3)
            d.OnCanMessage(5, None, 0)
    """),
    holding("a device and its frame callback", """
        def build():
            d, cb = t.CCANDev(), Frames()
            d.registerCallback(cb)
            return d, cb
        def use(d, cb):
            d.OnCanMessage(5, None, 0)
            assert cb.frames == [5], cb.frames
    """),
    holding("a button and its manager", """
        told = []
        def build():
            g = t.GUIManager(None, None)
            g.setSendMsgCallback(Told(act=lambda msg: told.append(msg.type)))
            return button(g), g
        def use(b, g):
            g.DoGUI()
            b.SendMessage(t.tUX_Message(302))
            b.getGUIManager().SendMessage(t.tUX_Message(303))
            assert told == [302, 303], told
            told.clear()
    """),
]

# Cycles through each kind of reference: `build()` makes one and returns what to watch. The
# collector alone frees them, proxies and native objects (a list item pointing at an element
# reads None once it ended), while the script's own manager lives on; by the thousand they
# leave nothing behind.
CYCLE = """
watched = build()
refs = [weakref.ref(o) for o in watched]
items = []
for o in watched:
    if isinstance(o, t.uxBaseElement):
        items.append(t.tListItem())
        items[-1].pElemt = o
del watched, o
gc.collect()
say(*[state(r) for r in refs])
say("ended", all(item.pElemt is None for item in items))
say(flat(build))
"""


def cycle(what, watched, code):
    return (what, textwrap.dedent(code) + CYCLE, [" ".join(["collected"] * watched), "ended True", "flat"])


CYCLES = [
    cycle("a send callback refers to a button of its manager", 3, """
        def build():
            g = t.GUIManager(None, None)
            b = button(g)
            cb = Told(b)
            g.setSendMsgCallback(cb)
            return g, b, cb
    """),
    cycle("a hook callback refers to a panel of buttons of its manager, which holds the panel", 3, """
        def build():
            g = t.GUIManager(None, None)
            p = panel(g)
            for _ in range(3):
                p.AddElement(button(g))
            g.AddElement(p)
            cb = Told(p)
            g.setHookSendMsgCallback(cb)
            return g, p, cb
    """),
    cycle("a list item's widget refers to the list", 2, """
        def build():
            lst, b = listing(), button()
            b.back = lst
            lst.AddItem(1, "item", None, b)
            return lst, b
    """),
    cycle("a list item's widget's manager has a callback that refers to the list", 4, """
        def build():
            g, lst = t.GUIManager(None, None), listing()
            cb = Told(lst)
            g.setSendMsgCallback(cb)
            b = button(g)
            lst.AddItem(2, "item", None, b)
            return g, lst, b, cb
    """),
    cycle("a table row's widget refers to the table", 3, """
        def build():
            tb = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
            row, b = t.uxTableRow(tb, 0, 0, 20), button()
            b.back = tb
            row.addColumn(b)
            tb.addRow(row)
            return tb, row, b
    """),
    cycle("a select control shown in its focus panel refers to both panels", 3, """
        def build():
            focus, module = panel(), panel()
            select = t.uxSelectCtrl(gm, 1, P, 10, 10, 1, focus, module)
            focus.AddElement(select)
            select.back = (focus, module)
            return select, focus, module
    """),
    cycle("two managers each hold the other's panel", 4, """
        def build():
            g, h = t.GUIManager(None, None), t.GUIManager(None, None)
            p, q = panel(g), panel(h)
            g.AddElement(q)
            h.AddElement(p)
            return g, h, p, q
    """),
    cycle("two managers' panels show each other's buttons, their callbacks refer to the other's panel", 4, """
        def build():
            g, h = t.GUIManager(None, None), t.GUIManager(None, None)
            p, q = panel(g), panel(h)
            p.AddElement(button(h))
            q.AddElement(button(g))
            g.setSendMsgCallback(Told(q))
            h.setHookSendMsgCallback(Told(p))
            return g, h, p, q
    """),
    cycle("a device's frame callback refers to the device", 2, """
        def build():
            d = t.CCANDev()
            cb = Frames(d)
            d.registerCallback(cb)
            return d, cb
    """),
    cycle("a device's frame callback refers to a manager made with the device", 3, """
        def build():
            d = t.CCANDev()
            g = t.GUIManager(None, d)
            cb = Frames(g)
            d.registerCallback(cb)
            return d, g, cb
    """),
]

# One object reached several ways: `make()` returns (views, end) where each view is (what,
# call, class its refusal names). Once `end()` ran, every view refuses with the object's
# class; a list item pointing at it reads None.
ONE_HANDLE = """
views, end = make()
end()
gc.collect()
said = []
for what, call, named in views:
    try:
        call()
    except ReferenceError as e:
        found = re.fullmatch(r"in method '\\w+', the (\\S+) was deleted", str(e))
        said.append(what if found and found.group(1) == named else f"{what}: {e}")
    else:
        said.append(what + " still works")
say(*said)
say(item.pElemt if "item" in globals() else None)
"""


def one_handle(what, views, *code):
    return (what, "".join(map(textwrap.dedent, code)) + ONE_HANDLE, [" ".join(views), "None"])


ELEMENT_VIEWS = """
    kb = t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2)
    def element_views(b):
        item.pElemt = b
        other, rect, name = item.pElemt, b.getClientRect(), b.getName()
        return [("other-proxy", other.OnPaint, type(other).__name__), ("rect", lambda: rect.width, "uxRECT"),
                ("name", lambda: kb.setText(name), "std::string")]
    item = t.tListItem()
"""

ONE_HANDLES = [
    one_handle("a button deleted", ["proxy", "pointer", "other-proxy", "rect", "name"], ELEMENT_VIEWS, """
        def make():
            b = button()
            pointer = b.this
            return [("proxy", b.OnPaint, "uxButton"), ("pointer", lambda: t.uxButton.OnPaint(pointer), "uxButton"),
                    *element_views(b)], lambda: m.delete_uxButton(b)
    """),
    one_handle("a button deleted through its pointer object from another thread",
               ["proxy", "other-proxy", "rect", "name"], ELEMENT_VIEWS, """
        def make():
            b = button()
            pointer = b.this
            def end():
                worker = threading.Thread(target=lambda: m.delete_uxButton(pointer))
                worker.start()
                worker.join()
            return [("proxy", b.OnPaint, "uxButton"), *element_views(b)], end
    """),
    # A proxy read back from the item would keep the button past its panel: the script keeps
    # only its views and the item's pointer.
    one_handle("a button dropped with the panel it was handed to", ["rect", "name"], ELEMENT_VIEWS, """
        box = []
        def make():
            p, b = panel(), button()
            p.AddElement(b)
            box.append(p)
            return element_views(b)[1:], box.clear
    """),
    one_handle("a manager deleted once its button was", ["proxy", "pointer", "other-proxy"], """
        def make():
            g = t.GUIManager(None, None)
            b = button(g)
            other, pointer = b.getGUIManager(), g.this
            m.delete_uxButton(b)
            return [("proxy", g.DoGUI, "GUIManager"), ("pointer", lambda: t.GUIManager.DoGUI(pointer), "GUIManager"),
                    ("other-proxy", other.DoGUI, type(other).__name__)], lambda: m.delete_GUIManager(g)
    """),
    one_handle("a drawing context deleted after its manager", ["proxy", "pointer", "other-proxy"], """
        def make():
            d = t.uxDC()
            g = quiet(lambda: t.GUIManager(d, None))
            other, pointer = g.getDC(), d.this
            return [("proxy", lambda: d.FillScreen(0), "uxDC"),
                    ("pointer", lambda: t.uxDC.FillScreen(pointer, 0), "uxDC"),
                    ("other-proxy", lambda: other.FillScreen(0), type(other).__name__)], \\
                lambda: (m.delete_GUIManager(g), m.delete_uxDC(d))
    """),
]

# Y is inside a call that waits (`waiting` starts it, `let_go` ends it). Meanwhile elements
# unrelated to Y, dropped or deleted, end at once, and objects of every kind made and dropped
# or deleted by the thousand leave nothing behind.
UNRELATED = """
waiting()
item = t.tListItem()
x = button()
item.pElemt = x
del x
gc.collect()
say("dropped ends", item.pElemt is None)
x = button()
item.pElemt = x
m.delete_uxButton(x)
say("deleted ends", item.pElemt is None)
def page():
    kept, cleared = panel(), panel()
    for _ in range(3):
        kept.AddElement(button())
        cleared.AddElement(button())
    cleared.Clear()
    m.delete_uxButton(button())
    g = t.GUIManager(None, None)
    g.setSendMsgCallback(Told())
    m.delete_GUIManager(t.GUIManager(None, t.CCANDev()))
    t.uxDC()  # not opened: a manager given one would open it
    t.CCANDev().registerCallback(Frames())
    t.tUX_Message(300)
    t.uxRECT(0, 0, 1, 1)
say(flat(page, rounds=400))
let_go()
"""


def while_waiting(what, code):
    return (what, textwrap.dedent(code) + UNRELATED, ["waiting True", "dropped ends True", "deleted ends True", "flat"])


BUSY = [
    *[while_waiting(what, f"""
        y, entered, go = {made}, threading.Event(), threading.Event()
        {manager}.setSendMsgCallback(Told(act=lambda msg: (entered.set(), go.wait())))
        worker = threading.Thread(target=lambda: y.SendMessage(t.tUX_Message(300)), daemon=True)
        def waiting():
            worker.start()
            say("waiting", entered.wait(HANG))
        def let_go():
            go.set()
            worker.join()
    """) for what, made, manager in (
        ("another thread's call on a manager waits in its callback", "t.GUIManager(None, None)", "y"),
        ("another thread's call on a button of the script's manager waits in the manager's callback", "button()", "gm"))],
    ("a button's call waits in its manager's callback while another thread deletes the button", """
        g, entered, go = t.GUIManager(None, None), threading.Event(), threading.Event()
        g.setSendMsgCallback(Told(act=lambda msg: (entered.set(), go.wait())))
        x, item = button(g), t.tListItem()
        item.pElemt = x
        caller = threading.Thread(target=lambda: x.SendMessage(t.tUX_Message(300)), daemon=True)
        caller.start()
        say("waiting", entered.wait(HANG))
        # The delete is put off, not waited for: it returns while the call still runs, and
        # only then is the button looked at (a delete that waited shows as not returned).
        deleter = threading.Thread(target=lambda: m.delete_uxButton(x), daemon=True)
        deleter.start()
        deleter.join(HANG)
        say("delete returned", not deleter.is_alive())
        say("ended in its call", item.pElemt is None)
        go.set()
        caller.join()
        deleter.join()
        say("ended after", item.pElemt is None)
    """, ["waiting True", "delete returned True", "ended in its call False", "ended after True"]),
    ("a message another thread is delivering, deleted by a third thread", """
        g, entered, go, seen = t.GUIManager(None, None), threading.Event(), threading.Event(), []
        def deliver(msg):
            entered.set()
            go.wait()
            try:
                seen.append(msg.type)
            except ReferenceError:
                seen.append("ended under its delivery")
        g.setSendMsgCallback(Told(act=deliver))
        x = t.tUX_Message(300)
        caller = threading.Thread(target=lambda: g.SendMessage(x), daemon=True)
        caller.start()
        say("waiting", entered.wait(HANG))
        deleter = threading.Thread(target=lambda: m.delete_tUX_Message(x), daemon=True)
        deleter.start()
        deleter.join(HANG)
        say("delete returned", not deleter.is_alive())
        go.set()
        caller.join()
        deleter.join()
        say("delivered", seen)
        try:
            x.type
        except ReferenceError:
            say("ended after")
    """, ["waiting True", "delete returned True", "delivered [300]", "ended after"]),
]

BUS_BUSY = [
    while_waiting("a device's frame callback waits", """
        entered, go = threading.Event(), threading.Event()
        cb = Frames(act=lambda can_id: (entered.set(), go.wait()))
        dev.registerCallback(cb)
        def waiting():
            peer.send(can_frame(1, b"x"))
            say("waiting", entered.wait(HANG))
        def let_go():
            go.set()
            dev.Close()
    """),
]

# One object of every class scripts make, subclassed callbacks, pointer objects and views.
COPIES = """
import test_lifetime
test_lifetime.GM = gm
made = {name: quiet(make) for name, make in test_lifetime.CONSTRUCTORS.items()}
b = button()
made.update({"Told": Told(), "Frames": Frames(), "pointer": b.this, "rect": b.getClientRect(), "name": b.getName(),
             "other-proxy": gm.getDC(), "table row": t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)})
copied = []
for name, o in made.items():
    for op in (copy.copy, copy.deepcopy, pickle.dumps):
        try:
            op(o)
        except TypeError:
            continue
        copied.append(f"{op.__name__}({name})")
say("copied", copied)
"""


class Model(unittest.TestCase):
    bus = bool(os.environ.get("RUV_CANHUB"))

    def run_cases(self, cases):
        run_script_cases(self, cases, PRELUDE, BUS_PRELUDE, "MODEL_CAN_DIR")

    def bus_cases(self, cases):
        if not self.bus:
            self.skipTest("no virtual CAN bus (RUV_CANHUB)")
        self.run_cases([(name, BUS_PRELUDE + textwrap.dedent(code), expected) for name, code, expected in cases])

    def test_what_a_proxy_holds_lives_while_it_does_and_goes_with_it(self):
        self.run_cases(HOLDERS)

    def test_cycles_through_every_kind_of_reference_are_collected(self):
        self.run_cases(CYCLES)

    def test_every_pointer_object_and_view_of_an_object_ends_with_it(self):
        self.run_cases(ONE_HANDLES)

    def test_an_end_waits_only_for_calls_on_the_object_that_ends(self):
        self.run_cases(BUSY)

    def test_an_end_waits_only_for_calls_on_the_object_that_ends_while_a_frame_callback_waits(self):
        self.bus_cases(BUS_BUSY)

    def test_proxies_are_not_copied_and_temporary_callbacks_are_kept(self):
        self.run_cases([
            ("copy, deep copy and pickle of every kind of proxy", COPIES, ["copied []"]),
            ("callbacks handed over as temporaries", """
                d, g = t.CCANDev(), t.GUIManager(None, None)
                d.registerCallback(Frames(act=lambda can_id: say("frame", can_id)))
                g.setSendMsgCallback(Told(act=lambda msg: say("sent", msg.type)))
                g.setHookSendMsgCallback(Told(act=lambda msg: say("hooked", msg.type)))
                gc.collect()
                d.OnCanMessage(5, None, 0)
                g.SendMessage(t.tUX_Message(300))
                g.HookSendMessage(t.tUX_Message(301))
            """, ["frame 5", "sent 300", "hooked 301"]),
            # Whatever form the callback is handed over in, its owner keeps the callback itself:
            # a weak proxy of it or its bare pointer object alone would leave the owner calling
            # a callback whose script object went.
            *[(f"callback handed to {keeper} as {form}", f"""
                d, g = t.CCANDev(), t.GUIManager(None, None)
                cb = {cls}(act=lambda *told: say("told"))
                ref = weakref.ref(cb)
                {keep.replace("CB", form_of("cb"))}
                del cb
                gc.collect()
                say(state(ref))
                {tell}
            """, ["kept", "told"])
              for form, form_of in (("a weak proxy", lambda cb: f"weakref.proxy({cb})"),
                                    ("its pointer object", lambda cb: f"{cb}.this"))
              for keeper, cls, keep, tell in (
                  ("setSendMsgCallback", "Told", "g.setSendMsgCallback(CB)", "g.SendMessage(t.tUX_Message(300))"),
                  ("setHookSendMsgCallback", "Told", "g.setHookSendMsgCallback(CB)",
                   "g.HookSendMessage(t.tUX_Message(300))"),
                  ("m_sendmsg_cb", "Told", "g.m_sendmsg_cb = CB", "g.SendMessage(t.tUX_Message(300))"),
                  ("registerCallback", "Frames", "d.registerCallback(CB)", "d.OnCanMessage(5, None, 0)"),
                  ("m_cb", "Frames", "d.m_cb = CB", "d.OnCanMessage(5, None, 0)"))],
        ])

    def test_a_temporary_frame_callback_receives_frames(self):
        self.bus_cases([
            ("a frame from the bus", """
                got = threading.Event()
                dev.registerCallback(Frames(act=lambda can_id: (say("frame", can_id), got.set())))
                gc.collect()
                peer.send(can_frame(7, b"x"))
                say(got.wait(HANG))
                dev.Close()
            """, ["frame 7", "True"]),
        ])


# What the cases of containers letting go share: list items that read None once their element
# ended, and a call's outcome as one word or, when it raised, what it raised.
LETTING_GO = """
def watch(*elements):
    items = [t.tListItem() for _ in elements]
    for item, element in zip(items, elements):
        item.pElemt = element
    return items

def ended(items):
    return [item.pElemt is None for item in items]

def read_back(container, element):
    item = t.tListItem()
    item.pElemt = element
    return item.pElemt

def tried(what, call):
    try:
        call()
    except Exception as e:
        return f"{what}: {type(e).__name__}: {e}"
    return what
"""


def element_ends(cls, name="c"):
    """The ways an element container `name` of class `cls` ends."""
    return {"dropped": f"del {name}", "deleted": f"m.delete_{cls}({name})",
            "deleted as an element": f"m.delete_uxBaseElement({name})"}


# Each container a script fills: how it is made, a child of the kind it takes (given the
# container, which a table's rows are made with), how a child is handed to it, a call that
# reaches its children, and the ways it lets go of them, run on `c`.
CONTAINERS = [
    ("panel", """
        make, child, put = panel, lambda c: button(), t.uxPanelCtrl.AddElement
        def use(c):
            c.OnPaint()
     """, {**element_ends("uxPanelCtrl"), "cleared": "c.Clear(); use(c)"}),
    ("table", """
        make, put = lambda: t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0), t.uxTableCtrl.addRow
        def child(c):
            return t.uxTableRow(c, 0, 0, 20)
        def use(c):
            c.selectRow(0)
            c.OnPaint()
        def read_back(c, row):
            return next(c.getRow(i) for i in range(3) if int(c.getRow(i).this) == int(row.this))
     """, {**element_ends("uxTableCtrl"), "cleared": "c.Clear(); use(c)"}),
    ("table row", """
        home = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
        make, child, put = lambda: t.uxTableRow(home, 0, 0, 20), lambda c: button(), t.uxTableRow.addColumn
        def use(c):
            c.OnPaint()
        def read_back(c, column):
            return next(c.getColumn(i) for i in range(3) if int(c.getColumn(i).this) == int(column.this))
     """, {**element_ends("uxTableRow"), "cleared": "c.Clear(); use(c)"}),
    ("tab", """
        make, put = lambda: t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None), t.uxTabItemCtrl.AddPanel
        def child(c):
            return panel()
        def use(c):
            c.OnPaint()
     """, {**element_ends("uxTabItemCtrl"), "replaced": "for i in range(3): c.SetPanel(i, child(c))\nuse(c)"}),
    ("tab control", """
        make, put = lambda: t.uxTabCtrl(gm, 1, "T", P, 800, 40, 1, 2, 3, 9), t.uxTabCtrl.AddTabItem
        def child(c):
            return t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None)
        def use(c):
            c.setActiveTab(0)
            c.OnPaint()
     """, {**element_ends("uxTabCtrl"), "replaced": "for i in range(3): c.SetTabItem(i, child(c))\nuse(c)"}),
    ("manager", """
        make, child, put = lambda: t.GUIManager(None, None), lambda c: panel(), t.GUIManager.AddElement
        def use(c):
            c.SendMessage(t.tUX_Message(300))
            c.DoGUI()
     """, {"dropped": "del c", "deleted": "m.delete_GUIManager(c)"}),
]

# A container holds three children; the script keeps two (as proxies, or as the bare pointer
# objects of `keep`), the third is the container's alone. After the container lets go, the third
# is gone with it, a kept one works, the other kept one goes when the script drops it, and the
# first, handed to a second container, goes with that one.
LET_GO = """
def build():
    c = make()
    kept, later, unkept = child(c), child(c), child(c)
    for x in (kept, later, unkept):
        put(c, x)
    return c, keep(c, kept), keep(c, later), watch(kept, later, unkept), weakref.ref(unkept)
c, k, j, items, unkept_ref = build()
{end}
gc.collect()
say("not kept", state(unkept_ref), ended(items[2:]))
say("kept", tried("paints", lambda: m.uxBaseElement_OnPaint(k)),
    tried("measures", lambda: m.uxBaseElement_getClientRect(k).width), ended(items[:1]))
del j
gc.collect()
say("dropped later", ended(items[1:2]))
other = make()
said = tried("taken", lambda: (put(other, k), use(other)))
del k
gc.collect()
say("handed on", said, ended(items[:1]))
del other
gc.collect()
say("with the next", ended(items[:1]))
def one_round():
    c, k, j, items, unkept_ref = build()
    {end in a round}
    return tried("paints", lambda: (m.uxBaseElement_OnPaint(k), m.uxBaseElement_OnPaint(j)))
say(flat(one_round))
"""


# How the script keeps a child: its proxy, the pointer object its constructor made, or one a
# getter gave back (a table's getRow, a row's getColumn, else a list item's member read). Only
# the kinds whose children read back as what the container takes are handed on that way.
KEEPS = {"proxies": "lambda c, x: x", "pointer objects": "lambda c, x: x.this", "pointers read back": "read_back"}
READ_BACK_KINDS = {"panel", "table", "table row", "manager"}


def letting_go(kind, setup, way, end, kept_as):
    keep = KEEPS[kept_as]
    code = (LETTING_GO + textwrap.dedent(setup) + f"keep = {keep}\n" +
            LET_GO.replace("{end}", end).replace("{end in a round}", textwrap.indent(end, "    ").lstrip()))
    return (f"a {kind} {way}, the script keeping children as {kept_as}", code,
            ["not kept collected [True]", "kept paints measures [False]", "dropped later [True]",
             "handed on taken [False]", "with the next [True]", "flat"])


# A panel the script did not keep sits in an outer container and holds two widgets, one of them
# kept. When the outer container lets go, the panel and the other widget go; the kept widget
# works, can be handed on, and goes with the container it was handed to.
DEEP = """
def build():
    outer, inner, kept, other = make(), panel(), button(), button()
    inner.AddElement(kept)
    inner.AddElement(other)
    put(outer, inner)
    return outer, kept, watch(inner, other, kept)
outer, kept, items = build()
{end}
gc.collect()
say("not kept", ended(items[:2]))
say("kept", tried("paints", kept.OnPaint), ended(items[2:]))
again = panel()
said = tried("taken", lambda: (again.AddElement(kept), again.OnPaint()))
del kept
gc.collect()
say("handed on", said, ended(items[2:]))
del again
gc.collect()
say("with the next", ended(items[2:]))
def one_round():
    outer, kept, items = build()
    {end in a round}
    return tried("paints", kept.OnPaint)
say(flat(one_round, rounds=FEWEST_ROUNDS))
"""

OUTERS = [
    ("panel", "make, put = panel, t.uxPanelCtrl.AddElement",
     {**element_ends("uxPanelCtrl", "outer"), "cleared": "outer.Clear()"}),
    ("table row", """
        home = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
        make, put = lambda: t.uxTableRow(home, 0, 0, 20), t.uxTableRow.addColumn
     """, {**element_ends("uxTableRow", "outer"), "cleared": "outer.Clear()"}),
    ("tab", 'make, put = lambda: t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None), t.uxTabItemCtrl.AddPanel',
     {**element_ends("uxTabItemCtrl", "outer"), "replaced": "outer.SetPanel(0, panel())"}),
    ("manager", "make, put = lambda: t.GUIManager(None, None), t.GUIManager.AddElement",
     {"dropped": "del outer", "deleted": "m.delete_GUIManager(outer)"}),
]


def deep(kind, setup, way, end):
    code = (LETTING_GO + textwrap.dedent(setup) +
            DEEP.replace("{end}", end).replace("{end in a round}", end))
    return (f"a {kind} {way} with a panel in it", code,
            ["not kept [True, True]", "kept paints [False]", "handed on taken [False]", "with the next [True]", "flat"])


# Nested containers, the script's references to all but the outermost dropped: `build()`
# returns (outermost, children from the outside in); `reach(outermost)` gets to the innermost
# through the containers. Nothing the containers hold ends while the outermost lives, whatever
# proxies of it come and go and however often the collector runs; all of it ends with the
# outermost.
NESTED = """
outer, *inner = build()
items = watch(*inner)
del inner
gc.collect()
say("held", ended(items))
reach(outer)
gc.collect()
reach(outer)
gc.collect()
say("reached", ended(items))
del outer
gc.collect()
say("dropped", ended(items))
def one_round():
    outer, *inner = build()
    del inner
    gc.collect(0)
    reach(outer)
say(flat(one_round, rounds=FEWEST_ROUNDS))
"""

NESTINGS = [
    ("a table's row's widget, reached through getters", 2, """
        def build():
            tb = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
            row, b = t.uxTableRow(tb, 0, 0, 20), button()
            row.addColumn(b)
            tb.addRow(row)
            return tb, row, b
        def reach(tb):
            tb.getRow(0).getColumn(0).OnPaint()
            tb.getRow(0).getColumn(0).getClientRect().width
            tb.selectRow(0)
            tb.OnPaint()
    """),
    ("a panel's panel's widget", 2, """
        def build():
            p, q, b = panel(), panel(), button()
            q.AddElement(b)
            p.AddElement(q)
            return p, q, b
        def reach(p):
            p.OnPaint()
            p.SendMessage(t.tUX_Message(300))
    """),
    ("a tab control's tab's panel's widget", 3, """
        def build():
            tabs = t.uxTabCtrl(gm, 1, "T", P, 800, 40, 1, 2, 3, 9)
            tb, p, b = t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None), panel(), button()
            p.AddElement(b)
            tb.AddPanel(p)
            tabs.AddTabItem(tb)
            return tabs, tb, p, b
        def reach(tabs):
            tabs.setActiveTab(0)
            tabs.OnPaint()
    """),
    ("a manager's panel's table's row's widget", 4, """
        def build():
            g, p = t.GUIManager(None, None), panel()
            tb = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
            row, b = t.uxTableRow(tb, 0, 0, 20), button()
            row.addColumn(b)
            tb.addRow(row)
            p.AddElement(tb)
            g.AddElement(p)
            return g, p, tb, row, b
        def reach(g):
            g.SendMessage(t.tUX_Message(300))
            g.OnTouchEvent(5, 5, 1)
            g.OnTouchEvent(5, 5, 2)
            g.DoGUI()
    """),
    # Handed over through a proxy a getter made, which goes at once.
    ("a widget handed to a table's row through the table's getter", 2, """
        def build():
            tb = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
            row, b = t.uxTableRow(tb, 0, 0, 20), button()
            tb.addRow(row)
            tb.getRow(0).addColumn(b)
            return tb, row, b
        def reach(tb):
            tb.getRow(0).getColumn(0).OnPaint()
            tb.OnPaint()
    """),
    ("a panel handed to a manager through its widget's getter", 1, """
        def build():
            g = t.GUIManager(None, None)
            p = panel()
            button(g).getGUIManager().AddElement(p)
            return g, p
        def reach(g):
            g.SendMessage(t.tUX_Message(300))
            g.DoGUI()
    """),
]


# A widget made with manager B sits somewhere in a page of manager A; B's callbacks refer to
# the widget. The script keeps A and the page and drops or deletes B. B lives while the widget
# does: A's calls reach the widget and, through it, B and its callbacks. All of it ends with A.
ABROAD = """
heard = []
def build():
    a, b = t.GUIManager(None, None), t.GUIManager(None, None)
    page, w = panel(a), button(b)
    b.setSendMsgCallback(Told(w, act=lambda msg: heard.append(f"sent {msg.type}")))
    b.setHookSendMsgCallback(Told(w, act=lambda msg: heard.append(f"hooked {msg.type}")))
    w.SetFocus(True)
    a.AddElement(page)
    place(a, b, page, w)
    return a, page, b, w
def run(a, page):
    a.DoGUI()
    a.SendMessage(t.tUX_Message(300))
    page.OnPaint()
    a.OnTouchEvent(5, 5, 1)
    a.OnTouchEvent(5, 5, 2)
a, page, b, w = build()
items = watch(page, w)
heard.clear()
{end}
gc.collect()
run(a, page)
gc.collect()
run(a, page)
say("reached", ended(items))
{after}
del a, page
gc.collect()
say("dropped", ended(items))
def one_round():
    a, page, b, w = build()
    {end in a round}
    run(a, page)
    heard.clear()
say(flat(one_round, rounds=FEWEST_ROUNDS))
"""

PLACES = {
    "in A's page": "page.AddElement(w)",
    "in A's own list": "a.AddElement(w)",
    "in a panel of B's in A's page": "q = panel(b); q.AddElement(w); page.AddElement(q)",
    "in a row of a table in A's page": """
        tb = t.uxTableCtrl(a, 1, "t", P, 100, 100, 3, 0)
        row = t.uxTableRow(tb, 0, 0, 20)
        row.addColumn(w)
        tb.addRow(row)
        page.AddElement(tb)
    """,
    "in a panel of a tab of a tab control in A's page": """
        tabs = t.uxTabCtrl(a, 1, "T", P, 800, 40, 1, 2, 3, 9)
        tab, p = t.uxTabItemCtrl(a, 1, "tab", 1, 2, None), panel(a)
        p.AddElement(w)
        tab.AddPanel(p)
        tabs.AddTabItem(tab)
        tabs.setActiveTab(0)
        page.AddElement(tabs)
    """,
    "shown by a list in A's page": "lst = listing(a); lst.AddItem(1, 'w', None, w); page.AddElement(lst)",
}


def abroad(where, place, end, before, after):
    place = textwrap.indent(textwrap.dedent(place).strip(), "    ")
    code = LETTING_GO + f"def place(a, b, page, w):\n{place}\n" + ABROAD
    for name, text in end.items():
        code = code.replace("{" + name + "}", text)
    return (f"a widget of B's {where}, B {end['how']}", code,
            [*before, "reached [False, False]", *after, "dropped [True, True]", "flat"])


# Two managers each hold, in a panel, a widget made with the other; callbacks of either may
# refer to the widget the other made. The script drops one of the four first and uses what it
# still holds, then drops the rest: one collection frees all of it, with the collector's
# callbacks emptied by the script.
CROSSED = """
gc.callbacks.clear()
def build():
    g, h = t.GUIManager(None, None), t.GUIManager(None, None)
    pg, ph = panel(g), panel(h)
    g.AddElement(pg)
    h.AddElement(ph)
    bg, bh = button(g), button(h)
    pg.AddElement(bh)
    ph.AddElement(bg)
    callbacks = [Told(bh), Told(bg)] if {setter!r} else []
    for manager, callback in zip((g, h), callbacks):
        getattr(manager, {setter!r})(callback)
    return {"g": g, "h": h, "g's widget": bg, "h's widget": bh}, [pg, ph, *callbacks]
def use(o):
    if isinstance(o, t.GUIManager):
        o.SendMessage(t.tUX_Message(300))
        o.DoGUI()
    else:
        o.SendMessage(t.tUX_Message(301))
        o.OnPaint()
def drop(first):
    held, others = build()
    items = watch(held["g's widget"], held["h's widget"], *others[:2])
    refs = [weakref.ref(o) for o in (*held.values(), *others)]
    del others, held[first]
    for o in held.values():
        use(o)
    del o
    held.clear()
    return refs, items
refs, items = drop({first!r})
gc.collect()
say(sorted({state(r) for r in refs}), ended(items))
say(flat(lambda: drop({first!r})))
"""

CALLBACKS = {"no callbacks": None, "send callbacks": "setSendMsgCallback", "hook callbacks": "setHookSendMsgCallback"}


class ContainersLetGo(unittest.TestCase):
    """What a container or manager lets go of lives on while the script holds it, as a proxy or a
    bare pointer object, and goes with the last of them; what it holds lives while it does; a
    manager lives while an element made with it does; cycles across managers are the
    collector's to find, whatever the script drops first."""

    def run_cases(self, cases):
        run_script_cases(self, cases, PRELUDE, BUS_PRELUDE, "MODEL_CAN_DIR")

    def test_a_container_lets_go_of_what_the_script_holds(self):
        self.run_cases([letting_go(kind, setup, way, end, kept_as) for kind, setup, ways in CONTAINERS
                        for way, end in ways.items() for kept_as in KEEPS
                        if kept_as != "pointers read back" or kind in READ_BACK_KINDS] + [
            ("a table cleared, the script keeping the row getRow gave", LETTING_GO + textwrap.dedent("""
                tb = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
                tb.addRow(t.uxTableRow(tb, 0, 0, 20))
                row = tb.getRow(0)
                items = watch(row)
                gc.collect()
                tb.Clear()
                gc.collect()
                say(tried("paints", row.OnPaint), ended(items), row.thisown)
                del row
                gc.collect()
                say(ended(items))
            """), ["paints [False] True", "[True]"])])

    def test_a_container_inside_another_lets_go_of_what_the_script_holds(self):
        self.run_cases([deep(kind, setup, way, end) for kind, setup, ways in OUTERS for way, end in ways.items()])

    def test_what_a_container_holds_lives_while_the_container_does(self):
        self.run_cases([(what, LETTING_GO + textwrap.dedent(code) + NESTED,
                         [f"held {[False] * n}", f"reached {[False] * n}", f"dropped {[True] * n}", "flat"])
                        for what, n, code in NESTINGS])

    def test_a_manager_lives_while_an_element_made_with_it_does(self):
        heard = "say('heard', sorted(set(heard)))"
        ends = [
            ({"how": "dropped", "end": "del b, w", "end in a round": "del b, w", "after": heard},
             [], ["heard ['hooked 256', 'hooked 300', 'sent 266', 'sent 267']"]),
            ({"how": "deleted", "end": "m.delete_GUIManager(b)\nsay(tried('used', b.DoGUI))\ndel b, w",
              "end in a round": "m.delete_GUIManager(b)\n    del b, w", "after": ""},
             ["used: ReferenceError: in method 'GUIManager_DoGUI', the GUIManager was deleted"], []),
        ]
        cases = [abroad(where, place, end, *expected) for where, place in PLACES.items() for end, *expected in ends]
        cases.append(("a widget of B's the script alone keeps, B deleted", LETTING_GO + textwrap.dedent("""
            def build():
                b = t.GUIManager(None, None)
                w = button(b)
                m.delete_GUIManager(b)
                return w
            w = build()
            items = watch(w)
            gc.collect()
            w.OnPaint()
            w.SendMessage(t.tUX_Message(300))
            w.OnMessage(t.tUX_Message(301))
            del w
            gc.collect()
            say(ended(items))
            say(flat(lambda: build().SendMessage(t.tUX_Message(300))))
        """), ["[True]", "flat"]))
        self.run_cases(cases)

    def test_cycles_across_managers_are_collected_in_any_order(self):
        self.run_cases([
            (f"{kind}, {first} dropped first", LETTING_GO + CROSSED.replace("{setter!r}", repr(setter))
             .replace("{first!r}", repr(first)), ["['collected'] [True, True, True, True]", "flat"])
            for kind, setter in CALLBACKS.items() for first in ("g", "h", "g's widget", "h's widget")])


if __name__ == "__main__":
    unittest.main()
