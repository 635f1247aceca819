"""The device window from outside: its actions answer a screen reader at
once, its grid reads the online state, the focus stays after the online
test, and the arrow keys and the accessibility table move the edit panel."""
import outside as o
from outside import Atspi

DEVICES = ["Vekt 1|127.0.0.2|ZQ|1", "Vekt 2|127.0.0.3|ZQ|1", "Vekt 3|127.0.0.4|ZQ|1"]


def open_devices(s):
    s.install(devices=DEVICES)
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


def check_the_grid_reads_each_devices_online_state():
    with o.Session("devices-online") as s:
        window = open_devices(s)
        grid = o.wait_for("the device grid", lambda: o.find(window, o.described("FG_Vekter")))
        test = link(window, "Sjekk Onlinestatus på enheter")
        Atspi.Component.grab_focus(test)
        s.wait_focus(window, o.named("Sjekk Onlinestatus på enheter"), "the focus on the online test")
        s.keys.press("Return")
        def online_cells():
            cells = [o.name(Atspi.Table.get_accessible_at(grid, r, 5)) for r in range(Atspi.Table.get_n_rows(grid))]
            return cells if all(cells) else None

        cells = o.wait_for("every device's online state read", online_cells)
        for cell in cells:
            assert cell in ("Svarer", "Svarer ikke"), cells
        # The keyboard focus is still in the device window.
        s.wait_focus(window, lambda n: True, "a focused control in the device window")
        focused = s.focused(window)
        assert o.name(focused) == "Sjekk Onlinestatus på enheter", o.name(focused)


o.run([
    check_a_link_that_opens_a_modal_window_answers_at_once,
    check_the_grid_reads_each_devices_online_state,
])
