"""Every list of the settings and device windows read by a label of its own,
as a screen reader reads it from outside: on this platform a list's
accessible name is its value, and the reader says first the label the list
is labelled by. The twenty storage-text type lists stay apart before and
after a type is chosen; every other list keeps a label that is not its
value. The controls without a label of their own (the tab list, the grids,
a progress bar, a message box's text) are named by what a person sees."""
import outside as o
from outside import Atspi

TYPE_LISTS = 20


def heard(node):
    """What a screen reader says of a list: its first label, then its name."""
    first = o.labels(node)
    return (first[0] if first else "", o.name(node))


def type_lists(window):
    found = {}
    for n in o.walk(window):
        d = n.get_description()
        if d.startswith("Combo_teksttype("):
            found[int(d[len("Combo_teksttype("):-1])] = n
    assert sorted(found) == list(range(TYPE_LISTS)), sorted(found)
    return [found[i] for i in range(TYPE_LISTS)]


def other_lists(window):
    return [n for n in o.walk(window)
            if o.role(n) == "combo box" and not n.get_description().startswith("Combo_teksttype(")]


def problems_of_type_lists(lists, when):
    problems = []
    said = [heard(n) for n in lists]
    if len(set(said)) != TYPE_LISTS:
        problems.append(f"{when}: the type lists are not told apart: {said}")
    for slot, (label, _) in enumerate(said, 1):
        # The slot's number as the form shows it beside the row.
        if str(slot) not in label.split():
            problems.append(f"{when}: the type list of slot {slot} is labelled {label!r}")
    return problems


def problems_of_other_lists(lists, when):
    problems = []
    for n in lists:
        label, value = heard(n)
        if not label or label == value:
            problems.append(f"{when}: {n.get_description()} is labelled {label!r} with the value {value!r}")
    return problems


def open_settings(s, address="127.0.0.2"):
    """Logged in on a folder with one device, the settings window open."""
    s.install(devices=[f"Vekt 1|{address}|ZQ|1"], users=["admin:hemmelig:2"])
    s.start()
    s.login("admin", "hemmelig")
    start = s.activate(lambda t: t.startswith("Korvell Konfigurasjon"))
    o.do_action(o.wait_for("Innstillinger", lambda: o.find(start, o.named("Innstillinger", "push button"))),
                "Press")
    return s.activate("Globale Instillinger")


def close_settings_open_devices(s, settings, unsaved=False):
    """"Lukk" in the settings window, then "Enheter" in the start window.
    `unsaved`: the changes made are dropped ("Nei" to the question)."""
    s.focus(settings, o.named("Lukk", "push button"), "Lukk")
    s.keys.press("Return")
    if unsaved:
        question = s.activate("Lagre endringer?")
        o.do_action(o.wait_for("Nei", lambda: o.find(question, o.named("Nei", "push button"))), "Press")
    s.gone("Globale Instillinger")
    start = s.activate(lambda t: t.startswith("Korvell Konfigurasjon"))
    o.do_action(o.wait_for("Enheter", lambda: o.find(start, o.named("Enheter", "push button"))), "Press")
    return s.activate("Enheter")


def check_every_list_has_a_label_of_its_own():
    with o.Session("labels") as s:
        settings = open_settings(s)
        problems = []
        tab = o.wait_for("the tab Tekster", lambda: o.find(settings, o.named("Tekster", "page tab")))
        o.do_action(tab, "Press")
        o.wait_for("the tab Tekster shown", lambda: o.has_state(tab, Atspi.StateType.SELECTED))
        lists = type_lists(settings)
        problems += problems_of_type_lists(lists, "before a type is chosen")
        # A type chosen from the keyboard in every slot: each list's name is
        # now its value, the same in many slots.
        for i, n in enumerate(lists):
            s.tab_to(settings, o.described(f"Combo_teksttype({i})"), f"the type list of slot {i + 1}", limit=60)
            before = o.name(n)
            s.keys.press("Down")
            o.wait_for(f"a type chosen in slot {i + 1}", lambda: o.name(n) != before)
        problems += problems_of_type_lists(lists, "after a type is chosen")
        problems += problems_of_other_lists(other_lists(settings), "settings window")
        s.grab("Globale Instillinger", "outside_settings_types_chosen.png")
        # The device window, with the device shown in its panel.
        devices = close_settings_open_devices(s, settings, unsaved=True)
        kind = o.wait_for("Combo_vekttype", lambda: o.find(devices, o.described("Combo_vekttype")))
        o.wait_for("the device in the panel", lambda: o.name(kind) == "ZQ")
        device_lists = other_lists(devices)
        assert len(device_lists) >= 2, [n.get_description() for n in device_lists]
        problems += problems_of_other_lists(device_lists, "device window")
        assert not problems, "; ".join(problems)


def said(node):
    """What a screen reader calls a control: its name, else its first label."""
    first = o.labels(node)
    return o.name(node) or (first[0] if first else "")


def check_the_tab_list_grids_progress_bar_and_message_text_have_names():
    """Each is named by what a person sees: the tab list by the tab it shows,
    the device grid by its window, the article grid by the bar title over it,
    the storage send's bar by its button, a message box's text by the
    message."""
    # A send goes to an address of this test's own, where nothing listens.
    with o.Session("names") as s:
        settings = open_settings(s, o.leased_address("127.28.", ".2", 1025))
        problems = []

        def expect(node, what, want):
            if node is None:
                problems.append(f"no {what}")
            elif said(node) != want:
                problems.append(f"{what} ({o.role(node)}) is called {said(node)!r}, not {want!r}")

        tabs = o.wait_for("the tab list", lambda: o.find(settings, o.described("SSTab_instillinger")))
        expect(tabs, "the tab list", "Font og tekst")
        tab = o.wait_for("the tab Tekster", lambda: o.find(tabs, o.named("Tekster", "page tab")))
        o.do_action(tab, "Press")
        o.wait_for("the tab Tekster shown", lambda: o.has_state(tab, Atspi.StateType.SELECTED))
        expect(tabs, "the tab list with Tekster shown", "Tekster")
        expect(o.find(settings, o.described("Pic_progress_oppbevaring")), "the storage send's progress bar",
               "Send til enheter")
        # The send to a scale that is not there ends in an error box.
        o.do_action(o.find(settings, o.named("Send til enheter", "push button")), "Press")
        box = s.window("FEIL!")
        text = o.wait_for("the message's text", lambda: o.find(box, o.described("txt_msg")))
        message = o.text_of(text)
        assert message and "feilet" in message, message
        expect(text, "the message box's text", message)
        s.grab("FEIL!", "outside_storage_send_error_box.png")
        o.do_action(o.find(box, o.named("OK", "push button")), "Press")
        s.gone("FEIL!")
        s.activate("Globale Instillinger")
        devices = close_settings_open_devices(s, settings)
        expect(o.wait_for("FG_Vekter", lambda: o.find(devices, o.described("FG_Vekter"))), "the device grid",
               "Enheter")
        s.focus(devices, o.named("Konfigurer Tastatur", "push button"), "Konfigurer Tastatur")
        s.keys.press("Return")
        editor = s.activate("Konfigurer Tastaturlayout")
        expect(o.wait_for("FG_Vareliste", lambda: o.find(editor, o.described("FG_Vareliste"))),
               "the article grid", "Vareliste")
        assert not problems, "; ".join(problems)


o.run([
    check_every_list_has_a_label_of_its_own,
    check_the_tab_list_grids_progress_bar_and_message_text_have_names,
])
