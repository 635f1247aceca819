"""Every list of the settings and device windows read by a label of its own,
as a screen reader reads it from outside: on this platform a list's
accessible name is its value, and the reader says first the label the list
is labelled by. The twenty storage-text type lists stay apart before and
after a type is chosen; every other list keeps a label that is not its
value."""
import outside as o
from outside import Atspi

TYPE_LISTS = 20


def labels(node):
    """The names of what the node is labelled by, in the order given."""
    out = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            out += [o.name(relation.get_target(i)) for i in range(relation.get_n_targets())]
    return out


def heard(node):
    """What a screen reader says of a list: its first label, then its name."""
    first = labels(node)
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


def check_every_list_has_a_label_of_its_own():
    with o.Session("labels") as s:
        s.install(devices=["Vekt 1|127.0.0.2|ZQ|1"], users=["admin:hemmelig:2"])
        s.start()
        s.login("admin", "hemmelig")
        start = s.activate(lambda t: t.startswith("Korvell Konfigurasjon"))
        problems = []

        o.do_action(o.wait_for("Innstillinger", lambda: o.find(start, o.named("Innstillinger", "push button"))),
                    "Press")
        settings = s.activate("Globale Instillinger")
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
        s.focus(settings, o.named("Lukk", "push button"), "Lukk")
        s.keys.press("Return")
        s.gone("Globale Instillinger")

        # The device window, with the device shown in its panel.
        start = s.activate(lambda t: t.startswith("Korvell Konfigurasjon"))
        o.do_action(o.wait_for("Enheter", lambda: o.find(start, o.named("Enheter", "push button"))), "Press")
        devices = s.activate("Enheter")
        kind = o.wait_for("Combo_vekttype", lambda: o.find(devices, o.described("Combo_vekttype")))
        o.wait_for("the device in the panel", lambda: o.name(kind) == "ZQ")
        device_lists = other_lists(devices)
        assert len(device_lists) >= 2, [n.get_description() for n in device_lists]
        problems += problems_of_other_lists(device_lists, "device window")
        assert not problems, "; ".join(problems)


o.run([check_every_list_has_a_label_of_its_own])
