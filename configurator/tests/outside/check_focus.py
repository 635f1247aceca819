"""The keyboard focus in korapp under a window manager, as staff at the keys
meet it: every window opens with the focus on its first control, shown with
the style's focus frame; a message box gives the focus back to the window
that opened it, also when the window manager hears late that it closed; a
window behind another never takes the keys; and a value typed wrong in the
settings or in the device window is refused with the keys back in its
field."""
import os
import re
import signal
import subprocess
import time

import outside as o
from outside import Atspi

DEVICES = ["Vekt 1|127.0.0.2|ZQ|1"]
USERS = ["admin:hemmelig:2"]
START = "Korvell Konfigurasjon ()"
EDITOR = "Konfigurer Tastaturlayout"
SETTINGS = "Globale Instillinger"
SEND = "Send til enheter"
# As a busy till PC's window manager: it hears of a closing window late.
HOLD_S = 0.3

_wm = []


def window_manager():
    """Openbox on this process's desktop, started once, ready for windows."""
    if not _wm:
        desktop = o.Desktop.get()
        _wm.append(desktop._spawn(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=desktop.display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        o.wait_for("the window manager", lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=desktop.keys.env,
            capture_output=True, text=True, timeout=o.patience(30)).stdout)
    return _wm[0]


def x_window(s, title):
    ids = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title) + "$"],
                         env=s.keys.env, capture_output=True, text=True, timeout=o.patience(30)).stdout.split()
    return ids[-1] if ids else None


def x_focus(s):
    return subprocess.run(["xdotool", "getwindowfocus"], env=s.keys.env, capture_output=True, text=True,
                          timeout=o.patience(30)).stdout.strip()


def active(s, window):
    return o.has_state(window, Atspi.StateType.ACTIVE)


def logged_in(s):
    window_manager()
    s.install(devices=DEVICES, users=USERS)
    s.start()
    s.login("admin", "hemmelig")
    start = s.window(START)
    o.wait_for("the start window active", lambda: active(s, start))
    return start


def open_devices(s, start):
    s.focus(start, o.named("Enheter", "push button"), "Enheter")
    s.keys.press("Return")
    devices = s.window("Enheter")
    o.wait_for("the device window active", lambda: active(s, devices))
    return devices


def error_box_by_keys(s, wm, what, held):
    """Return on the focused action, which ends in an error box; Return in the
    box closes it, with the window manager `held` while it closes."""
    s.keys.press("Return")
    box = s.window("FEIL!")
    o.wait_for(f"{what}: the error box active", lambda: active(s, box))
    if held:
        os.kill(wm.pid, signal.SIGSTOP)
    try:
        s.keys.press("Return")
        if held:
            time.sleep(HOLD_S)
    finally:
        if held:
            os.kill(wm.pid, signal.SIGCONT)
    s.gone("FEIL!")


def check_an_error_box_gives_the_focus_back_to_the_device_window():
    wm = window_manager()
    with o.Session("focus-box") as s:
        start = logged_in(s)
        devices = open_devices(s, start)
        s.focus(devices, o.named("Send Etikettlayout", "push button"), "Send Etikettlayout")
        device_x = x_window(s, "Enheter")
        problems = []
        for i in range(20):
            held = i % 2 == 1
            what = f"try {i + 1}{' (window manager held)' if held else ''}"
            # The send on a fresh folder ends in its error box.
            error_box_by_keys(s, wm, what, held)

            def back():
                f = s.focused(devices)
                return (f is not None and o.name(f) == "Send Etikettlayout" and active(s, devices)
                        and not active(s, start) and x_focus(s) == device_x)

            try:
                o.wait_for(f"{what}: the focus back on 'Send Etikettlayout' in the active device window", back,
                           timeout=30)
            except o.Failure as e:
                f = s.focused(start)
                problems.append(f"{e} (start window active: {active(s, start)}, its focus: "
                                f"{o.name(f) if f else None!r})")
                # The next try starts from where the first one left.
                s.activate("Enheter")
                s.focus(devices, o.named("Send Etikettlayout", "push button"), "Send Etikettlayout")
        assert not problems, "; ".join(problems)
        # The next keys act in the device window, none in the start window
        # behind it: Tab to the next action, Return runs the online test.
        s.keys.press("Tab")
        s.wait_focus(devices, o.named("Sjekk Onlinestatus på enheter", "push button"), "the focus on the next action")
        s.keys.press("Return")
        grid = o.wait_for("the device grid", lambda: o.find(devices, o.described("FG_Vekter")))
        o.wait_for("the online test's answer in the grid",
                   lambda: o.name(Atspi.Table.get_accessible_at(grid, 0, 5)) in ("Svarer", "Svarer ikke"))
        assert sorted(s.windows()) == sorted([START, "Enheter"]), s.windows()
        assert not active(s, start)
        assert s.korapp.poll() is None


def check_the_storage_send_gives_the_focus_back_to_its_button():
    """After "Send til enheter" the keys are where they were: on the button,
    once it is enabled again, whether the send went through or ended in an
    error box, and also when the window manager hears late that the box
    closed."""
    wm = window_manager()
    address = o.leased_address("127.28.", ".2", 1025)
    with o.Session("focus-storage") as s:
        s.install(devices=[f"Vekt 1|{address}|ZQ|1"], users=USERS)
        s.start()
        s.login("admin", "hemmelig")
        start = s.window(START)
        o.wait_for("the start window active", lambda: active(s, start))
        s.focus(start, o.named("Innstillinger", "push button"), "Innstillinger")
        s.keys.press("Return")
        settings = s.window(SETTINGS)
        o.wait_for("the settings window active", lambda: active(s, settings))
        tab = o.wait_for("the tab Tekster", lambda: o.find(settings, o.named("Tekster", "page tab")))
        o.do_action(tab, "Press")
        o.wait_for("the tab Tekster shown", lambda: o.has_state(tab, Atspi.StateType.SELECTED))
        button = s.focus(settings, o.named(SEND, "push button"), SEND)
        bar = o.find(settings, o.described("Pic_progress_oppbevaring"))
        settings_x = x_window(s, SETTINGS)
        problems = []

        def back(what):
            def probe():
                f = s.focused(settings)
                return (f is not None and o.name(f) == SEND and o.has_state(f, Atspi.StateType.SENSITIVE)
                        and active(s, settings) and x_focus(s) == settings_x)
            try:
                o.wait_for(f"{what}: the focus back on {SEND!r} in the active settings window", probe,
                           timeout=30)
            except o.Failure as e:
                f = s.focused(settings)
                problems.append(f"{e} (it is on {o.role(f) + ' ' + repr(o.name(f)) if f else None})")
                s.activate(SETTINGS)
                s.focus(settings, o.named(SEND, "push button"), SEND)

        # A scale that takes the texts: no box.
        with o.Scale(address, ["ATST", "ATSTZQ", "STST"], s.tmp) as scale:
            s.keys.press("Return")
            o.wait_for("the send to the scale to end",
                       lambda: "FEIL!" in s.windows() or (
                           os.path.exists(scale.received) and o.value_of(bar) == (1, 1)
                           and o.has_state(button, Atspi.StateType.SENSITIVE)))
            assert "FEIL!" not in s.windows(), "the send to the simulated scale failed"
            back("a send that went through")
        s.grab(SETTINGS, "outside_focus_after_storage_send.png")
        # No scale at the address: the send ends in its error box.
        for held in (False, True):
            what = "a failed send" + (" (window manager held)" if held else "")
            error_box_by_keys(s, wm, what, held)
            back(what)
        s.grab(SETTINGS, "outside_focus_after_failed_storage_send.png")
        assert not problems, "; ".join(problems)
        # The next key acts on the button: another send, another box.
        s.keys.press("Return")
        box = s.window("FEIL!")
        o.wait_for("the error box of the send started from the keyboard", lambda: active(s, box))
        s.keys.press("Return")
        s.gone("FEIL!")
        assert s.korapp.poll() is None


def check_windows_open_with_the_focus_on_their_first_control_and_show_it():
    with o.Session("focus-first") as s:
        start = logged_in(s)
        # Its tab order begins with "Innstillinger".
        s.wait_focus(start, o.named("Innstillinger", "push button"), "the focus on the start window's first button")
        s.grab(START, "outside_focus_start_window.png")
        devices = open_devices(s, start)
        s.wait_focus(devices, o.described("Check_vektaktiv"), "the focus on the device window's first control")
        s.grab("Enheter", "outside_focus_device_window.png")
        s.focus(devices, o.named("Konfigurer Tastatur", "push button"), "Konfigurer Tastatur")
        s.keys.press("Return")
        editor = s.window(EDITOR)
        o.wait_for("the keyboard editor active", lambda: active(s, editor))
        s.wait_focus(editor, o.described("Txt_soekPLU"), "the focus on the keyboard editor's first control")
        s.grab(EDITOR, "outside_focus_keyboard_editor.png")
        s.focus(editor, o.described("Text_PLU(4)"), "key 5's PLU")
        s.grab(EDITOR, "outside_focus_key_plu.png")
        s.focus(editor, o.described("txt_tastKnapper(4)"), "key 5's text")
        s.grab(EDITOR, "outside_focus_key_text.png")


def check_a_window_behind_another_passes_the_focus_to_the_one_on_top():
    window_manager()
    with o.Session("focus-behind") as s:
        start = logged_in(s)
        devices = open_devices(s, start)
        s.focus(devices, o.named("Konfigurer Display", "push button"), "Konfigurer Display")
        device_x, start_x = x_window(s, "Enheter"), x_window(s, START)
        # The start window lies wholly behind the device window; the keyboard
        # focus put on it, as a window manager that falls back late does.
        subprocess.run(["xdotool", "windowfocus", start_x], env=s.keys.env, check=True, timeout=o.patience(30))
        o.wait_for("the device window active again, on the control it had",
                   lambda: active(s, devices) and not active(s, start) and x_focus(s) == device_x
                   and o.name(s.focused(devices) or devices) == "Konfigurer Display")
        # A key goes to the device window: Return opens its display form.
        s.keys.press("Return")
        s.window("Endre Displaytekst")
        s.keys.press("Escape")
        s.gone("Endre Displaytekst")
        assert s.korapp.poll() is None


def refused_with_the_focus_back(s, window, field, typed, button, message, grab):
    """Types over the field and presses the button at the keyboard: the
    refusal quotes what was typed (a message, no program error), and once
    Return has closed it the keys are back in the field. Gives the field."""
    control = s.focus(window, o.described(field), field)
    s.keys.press("ctrl+a")
    s.keys.type(typed)
    o.wait_for(f"{typed!r} typed in {field}", lambda: o.text_of(control) == typed)
    s.focus(window, o.described(button), button)
    s.keys.press("Return")
    box = s.window("FEIL")
    o.wait_for("the message active", lambda: active(s, box))
    text = o.text_of(o.wait_for("the message's text", lambda: o.find(box, o.described("txt_msg"))))
    assert text == message, text
    assert "Feilmelding" not in s.windows(), s.windows()
    s.grab("FEIL", grab)
    s.keys.press("Return")
    s.gone("FEIL")
    s.wait_focus(window, o.described(field), f"the focus back in {field}")
    return control


def check_a_port_typed_wrong_is_refused_with_the_focus_back_on_it():
    """"tolv" as the server port: a message in Norwegian that quotes it, no
    program error, nothing saved, and the keys back in the port field."""
    window_manager()
    with o.Session("focus-port") as s:
        start = logged_in(s)
        ini = os.path.join(s.folder, "korcom.ini")
        with open(ini, "rb") as f:
            before = f.read()
        s.focus(start, o.named("Innstillinger", "push button"), "Innstillinger")
        s.keys.press("Return")
        settings = s.window(SETTINGS)
        o.wait_for("the settings window active", lambda: active(s, settings))
        tab = o.wait_for("the tab KorCom Instillinger",
                         lambda: o.find(settings, o.named("KorCom Instillinger", "page tab")))
        o.do_action(tab, "Press")
        o.wait_for("the tab shown", lambda: o.has_state(tab, Atspi.StateType.SELECTED))
        port = refused_with_the_focus_back(
            s, settings, "Text_serverport", "tolv", "Command_lagre",
            'Ugyldig serverport: "tolv". Porten må være et helt tall fra 1 til 65535.',
            "outside_settings_port_refused.png")
        assert o.text_of(port) == "tolv", o.text_of(port)
        with open(ini, "rb") as f:
            assert f.read() == before, "korcom.ini was written"
        s.grab(SETTINGS, "outside_settings_port_refused_focus.png")


def check_an_address_typed_wrong_is_refused_with_the_focus_back_in_it():
    """A device address the devices cannot have: refused quoting it, nothing
    stored, and the keys back in the address field, selected, not on the
    button that was pressed."""
    window_manager()
    with o.Session("focus-address") as s:
        start = logged_in(s)
        devices = open_devices(s, start)
        before = s.stored("tblEnheter", "EnhetsIP")
        address = refused_with_the_focus_back(
            s, devices, "Text_ip_dns", "127.0.0.300", "Command_oppdaterenhet",
            'Ugyldig IP adresse eller DNS navn: "127.0.0.300"', "outside_focus_address_refused_box.png")
        assert active(s, devices)
        assert s.stored("tblEnheter", "EnhetsIP") == before, s.stored("tblEnheter", "EnhetsIP")
        # The next keys type over the address.
        s.keys.type("127.0.0.5")
        o.wait_for("the address typed over", lambda: o.text_of(address) == "127.0.0.5")
        s.grab("Enheter", "outside_focus_address_refused.png")


o.run([
    check_windows_open_with_the_focus_on_their_first_control_and_show_it,
    check_an_address_typed_wrong_is_refused_with_the_focus_back_in_it,
    check_a_port_typed_wrong_is_refused_with_the_focus_back_on_it,
    check_an_error_box_gives_the_focus_back_to_the_device_window,
    check_the_storage_send_gives_the_focus_back_to_its_button,
    check_a_window_behind_another_passes_the_focus_to_the_one_on_top,
])
