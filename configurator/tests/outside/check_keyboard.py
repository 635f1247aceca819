"""The keyboard editor from outside: every key field reads its key, the cut
status line reads whole, and the key's menu opens from the keyboard and
through the accessibility bus, whose menu items answer at once; a delivery
made while korapp is open is in the list when the editor opens next."""
import os
import subprocess

import outside as o
from outside import Atspi

TITLE = "Konfigurer Tastaturlayout"


def open_editor(s, **kw):
    s.install(devices=["Vekt 1|127.0.0.2|ZQ|1"])
    s.start("/ng", **kw)
    devices = s.activate("Enheter")
    s.focus(devices, o.named("Konfigurer Tastatur", "push button"), "Konfigurer Tastatur")
    s.keys.press("Return")
    return s.activate(TITLE)


def open_menu(window):
    """The key menu while it is open."""
    def probe():
        for n in o.children(window):
            if o.role(n) == "popup menu" and o.has_state(n, Atspi.StateType.SHOWING):
                return n
        return None
    return probe


def menu_items(menu):
    return [o.name(n) for n in o.children(menu)]


def check_key_fields_and_the_cut_status_read_whole():
    with o.Session("keyboard-names") as s:
        editor = open_editor(s, no_pdf_viewer=True)
        names = {}
        for n in o.walk(editor):
            d = n.get_description()
            if d.startswith("txt_tastKnapper(") or d.startswith("Text_PLU("):
                names[d] = o.name(n)
        keys = len([d for d in names if d.startswith("Text_PLU(")])
        assert keys >= 50, names
        for i in range(keys):
            assert names[f"txt_tastKnapper({i})"] == f"Tast {i + 1} tekst", names[f"txt_tastKnapper({i})"]
            assert names[f"Text_PLU({i})"] == f"Tast {i + 1} PLU", names[f"Text_PLU({i})"]
        o.do_action(o.find(editor, o.named("Skriv ut Tastaturmal", "push button")), "Press")
        status = o.find(editor, o.described("Status"))
        whole = o.wait_for("the status that no viewer opened the sheet",
                           lambda: (lambda t: t if "ingen PDF-leser" in t else None)(o.name(status)))
        assert whole.endswith("men ingen PDF-leser åpnet den"), whole
        assert "…" not in whole, whole
        s.grab(TITLE, "outside_keyboard_editor.png")


def check_the_key_menu_opens_from_the_keyboard_and_the_accessibility_bus():
    with o.Session("keyboard-menu") as s:
        editor = open_editor(s)
        expected = ["Rediger Tekst", "Nullstill Felt", "Velg Farge"]
        for keys in (["Menu"], ["shift+F10"]):
            key = s.focus(editor, o.described("txt_tastKnapper(4)"), "key 5")
            s.keys.press(*keys)
            menu = o.wait_for(f"the key menu after {keys}", open_menu(editor))
            assert menu_items(menu) == expected, menu_items(menu)
            s.keys.press("Escape")
            o.wait_for("the menu to close", lambda: open_menu(editor)() is None)
        # Through the accessibility bus: the menu of the focused key, then
        # its items, each call answered at once.
        def choose(item):
            o.do_action(key, "ShowMenu")
            menu = o.wait_for("the key menu over the accessibility bus", open_menu(editor))
            o.do_action([n for n in o.children(menu) if o.name(n) == item][0], "Press")
            o.wait_for("the menu to close", lambda: open_menu(editor)() is None)

        choose("Rediger Tekst")
        o.wait_for("key 5 open for editing", lambda: o.has_state(key, Atspi.StateType.EDITABLE))
        s.focus(editor, o.described("txt_tastKnapper(4)"), "key 5")
        s.keys.press("ctrl+a")
        s.keys.type("abc")
        o.wait_for("the typed key text", lambda: o.text_of(key) == "abc")
        choose("Nullstill Felt")
        o.wait_for("key 5 reset to its number", lambda: o.text_of(key) == "5")


def check_the_editor_opened_after_a_delivery_lists_its_articles():
    """A fresh folder has no articles; the store's first delivery, imported
    while korapp is open, is in the editor's list when it opens next."""
    with o.Session("keyboard-delivery") as s:
        editor = open_editor(s)
        status = o.find(editor, o.described("Status"))
        grid = o.wait_for("the article grid", lambda: o.find(editor, o.described("FG_Vareliste")))
        assert "Ingen varer" in o.name(status), o.name(status)
        o.do_action(o.find(editor, o.named("Avslutt Konfigurasjonen", "push button")), "Press")
        s.gone(TITLE)
        # The delivery, imported and stored as korcom does, korapp still open.
        delivery = os.path.join(s.tmp, "ordre_20240101_120000.xml")
        subprocess.run([os.path.join(o.BINARY_DIR, "tools", "gendelivery", "gendelivery"), "5", delivery],
                       check=True, capture_output=True, timeout=o.patience(60))
        subprocess.run([os.path.join(o.BINARY_DIR, "driver", "korcom_import"), "--folder", s.folder, "--cleanup",
                        delivery], check=True, capture_output=True, timeout=o.patience(120))
        plus = sorted(p for (p,) in s.stored("tblArtikkelMaster", "ArtikkelPLU"))
        assert len(plus) == 5, plus
        devices = s.activate("Enheter")
        s.focus(devices, o.named("Konfigurer Tastatur", "push button"), "Konfigurer Tastatur")
        s.keys.press("Return")
        editor = s.activate(TITLE)
        grid = o.wait_for("the article grid", lambda: o.find(editor, o.described("FG_Vareliste")))

        def listed():
            # The PLU column, without its header.
            cells = [o.name(Atspi.Table.get_accessible_at(grid, r, 0)) for r in range(Atspi.Table.get_n_rows(grid))]
            return sorted(c for c in cells if c != "PLU")

        try:
            o.wait_for("the five articles listed", lambda: listed() == plus)
        except o.Failure as e:
            raise o.Failure(f"{e}: the list holds {listed()}, the database {plus}")
        status = o.find(editor, o.described("Status"))
        assert "Ingen varer" not in o.name(status), o.name(status)
        send = o.find(editor, o.named("Lagre og send til enhet", "push button"))
        assert send is not None and o.has_state(send, Atspi.StateType.SENSITIVE)
        s.grab(TITLE, "outside_keyboard_editor_after_delivery.png")


o.run([
    check_key_fields_and_the_cut_status_read_whole,
    check_the_editor_opened_after_a_delivery_lists_its_articles,
    check_the_key_menu_opens_from_the_keyboard_and_the_accessibility_bus,
])
