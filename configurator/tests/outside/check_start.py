"""The start window and the settings window from outside, at the keyboard
and through the accessibility bus: Return presses the focused button, the
storage-text types read by their slots, and Return in a text field presses
no button."""
import outside as o
from outside import Atspi


def start_window_title(title):
    return title.startswith("Korvell Konfigurasjon")


def logged_in(s):
    s.install(devices=["Vekt 1|127.0.0.2|ZQ|1"], users=["admin:hemmelig:2"])
    s.start()
    s.login("admin", "hemmelig")
    return s.activate(start_window_title)


def check_return_presses_the_focused_button():
    with o.Session("start-return") as s:
        start = logged_in(s)
        s.wait_focus(start, lambda n: o.role(n) == "push button", "the first button's focus")
        s.grab(o.name(start), "outside_start_window_opened.png")
        s.tab_to(start, o.named("Innstillinger", "push button"), "Innstillinger")
        s.grab(o.name(start), "outside_start_window.png")
        s.keys.press("Return")
        settings = s.activate("Globale Instillinger")
        s.focus(settings, o.named("Lukk", "push button"), "Lukk")
        s.keys.press("Return")
        s.gone("Globale Instillinger")


def check_the_storage_text_types_read_by_their_slots():
    with o.Session("start-names") as s:
        start = logged_in(s)
        button = o.wait_for("Innstillinger", lambda: o.find(start, o.named("Innstillinger", "push button")))
        o.do_action(button, "Press")
        settings = s.window("Globale Instillinger")
        # The tab through its accessible press, which answers at once.
        tab = o.wait_for("the tab Tekster", lambda: o.find(settings, o.named("Tekster", "page tab")))
        o.do_action(tab, "Press")
        o.wait_for("the tab Tekster shown", lambda: o.has_state(tab, Atspi.StateType.SELECTED))
        combos = {}
        for n in o.walk(settings):
            d = n.get_description()
            if d.startswith("Combo_teksttype("):
                combos[int(d[len("Combo_teksttype("):-1])] = o.name(n)
        assert [combos.get(i) for i in range(20)] == [f"Type {n}" for n in range(1, 21)], combos
        s.grab("Globale Instillinger", "outside_settings_window.png")


def check_return_in_a_text_field_presses_no_button():
    with o.Session("display") as s:
        s.install(devices=["Vekt 1|127.0.0.2|ZQ|1"], users=["admin:hemmelig:2"])
        s.start("/ng")
        devices = s.activate("Enheter")
        s.focus(devices, o.named("Konfigurer Display", "push button"), "Konfigurer Display")
        s.keys.press("Return")
        display = s.activate("Endre Displaytekst")
        field = s.focus(display, lambda n: o.role(n) == "text" and o.has_state(n, Atspi.StateType.EDITABLE),
                        "a display text field")
        s.keys.type("Hei")
        o.wait_for("the typed text", lambda: "Hei" in (o.text_of(field) or ""))
        s.keys.press("Return")
        # The keys arrive in order: once the next key is in the field, Return
        # has been handled, and it neither closed the form nor started a send.
        s.keys.type("x")
        o.wait_for("the text typed after Return", lambda: o.text_of(field) == "Heix")
        assert sorted(s.windows()) == ["Endre Displaytekst", "Enheter"], s.windows()
        s.keys.press("Escape")
        s.gone("Endre Displaytekst")
        # A send keeps the text it sends before it runs.
        assert s.stored("tblDisplay", "DisplayTekst") == [], "Return sent the text"


o.run([
    check_return_presses_the_focused_button,
    check_the_storage_text_types_read_by_their_slots,
    check_return_in_a_text_field_presses_no_button,
])
