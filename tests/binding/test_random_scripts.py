"""Random scripts over the module's object graph: managers, panels, lists and widgets made,
handed to containers and lists, dropped, deleted, cleared, painted, messaged and called back,
drawing contexts and callbacks dropped and deleted too,
select controls opening panels, some of it from other threads and from inside callbacks, CAN
devices opened with frame callbacks (and managers made with them) while a peer on the virtual
bus sends frames, so that callbacks run and collections start on the receive threads. Whatever a script does ends in a
result or in one of the errors a careless line gets (ValueError, ReferenceError, TypeError),
never in a crash; the sanitizer build reports any freed memory reached. Hypothesis' rule
machine writes the scripts and shrinks a failing one to its shortest form. The run is bounded:
TOVGUI_RANDOM_EXAMPLES scripts (default 40, a quarter under the sanitizer) of up to 30 steps."""

import gc
import os
import tempfile
import threading
import time
import unittest

import _tovgui as m
import tovgui as t
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, invariant, precondition, rule

from binding_support import SANITIZED, VirtualBus, c_stdout, can_frame, install_stand_ins

ROOT = tempfile.mkdtemp(prefix="tovgui-random-")
CAN_DIR = os.path.join(ROOT, "can")
os.mkdir(CAN_DIR)
assert install_stand_ins(ROOT, CAN_DIR) == 0
# The devices' bus and the peer that sends them frames, when the hub program is there.
BUS = PEER = None


def setUpModule():
    global BUS, PEER
    if os.environ.get("RUV_CANHUB"):
        BUS = VirtualBus(CAN_DIR)
        PEER = BUS.peer()


def tearDownModule():
    if BUS:
        PEER.close()
        BUS.close()

P = t.uxPOINT(0, 0)
CARELESS = (ValueError, ReferenceError, TypeError)
EXAMPLES = int(os.environ.get("TOVGUI_RANDOM_EXAMPLES", "10" if SANITIZED else "40"))


def careless(call, *args):
    try:
        return call(*args)
    except CARELESS:
        return None


def touch():
    return t.tUX_Message(t.UX_MSG_TOUCH_EVENT, 5, 5, t.TYPE_PRESS)


class Told(t.GUIManagerCB):
    """A manager's callback that does one of the script's own steps when told, once in a
    while: what a page's callback does to the page it sits in."""

    def __init__(self, machine, step, target):
        super().__init__()
        self.machine, self.step, self.target = machine, step, target
        self.calls = 0

    def MessageReceived(self, msg):
        self.calls += 1
        if self.calls % 3 == 1:
            self.machine.act(self.step, self.target)


class Frames(t.CANDevCB):
    """A device's frame callback that does one of the script's own steps every third frame, on
    the receive thread."""

    def __init__(self, machine, step, target):
        super().__init__()
        self.machine, self.step, self.target = machine, step, target
        self.calls = 0

    def MessageReceived(self, can_id, data, length):
        self.calls += 1
        if self.calls % 3 == 1:
            self.machine.act(self.step, self.target)


class Graph(RuleBasedStateMachine):
    """The script's references: lists of proxies it still holds. Dropping one takes it out of
    every list."""

    def __init__(self):
        super().__init__()
        with c_stdout():
            self.managers = [t.GUIManager(None, None)]
        self.elements, self.containers, self.lists, self.callbacks, self.contexts = [], [], [], [], []
        self.devices = []

    def pick(self, data, pool):
        return data.draw(st.sampled_from(pool)) if pool else None

    def manager(self, data):
        return self.pick(data, self.managers)

    # ---- making ----

    @rule(data=st.data(), kind=st.sampled_from(["button", "panel", "list", "label", "select"]))
    def make(self, data, kind):
        g = self.manager(data)
        if kind == "select":
            # Between a page it sits in and a panel it opens.
            e = careless(t.uxSelectCtrl, g, 1, P, 10, 10, 1, self.pick(data, self.containers),
                         self.pick(data, self.containers))
        elif kind == "button":
            e = careless(t.uxButton, g, 1, P, 10, 10, 1, 2, 3)
        elif kind == "panel":
            e = careless(t.uxPanelCtrl, g, 1, "p", P, 100, 100, 0x00FF00)
            if e is not None:
                self.containers.append(e)
        elif kind == "list":
            e = careless(t.uxLISTCtrl, g, 1, 0, 0, 100, 1, 2)
            if e is not None:
                self.lists.append(e)
        else:
            e = careless(t.uxLabel, g, P, 10, 10, 1, 2, 3, 1)
        if e is not None:
            self.elements.append(e)

    @precondition(lambda self: len(self.managers) < 3)
    @rule(with_context=st.booleans())
    def make_manager(self, with_context):
        with c_stdout():
            dc = t.uxDC() if with_context else None
            self.managers.append(t.GUIManager(dc, None))
        if dc is not None:
            self.contexts.append(dc)

    @precondition(lambda self: BUS is not None and len(self.devices) < 2)
    @rule(data=st.data(), step=st.sampled_from(["paint", "message", "send", "drop", "delete", "collect"]),
          with_manager=st.booleans(), as_member=st.booleans())
    def open_device(self, data, step, with_manager, as_member):
        d = t.CCANDev()
        if d.Open("can0") != 0:
            return
        cb = Frames(self, step, self.pick(data, self.elements + self.managers + self.others()))
        if as_member:
            d.m_cb = cb
        else:
            d.registerCallback(cb)
        self.devices.append(d)
        if data.draw(st.booleans()):
            self.callbacks.append(cb)
        if with_manager:
            with c_stdout():
                self.managers.append(t.GUIManager(None, d))

    @precondition(lambda self: BUS is not None)
    @rule(count=st.integers(1, 20))
    def deliver_frames(self, count):
        for i in range(count):
            PEER.send(can_frame(0x100 + i, b"\x01"))
        # The receive threads take the lock for each frame meanwhile; frames left in the bus's
        # queues reach the devices during later steps.
        time.sleep(0.02)

    # ---- handing over ----

    @rule(data=st.data())
    def hand_to_container(self, data):
        c, e = self.pick(data, self.containers), self.pick(data, self.elements)
        if c is not None and e is not None:
            careless(c.AddElement, e)

    @rule(data=st.data())
    def hand_to_manager(self, data):
        e = self.pick(data, self.elements)
        if e is not None:
            careless(self.manager(data).AddElement, e)

    @rule(data=st.data())
    def show_in_list(self, data):
        lst, e = self.pick(data, self.lists), self.pick(data, self.elements)
        if lst is not None:
            careless(lst.AddItem, 1, "item", None, e)

    @rule(data=st.data(), back=st.booleans())
    def refer_back(self, data, back):
        # A widget that refers to what shows it, the shape of most pages.
        e, o = self.pick(data, self.elements), self.pick(data, self.elements + self.managers)
        if e is not None and back:
            e.kept = o

    # ---- letting go ----

    def others(self):
        # What a script lets go of or a callback works on besides elements and managers.
        return self.callbacks + self.contexts + self.devices

    @rule(data=st.data())
    def drop(self, data):
        o = self.pick(data, self.elements + self.managers[1:] + self.others())
        if o is not None:
            self.forget(o)

    @rule(data=st.data())
    def delete(self, data):
        o = self.pick(data, self.elements + self.managers[1:] + self.others())
        if o is not None:
            careless(getattr(m, "delete_" + self.base(o)), o)

    @rule(data=st.data())
    def clear(self, data):
        c = self.pick(data, self.containers)
        if c is not None:
            careless(c.Clear)

    @rule()
    def collect(self):
        gc.collect()

    # ---- running ----

    @rule(data=st.data(), step=st.sampled_from(["paint", "message", "clear", "drop", "delete", "collect", "send"]))
    def call_back(self, data, step):
        g = self.manager(data)
        cb = Told(self, step, self.pick(data, self.elements + self.managers + self.others()))
        careless(g.setSendMsgCallback, cb)
        if data.draw(st.booleans()):
            self.callbacks.append(cb)

    @rule(data=st.data(), step=st.sampled_from(["paint", "message", "send", "do"]))
    def run(self, data, step):
        self.act(step, self.pick(data, self.elements + self.managers))

    @rule(data=st.data(), step=st.sampled_from(["paint", "message", "send", "clear", "delete", "drop", "collect"]))
    def run_in_thread(self, data, step):
        target = self.pick(data, self.elements + self.managers + self.others())
        worker = threading.Thread(target=self.act, args=(step, target))
        worker.start()
        worker.join()

    def act(self, step, target):
        if target is None or (isinstance(target, (t.uxDC, t.GUIManagerCB, t.CANDevCB, t.CCANDev)) and
                              step not in ("delete", "drop", "collect")):
            if isinstance(target, t.uxDC):
                careless(target.FillScreen, 0)
            return
        if step == "paint":
            careless(target.OnPaint) if hasattr(target, "OnPaint") else careless(target.DoGUI)
        elif step == "message":
            careless(target.OnMessage, touch()) if hasattr(target, "OnMessage") else careless(target.SendMessage, touch())
        elif step == "send":
            g = target if isinstance(target, t.GUIManager) else careless(target.getGUIManager)
            if g is not None:
                careless(g.SendMessage, t.tUX_Message(300))
        elif step == "do":
            g = target if isinstance(target, t.GUIManager) else careless(target.getGUIManager)
            if g is not None:
                careless(g.DoGUI)
        elif step == "clear":
            if hasattr(target, "Clear"):
                careless(target.Clear)
        elif step == "delete":
            careless(getattr(m, "delete_" + self.base(target)), target)
        elif step == "drop":
            self.forget(target)
        elif step == "collect":
            gc.collect()

    @staticmethod
    def base(o):
        for klass in type(o).__mro__:
            if hasattr(m, "delete_" + klass.__name__):
                return klass.__name__
        return "uxBaseElement"

    def forget(self, o):
        for pool in (self.elements, self.containers, self.lists, self.managers, self.callbacks, self.contexts,
                     self.devices):
            while any(x is o for x in pool):
                pool.remove(next(x for x in pool if x is o))
        if not self.managers:
            with c_stdout():
                self.managers.append(t.GUIManager(None, None))

    @invariant()
    def paints(self):
        for g in list(self.managers):
            careless(g.DoGUI)

    def teardown(self):
        for g in list(self.managers):
            careless(g.setSendMsgCallback, None)
        self.elements = self.containers = self.lists = self.managers = self.callbacks = self.contexts = []
        self.devices = []
        gc.collect()


Graph.TestCase.settings = settings(max_examples=EXAMPLES, stateful_step_count=30, deadline=None, database=None,
                                   suppress_health_check=list(HealthCheck))


class RandomScripts(Graph.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
