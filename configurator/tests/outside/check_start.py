"""The start window and the settings window from outside, at the keyboard
and through the accessibility bus: Return presses the focused button, the
storage-text types read by their slots, Return in a text field presses
no button, "Lukk" asks about unsaved changes, and a slip is refused at the
save quoting what was typed."""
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


def open_settings(s, start):
    """Opens the settings window from the start window's button, at the
    keyboard, and gives it the keyboard."""
    s.activate(start_window_title)
    s.focus(start, o.named("Innstillinger", "push button"), "Innstillinger")
    s.keys.press("Return")
    return s.activate("Globale Instillinger")


def show_tab(settings, caption):
    tab = o.wait_for(f"the tab {caption}", lambda: o.find(settings, o.named(caption, "page tab")))
    o.do_action(tab, "Press")
    o.wait_for(f"the tab {caption} shown", lambda: o.has_state(tab, Atspi.StateType.SELECTED))


def type_into(s, window, control, text):
    """Gives the control the focus and types the text over what it holds."""
    field = s.focus(window, o.described(control), control)
    s.keys.press("ctrl+a")
    s.keys.type(text)
    o.wait_for(f"{text!r} in {control}", lambda: o.text_of(field) == text)
    return field


def message_of(box):
    return o.wait_for("the message", lambda: o.text_of(o.find(box, o.described("txt_msg"))))


def stored_settings(s):
    return (s.stored("tblGlobaleInstillinger", "EnhetMaxTegnEtikett"),
            s.stored("tblTekster", "Slot, Tekst, TekstType"))


def type_changes(s, settings):
    """A changed setting on the first tab and a storage text with its type
    on the third, all at the keyboard."""
    show_tab(settings, "Font og tekst")
    type_into(s, settings, "Text_makstekstlengeetikett", "150")
    show_tab(settings, "Tekster")
    text = type_into(s, settings, "Text_zq_05", "Hold frossen")
    kind = s.tab_to(settings, o.described("Combo_teksttype(4)"), "the type of text 5")
    s.keys.press("Down")
    o.wait_for("a type chosen for text 5", lambda: o.name(kind) == "Oppbevaringstekst")
    return text


def lukk_answered(s, settings, presses):
    """Presses "Lukk"; the question comes, and is answered by Tab presses
    from its focused third answer, then Return."""
    s.focus(settings, o.named("Lukk", "push button"), "Lukk")
    s.keys.press("Return")
    box = s.activate("Lagre endringer?")
    text = message_of(box)
    assert text == ("Endringer som ikke er lagret: Font og tekst, Tekster.\n"
                    "Vil du lagre dem før vinduet lukkes?"), text
    answers = [o.name(b) for b in o.find_all(box, lambda n: o.role(n) == "push button")]
    assert sorted(answers) == ["Avbryt", "Ja", "Nei"], answers
    s.wait_focus(box, o.named("Avbryt", "push button"), "the focus on Avbryt")
    for key in presses:
        s.keys.press(key)
    s.gone("Lagre endringer?")


def check_lukk_asks_about_unsaved_changes_and_each_answer_does_what_it_says():
    with o.Session("settings-lukk") as s:
        start = logged_in(s)
        before = stored_settings(s)
        settings = open_settings(s, start)
        text = type_changes(s, settings)
        # "Avbryt": the window stays with what was typed, nothing stored.
        s.focus(settings, o.named("Lukk", "push button"), "Lukk")
        s.keys.press("Return")
        s.window("Lagre endringer?")
        s.grab("Lagre endringer?", "outside_settings_lukk_question.png")
        s.activate("Lagre endringer?")
        s.keys.press("Return")
        s.gone("Lagre endringer?")
        settings = s.activate("Globale Instillinger")
        assert o.text_of(text) == "Hold frossen", o.text_of(text)
        assert stored_settings(s) == before, stored_settings(s)
        # "Nei": closed, nothing stored.
        lukk_answered(s, settings, ["Tab", "Return"])
        s.gone("Globale Instillinger")
        assert stored_settings(s) == before, stored_settings(s)
        # "Ja": stored, closed.
        settings = open_settings(s, start)
        type_changes(s, settings)
        lukk_answered(s, settings, ["Tab", "Tab", "Return"])
        s.gone("Globale Instillinger")
        maks, texts = stored_settings(s)
        assert maks == [(150,)], maks
        assert texts[4] == (5, "Hold frossen", 1), texts[4]


def check_slips_are_refused_at_the_save_quoting_what_was_typed():
    with o.Session("settings-slips") as s:
        start = logged_in(s)
        before = stored_settings(s)
        settings = open_settings(s, start)
        slips = [
            ("Font og tekst", "Text_makstekstlengeetikett", "-5",
             'Ugyldig maks tekstlengde etikett 1: "-5". Skriv et helt tall fra 1 til 2147483547.'),
            ("Font og tekst", "Text_makstekstlengeetikett", "0",
             'Ugyldig maks tekstlengde etikett 1: "0". Skriv et helt tall fra 1 til 2147483547.'),
            ("Tekster", "Text_zq_05", "Hold;kaldt",
             'Tekst 5: "Hold;kaldt" har tegnet ";", som enhetene bruker som skilletegn'),
        ]
        for tab, control, typed, want in slips:
            settings = s.activate("Globale Instillinger")
            show_tab(settings, tab)
            type_into(s, settings, control, typed)
            s.focus(settings, o.named("Lagre (*)", "push button"), "Lagre (*)")
            s.keys.press("Return")
            box = s.window("FEIL")
            text = message_of(box)
            if typed == "Hold;kaldt":
                s.grab("FEIL", "outside_settings_storage_text_refused.png")
            assert text == want, text
            s.activate("FEIL")
            s.keys.press("Return")
            s.gone("FEIL")
            # Back in the field that holds the slip, nothing stored.
            settings = s.activate("Globale Instillinger")
            s.wait_focus(settings, o.described(control), f"the focus back in {control}")
            assert stored_settings(s) == before, stored_settings(s)
            # Corrected, the next slip is the only one.
            if control == "Text_makstekstlengeetikett":
                type_into(s, settings, control, "150")


o.run([
    check_return_presses_the_focused_button,
    check_the_storage_text_types_read_by_their_slots,
    check_return_in_a_text_field_presses_no_button,
    check_lukk_asks_about_unsaved_changes_and_each_answer_does_what_it_says,
    check_slips_are_refused_at_the_save_quoting_what_was_typed,
])
