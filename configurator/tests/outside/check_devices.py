"""The device window from outside: its actions answer a screen reader at
once, its grid reads the online state, the focus stays after the online
test, the arrow keys and the accessibility table move the edit panel, an
update asks about a number only when another device holds it, and a text
form keeps a refused text."""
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
        # "Oppdater Enhet" writes exactly that device. It keeps its own
        # number, which no other device holds: no question.
        s.focus(window, o.described("Text_vektnavn"), "Enhetsnavn")
        s.keys.press("ctrl+a")
        s.keys.type("Vekt 2b")
        o.wait_for("the new name typed", lambda: o.text_of(name) == "Vekt 2b")
        active = s.focus(window, o.described("Check_vektaktiv"), "Aktiv")
        s.keys.press("space")
        o.wait_for("Aktiv unticked", lambda: not o.has_state(active, Atspi.StateType.CHECKED))
        s.focus(window, o.described("Command_oppdaterenhet"), "Oppdater Enhet")
        s.keys.press("Return")
        columns = "EnhetsNavn, EnhetsIP, EnhetIdent, EnhetAktiv IN ('1', 'True', 1)"
        want = [("Vekt 1", "127.0.0.2", "1", 1), ("Vekt 2b", "127.0.0.3", "2", 0), ("Vekt 3", "127.0.0.4", "3", 1)]
        o.wait_for("the device shown stored, the others as they were",
                   lambda: s.stored("tblEnheter", columns) == want)
        assert not {"Device ID i bruk", "Enhet ikke oppdatert"} & set(s.windows()), f"a box came: {s.windows()}"
        # Another device's number: the question; "Nei" stores nothing, says
        # so, and the panel shows the device as stored.
        s.focus(window, o.described("Text_ip_dns"), "IP adresse")
        s.keys.press("ctrl+a")
        s.keys.type("127.0.0.9")
        number = s.tab_to(window, o.described("Combo_id"), "Device ID")
        s.keys.type("3")
        o.wait_for("the number 3 chosen", lambda: o.name(number) == "3")
        s.focus(window, o.described("Command_oppdaterenhet"), "Oppdater Enhet")
        s.keys.press("Return")
        question = s.window("Device ID i bruk")

        def texts(box):
            return " ".join(o.text_of(n) or "" for n in o.walk(box) if o.role(n) == "text")

        o.wait_for("the question", lambda: "Denne id er i bruk" in texts(question))
        o.do_action(o.find(question, o.named("Nei", "push button")), "Press")
        told = o.wait_for("the message that nothing was stored",
                          lambda: (lambda b: b if "ble ikke oppdatert" in texts(b) else None)(
                              s.window("Enhet ikke oppdatert")))
        assert texts(told) == ('Enheten "Vekt 2b" ble ikke oppdatert. '
                               "Feltene viser enheten slik den er lagret."), texts(told)
        o.do_action(o.find(told, o.named("OK", "push button")), "Press")
        s.gone("Enhet ikke oppdatert")
        assert s.stored("tblEnheter", columns) == want, s.stored("tblEnheter", columns)
        o.wait_for("the panel on the device as stored",
                   lambda: o.text_of(address) == "127.0.0.3" and o.name(number) == "2")
        s.grab("Enheter", "outside_device_update_not_stored.png")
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
        assert text == 'Teksten "Pris → ned" har tegnet "→", som enheten ikke kan vise', text
        s.keys.press("Return")
        s.gone("FEIL!")
        # The form stays open with what was typed; nothing was kept.
        assert o.text_of(field) == "Pris → ned", o.text_of(field)
        assert s.stored("tblDisplay", "DisplayTekst") == []


def check_a_refused_top_bottom_text_leaves_the_form_open_with_the_typed_text():
    title = "Konfigurer Topp og Bunntekster for ZQ"
    with o.Session("devices-topbottom") as s:
        window = open_devices(s)
        s.focus(window, o.named("Konfigurer Topp og Bunntekst", "push button"), "Konfigurer Topp og Bunntekst")
        s.keys.press("Return")
        form = s.activate(title)
        field = s.focus(form, o.described("txt_Topptekst"), "the top text")
        s.keys.type("Kjott ")
        o.wait_for("the typed text", lambda: o.text_of(field) == "Kjott ")
        # The minus sign, as an input method or a paste puts it in.
        Atspi.EditableText.insert_text(field, 6, "\u2212", 1)
        s.keys.press("End")
        s.keys.type(" fisk")
        typed = "Kjott \u2212 fisk"
        o.wait_for("the typed text", lambda: o.text_of(field) == typed)
        s.focus(form, o.named("Send til Enhet", "push button"), "Send til Enhet")
        s.keys.press("Return")
        box = s.window("FEIL!")
        text = o.wait_for("the message", lambda: o.text_of(o.find(box, o.described("txt_msg"))))
        assert text == f'Teksten "{typed}" har tegnet "\u2212", som enheten ikke kan vise', text
        s.keys.press("Return")
        s.gone("FEIL!")
        # The form stays open with what was typed; nothing was kept.
        assert title in s.windows(), s.windows()
        assert o.text_of(field) == typed, o.text_of(field)
        s.grab(title, "outside_top_bottom_refused_character.png")
        assert s.stored("tblEnheter", "EnhetsToppTekst") == [(None,), (None,), (None,)]


o.run([
    check_a_link_that_opens_a_modal_window_answers_at_once,
    check_a_refused_top_bottom_text_leaves_the_form_open_with_the_typed_text,
    check_the_display_refuses_a_character_quoting_what_was_typed,
    check_the_grid_reads_each_devices_online_state_and_the_focus_stays,
    check_the_panel_follows_the_current_row_and_an_update_writes_the_device_shown,
])
