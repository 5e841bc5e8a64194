"""The lines a careless script writes end in an exception, never in a crash: objects handed to
two containers, objects kept alive only by the script, proxies kept past their objects, and
objects deleted twice, and deletes of what the script does not own. Each case runs in an
interpreter of its own, in every mode freed memory shows in, and must end without stalling,
without a signal (and, under the sanitizer, without a report)."""

import concurrent.futures
import os
import textwrap
import unittest

from binding_support import SCRIPT_MODES, assert_script_said, run_bounded

PRELUDE = """
import gc, os, sys, tempfile
import _tovgui as m
import tovgui as t
from binding_support import c_stdout, install_stand_ins, say
ROOT = tempfile.mkdtemp(prefix="tovgui-careless-")
assert install_stand_ins(ROOT) == 0
P = t.uxPOINT(0, 0)
with c_stdout():  # the context's and the manager's start-up lines
    dc = t.uxDC()
    gm = t.GUIManager(dc, None)

def button(g=None):
    return t.uxButton(g or gm, 1, P, 10, 10, 1, 2, 3)

def panel(g=None):
    return t.uxPanelCtrl(g or gm, 1, "p", P, 100, 100, 0x00FF00)

def table():
    return t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)

def tab():
    return t.uxTabItemCtrl(gm, 1, "tab", 1, 2, None)

def refused(kind, call):
    try:
        call()
    except kind as e:
        say(type(e).__name__ + ":", e)
    else:
        say("taken")

def quiet(call):
    with c_stdout():
        return call()
"""

HELD = "the element is already held by a container"


def deleted(method, cls):
    return f"ReferenceError: in method '{method}', the {cls} was deleted"


# What the cases of the cycles through an owner share: callbacks that keep what they are given,
# and whether a weak reference still finds its object after a collection.
KEEPERS = """
import threading, weakref
class Told(t.GUIManagerCB):
    def __init__(self, *kept, act=None):
        super().__init__()
        self.kept, self.act = kept, act
    def MessageReceived(self, msg):
        if self.act:
            self.act(msg)
class Frames(t.CANDevCB):
    def __init__(self, *kept):
        super().__init__()
        self.kept = kept
def collected(ref):
    gc.collect()
    return "collected" if ref() is None else "kept"
g = t.GUIManager(None, None)
"""


class Careless(unittest.TestCase):
    def run_cases(self, cases):
        """Runs each (name, code, expected lines) in its own interpreter in every mode, a few at
        a time; one that stops moving is a hang."""

        def run(job):
            code, extra = job
            return run_bounded(PRELUDE + textwrap.dedent(code) + "\nsay('end')\n", 120, dict(os.environ, **extra))

        jobs = [(name, mode, code, expected, extra) for name, code, expected in cases for mode, extra in SCRIPT_MODES]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(run, [(code, extra) for _, _, code, _, extra in jobs]))
        for (name, mode, _, expected, _), r in zip(jobs, results):
            assert_script_said(self, name, r, expected, mode=mode)

    def test_an_object_handed_to_a_second_container_is_refused(self):
        self.run_cases([
            ("button in two panels", """
                a, c, b = panel(), panel(), button()
                a.AddElement(b)
                refused(ValueError, lambda: c.AddElement(b))
                del a, c, b
            """, [f"ValueError: in method 'uxPanelCtrl_AddElement', {HELD}"]),
            ("row in two tables", """
                t1, t2 = table(), table()
                row = t.uxTableRow(t1, 0, 0, 20)
                t1.addRow(row)
                refused(ValueError, lambda: t2.addRow(row))
                refused(ValueError, lambda: t2.AddElement(row))
                del t1, row
                t2.OnPaint()
            """, [f"ValueError: in method 'uxTableCtrl_addRow', {HELD}",
                  f"ValueError: in method 'uxPanelCtrl_AddElement', {HELD}"]),
            ("column in a row, then a panel", """
                row = t.uxTableRow(table(), 0, 0, 20)
                b = button()
                row.addColumn(b)
                refused(ValueError, lambda: panel().AddElement(b))
            """, [f"ValueError: in method 'uxPanelCtrl_AddElement', {HELD}"]),
            ("panel in a tab, then a panel", """
                tb, p = tab(), panel()
                tb.AddPanel(p)
                refused(ValueError, lambda: panel().AddElement(p))
            """, [f"ValueError: in method 'uxPanelCtrl_AddElement', {HELD}"]),
            ("panel in a panel, then a tab", """
                outer, p = panel(), panel()
                outer.AddElement(p)
                refused(ValueError, lambda: tab().AddPanel(p))
            """, [f"ValueError: in method 'uxTabItemCtrl_AddPanel', {HELD}"]),
            ("element of the manager, then a panel", """
                b = button()
                gm.AddElement(b)
                refused(ValueError, lambda: panel().AddElement(b))
                refused(ValueError, lambda: gm.AddElement(b))
            """, [f"ValueError: in method 'uxPanelCtrl_AddElement', {HELD}",
                  f"ValueError: in method 'GUIManager_AddElement', {HELD}"]),
            ("container put inside what it holds", """
                outer, inner = panel(), panel()
                outer.AddElement(inner)
                refused(ValueError, lambda: inner.AddElement(outer))
            """, ["ValueError: in method 'uxPanelCtrl_AddElement', the element is the container or holds it"]),
            # A list passes paint and messages on to the element its item shows: a list shown by
            # what it shows, however far round, would do so without end.
            *[(f"list {how}", f"""
                p, lst, other = panel(), t.uxLISTCtrl(gm, 1, 0, 0, 100, 0, 0), t.uxLISTCtrl(gm, 1, 0, 0, 100, 0, 0)
                {setup}
                refused(ValueError, lambda: {call})
                for e in (p, lst, other):
                    e.OnPaint()
                    e.OnMessage(t.tUX_Message(300))
            """, [f"ValueError: in method '{method}', the element is {what}"]) for how, setup, call, method, what in [
                ("shows itself", "pass", 'lst.AddItem(1, "a", None, lst)', "uxLISTCtrl_AddItem", "the list or shows it"),
                ("shows the panel holding it", "p.AddElement(lst)", 'lst.AddItem(1, "a", None, p)', "uxLISTCtrl_AddItem",
                 "the list or shows it"),
                ("shows a list that shows it", 'other.AddItem(1, "b", None, lst)', 'lst.AddItem(1, "a", None, other)',
                 "uxLISTCtrl_AddItem", "the list or shows it"),
                ("put in the panel it shows", 'lst.AddItem(1, "a", None, p)', "p.AddElement(lst)", "uxPanelCtrl_AddElement",
                 "the container or holds it"),
            ]],
            ("held element deleted by the script", """
                a, b = panel(), button()
                a.AddElement(b)
                refused(ValueError, lambda: m.delete_uxButton(b))
                del a
                m.delete_uxButton(b)
                refused(ReferenceError, b.OnPaint)
            """, ["ValueError: in method 'delete_uxButton', the element is held by a container",
                  deleted("uxButton_OnPaint", "uxButton")]),
        ])

    def test_what_the_manager_points_to_lives_as_long_as_it_does(self):
        self.run_cases([
            ("manager on a temporary context, then a paint", """
                g = quiet(lambda: t.GUIManager(t.uxDC(), None))
                gc.collect()
                p = panel(g)
                g.InitGUI()
                p.OnPaint()
                g.DoGUI()
                say("painted")
            """, ["painted"]),
            ("temporary element handed to the manager, then DoGUI", """
                gm.AddElement(panel())
                gm.AddElement(t.uxLabel(gm, P, 10, 10, 1, 2, 3, 1))
                gc.collect()
                gm.DoGUI()
                gm.SendMessage(t.tUX_Message(t.UX_MSG_REPAINT))
                say("painted")
            """, ["painted"]),
            ("callbacks dropped after they were set", """
                class Told(t.GUIManagerCB):
                    def __init__(self, word):
                        super().__init__()
                        self.word = word
                    def MessageReceived(self, msg):
                        say(self.word, msg.type)
                gm.setSendMsgCallback(Told("sent"))
                gm.setHookSendMsgCallback(Told("hooked"))
                gc.collect()
                gm.SendMessage(t.tUX_Message(300))
                gm.HookSendMessage(t.tUX_Message(301))
                gm.setSendMsgCallback(None)
                gm.SendMessage(t.tUX_Message(302))
            """, ["sent 300", "hooked 301"]),
            ("manager and context dropped before the widgets", """
                b, p = button(), panel()
                p.AddElement(button())
                del gm, dc
                gc.collect()
                b.OnPaint()
                p.OnPaint()
                b.OnMessage(t.tUX_Message(t.UX_MSG_REPAINT))
                b.getGUIManager().DoGUI()
                say("painted")
            """, ["painted"]),
            ("manager deleted before the widgets", """
                b = button()
                m.delete_GUIManager(gm)
                b.OnPaint()
                b.getGUIManager().DoGUI()
                refused(ReferenceError, gm.DoGUI)
                del b
                refused(ReferenceError, gm.DoGUI)
            """, [deleted("GUIManager_DoGUI", "GUIManager"), deleted("GUIManager_DoGUI", "GUIManager")]),
            ("context deleted before its manager", """
                b = button()
                m.delete_uxDC(dc)
                b.OnPaint()
                gm.InitGUI()
                refused(ReferenceError, lambda: dc.FillScreen(0))
            """, [deleted("uxDC_FillScreen", "uxDC")]),
            ("CAN device deleted before its manager", """
                dev = t.CCANDev()
                g = t.GUIManager(None, dev)
                m.delete_CCANDev(dev)
                g.sendPanelEnum(1, 2, 3)
                refused(ReferenceError, lambda: dev.SendMessage(1, 2, 3, 4, 5))
                del g
            """, [deleted("CCANDev_SendMessage", "CCANDev")]),
            ("manager dropped while the script keeps an element handed to it", """
                p, b = panel(), button()
                gm.AddElement(p)
                p.AddElement(b)
                del gm, dc
                gc.collect()
                p.OnPaint()
                b.OnPaint()
                p.getGUIManager().DoGUI()
                say("painted")
            """, ["painted"]),
            ("list control whose item element and icon were dropped", """
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                lst.AddItem(7, "item", t.tImage(), button())
                gc.collect()
                lst.OnPaint()
                lst.OnMessage(t.tUX_Message(t.UX_MSG_REPAINT))
                say("painted")
            """, ["painted"]),
        ])

    def test_callbacks_that_refer_to_what_their_owner_holds_are_collected(self):
        # The usual shapes of a page: callbacks that refer to elements of their manager (or the
        # manager and device themselves), dropped with them. Each cycle is collected once the
        # script lets go, never while native code can still call the callback.
        kept = KEEPERS
        self.run_cases([(name, textwrap.dedent(kept) + textwrap.dedent(code), expected) for name, code, expected in [
            ("a send callback refers to a button of its manager", """
                b = button(g)
                cb = Told(b)
                g.setSendMsgCallback(cb)
                ref = weakref.ref(cb)
                del g, b, cb
                say(collected(ref))
            """, ["collected"]),
            ("a hook callback refers to a panel of buttons, the panel dropped first", """
                p = panel(g)
                for i in range(3):
                    p.AddElement(button(g))
                g.setHookSendMsgCallback(Told(p))
                ref = weakref.ref(p)
                del p, g
                say(collected(ref))
            """, ["collected"]),
            ("a closure over a list of elements, the manager and callback kept by the elements only", """
                def page():
                    g = t.GUIManager(None, None)
                    buttons = [button(g) for _ in range(5)]
                    told = []
                    g.setSendMsgCallback(Told(act=lambda msg: told.append((msg.type, len(buttons)))))
                    del g
                    gc.collect()
                    buttons[0].SendMessage(t.tUX_Message(300))
                    say(told)
                    return weakref.ref(buttons[0])
                say(collected(page()))
            """, ["[(300, 5)]", "collected"]),
            ("a page object whose bound method is the callback", """
                class Page:
                    def __init__(self, g):
                        self.label = t.uxLabel(g, P, 10, 10, 1, 2, 3, 1)
                        self.told = []
                        g.setSendMsgCallback(Told(act=self.on_message))
                    def on_message(self, msg):
                        self.told.append(msg.type)
                page = Page(g)
                del g
                page.label.SendMessage(t.tUX_Message(301))
                say(page.told)
                ref = weakref.ref(page)
                del page
                say(collected(ref))
            """, ["[301]", "collected"]),
            ("a row read back from its table, the table and manager made in a function", """
                def make():
                    g = t.GUIManager(None, None)
                    tb = t.uxTableCtrl(g, 1, "t", P, 100, 100, 3, 0)
                    tb.addRow(t.uxTableRow(tb, 0, 0, 20))
                    row = tb.getRow(0)
                    g.setSendMsgCallback(Told(row, tb))
                    return weakref.ref(row)
                say(collected(make()))
            """, ["collected"]),
            ("callbacks stored through the members refer to their holders", """
                b = button(g)
                g.m_sendmsg_cb = Told(b, g)
                g.m_hooksendmsg_cb = Told(b)
                dev = t.CCANDev()
                dev.m_cb = Frames(dev)
                with_device = t.GUIManager(None, dev)
                dev2 = t.CCANDev()
                m2 = t.GUIManager(None, dev2)
                dev2.m_cb = Frames(m2, button(m2))
                refs = [weakref.ref(o) for o in (b, dev, with_device, m2)]
                del g, b, dev, with_device, dev2, m2
                say([collected(r) for r in refs])
            """, [str(["collected"] * 4)]),
            ("a thread tells the manager through an element while the callback refers to it", """
                b = button(g)
                told = []
                g.setSendMsgCallback(Told(b, act=lambda msg: told.append(msg.type)))
                del g
                def tell():
                    for i in range(50):
                        b.SendMessage(t.tUX_Message(300 + i))
                worker = threading.Thread(target=tell)
                worker.start()
                worker.join()
                say(len(told))
                ref = weakref.ref(b)
                del b, worker
                say(collected(ref))
            """, ["50", "collected"]),
            ("a manager and a device the script keeps by their pointer objects only keep their callbacks", """
                told = []
                g.setSendMsgCallback(Told(g, act=lambda msg: told.append(msg.type)))
                dev = t.CCANDev()
                dev.m_cb = Frames(dev)
                pointers = [g.this, dev.this]
                del g, dev
                gc.collect()
                gc.collect()
                t.GUIManager.SendMessage(pointers[0], t.tUX_Message(303))
                say(told, t.CCANDev.m_cb.fget(pointers[1]) is not None)
            """, ["[303] True"]),
            ("a manager that lives on in another manager's panel keeps its callback", """
                p = panel()
                b = button(g)
                told = []
                g.setSendMsgCallback(Told(b, act=lambda msg: told.append(msg.type)))
                p.AddElement(b)
                ref = weakref.ref(b)
                del g, b
                say(collected(ref))
                ref().getGUIManager().SendMessage(t.tUX_Message(302))
                say(told)
                del p
                say(collected(ref))
            """, ["kept", "[302]", "collected"]),
        ]])

    def test_cycles_through_what_a_list_shows_are_collected(self):
        # A list control keeps the elements its items show; a callback of their manager that
        # refers to the list closes a cycle through them, collected once the script lets go and
        # not before: the list keeps an element the script dropped while the list lives.
        kept = KEEPERS + textwrap.dedent("""
            def listing():
                return t.uxLISTCtrl(g, 1, 0, 0, 100, 0, 0)
        """)
        self.run_cases([(name, textwrap.dedent(kept) + textwrap.dedent(code), expected) for name, code, expected in [
            ("an item's element, the callback refers to the list", """
                lst = listing()
                lst.AddItem(1, "a", None, button(g))
                g.setSendMsgCallback(Told(lst))
                ref = weakref.ref(lst)
                del g, lst
                say(collected(ref))
            """, ["collected"]),
            ("items of two lists, the hook callback refers to the elements, the lists in a panel", """
                p, shown = panel(g), [button(g) for _ in range(4)]
                for i in range(2):
                    lst = listing()
                    for b in shown:
                        lst.AddItem(i, "b", None, b)
                    p.AddElement(lst)
                g.setHookSendMsgCallback(Told(p, shown))
                ref = weakref.ref(shown[0])
                del g, p, lst, b, shown
                say(collected(ref))
            """, ["collected"]),
            ("an element of another manager's, its callback refers to the list", """
                other = t.GUIManager(None, None)
                lst, b = listing(), button(other)
                lst.AddItem(1, "a", None, b)
                other.setSendMsgCallback(Told(lst))
                refs = [weakref.ref(lst), weakref.ref(b)]
                del other, lst, b, g
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]),
            ("the list keeps the element the script dropped while the list lives", """
                lst = listing()
                lst.AddItem(1, "a", None, button(g))
                g.setSendMsgCallback(Told(lst))
                b = button(g)
                lst.AddItem(2, "b", None, b)
                ref = weakref.ref(b)
                del b
                say(collected(ref))
                del lst
                say(collected(ref))
                g.setSendMsgCallback(None)
                say(collected(ref))
            """, ["kept", "kept", "collected"]),
        ]])

    def test_a_kept_pointer_object_holds_what_its_instance_held(self):
        # The script keeps only an instance's `this`: the proxies the object holds stay as long
        # as it does, and go with the last pointer object.
        self.run_cases([(f"{what}, the script keeps its pointer object", f"""
            import weakref
            holder, held = {make}
            ref = weakref.ref(held)
            kept = holder.this
            del holder, held
            gc.collect()
            say(ref() is not None)
            del kept
            gc.collect()
            say(ref() is None)
        """, ["True", "True"]) for what, make in [
            ("a panel holding a button", "panel(), button(); holder.AddElement(held)"),
            ("a list showing a button",
             "t.uxLISTCtrl(gm, 1, 0, 0, 100, 0, 0), button(); holder.AddItem(1, 'a', None, held)"),
            ("a button made with a second manager", "None, t.GUIManager(None, None); holder = button(held)"),
        ]])

    def test_cycles_between_two_managers_are_collected(self):
        # A page of one manager shows widgets made with a second ("held abroad"), and callbacks
        # of either refer to the other's elements. The host keeps the guest manager alive while
        # it holds the widget, where the collector sees it: the whole cycle is collected once
        # the script lets go, and never ends what the other manager still holds.
        kept = KEEPERS + textwrap.dedent("""
            h = t.GUIManager(None, None)
            def page(with_manager=None):
                p1, p2 = panel(g), panel(h)
                p1.AddElement(button(h))
                p2.AddElement(button(g))
                if with_manager:
                    g.AddElement(p1)
                g.setSendMsgCallback(Told(p2))
                h.setHookSendMsgCallback(Told(p1))
                return p1, p2
            def painting(*elements):
                stop = threading.Event()
                def run():
                    while not stop.is_set():
                        try:
                            for e in elements:
                                e.OnPaint()
                        except ReferenceError:
                            return
                thread = threading.Thread(target=run)
                thread.start()
                return lambda: (stop.set(), thread.join())
            def crossed(a, b):
                # each manager shows the other's panel
                p1, p2 = panel(a), panel(b)
                a.AddElement(p2)
                b.AddElement(p1)
                return p1, p2
            def watching(*elements):
                # list items whose element reads None once it has ended
                items = [t.tListItem() for _ in elements]
                for item, element in zip(items, elements):
                    item.pElemt = element
                return items
        """)
        ends = {
            "dropped": "del g, h",
            "deleted host first": "m.delete_GUIManager(g); m.delete_GUIManager(h); del g, h",
            "deleted guest first": "m.delete_GUIManager(h); m.delete_GUIManager(g); del g, h",
        }
        cases = [
            ("a callback of each refers to the other's widget", """
                p, b = panel(g), button(h)
                p.AddElement(b)
                g.setSendMsgCallback(Told(b))
                h.setSendMsgCallback(Told(p))
                refs = [weakref.ref(p), weakref.ref(b)]
                del g, h, p, b
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]),
            ("only the guest's callback refers to the host's panel", """
                p = panel(g)
                p.AddElement(button(h))
                h.setSendMsgCallback(Told(p))
                ref = weakref.ref(p)
                del g, h, p
                say(collected(ref))
            """, ["collected"]),
            ("the guest's widget sits in the host's panel inside its own panel", """
                outer, inner = panel(h), panel(g)
                outer.AddElement(inner)
                b = button(h)
                inner.AddElement(b)
                h.setSendMsgCallback(Told(outer, b))
                refs = [weakref.ref(outer), weakref.ref(b)]
                del g, h, outer, inner, b
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]),
            ("the guest's widget is cleared from the host's panel, which lives on", """
                p, b = panel(g), button(h)
                p.AddElement(b)
                h.setSendMsgCallback(Told(p))
                p.Clear()
                ref = weakref.ref(p)
                del h, p, b
                say(collected(ref))
                g.DoGUI()
            """, ["collected"]),
            ("a tab of the guest's in the host's tab control, holding a panel of the host's", """
                tabs, tb = t.uxTabCtrl(g, 1, "T", P, 800, 40, 1, 2, 3, 9), t.uxTabItemCtrl(h, 1, "tab", 1, 2, None)
                tabs.AddTabItem(tb)
                tb.AddPanel(panel(g))
                h.setSendMsgCallback(Told(tabs))
                g.setSendMsgCallback(Told(tb))
                refs = [weakref.ref(tabs), weakref.ref(tb)]
                del g, h, tabs, tb
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]),
            ("a column of the guest's in a row of the host's table", """
                tb = t.uxTableCtrl(g, 1, "t", P, 100, 100, 3, 0)
                row = t.uxTableRow(tb, 0, 0, 20)
                row.addColumn(button(h))
                tb.addRow(row)
                h.setSendMsgCallback(Told(tb))
                ref = weakref.ref(tb)
                del g, h, tb, row
                say(collected(ref))
            """, ["collected"]),
            ("a list of the host's in a panel of the guest's shows the guest's widget", """
                lst, p = t.uxLISTCtrl(g, 1, 0, 0, 100, 0, 0), panel(h)
                lst.AddItem(1, "a", None, button(h))
                p.AddElement(lst)
                g.setSendMsgCallback(Told(p))
                h.setSendMsgCallback(Told(lst))
                refs = [weakref.ref(lst), weakref.ref(p)]
                del g, h, lst, p
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]),
            # A widget went into a container of its own manager's, and that container into the
            # other manager's page afterwards: the container stands for its manager there, and
            # the widget needs nothing of its own once its proxy went.
            *[(f"each holds the other's panel, and a widget sits in {how} that went over later", f"""
                inner, widget = {inner}, {widget}
                inner.{put}(widget)
                outer = {outer}
                outer.{add}(inner)
                g.AddElement(outer)
                h.AddElement(panel(g))
                items = watching(outer, inner, widget)
                h.setSendMsgCallback(Told(outer))
                {again}
                del g, h, outer, inner, widget
                gc.collect()
                say([item.pElemt is None for item in items])
            """, ["[True, True, True]"]) for how, inner, widget, put, outer, add, again in [
                ("a panel", "panel(h)", "button(h)", "AddElement", "panel(g)", "AddElement", ""),
                ("a tab", 't.uxTabItemCtrl(h, 1, "tab", 1, 2, None)', "panel(h)", "AddPanel",
                 't.uxTabCtrl(g, 1, "T", P, 800, 40, 1, 2, 3, 9)', "AddTabItem", ""),
                ("a table's row",
                 't.uxTableRow(t.uxTableCtrl(h, 1, "t", P, 100, 100, 3, 0), 0, 0, 20)', "button(h)", "addColumn",
                 't.uxTableCtrl(g, 1, "t", P, 100, 100, 3, 0)', "addRow", "del widget; widget = inner.getColumn(0)"),
            ]],
            # A pointer object kept after its instance went (the instance's `this`) still reaches
            # the manager: its callbacks stay, collection after collection, until the pointer
            # object goes, and only then do the managers end. The panel's instance lives on in
            # the other's callback, the manager's goes at once.
            *[(f"each holds the other's panel, the script keeps {what}'s pointer object", f"""
                p1, p2 = crossed(g, h)
                heard = []
                g.setSendMsgCallback(Told(p2, act=lambda msg: heard.append("g")))
                h.setSendMsgCallback(Told(p1, act=lambda msg: heard.append("h")))
                items = watching(p1, p2)
                kept = {name}.this
                del g, h, p1, p2
                gc.collect()
                gc.collect()
                t.GUIManager.SendMessage({manager}, t.tUX_Message(300))
                say(heard, [item.pElemt is None for item in items])
                del kept
                gc.collect()
                say([item.pElemt is None for item in items])
            """, ["['g'] [False, False]", "[True, True]"]) for what, name, manager in [
                ("a panel", "p1", "t.uxPanelCtrl.getGUIManager(kept)"), ("a manager", "g", "kept")]],
            ("each holds the other's panel, the script keeps a free panel's pointer object and deletes it", """
                (p1, p2), free = crossed(g, h), panel(g)
                free.AddElement(button(h))
                g.setSendMsgCallback(Told(p2))
                h.setSendMsgCallback(Told(p1))
                items = watching(p1, p2, free)
                kept = free.this
                del g, h, p1, p2, free
                gc.collect()
                say([item.pElemt is None for item in items])
                m.delete_uxPanelCtrl(kept)
                gc.collect()
                say([item.pElemt is None for item in items])
            """, ["[False, False, False]", "[True, True, True]"]),
            # Both managers' keepers are made again (their own were collected while a view kept
            # the managers), and the second one's allocation starts a collection, which finds
            # both let go: the keeper being replaced is not ended under its replacement.
            ("each holds the other's panel, a collection starts while a keeper is made again", """
                p1, p2 = crossed(g, h)
                g.setSendMsgCallback(Told(p2))
                h.setSendMsgCallback(Told(p1))
                items = watching(p1, p2)
                view = p1.getClientRect()
                del g, h, p1, p2
                gc.collect()
                del view
                gc.disable()
                read = items[1].pElemt
                del read
                read = items[0].pElemt
                gc.set_threshold(1)
                gc.enable()
                del read
                gc.set_threshold(700)
                gc.collect()
                say([item.pElemt is None for item in items])
            """, ["[True, True]"]),
            ("each holds the other's panel, their keepers made again one collection apart", """
                p1, p2 = crossed(g, h)
                items = watching(p1, p2)
                view = p1.getClientRect()
                del g, h, p1, p2
                gc.collect()
                del view
                for item in reversed(items):
                    read = item.pElemt
                    del read
                    gc.collect()
                say([item.pElemt is None for item in items])
            """, ["[True, True]"]),
            ("each manager holds the other's panel, the script lets go", """
                p1, p2 = crossed(g, h)
                items = watching(p1, p2)
                del g, h, p1, p2
                gc.collect()
                say([item.pElemt for item in items])
            """, ["[None, None]"]),
            ("each manager's panel holds the other's, which its manager holds, the script keeps one", """
                p1, p2, p3 = panel(g), panel(h), panel(h)
                p3.AddElement(p1)
                h.AddElement(p3)
                g.AddElement(p2)
                g.setSendMsgCallback(Told(p3))
                items = watching(p1, p2, p3)
                del g, h, p1, p3
                gc.collect()
                say([item.pElemt is None for item in items])
                p2.OnPaint()
                del p2
                gc.collect()
                say([item.pElemt is None for item in items])
            """, ["[False, False, False]", "[True, True, True]"]),
            ("each manager holds the other's panel, both let go inside a third manager's callback", """
                items = [t.tListItem() for _ in range(2)]
                def act(msg):
                    a, b = t.GUIManager(None, None), t.GUIManager(None, None)
                    p1, p2 = crossed(a, b)
                    items[0].pElemt, items[1].pElemt = p1, p2
                    del a, b, p1, p2
                    gc.collect()  # the call the callback runs in is on neither: they end at once
                    say("inside", [item.pElemt is None for item in items])
                gm.setSendMsgCallback(Told(act=act))
                gm.SendMessage(t.tUX_Message(300))
                say("after", [item.pElemt is None for item in items])
            """, ["inside [True, True]", "after [True, True]"]),
            *[(f"each holds the other's widget, the managers {how}", f"""
                p1, p2 = page(with_manager={with_manager})
                {ends[how]}
                refs = [weakref.ref(p1), weakref.ref(p2)]
                del p1, p2
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]) for how, with_manager in [("dropped", False), ("deleted host first", True),
                                                                  ("deleted guest first", False)]],
            ("each holds the other's widget, ended from other threads while a thread paints both", """
                p1, p2 = page(with_manager=True)
                stop = painting(p1, p2)
                for x in (h, g):
                    worker = threading.Thread(target=lambda: (m.delete_GUIManager(x), gc.collect()))
                    worker.start()
                    worker.join()
                del g, h, x, worker
                stop()
                refs = [weakref.ref(p1), weakref.ref(p2)]
                del p1, p2, stop
                say([collected(r) for r in refs])
            """, [str(["collected"] * 2)]),
        ]
        self.run_cases([(name, textwrap.dedent(kept) + textwrap.dedent(code), expected)
                        for name, code, expected in cases])

    def test_a_member_assignment_takes_no_ownership(self):
        # A record only points at what a member is given: the script's proxy still frees it,
        # once, and the record then points at nothing.
        self.run_cases([
            ("an item's element and icon stay the script's", """
                item = t.tListItem()
                b, img = button(), t.tImage()
                item.pElemt, item.pIcon = b, img
                say(b.thisown, img.thisown)
                del b, img
                gc.collect()
                say(item.pElemt, item.pIcon)
            """, ["True True", "None None"]),
            ("an item dropped before its element, which is deleted twice", """
                item = t.tListItem()
                b = button()
                item.pElemt = b
                del item
                b.OnPaint()
                m.delete_uxButton(b)
                m.delete_uxButton(b)
                refused(ReferenceError, b.OnPaint)
            """, [deleted("uxButton_OnPaint", "uxButton")]),
            ("one element in two items and a list, the list dropped last", """
                b = button()
                items = [t.tListItem() for _ in range(2)]
                for item in items:
                    item.pElemt = b
                lst = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
                lst.AddItem(1, "x", None, b)
                del b
                gc.collect()
                say([item.pElemt is None for item in items])
                del lst
                gc.collect()
                say([item.pElemt is None for item in items])
            """, ["[False, False]", "[True, True]"]),
        ])

    def test_a_subclass_attribute_of_the_held_dicts_name_changes_nothing(self):
        # What a holder's proxy holds sits in its instance, whatever a subclass defines under
        # the same name: a class attribute shared by every instance kept what each held after
        # it ended, and a property handing out new dicts held nothing.
        holders = KEEPERS + textwrap.dedent("""
            HOLDERS = {
                "panel": (t.uxPanelCtrl, button, lambda c, x: c(gm, 1, "p", P, 100, 100, 0).AddElement(x)),
                "list": (t.uxLISTCtrl, button, lambda c, x: c(gm, 1, 0, 0, 100, 0, 0).AddItem(1, "a", None, x)),
                "select": (t.uxSelectCtrl, panel, lambda c, x: c(gm, 1, P, 50, 20, 0x00FF00, x, panel())),
                "element": (t.uxButton, lambda: t.GUIManager(None, None), lambda c, x: c(x, 1, P, 10, 10, 1, 2, 3)),
            }
            def held_while_the_holder_lives(shadow):
                for kind, (base, make, hold) in HOLDERS.items():
                    cls = type("Shadowed", (base,), {"_tovgui_held": shadow})
                    made = []
                    real_init = cls.__init__
                    def init(self, *args, made=made, real_init=real_init):
                        made.append(self)
                        real_init(self, *args)
                    cls.__init__ = init
                    x = make()
                    hold(cls, x)
                    ref = weakref.ref(x)
                    del x
                    while_held = collected(ref)
                    made.clear()
                    say(kind, while_held, collected(ref))
        """)
        expected = [f"{kind} kept collected" for kind in ("panel", "list", "select", "element")]
        self.run_cases([(name, holders + textwrap.dedent(code), expected) for name, code in [
            ("a class attribute", "held_while_the_holder_lives({})"),
            ("a property", "held_while_the_holder_lives(property(lambda self: {}))"),
        ]])

    def test_proxies_outlive_what_their_containers_delete(self):
        # A container's end, clear or replacement lets go of what the script made: what the
        # script still holds is its own again, whole (a proxy a getter gave counts, as the
        # constructor's does); what it kept no proxy of ends, and its views say so.
        self.run_cases([
            ("widget after its panel is deleted, cleared or deleted by name", """
                for end in (lambda p: None, lambda p: p.Clear(), m.delete_uxPanelCtrl):
                    p, b, c = panel(), button(), button()
                    p.AddElement(b)
                    p.AddElement(c)
                    w = c.getClientRect()
                    del c
                    end(p)
                    del p
                    b.OnPaint()
                    panel().AddElement(b)
                    refused(ReferenceError, lambda: w.width)
            """, [deleted("uxRECT_width_get", "uxRECT")] * 3),
            ("tab after its tab control", """
                tabs, tb = t.uxTabCtrl(gm, 1, "T", P, 800, 40, 1, 2, 3, 9), tab()
                other = tab()
                tabs.AddTabItem(tb)
                tabs.AddTabItem(other)
                w = other.getClientRect()
                del tabs, other
                say(tb.getTabName())
                refused(ReferenceError, lambda: w.width)
            """, ["tab", deleted("uxRECT_width_get", "uxRECT")]),
            ("row after its table, column after its row", """
                tb = table()
                row = t.uxTableRow(tb, 0, 0, 20)
                row.addColumn(button())
                tb.addRow(row)
                column = row.getColumn(0)
                w = column.getClientRect()
                tb.Clear()
                say(row.getHeight())
                column.OnPaint()
                tb.repaintRow(row)
                del row
                column.OnPaint()
                say(column.thisown)
                del column
                refused(ReferenceError, lambda: w.width)
            """, ["20", "True", deleted("uxRECT_width_get", "uxRECT")]),
            ("list item's element after the element", """
                item, b = t.tListItem(), button()
                item.pElemt = b
                m.delete_uxButton(b)
                say(item.pElemt)
            """, ["None"]),
            ("list items' icons after the icons, whoever made them", """
                first, second, icon, kept = t.tListItem(), t.tListItem(), t.tImage(), t.tImage()
                kept.width = 7
                first.pIcon = icon
                second.pIcon = icon
                second.pIcon = kept
                m.delete_tImage(icon)
                say(first.pIcon, second.pIcon.width)
                gone = t.tListItem()
                gone.pIcon = kept
                del gone
                m.delete_tImage(kept)
                say(second.pIcon)
                pixels = dc.allocImage(t.uxRECT(0, 0, 4, 4), "icon")
                first.pIcon = pixels
                m.delete_tImage(pixels)
                say(first.pIcon)
            """, ["None 7", "None", "None"]),
            ("rectangle and text views after their element", """
                b, kb = button(), t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2)
                rect, name, text = b.getClientRect(), b.getName(), kb.getText()
                del b, kb
                refused(ReferenceError, lambda: rect.width)
                refused(ReferenceError, lambda: rect.move(1, 1))
                other = t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2)
                refused(ReferenceError, lambda: other.setText(text))
                refused(ReferenceError, lambda: other.setText(name))
            """, [deleted("uxRECT_width_get", "uxRECT"), deleted("uxRECT_move", "uxRECT"),
                  *[deleted("uxKeyboardCtrl_setText", "std::string")] * 2]),
            # The keyboard's keys and display are its own, and it goes on using them.
            ("keyboard cleared: what the script added goes, its own keys stay", """
                kb, b = t.uxKeyboardCtrl(gm, P, 400, 240, 1, 2), button()
                kb.AddElement(b)
                kb.Clear()
                panel().AddElement(b)
                kb.SetFocus(True)
                kb.OnMessage(t.tUX_Message(t.UX_MSG_TOUCH_EVENT, 1, 1, t.TYPE_RELEASE))
                for code in (3, 65):
                    kb.OnMessage(t.tUX_Message(t.UX_MSG_ON_BUTTON, code, 0))
                for _ in range(25):
                    kb.OnPaint()
                say("typed")
            """, ["typed"]),
        ])

    def test_ownership_a_script_sets_on_what_it_does_not_own_frees_nothing(self):
        # `thisown`, `acquire()` and `own(True)` flip any pointer object's flag; dropping one that
        # points into another object, or at a record another owns, must not free it.
        takes = [("thisown", "x.thisown = True"), ("acquire", "x.this.acquire()"), ("own", "x.this.own(True)")]
        self.run_cases([(f"{what}, taken by {how}", f"""
            {make}
            {take}
            del x
            gc.collect()
            say({check})
        """, [expected]) for how, take in takes for what, make, check, expected in [
            ("a button's rectangle", "b = button(); x = b.getClientRect()", "b.getClientRect().width", "10"),
            ("a list item's icon read back", "item, icon = t.tListItem(), t.tImage(); icon.width = 7; "
             "item.pIcon = icon; x = item.pIcon", "icon.width, item.pIcon.width", "7 7"),
        ]])

    def test_a_proxy_stands_for_one_pointer_object(self):
        # A chain of pointer objects has a call convert one further down than the one checked:
        # a view deleted through a record it hangs under, a conversion going round a pointer
        # object appended to itself, a second object chained by a second constructor run.
        tried = """
            def tried(call):
                try:
                    call()
                except Exception as e:
                    say(type(e).__name__)
                else:
                    say("taken")
            b = button()
        """
        self.run_cases([(what, textwrap.dedent(tried) + textwrap.dedent(code), expected) for what, code, expected in [
            ("a view chained under a record, deleted through it", """
                x = t.tImage()
                tried(lambda: x.this.append(b.getClientRect().this))
                tried(lambda: m.delete_uxRECT(x))
                say(b.getClientRect().width)
            """, ["AttributeError", "TypeError", "10"]),
            ("a pointer object appended to itself", """
                tried(lambda: b.this.append(b.this))
                tried(lambda: m.uxPanelCtrl_Clear(b))
            """, ["AttributeError", "TypeError"]),
            ("a constructor run again on its proxy", """
                tried(lambda: b.__init__(gm, 2, P, 10, 10, 1, 2, 3))
                say(b.this.next())
            """, ["TypeError", "None"]),
        ]])

    def test_deleting_clears_the_proxy(self):
        self.run_cases([
            ("widget deleted twice, then used", """
                b = button()
                m.delete_uxButton(b)
                m.delete_uxBaseElement(b)
                refused(ReferenceError, b.OnPaint)
                refused(ReferenceError, lambda: panel().AddElement(b))
                del b
            """, [deleted("uxButton_OnPaint", "uxButton"), deleted("uxPanelCtrl_AddElement", "uxButton")]),
            ("every pointer object and view of a widget its panel let go, deleted through one", """
                p, b = panel(), button()
                p.AddElement(b)
                item = t.tListItem()
                item.pElemt = b
                bare, second, rect = b.this, item.pElemt, b.getClientRect()
                p.Clear()
                m.delete_uxButton(bare)
                for call in (b.OnPaint, second.OnPaint, lambda: m.uxButton_OnPaint(bare), lambda: rect.width):
                    refused(ReferenceError, call)
                say(item.pElemt)
            """, [deleted("uxButton_OnPaint", "uxButton"), deleted("uxBaseElement_OnPaint", "uxBaseElement"),
                  deleted("uxButton_OnPaint", "uxButton"), deleted("uxRECT_width_get", "uxRECT"), "None"]),
            ("record deleted twice, then used", """
                r = t.uxRECT(1, 2, 3, 4)
                m.delete_uxRECT(r)
                m.delete_uxRECT(r)
                refused(ReferenceError, lambda: r.width)
                refused(ReferenceError, lambda: setattr(r, "left", 5))
                raw = m.new_tUX_Message(1)
                m.delete_tUX_Message(raw)
                refused(ReferenceError, lambda: m.tUX_Message_type_get(raw))
            """, [deleted("uxRECT_width_get", "uxRECT"), deleted("uxRECT_left_set", "uxRECT"),
                  deleted("tUX_Message_type_get", "tUX_Message")]),
            ("context and manager deleted twice", """
                m.delete_GUIManager(gm)
                m.delete_GUIManager(gm)
                m.delete_uxDC(dc)
                m.delete_uxDC(dc)
                refused(ReferenceError, lambda: dc.Init())
            """, [deleted("uxDC_Init", "uxDC")]),
            ("device and callbacks deleted twice, the device also through its member's callback", """
                dev = t.CCANDev()
                dev.m_cb = t.CANDevCB()
                m.delete_CCANDev(dev)
                m.delete_CCANDev(dev)
                refused(ReferenceError, dev.Close)
                cb, frames = t.GUIManagerCB(), t.CANDevCB()
                m.delete_GUIManagerCB(cb)
                m.delete_GUIManagerCB(cb)
                m.delete_CANDevCB(frames)
                m.delete_CANDevCB(frames)
            """, [deleted("CCANDev_Close", "CCANDev")]),
        ])

    def test_a_delete_frees_only_what_the_script_owns(self):
        def refused_delete(cls):
            return f"ValueError: in method 'delete_{cls}', the {cls} is not the script's to delete"

        self.run_cases([
            ("views, members and a second proxy of a callback", """
                b = button()
                rect = b.getClientRect()
                refused(ValueError, lambda: m.delete_uxRECT(rect))
                say(rect.width, b.getClientRect().width)
                item, icon = t.tListItem(), t.tImage()
                item.pIcon = icon
                refused(ValueError, lambda: m.delete_tImage(item.pIcon))
                icon.width = 3
                say(icon.width)
                class Told(t.GUIManagerCB):
                    def MessageReceived(self, msg):
                        say("told", msg.type)
                told = Told()
                gm.m_sendmsg_cb = told
                refused(ValueError, lambda: m.delete_GUIManagerCB(gm.m_sendmsg_cb))
                gm.SendMessage(t.tUX_Message(300))
                gm.DoGUI()
                m.delete_GUIManagerCB(told)
                gm.SendMessage(t.tUX_Message(301))
            """, [refused_delete("uxRECT"), "10 10", refused_delete("tImage"), "3", refused_delete("GUIManagerCB"),
                  "told 300"]),
            ("the message lent to a callback", """
                class Deletes(t.GUIManagerCB):
                    def MessageReceived(self, msg):
                        refused(ValueError, lambda: m.delete_tUX_Message(msg))
                        say(msg.type)
                gm.setSendMsgCallback(Deletes())
                gm.SendMessage(t.tUX_Message(300))
                raw = m.new_tUX_Message(5)
                m.delete_tUX_Message(raw)
                m.delete_tUX_Message(raw)
            """, [refused_delete("tUX_Message"), "300"]),
        ])

    def test_allocated_pixels_go_with_their_record(self):
        self.run_cases([
            ("records released with and without freeImage", """
                img = dc.allocImage(t.uxRECT(0, 0, 4, 4), "freed")
                dc.freeImage(img)
                del img
                kept = dc.allocImage(t.uxRECT(0, 0, 4, 4), "kept")
                twin = t.tImage()
                twin.data, twin.width, twin.height = kept.data, 4, 4
                del twin  # not the record that owns the pixels
                dc.BeginPaint(0, 0, 4, 4)
                dc.DrawImage(0, 0, kept)
                dc.EndPaint()
                dropped = dc.allocImage(t.uxRECT(0, 0, 4, 4), "dropped")
                copy = t.tImage()
                copy.data, copy.width, copy.height = dropped.data, 4, 4
                del dropped
                refused(ValueError, lambda: dc.DrawImage(0, 0, copy))
            """, ["ValueError: in method 'uxDC_DrawImage', argument 4: the image's pixels are freed or smaller than "
                  "its size"]),
        ])


if __name__ == "__main__":
    unittest.main()
