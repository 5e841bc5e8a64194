"""Objects made and dropped by the thousand leave nothing behind; the test support that shows
it (and the rest of the harness) works."""

import concurrent.futures
import gc
import os
import shutil
import subprocess
import tempfile
import unittest

import _tovgui as m
import _tovgui_peer as peer
import tovgui

from binding_support import (FEWEST_ROUNDS, GROWTH_MEASURED, SANITIZED, assert_no_growth, c_stdout, c_text, fixture_png,
                             install_stand_ins, module_function_names, run_bounded, run_python)

ROOT = GM = DC = None


def setUpModule():
    # Contexts open a memory framebuffer; pictures come from the image folder under ROOT.
    global ROOT, GM, DC
    ROOT = tempfile.mkdtemp(prefix="tovgui-lifetime-")
    if install_stand_ins(ROOT) != 0:
        raise RuntimeError("no memory framebuffer")
    os.makedirs(os.path.join(ROOT, "usr/share/ruv/gui"))
    for name, seed in (("leak.png", 0), ("leak-two.png", 1)):
        with open(os.path.join(ROOT, "usr/share/ruv/gui", name), "wb") as f:
            f.write(fixture_png("rgba", 16, 8, seed)[0])
    DC = m.new_uxDC()
    with c_stdout():
        GM = m.new_GUIManager(DC, None)


def tearDownModule():
    m.delete_GUIManager(GM)
    m.delete_uxDC(DC)
    shutil.rmtree(ROOT)


def records_round():
    # Every record form and its members, dropped by refcount or deleted explicitly.
    r = m.new_uxRECT(1, 2, 3, 4)
    m.uxRECT_move(r, 1, 1)
    copy = m.new_uxRECT(r)
    m.delete_uxRECT(copy)
    p = tovgui.uxPOINT(tovgui.uxPOINT(1, 2))
    msg = m.new_tUX_Message(256, 1, 2, 1)
    m.tUX_Message_pData_set(msg, p)
    p.thisown = True  # taken back from the record: the proxy frees it
    m.new_tUX_Message(259, 2, None)
    m.new_tUX_Message()
    e = m.new_tENUM()
    m.tENUM_text_set(e, "a text longer than the small-string buffer")
    m.tENUM_text_set(e, "and another one that replaces the first")
    item = tovgui.tListItem()
    item.item_text = "a text longer than the small-string buffer"
    choice = m.new_tEnumItem()
    m.tEnumItem_text_set(choice, "a text longer than the small-string buffer")
    m.delete_tEnumItem(choice)
    m.new_tStdIconItem()
    m.CTheme_SetNamedColor("lifetime.colour", 1, 2, 3)
    m.CTheme_ColorFromName("lifetime.colour", "widget", "element", 0, True)
    m.CTheme_DeleteNamedColor("lifetime.colour")
    m.CTheme_AppColors_set(m.cvar.CTheme_AppColors)
    tovgui.CTheme()


class _Frames(tovgui.CANDevCB):
    def MessageReceived(self, can_id, data, length):
        self.last = can_id


class _Messages(tovgui.GUIManagerCB):
    def MessageReceived(self, msg):
        if msg.type == 999:
            raise KeyError(msg.type)


def callbacks_round():
    # Callbacks owned by their proxies, or handed to the native side and deleted there;
    # managers and devices with their callbacks, messages and errors.
    dev = tovgui.CCANDev()
    owned, handed = _Frames(), _Frames()
    dev.registerCallback(owned)
    dev.OnCanMessage(1, None, 0)
    dev.m_cb = handed
    m.CANDevCB_MessageReceived(dev.m_cb, 2, None, 0)
    dev.m_cb = None
    m.delete_CANDevCB(handed)
    plain = tovgui.CANDevCB()
    plain.thisown = False
    m.disown_CANDevCB(plain)
    m.delete_CANDevCB(plain)
    gm = tovgui.GUIManager(None, dev)
    sent, hooked = _Messages(), _Messages()
    gm.setSendMsgCallback(sent)
    hooked.thisown = False
    m.disown_GUIManagerCB(hooked)
    gm.setHookSendMsgCallback(hooked)
    gm.SendMessage(tovgui.tUX_Message(300))
    gm.HookSendMessage(tovgui.tUX_Message(301))
    try:
        gm.SendMessage(tovgui.tUX_Message(999))
    except KeyError:
        pass
    gm.doTick()
    gm.DoGUI()
    gm.setHookSendMsgCallback(None)
    m.delete_GUIManagerCB(hooked)
    m.delete_GUIManager(gm)
    tovgui.IGUIManager()
    tovgui.CDrvInput()


class _Keeps(tovgui.GUIManagerCB):
    # Refers to what it was given: its own manager, or an element made with it.
    def __init__(self, kept):
        super().__init__()
        self.kept = kept

    def MessageReceived(self, msg):
        pass


class _KeepsFrames(tovgui.CANDevCB):
    def __init__(self, kept):
        super().__init__()
        self.kept = kept


def self_referring_round():
    # Callbacks that refer to their own manager, given to it, replaced, or dropped with it;
    # one manager outlives its proxy through an element while its callback refers to both.
    # Callbacks that refer only to an element of their manager, set or stored through a member,
    # and a device's frame callback that refers to a manager made with the device, or to the
    # device itself.
    gm = tovgui.GUIManager(None, None)
    gm.setSendMsgCallback(_Keeps(gm))
    gm.setHookSendMsgCallback(_Keeps(gm))
    gm.setHookSendMsgCallback(_Keeps(gm))
    other = tovgui.GUIManager(None, None)
    b = tovgui.uxButton(other, 1, tovgui.uxPOINT(0, 0), 10, 10, 1, 2, 3)
    other.setSendMsgCallback(_Keeps([other, b]))
    del other
    b.SendMessage(tovgui.tUX_Message(300))
    third = tovgui.GUIManager(None, None)
    panel = tovgui.uxPanelCtrl(third, 1, "p", tovgui.uxPOINT(0, 0), 10, 10, 0)
    panel.AddElement(tovgui.uxButton(third, 1, tovgui.uxPOINT(0, 0), 10, 10, 1, 2, 3))
    third.setSendMsgCallback(_Keeps(panel))
    third.m_hooksendmsg_cb = _Keeps(panel)
    dev = tovgui.CCANDev()
    dev.m_cb = _KeepsFrames(tovgui.GUIManager(None, dev))
    # A temporary registered callback that refers to its own device.
    own = tovgui.CCANDev()
    own.registerCallback(_KeepsFrames(own))


LONG_NAME = "a name longer than the small-string buffer"


def images_round():
    # A context with pictures loaded, found again by name and missing; images made, filled,
    # drawn, refused and freed; font records and sizes. Dropped by refcount or deleted.
    dc = m.new_uxDC()
    m.uxDC_loadImage(dc, "leak.png")
    m.uxDC_loadImage(dc, "leak-two.png", os.path.join(ROOT, "usr/share/ruv/gui/"))
    m.uxDC_loadImage(dc, "leak.png")
    m.uxDC_loadImage(dc, "missing.png")
    ref = m.new_tImage()
    m.uxDC_getImageRef(dc, 1, ref)
    area = m.new_uxRECT(0, 0, 16, 8)
    img = m.uxDC_allocImage(DC, area, LONG_NAME)
    m.uxDC_BeginPaint(DC, 0, 0, 16, 8)
    m.uxDC_DrawImage(DC, 0, 0, ref)
    m.uxDC_GetImage(DC, area, img)
    m.uxDC_DrawImage(DC, 0, 0, img, 1, 4)
    m.uxDC_EndPaint(DC)
    m.uxDC_freeImage(DC, img)
    for refused in (lambda: m.uxDC_freeImage(dc, ref), lambda: m.uxDC_getImageRef(dc, 5, ref),
                    lambda: m.uxDC_allocImage(dc, m.new_uxRECT(0, 0, 65535, 65535), LONG_NAME)):
        try:
            refused()
        except (ValueError, IndexError, MemoryError):
            pass
    font = m.uxDC_FontSelect(dc, 3)
    m.uxFONT_fontsize_set(font, m.uxDC_getFontSize(dc, m.FONT_SELECTED))
    m.uxFONT_fontsize_get(font)
    m.delete_uxFONT(m.new_uxFONT())
    named = tovgui.tImage()
    named.name = LONG_NAME
    m.delete_uxDC(m.new_uxDC())


def widgets_round():
    w = m.new_uxImage(GM, m.new_uxPOINT(0, 0), "leak.png")
    m.uxImage_addImage(w, "leak-two.png")
    m.uxImage_addImage(w, "missing.png")
    m.uxImage_showImage(w, 1)
    m.uxImage_OnMessage(w, m.new_tUX_Message(m.UX_MSG_REPAINT))
    m.uxImage_OnPaint(w)
    m.delete_uxImage(w)
    tovgui.uxImage(GM, tovgui.uxPOINT(5, 5), "missing.png", ROOT + "/")


def simple_widgets_round():
    # Every class of simple widget, dropped by refcount or deleted through its own or the base
    # function, with the calls that copy texts and the refusals that must free them.
    pos = tovgui.uxPOINT(10, 10)
    b = m.new_uxButton(GM, "leak", 1, pos, 40, 20, 1, 2, 3, True, 1, 5)
    m.uxButton_SetText(b, "text " * 20)
    m.uxBaseElement_setName(b, "name " * 20)
    m.uxBaseElement_getName(b)
    m.uxBaseElement_getClientRect(b)
    m.uxBaseElement_intersect(b, m.uxBaseElement_getClientRect(b), pos)
    for bad in ((b, "x", 1), (b, None, True, True, True)):
        try:
            m.uxButton_SetText(*bad)
        except NotImplementedError:
            pass
    m.delete_uxBaseElement(b)
    tovgui.uxButton(GM, 1, pos, 40, 20, 1, 2, 3).OnPaint()
    label = tovgui.uxLabel(GM, "leak", pos, 40, 20, 1, 2, 3, 1)
    label.setText("12", 1, 2)
    label.setLabelText("cap", "unit", 3)
    try:
        m.uxLabel_setText(label, None)
    except ValueError:
        pass
    bar = m.new_uxBarCtrl(GM, 1, 0, 0, 40, 20, 1, 2, 3)
    m.uxBarCtrl_setText(bar, "bar")
    m.uxBarCtrl_setLevel(bar, 5.0)
    m.delete_uxBarCtrl(bar)
    meter = tovgui.uxPeakMeter(GM, 1, 0, 0, 40, 20, 1, 2, 3, 4)
    meter.setLevel(3.0)
    meter.doTick()
    box = m.new_uxTextBox(GM, "leak", pos, 80, 40, 1, 2, 3, 1)
    m.uxTextBox_AddLine(box, "a%%b " * 30)
    m.uxTextBox_OnPaint(box)
    m.delete_uxTextBox(box)
    keyboard = tovgui.uxKeyboardCtrl(GM, pos, 400, 200, 1, 2)
    m.uxKeyboardCtrl_setText(keyboard, m.uxKeyboardCtrl_getText(keyboard))
    group = tovgui.uxGroup(GM, 1, "leak", pos, 40, 20, 5)
    select = m.new_uxSelectCtrl(GM, 1, pos, 40, 20, 1, 2, group, keyboard)
    m.uxSelectCtrl_SetActive(select, 2)
    m.delete_uxSelectCtrl(select)
    tovgui.uxImageButton(GM, pos, "leak.png", "missing.png")


def panels_round():
    # A panel deleting the children handed to it, cleared and refilled; popups and boxes with
    # their texts, refused formats included.
    pos = tovgui.uxPOINT(0, 0)
    panel = tovgui.uxPanelCtrl(GM, 1, "leak", pos, 800, 480, 0, 3)
    for i in range(3):
        panel.AddElement(tovgui.uxButton(GM, i, pos, 10, 10, 1, 2, 3))
    panel.SetTypeName("type " * 10, True)
    panel.SetCaptionIcon("leak.png", pos)
    panel.OnPaint()
    panel.Clear()
    panel.AddElement(tovgui.uxLabel(GM, pos, 10, 10, 1, 2, 3, 1))
    m.uxPanelCtrl_GetElementList(panel)
    m.delete_uxPanelCtrl(m.new_uxPanelCtrl(GM, 1, "leak", pos, 10, 10, "leak.png"))
    for kind in ("uxPopup", "uxPopupMsg", "uxPopupPB", "uxPopupValue"):
        popup = getattr(tovgui, kind)(GM, "leak", pos, 100, 60, 1, 2)
        popup.show()
        popup.OnPaint()
        popup.hide()
    pb = m.new_uxPopupPB(GM, "leak", pos, 100, 60, 1, 2)
    m.uxPopupPB_Message(pb, "title " * 10, "text " * 10)
    m.uxPopup_hide(pb)
    m.delete_uxPopupPB(pb)
    box = tovgui.uxMessageBox(GM, "leak", 300, 200, 1, 2, 3)
    box.show(pos, "title")
    box.setText("a%%b " * 30)
    box.AddLine("line %% " * 60)
    try:
        box.AddLine("50%")
    except ValueError:
        pass
    box.hide()


def containers_round():
    # Tables deleting rows and columns, tab controls deleting tabs and panels, what SetTabItem
    # and SetPanel replace going back to its proxy (dropped before or after), refused calls.
    # A keyboard (some forty buttons) as a replaced tab's panel makes a lost tab show.
    pos = tovgui.uxPOINT(0, 0)
    table = tovgui.uxTableCtrl(GM, 7, "leak", pos, 400, 100, 2, 0)
    for i in range(4):
        row = tovgui.uxTableRow(table, i, i, 40, "row " * 10)
        row.addColumn(tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3))
        row.addColumn(tovgui.uxLabel(GM, pos, 10, 10, 1, 2, 3, 1))
        table.addRow(row)
    table.selectRow(1)
    table.ScrollToSelected()
    table.getPanning()
    table.OnPaint()
    try:
        table.addRow(row)
    except ValueError:
        pass
    table.Clear()
    lone = tovgui.uxTableRow(table, 0, 0, 20)
    lone.addColumn(tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3))
    lone.Clear()
    lone.addColumn(tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3))
    tabs = tovgui.uxTabCtrl(GM, 1, "leak", pos, 800, 40, 1, 2, 3, 9)
    for name in ("a tab name longer than the small-string buffer", "B"):
        tab = tovgui.uxTabItemCtrl(GM, 3, name, 1, 2, None)
        tab.AddPanel(tovgui.uxPanelCtrl(GM, 1, "P", pos, 10, 10, 0))
        tab.AddPanel(tovgui.uxKeyboardCtrl(GM, pos, 400, 240, 1, 2))
        tabs.AddTabItem(tab)
    kept = tovgui.uxTabItemCtrl(GM, 3, "kept", 1, 2, None)
    kept.AddPanel(tovgui.uxKeyboardCtrl(GM, pos, 400, 240, 1, 2))
    tabs.AddTabItem(kept)
    tabs.SetTabItem(0, tovgui.uxTabItemCtrl(GM, 3, "new", 1, 2, None), "renamed " * 5)
    tabs.SetTabItem(2, tovgui.uxTabItemCtrl(GM, 3, "new", 1, 2, None))
    tab.SetPanel(1, tovgui.uxPanelCtrl(GM, 1, "P", pos, 10, 10, 0))
    tab.setTabName("another name longer than the buffer", 5)
    tabs.setActiveTab(1)
    tabs.OnPaint()
    try:
        tabs.AddTabItem(tab)
    except ValueError:
        pass
    del kept
    grid = tovgui.uxGridCtrl(GM, 1, pos, 300, 100, 3, 1, 2)
    for i in range(5):
        grid.AddLine("a line longer than the small-string buffer %d" % i)
    grid.OnPaint()
    grid.Clear()
    lst = tovgui.uxLISTCtrl(GM, 1, 0, 0, 100, 1, 2)
    lst.AddItem(7, "an item longer than the small-string buffer", None, None)
    lst.OnPaint()


def _value_label():
    return tovgui.uxValueLabel(GM, 1, 2, tovgui.uxPOINT(0, 0), 100, 30, 1, 2, 3, 4)


def _value_ctrl():
    return tovgui.uxValueCtrl(GM, 1, 2, "text", tovgui.uxPOINT(0, 0), 100, 30, 1, 1, 2, 3, "unit")


# One object of every class with a constructor, as scripts make them.
CONSTRUCTORS = {
    "CTheme": lambda: tovgui.CTheme(),
    "IGUIManager": lambda: tovgui.IGUIManager(),
    "CDrvInput": lambda: tovgui.CDrvInput(),
    "CCANDev": lambda: tovgui.CCANDev(),
    "CANDevCB": lambda: tovgui.CANDevCB(),
    "tUX_Message": lambda: tovgui.tUX_Message(256, 1, 2, 1),
    "uxFONT": lambda: tovgui.uxFONT(),
    "uxPOINT": lambda: tovgui.uxPOINT(1, 2),
    "uxRECT": lambda: tovgui.uxRECT(1, 2, 3, 4),
    "tImage": lambda: tovgui.tImage(),
    "uxDC": lambda: tovgui.uxDC(),
    "uxButton": lambda: tovgui.uxButton(GM, "name", 1, tovgui.uxPOINT(0, 0), 10, 10, 1, 2, 3),
    "uxBarCtrl": lambda: tovgui.uxBarCtrl(GM, 1, 0, 0, 10, 10, 1, 2, 3),
    "uxGridCtrl": lambda: tovgui.uxGridCtrl(GM, 1, tovgui.uxPOINT(0, 0), 10, 10, 3, 1, 2),
    "tStdIconItem": lambda: tovgui.tStdIconItem(),
    "uxPanelCtrl": lambda: tovgui.uxPanelCtrl(GM, 1, "P", tovgui.uxPOINT(0, 0), 10, 10, 0),
    "uxGroup": lambda: tovgui.uxGroup(GM, 1, "G", tovgui.uxPOINT(0, 0), 10, 10),
    "uxImage": lambda: tovgui.uxImage(GM, tovgui.uxPOINT(0, 0), "leak.png"),
    "uxImageButton": lambda: tovgui.uxImageButton(GM, tovgui.uxPOINT(0, 0), "leak.png", "leak-two.png"),
    "uxKeyboardCtrl": lambda: tovgui.uxKeyboardCtrl(GM, tovgui.uxPOINT(0, 0), 400, 240, 1, 2),
    "uxLabel": lambda: tovgui.uxLabel(GM, "L", tovgui.uxPOINT(0, 0), 10, 10, 1, 2, 3, 1),
    "tListItem": lambda: tovgui.tListItem(),
    "uxLISTCtrl": lambda: tovgui.uxLISTCtrl(GM, 1, 0, 0, 100, 1, 2),
    "uxMessageBox": lambda: tovgui.uxMessageBox(GM, "box", 100, 100, 1, 2, 3),
    "uxPeakMeter": lambda: tovgui.uxPeakMeter(GM, 1, 0, 0, 10, 10, 1, 2, 3, 4),
    "uxPopup": lambda: tovgui.uxPopup(GM, "p", tovgui.uxPOINT(0, 0), 10, 10, 1, 2),
    "uxPopupMsg": lambda: tovgui.uxPopupMsg(GM, "p", tovgui.uxPOINT(0, 0), 10, 10, 1, 2),
    "uxPopupPB": lambda: tovgui.uxPopupPB(GM, "p", tovgui.uxPOINT(0, 0), 10, 10, 1, 2),
    "uxPopupValue": lambda: tovgui.uxPopupValue(GM, "p", tovgui.uxPOINT(0, 0), 10, 10, 1, 2),
    "uxSelectCtrl": lambda: tovgui.uxSelectCtrl(GM, 1, tovgui.uxPOINT(0, 0), 10, 10, 1, None, None),
    "uxTabCtrl": lambda: tovgui.uxTabCtrl(GM, 1, "T", tovgui.uxPOINT(0, 0), 800, 40, 1, 2, 3, 9),
    "uxTabItemCtrl": lambda: tovgui.uxTabItemCtrl(GM, 1, "T", 1, 2, None, True),
    "uxTableCtrl": lambda: tovgui.uxTableCtrl(GM, 1, "T", tovgui.uxPOINT(0, 0), 100, 100, 3, 0, False, None),
    "uxTableRow": lambda: tovgui.uxTableRow(tovgui.uxTableCtrl(GM, 1, "T", tovgui.uxPOINT(0, 0), 100, 100, 3, 0),
                                            0, 0, 20),
    "uxTextBox": lambda: tovgui.uxTextBox(GM, "t", tovgui.uxPOINT(0, 0), 10, 10, 1, 2, 3, 1),
    "tENUM": lambda: tovgui.tENUM(),
    "uxValueCtrl": _value_ctrl,
    "tEnumItem": lambda: tovgui.tEnumItem(),
    "uxValueLabel": _value_label,
    "GUIManager": lambda: tovgui.GUIManager(None, None),
    "GUIManagerCB": lambda: tovgui.GUIManagerCB(),
}
def every_class_round():
    for make in CONSTRUCTORS.values():
        make()


def values_round():
    # Both value widgets with their choices and texts, dropped by refcount or deleted; a label
    # pointed at a list from elsewhere; the refused calls free what they converted.
    pos = tovgui.uxPOINT(10, 10)
    lbl = m.new_uxValueLabel(GM, "leak", 1, 2, pos, 120, 60, 1, 2, 3, 4, 5, True)
    m.uxValueLabel_SetLabelText(lbl, "label " * 10, "unit")
    for i in range(4):
        m.uxValueLabel_AddEnumText(lbl, "choice %d " % i * 5, i)
    m.uxValueLabel_getEnumText(lbl, 1)
    m.uxValueLabel_SetEncoderMode(lbl, 11)
    m.uxValueLabel_SetFloatValue(lbl, 2.0)
    m.uxValueLabel_setGrayedText(lbl, "grey " * 10)
    m.uxValueLabel_setEncoderFactor(lbl, 2.0, "x2 " * 10)
    m.uxValueLabel_SetTextValue(lbl, "text " * 10)
    m.uxValueLabel_OnPaint(lbl)
    for bad in ((lbl, None), (lbl, "x", 1.5)):
        try:
            m.uxValueLabel_AddEnumText(*bad)
        except (ValueError, NotImplementedError):
            pass
    m.uxValueLabel_ClearEnums(lbl)
    m.delete_uxValueLabel(lbl)
    choices = peer.new_choices()
    peer.choices_add(choices, "x" * 40, 1)
    other = tovgui.uxValueLabel(GM, 1, 2, pos, 120, 60, 1, 2, 3, 4)
    other.SetEnumRef(choices)
    other.AddEnumText("more " * 10)
    other.setConvertFunction(peer.CONVERT_HZ)
    other.SetFloatValue(1.0)
    del other
    peer.delete_choices(choices)
    ctrl = m.new_uxValueCtrl(GM, 1, 2, "caption " * 6, pos, 200, 24, m.uxValueCtrl_enumerator, 1, 2, 3, "format " * 6)
    for i in range(10):  # one more than the control keeps
        m.uxValueCtrl_SetEnumValue(ctrl, i, "enum " * 10)
    m.uxValueCtrl_SetValue(ctrl, 3)
    m.uxValueCtrl_OnPaint(ctrl)
    try:
        m.uxValueCtrl_SetTextValue(ctrl, None)
    except ValueError:
        pass
    m.delete_uxBaseElement(ctrl)
    text = tovgui.uxValueCtrl(GM, 1, 2, "caption", pos, 200, 24, m.uxValueCtrl_text, 1, 2, 3, "")
    text.SetTextValue("t" * 40)
    text.OnPaint()


class _Told(tovgui.GUIManagerCB):
    def MessageReceived(self, msg):
        pass


class _DeletesWhatItIsGiven(tovgui.GUIManagerCB):
    def MessageReceived(self, msg):
        m.delete_tUX_Message(self.sent)


def deleted_while_delivered_round():
    # Messages the script deletes while the manager still delivers them end as the delivery
    # returns: fifty a round, so that a message kept a round shows in resident size.
    told = _DeletesWhatItIsGiven()
    gm = tovgui.GUIManager(None, None)
    gm.setSendMsgCallback(told)
    for _ in range(50):
        told.sent = tovgui.tUX_Message(300)
        gm.SendMessage(told.sent)
    told.sent = None


def careless_round():
    # What scripts do carelessly: hand an element to a second container, delete what a
    # container holds or what is deleted, keep proxies and views past their objects, drop a
    # manager and its callback before its widgets, drop allocated images without freeImage.
    pos = tovgui.uxPOINT(0, 0)
    a, c = tovgui.uxPanelCtrl(GM, 1, "a", pos, 10, 10, 0), tovgui.uxPanelCtrl(GM, 1, "c", pos, 10, 10, 0)
    b = tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3)
    b_panel = tovgui.uxPanelCtrl(GM, 1, "b", pos, 10, 10, 0)
    a.AddElement(b)
    a.AddElement(b_panel)
    for refused in (lambda: c.AddElement(b), lambda: m.delete_uxButton(b), lambda: b_panel.AddElement(a)):
        try:
            refused()
        except ValueError:
            pass
    rect = b.getClientRect()
    a.Clear()
    for refused in (b.OnPaint, lambda: rect.width, lambda: c.AddElement(b)):
        try:
            refused()
        except ReferenceError:
            pass
    x = tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3)
    name = x.getName()
    item = tovgui.tListItem()
    item.pElemt = x
    m.delete_uxButton(x)
    m.delete_uxButton(x)
    del name
    gm = tovgui.GUIManager(None, None)
    kept = tovgui.uxButton(gm, 1, pos, 10, 10, 1, 2, 3)
    gm.AddElement(tovgui.uxPanelCtrl(gm, 1, "top", pos, 10, 10, 0))
    gm.setSendMsgCallback(_Told())
    del gm
    kept.getGUIManager().SendMessage(tovgui.tUX_Message(300))
    del kept
    lst = tovgui.uxLISTCtrl(GM, 1, 0, 0, 100, 1, 2)
    lst.AddItem(1, "item", tovgui.tImage(), tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3))
    m.uxDC_allocImage(DC, tovgui.uxRECT(0, 0, 10, 10), "dropped")


def two_managers_round():
    # Each manager's panel shows a widget of the other's and each callback refers to the other
    # manager's panel: a cycle through both, for the collector.
    pos = tovgui.uxPOINT(0, 0)
    g, h = tovgui.GUIManager(None, None), tovgui.GUIManager(None, None)
    p, q = tovgui.uxPanelCtrl(g, 1, "p", pos, 10, 10, 0), tovgui.uxPanelCtrl(h, 1, "q", pos, 10, 10, 0)
    p.AddElement(tovgui.uxButton(h, 1, pos, 10, 10, 1, 2, 3))
    q.AddElement(tovgui.uxButton(g, 1, pos, 10, 10, 1, 2, 3))
    g.AddElement(p)
    told_g, told_h = _Told(), _Told()
    told_g.kept, told_h.kept = q, p
    g.setSendMsgCallback(told_g)
    h.setHookSendMsgCallback(told_h)
    # And each manager holds a panel of the other's: they live on only through each other.
    g.AddElement(tovgui.uxPanelCtrl(h, 1, "r", pos, 10, 10, 0))
    h.AddElement(tovgui.uxPanelCtrl(g, 1, "s", pos, 10, 10, 0))


def referring_lists_round():
    # A free-standing list whose item's widget refers back to it, and one whose item's widget
    # has a manager whose callback refers to the list: cycles the collector must see whole
    # while the list's manager lives on. And a select control between its two panels.
    pos = tovgui.uxPOINT(0, 0)
    lst = tovgui.uxLISTCtrl(GM, 1, 0, 0, 100, 1, 2)
    w = tovgui.uxButton(GM, 1, pos, 10, 10, 1, 2, 3)
    w.back = lst
    lst.AddItem(1, "item", None, w)
    other = tovgui.uxLISTCtrl(GM, 1, 0, 0, 100, 1, 2)
    g = tovgui.GUIManager(None, None)
    told = _Told()
    told.kept = other
    g.setSendMsgCallback(told)
    other.AddItem(2, "item", None, tovgui.uxButton(g, 1, pos, 10, 10, 1, 2, 3))
    focus, module = tovgui.uxPanelCtrl(GM, 1, "f", pos, 10, 10, 0), tovgui.uxPanelCtrl(GM, 1, "m", pos, 10, 10, 0)
    select = tovgui.uxSelectCtrl(GM, 1, pos, 10, 10, 1, focus, module)
    focus.AddElement(select)
    select.back = (focus, module)
    select.OnMessage(tovgui.tUX_Message(tovgui.UX_MSG_TOUCH_EVENT, 5, 5, tovgui.TYPE_PRESS))


def opened_context_round():
    dc = tovgui.uxDC()
    dc.Init()
    dc.Test()


class Lifetime(unittest.TestCase):
    def test_contexts_images_and_fonts_leave_nothing_behind(self):
        assert_no_growth(images_round)

    def test_image_widgets_leave_nothing_behind(self):
        assert_no_growth(widgets_round)

    def test_simple_widgets_leave_nothing_behind(self):
        # A keyboard holds some forty buttons: fewer rounds already show a leak.
        assert_no_growth(simple_widgets_round, rounds=300)

    def test_panels_popups_and_boxes_leave_nothing_behind(self):
        assert_no_growth(panels_round, rounds=300)

    def test_tables_tabs_grids_and_lists_leave_nothing_behind(self):
        assert_no_growth(containers_round, rounds=300)

    def test_every_class_with_a_constructor_leaves_nothing_behind(self):
        constructed = [n[len("new_"):] for n in module_function_names() if n.startswith("new_")]
        self.assertEqual(list(CONSTRUCTORS), constructed)
        assert_no_growth(every_class_round, rounds=FEWEST_ROUNDS)

    def test_value_widgets_leave_nothing_behind(self):
        # Rounds are cheap: enough of them that one label left behind per round shows.
        with c_stdout():  # the manager's line for every value set
            assert_no_growth(values_round)

    def test_cycles_between_two_managers_leave_nothing_behind(self):
        assert_no_growth(two_managers_round, rounds=300)

    def test_lists_and_selects_that_are_referred_back_to_leave_nothing_behind(self):
        assert_no_growth(referring_lists_round, rounds=300)

    def test_contexts_with_a_display_leave_nothing_behind(self):
        # Each holds two screen-sized layers: a few rounds would show a context left behind, but
        # not a small record of one.
        with c_stdout():
            assert_no_growth(opened_context_round, rounds=FEWEST_ROUNDS, warmup=10)

    def test_callbacks_managers_and_devices_leave_nothing_behind(self):
        assert_no_growth(callbacks_round)

    def test_callbacks_that_refer_to_their_manager_leave_nothing_behind(self):
        assert_no_growth(self_referring_round, rounds=500)

    def test_messages_deleted_while_delivered_leave_nothing_behind(self):
        assert_no_growth(deleted_while_delivered_round, rounds=300)

    def test_careless_lines_leave_nothing_behind(self):
        assert_no_growth(careless_round, rounds=300)

    def test_a_subclass_instance_read_back_by_a_getter_is_that_instance(self):
        # Its finalizer must not run while the script still holds the element through what the
        # getter gave back, and does once the element and its table went.
        ended = []

        class Row(tovgui.uxTableRow):
            def __del__(self):
                ended.append("ended")

        table = tovgui.uxTableCtrl(GM, 7, "t", tovgui.uxPOINT(0, 0), 100, 100, 3, 0)
        row = Row(table, 5, 5, 20)
        table.addRow(row)
        read = table.getRow(0)
        self.assertIs(read, row)
        del row
        gc.collect()
        self.assertEqual(ended, [])
        del read, table
        gc.collect()
        self.assertEqual(ended, ["ended"])

    def test_allocated_images_dropped_without_free_leave_nothing_behind(self):
        # A 10x10 image left behind is 400 bytes of pixels a round.
        area = m.new_uxRECT(0, 0, 10, 10)
        assert_no_growth(lambda: m.uxDC_allocImage(DC, area, "dropped"))

    def test_records_and_theme_leave_nothing_behind(self):
        assert_no_growth(records_round)

    @unittest.skipUnless(GROWTH_MEASURED, "growth is measured in the plain build")
    def test_one_record_left_behind_a_round_trips_the_check(self):
        # At the default rounds and at the fewest a check may make. The plainest script object,
        # 16 bytes, goes into a slot made beforehand: nothing else grows (but the interpreter's
        # record of a traced block, in the C heap). The smallest native block, one byte asked for.
        import ctypes
        kept, slots, malloc = [], [None] * 5000, ctypes.CDLL(None).malloc
        free_slot = iter(range(len(slots)))
        leaks = [("a record the script keeps", lambda: kept.append(m.new_uxRECT()), "Python memory grew"),
                 ("a native record nothing owns", lambda: m.new_tUX_Message(1).disown(), "the C heap in use grew"),
                 ("the smallest script object", lambda: slots.__setitem__(next(free_slot), object()), "grew"),
                 ("the smallest native block", lambda: malloc(1), "the C heap in use grew")]
        for what, leak, said in leaks:
            for rounds in (400, FEWEST_ROUNDS):
                with self.subTest(what, rounds=rounds):
                    with self.assertRaises(AssertionError) as e:
                        assert_no_growth(leak, rounds=rounds)
                    self.assertIn(said, str(e.exception))
        # Fewer rounds a stretch would let the floor hide a record a round.
        with self.assertRaises(ValueError):
            assert_no_growth(lambda: None, rounds=FEWEST_ROUNDS - 1)


class Harness(unittest.TestCase):
    def test_c_stdout_collects_native_output_and_restores_the_descriptor(self):
        import ctypes
        libc = ctypes.CDLL(None)
        before = os.fstat(1)
        with c_stdout() as out:
            libc.printf(b"from C %d\n", 42)  # buffered in C stdio until flushed
        self.assertEqual(c_text(out), "from C 42\n")
        after = os.fstat(1)
        self.assertEqual((after.st_dev, after.st_ino), (before.st_dev, before.st_ino))
        with c_stdout() as out:
            pass
        self.assertEqual(c_text(out), "")

    def test_runner_reports_output_status_and_time_out(self):
        r = run_python("import tovgui, sys; print(tovgui.UX_MSG_KEY); sys.exit(3)")
        self.assertEqual((r.returncode, r.stdout), (3, "257\n"))
        with self.assertRaises(subprocess.TimeoutExpired):
            run_python("import time; time.sleep(10)", timeout=0.5)

    def test_a_bounded_run_is_ended_only_once_it_stops_moving(self):
        # Quiet for at most 20 s (times the factor): runs that print, or count rounds, for more
        # than twice as long end on their own; one that waits in silence is ended, its stack
        # shown. None imports the module, whose import alone took that long on a loaded machine.
        quiet, moving = 20, 45
        scripts = {
            "printing": f"import time\nend = time.monotonic() + {moving}\n"
                        "while time.monotonic() < end:\n    print('.', flush=True)\n    time.sleep(0.05)\n",
            "counting": f"import time\nfrom script_progress import note_progress\nend = time.monotonic() + {moving}\n"
                        "while time.monotonic() < end:\n    note_progress()\n    time.sleep(0.05)\n",
            "silent": "import threading\ndef waits_for_ever():\n    threading.Event().wait()\nwaits_for_ever()\n",
        }
        with concurrent.futures.ThreadPoolExecutor(len(scripts)) as pool:
            runs = dict(zip(scripts, pool.map(lambda code: run_bounded(code, quiet, dict(os.environ)),
                                              scripts.values())))
        for name in ("printing", "counting"):
            self.assertEqual(runs[name].returncode, 0, runs[name].stderr)
        silent = runs["silent"]
        self.assertEqual(silent.returncode, 1)
        self.assertTrue(silent.stderr.startswith("hung: nothing moved for"), silent.stderr)
        self.assertIn("waits_for_ever", silent.stderr)

    @unittest.skipUnless(SANITIZED, "only the sanitizer configuration watches memory")
    def test_sanitizer_sees_the_module(self):
        # Reading a record's memory after the module deleted it (the module itself refuses to):
        # the runtime must be loaded, and the module built with it to show in the report.
        r = run_python("import ctypes, _tovgui as m\n"
                       "r = m.new_uxRECT(1, 2, 3, 4)\n"
                       "address = int(r)\n"
                       "m.delete_uxRECT(r)\n"
                       "ctypes.string_at(address, 4)\n")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("heap-use-after-free", r.stderr)
        self.assertIn("_wrap_delete_uxRECT", r.stderr)


if __name__ == "__main__":
    unittest.main()
