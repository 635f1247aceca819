"""The device window from outside: its actions answer a screen reader at
once, its grid reads the online state, the focus stays after the online
test, and the arrow keys and the accessibility table move the edit panel."""
import outside as o
from outside import Atspi

DEVICES = ["Vekt 1|127.0.0.2|ZQ|1", "Vekt 2|127.0.0.3|ZQ|1", "Vekt 3|127.0.0.4|ZQ|1"]


def open_devices(s):
    s.install(devices=DEVICES, users=["admin:hemmelig:2"])
    s.start("/ng")
    return s.window("Enheter")


def link(window, text):
    return o.wait_for(f"the link {text!r}", lambda: o.find(window, o.named(text, "push button")))


def check_a_link_that_opens_a_modal_window_answers_at_once():
    with o.Session("devices-modal") as s:
        window = open_devices(s)
        # Each pressed through the accessibility bus: the call returns while
        # the modal window it opened is up.
        o.do_action(link(window, "Konfigurer Display"), "Press")
        display = s.window("Endre Displaytekst")
        s.keys.press("Escape")
        s.gone("Endre Displaytekst")
        assert display is not None


def check_the_grid_reads_each_devices_online_state_and_the_focus_stays():
    with o.Session("devices-online") as s:
        window = open_devices(s)
        grid = o.wait_for("the device grid", lambda: o.find(window, o.described("FG_Vekter")))
        s.focus(window, o.named("Sjekk Onlinestatus på enheter", "push button"), "the online test")
        s.keys.press("Return")

        def online_cells():
            rows = Atspi.Table.get_n_rows(grid)
            cells = [o.name(Atspi.Table.get_accessible_at(grid, r, 5)) for r in range(rows)]
            return cells if all(cells) else None

        problems = []
        try:
            cells = o.wait_for("every device's online state read", online_cells)
            if any(c not in ("Svarer", "Svarer ikke") for c in cells):
                problems.append(f"online cells read {cells}")
        except o.Failure as e:
            problems.append(str(e))
        # The keyboard focus is back on the link that started the test.
        try:
            s.wait_focus(window, o.named("Sjekk Onlinestatus på enheter"), "the focus back on the online test")
        except o.Failure as e:
            problems.append(str(e))
        assert not problems, "; ".join(problems)


def check_the_panel_follows_the_current_row_and_an_update_writes_the_device_shown():
    with o.Session("devices-rows") as s:
        s.install(devices=DEVICES, users=["admin:hemmelig:2"])
        s.start()
        s.login("admin", "hemmelig")
        start = s.activate(lambda t: t.startswith("Korvell Konfigurasjon"))
        o.do_action(o.wait_for("Enheter", lambda: o.find(start, o.named("Enheter", "push button"))), "Press")
        window = s.activate("Enheter")
        grid = s.focus(window, o.described("FG_Vekter"), "the device grid")
        name = o.wait_for("Text_vektnavn", lambda: o.find(window, o.described("Text_vektnavn")))
        address = o.find(window, o.described("Text_ip_dns"))
        # The arrow keys move the current row; the panel shows its device.
        shown = o.text_of(name)
        for _ in range(3):
            if shown == "Vekt 2":
                break
            s.keys.press("Down")
            before = shown
            shown = o.wait_for("the panel to follow the arrow key",
                               lambda: (lambda t: t if t and t != before else None)(o.text_of(name)))
        assert shown == "Vekt 2", shown
        assert o.text_of(address) == "127.0.0.3", o.text_of(address)
        s.grab("Enheter", "outside_device_window_after_arrow_keys.png")
        # "Oppdater Enhet" writes exactly that device.
        s.focus(window, o.described("Text_vektnavn"), "Enhetsnavn")
        s.keys.press("ctrl+a")
        s.keys.type("Vekt 2b")
        o.wait_for("the new name typed", lambda: o.text_of(name) == "Vekt 2b")
        s.focus(window, o.described("Command_oppdaterenhet"), "Oppdater Enhet")
        s.keys.press("Return")
        # The device keeps its number, which a device has: the question whether
        # to use it, answered "Ja".
        question = s.window("")
        o.wait_for("the question", lambda: "Denne id er i bruk" in " ".join(
            o.text_of(n) or "" for n in o.walk(question) if o.role(n) == "text"))
        o.do_action(o.find(question, o.named("Ja", "push button")), "Press")
        want = [("Vekt 1", "127.0.0.2", "1"), ("Vekt 2b", "127.0.0.3", "2"), ("Vekt 3", "127.0.0.4", "3")]
        o.wait_for("the device shown stored, the others as they were",
                   lambda: s.stored("tblEnheter", "EnhetsNavn, EnhetsIP, EnhetIdent") == want)
        # A row chosen through the accessibility table: the panel follows too.
        assert Atspi.Table.add_row_selection(grid, 2)
        o.wait_for("the panel on the row chosen over the accessibility bus",
                   lambda: o.text_of(name) == "Vekt 3" and o.text_of(address) == "127.0.0.4")


def check_the_display_refuses_a_character_quoting_what_was_typed():
    with o.Session("devices-display") as s:
        window = open_devices(s)
        s.focus(window, o.named("Konfigurer Display", "push button"), "Konfigurer Display")
        s.keys.press("Return")
        display = s.activate("Endre Displaytekst")
        field = s.focus(display, o.described("txtDisplayText"), "the display text")
        # The arrow as an input method or a paste puts it in: the X server's
        # test keyboard has no key for it.
        s.keys.type("Pris ")
        o.wait_for("the typed text", lambda: o.text_of(field) == "Pris ")
        Atspi.EditableText.insert_text(field, 5, "→", 1)
        o.wait_for("the arrow", lambda: o.text_of(field) == "Pris →")
        s.keys.press("End")
        s.keys.type(" ned")
        o.wait_for("the typed text", lambda: o.text_of(field) == "Pris → ned")
        s.focus(display, o.named("Send til Enhet", "push button"), "Send til Enhet")
        s.keys.press("Return")
        box = s.window("FEIL!")
        text = o.wait_for("the message", lambda: o.text_of(o.find(box, o.described("txt_msg"))))
        s.grab("FEIL!", "outside_display_refused_character.png")
        assert text == 'Teksten "Pris → ned" har tegn som enheten ikke kan vise', text
        s.keys.press("Return")
        s.gone("FEIL!")
        # The form stays open with what was typed; nothing was kept.
        assert o.text_of(field) == "Pris → ned", o.text_of(field)
        assert s.stored("tblDisplay", "DisplayTekst") == []


o.run([
    check_a_link_that_opens_a_modal_window_answers_at_once,
    check_the_display_refuses_a_character_quoting_what_was_typed,
    check_the_grid_reads_each_devices_online_state_and_the_focus_stays,
    check_the_panel_follows_the_current_row_and_an_update_writes_the_device_shown,
])
