"""korapp as staff and a screen reader meet it, driven from another process.

A session is a private X server (Xvfb on a display of its own), the test's
own D-Bus session bus (the caller runs under dbus-run-session) and the
accessibility bus on it, a program folder installed by the real korsetup,
and korapp started on that folder with its accessibility always on. The
checks press keys through the X server's test extension (xdotool) and read
and act on korapp's controls over AT-SPI, as a screen reader does.

Nothing waits out a fixed time: every wait polls for what it waits for until
a deadline, and every AT-SPI call carries a short time-out, so that a call
the program does not answer shows as a failure instead of a hang.
"""
import atexit
import ctypes
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# An AT-SPI call that takes longer than this is taken as blocked: korapp
# built with sanitizers answers a call in milliseconds even on a loaded
# machine, a blocked one never.
CALL_TIMEOUT_MS = 10000
BINARY_DIR = os.environ["KORVELL_BINARY_DIR"]
SOURCE_DIR = os.environ["KORVELL_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
from waits import patience  # noqa: E402  (the tests' one wait scale)

# korapp with sanitizers on a loaded machine may take long to start and to
# open a window; a wait ends as soon as what it waits for is there.
WAIT_S = patience(90)
POLL_S = 0.05
KORSETUP = os.path.join(BINARY_DIR, "tools", "korsetup", "korsetup")
GRABS = os.path.join(BINARY_DIR, "form-grabs")


class Failure(AssertionError):
    pass


def _die_with_parent():
    # A helper must not outlive a test that was killed (ctest's time-out).
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def wait_for(what, probe, timeout=None):
    """Polls probe() until it gives something true; fails naming what."""
    deadline = time.monotonic() + (patience(timeout) if timeout is not None else WAIT_S)
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except GLib.Error as e:  # a control that went away meanwhile
            last_error = e
        if time.monotonic() > deadline:
            raise Failure("waited in vain for " + what + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(POLL_S)


# ---------------------------------------------------------------- AT-SPI helpers


def name(node):
    return node.get_name() or ""


def role(node):
    return node.get_role_name()


def children(node):
    out = []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            out.append(child)
    return out


def walk(node, max_nodes=20000):
    """The node and everything below it, breadth first."""
    queue, seen = [node], 0
    while queue and seen < max_nodes:
        n = queue.pop(0)
        seen += 1
        yield n
        queue.extend(children(n))


def find_all(root, pred):
    return [n for n in walk(root) if pred(n)]


def find(root, pred):
    for n in walk(root):
        if pred(n):
            return n
    return None


def described(description):
    """A control found by its name in the forms (its accessible description)."""
    return lambda n: n.get_description() == description


def named(text, role_name=None):
    return lambda n: name(n) == text and (role_name is None or role(n) == role_name)


def has_state(node, state):
    return node.get_state_set().contains(state)


def action_names(node):
    if "Action" not in node.get_interfaces():
        return []
    return [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]


def do_action(node, wanted):
    """Runs the named action; a call that does not come back within the
    time-out raises Failure (the caller would be frozen)."""
    names = action_names(node)
    if wanted not in names:
        raise Failure(f"{name(node)!r} offers no action {wanted!r} (it offers {names})")
    started = time.monotonic()
    try:
        Atspi.Action.do_action(node, names.index(wanted))
    except GLib.Error as e:
        raise Failure(
            f"action {wanted!r} on {name(node)!r} did not answer within "
            f"{CALL_TIMEOUT_MS} ms ({time.monotonic() - started:.1f} s): {e.message}"
        )


def text_of(node):
    if "Text" not in node.get_interfaces():
        return None
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def value_of(node):
    """A progress bar's (or any value's) current value and maximum."""
    return Atspi.Value.get_current_value(node), Atspi.Value.get_maximum_value(node)


def labels(node):
    """The names of what the node is labelled by, in the order given."""
    out = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            out += [name(relation.get_target(i)) for i in range(relation.get_n_targets())]
    return out


# ---------------------------------------------------------------- simulated scales

_leases = []


def leased_address(net, host, port):
    """A loopback address `net`N`host` (N of 0 .. 249) that no other test
    holds while this process runs, free to listen on at `port`: the lock files
    of the C++ tests' LeasedAddress (tests/support/loopback.h), for a
    simulated scale at a fixed port."""
    import fcntl
    import socket

    start = os.getpid() % 250
    for i in range(250):
        n = (start + i) % 250
        fd = os.open(f"/tmp/korvell-lease.net{net}.{n}", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        address = f"{net}{n}{host}"
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind((address, port))
            except OSError:
                os.close(fd)
                continue
        _leases.append(fd)
        return address
    raise Failure(f"every address {net}N{host} is taken")


class Scale:
    """A simulated scale (tools/scalesim) at address:1025 holding the given
    tables of its fixtures, for as long as the context lasts; `received` is
    the file of what it was sent, written when a connection ends."""

    def __init__(self, address, tables, folder):
        self.address, self.tables = address, tables
        self.received = os.path.join(folder, f"received-{address}.json")
        self.proc = None

    def __enter__(self):
        fixtures = os.path.join(SOURCE_DIR, "tools", "scalesim", "fixtures")
        args = ["/usr/bin/python3", os.path.join(SOURCE_DIR, "tools", "scalesim", "scalesim.py"),
                "--host", self.address, "--port", "1025", "--out", self.received]
        for t in self.tables:
            args += ["--table", f"{t}={os.path.join(fixtures, t + '.json')}"]
        self.proc = subprocess.Popen(args, preexec_fn=_die_with_parent, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        import select

        ready, _, _ = select.select([self.proc.stdout], [], [], WAIT_S)
        line = self.proc.stdout.readline() if ready else ""
        if not line.startswith("PORT "):
            self.__exit__(None, None, None)
            raise Failure(f"the simulated scale at {self.address} did not start ({line!r})")
        return self

    def __exit__(self, *exc):
        _stop([self.proc])
        return False


# ---------------------------------------------------------------- keys


class Keys:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def press(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "20", *keys], env=self.env, check=True, timeout=patience(30))

    def type(self, text):
        # A text that begins with "-" would read as an option: its minus is a key.
        if text.startswith("-"):
            self.press("minus")
            text = text[1:]
        if text:
            subprocess.run(["xdotool", "type", "--delay", "20", text], env=self.env, check=True,
                           timeout=patience(30))


# ---------------------------------------------------------------- the session


def _stop(procs):
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=patience(20))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class Desktop:
    """The private X server and the accessibility bus of this test process:
    one for the whole process (the AT-SPI library keeps its first bus)."""

    _the = None

    @classmethod
    def get(cls):
        if cls._the is None:
            cls._the = Desktop()
            atexit.register(cls._the.close)
        return cls._the

    def __init__(self):
        self.procs = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _spawn(self, args, **kw):
        p = subprocess.Popen(args, preexec_fn=_die_with_parent, **kw)
        self.procs.append(p)
        return p

    def close(self):
        _stop(self.procs)

    def _start(self):
        # The server picks a free display itself, so tests side by side never
        # meet on one. It repeats no key: on a busy machine a key's release can
        # come after the repeat delay, and one typed key would become several.
        r, w = os.pipe()
        self._spawn(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", "-r"],
            pass_fds=[w],
            stderr=subprocess.DEVNULL,
        )
        os.close(w)
        number = b""
        deadline = time.monotonic() + WAIT_S
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise Failure("the X server named no display")
            chunk = os.read(r, 16)
            if not chunk:
                raise Failure("the X server ended before it named its display")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        self.keys = Keys(self.display)
        # The accessibility bus beside the session bus; the registry starts
        # on demand.
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)
        Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
        wait_for("the accessibility bus", lambda: Atspi.get_desktop(0) is not None)


_installed = {}


def _korsetup(root, devices, users, extra):
    args = [KORSETUP, "--programs", BINARY_DIR, "--programs",
            os.path.join(SOURCE_DIR, "tools", "zqascii", "install"), "--programs",
            os.path.join(SOURCE_DIR, "transfer")]
    for d in devices:
        args += ["--device", d]
    for u in users:
        args += ["--user", u]
    args += list(extra)
    r = subprocess.run(args, env=dict(os.environ, KORVELL_ROOT=root), capture_output=True, text=True, timeout=patience(600))
    if r.returncode != 0:
        raise Failure(f"korsetup failed ({r.returncode}): {r.stdout}{r.stderr}")


class Session:
    """One program folder and one korapp on this process's desktop. Use as a
    context manager: korapp ends and the folder goes at its end."""

    def __init__(self, name):
        self.name = name
        desktop = Desktop.get()
        self.display, self.keys = desktop.display, desktop.keys
        self.tmp = tempfile.mkdtemp(prefix=f"outside-{name}-")
        self.root = os.path.join(self.tmp, "root")
        self.folder = os.path.join(self.root, "C", "Programfiler", "Korvell", "KorApp")
        self.procs = []
        self.korapp = None
        self.korapp_log = os.path.join(self.tmp, "korapp.log")

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.close(failed=kind is not None)
        return False

    def _spawn(self, args, **kw):
        p = subprocess.Popen(args, preexec_fn=_die_with_parent, **kw)
        self.procs.append(p)
        return p

    def install(self, devices=(), users=(), extra=()):
        """Installs the program folder as the README's first start does. The
        checks of one process share each installation: it is made once and
        copied (it holds no path of its own root)."""
        key = (tuple(devices), tuple(users), tuple(extra))
        if key not in _installed:
            template = tempfile.mkdtemp(prefix="outside-installed-")
            atexit.register(shutil.rmtree, template, True)
            _installed[key] = os.path.join(template, "root")
            _korsetup(_installed[key], devices, users, extra)
        subprocess.run(["cp", "-a", _installed[key], self.root], check=True, timeout=patience(300))

    def start(self, *args, no_pdf_viewer=False):
        """Starts the installed korapp and waits until it is on the
        accessibility bus. `no_pdf_viewer`: the desktop's opener of documents
        finds no viewer."""
        program = os.path.join(self.folder, "korapp")
        env = dict(os.environ, KORVELL_ROOT=self.root, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", DISPLAY=self.display)
        if no_pdf_viewer:
            tools = os.path.join(self.tmp, "bin")
            os.makedirs(tools, exist_ok=True)
            opener = os.path.join(tools, "xdg-open")
            with open(opener, "w") as f:
                f.write("#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n")
            os.chmod(opener, 0o755)
            env["PATH"] = tools + os.pathsep + env.get("PATH", "")
        env.pop("QT_ACCESSIBILITY", None)
        # The X keyboard library reads its keymap names with strndup from a
        # buffer without a terminating zero (within its length): strict
        # string checks would stop every korapp on an X server there.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        self.log = open(self.korapp_log, "w")
        self.korapp = self._spawn([program, *args], cwd=self.tmp, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.app = wait_for("korapp on the accessibility bus", self._find_app)
        return self.app

    def _find_app(self):
        if self.korapp.poll() is not None:
            raise Failure(f"korapp ended with {self.korapp.returncode}")
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_process_id() == self.korapp.pid:
                # Read the program as it is now, not as an earlier event left it.
                app.set_cache_mask(Atspi.Cache.NONE)
                return app
        return None

    def window(self, title, timeout=None):
        """Waits for korapp's window of that title (or whose title the
        function `title` accepts) and gives it."""
        accepts = title if callable(title) else (lambda t: t == title)

        def probe():
            if self.korapp.poll() is not None:
                raise Failure(f"korapp ended with {self.korapp.returncode}")
            for w in children(self.app):
                if accepts(name(w)) and has_state(w, Atspi.StateType.SHOWING):
                    return w
            return None

        return wait_for(f"the window {title!r}", probe, timeout)

    def activate(self, title):
        """Gives a window the X keyboard focus, as a window manager does for a
        window that opens (this X server runs none); waits until a control
        of it has the focus."""
        window = self.window(title)
        wid = wait_for(f"the X window {name(window)!r}", lambda: subprocess.run(
            ["xdotool", "search", "--name", "^" + re.escape(name(window)) + "$"], env=self.keys.env,
            capture_output=True, text=True).stdout.split())
        subprocess.run(["xdotool", "windowfocus", "--sync", wid[-1]], env=self.keys.env, check=True, timeout=patience(30))
        wait_for(f"the window {name(window)!r} to be active", lambda: has_state(window, Atspi.StateType.ACTIVE))
        return window

    def windows(self):
        """The titles of korapp's windows on the screen."""
        return [name(w) for w in children(self.app) if has_state(w, Atspi.StateType.SHOWING)]

    def gone(self, title):
        wait_for(f"the window {title!r} to close",
                 lambda: not any(name(w) == title and has_state(w, Atspi.StateType.SHOWING)
                                 for w in children(self.app)))

    def focused(self, window):
        """The control of that window that has the keyboard focus."""
        return find(window, lambda n: has_state(n, Atspi.StateType.FOCUSED))

    def wait_focus(self, window, pred, what):
        return wait_for(what, lambda: (lambda f: f if f is not None and pred(f) else None)(self.focused(window)))

    def focus(self, window, pred, what):
        """Gives the keyboard focus to a control of the window through the
        accessibility interface, and waits until it has it."""
        control = wait_for(what, lambda: find(window, pred))
        Atspi.Component.grab_focus(control)
        return self.wait_focus(window, lambda n: n == control or pred(n), "the focus on " + what)

    def tab_to(self, window, pred, what, limit=40):
        """Presses Tab until the control has the focus."""
        for _ in range(limit):
            f = self.focused(window)
            if f is not None and pred(f):
                return f
            self.keys.press("Tab")
            wait_for("the focus to move", lambda: self.focused(window) != f)
        raise Failure(f"Tab never reached {what}")

    def login(self, user, password):
        login = self.window("Skriv inn brukernavn og passord")
        self.wait_focus(login, described("Text_brukernavn"), "the focus in the user name")
        self.keys.type(user)
        self.keys.press("Tab")
        self.wait_focus(login, described("Text_passord"), "the focus in the password")
        self.keys.type(password)
        self.keys.press("Return")

    def stored(self, table, columns):
        """The rows of a table of the program folder's databases, in the
        order they were stored."""
        folder = os.path.join(self.folder, "database")
        for f in sorted(os.listdir(folder)):
            with sqlite3.connect("file:" + os.path.join(folder, f) + "?mode=ro", uri=True, timeout=patience(30)) as db:
                if db.execute("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", (table,)).fetchone():
                    return db.execute(f"SELECT {columns} FROM {table} ORDER BY rowid").fetchall()
        raise Failure(f"no database holds {table}")

    def grab(self, window_title, file_name):
        """Saves the X window of that title as a PNG under form-grabs/."""
        os.makedirs(GRABS, exist_ok=True)
        target = os.path.join(GRABS, file_name)
        wid = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(window_title) + "$"],
                             env=self.keys.env, capture_output=True, text=True).stdout.split()
        if not wid:
            return
        xwd = subprocess.run(["xwd", "-silent", "-id", wid[-1]], env=self.keys.env, capture_output=True)
        if xwd.returncode == 0:
            _xwd_to_png(xwd.stdout, target)

    def _tell_korapp_log(self):
        try:
            with open(self.korapp_log, errors="replace") as f:
                text = f.read()
            if text.strip():
                sys.stderr.write("---- korapp's output\n" + text[-20000:] + "\n")
        except OSError:
            pass

    def close(self, failed=False):
        _stop(self.procs)
        if self.korapp is not None:
            self.log.close()
        if failed or (self.korapp is not None and self.korapp.returncode not in (0, -signal.SIGTERM, None)):
            self._tell_korapp_log()
        if os.environ.get("OUTSIDE_KEEP") != "1":
            shutil.rmtree(self.tmp, ignore_errors=True)


def _xwd_to_png(data, target):
    """A 24/32-bit ZPixmap XWD image (what xwd writes on this server) as PNG."""
    import struct
    import zlib

    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    if bits_per_pixel != 32:
        return
    pixels = data[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(b"\x00" + bytes(rgb))
    raw = zlib.compress(b"".join(rows), 6)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", raw) + chunk(b"IEND", b"")
    with open(target, "wb") as f:
        f.write(png)


def run(checks):
    """Runs each check (a function) and reports; exits 1 when one failed."""
    failed = 0
    # Names on the command line run only those checks.
    chosen = sys.argv[1:]
    for check in checks:
        if chosen and check.__name__ not in chosen:
            continue
        started = time.monotonic()
        try:
            check()
            print(f"ok   {check.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
        except Exception as e:  # a failed check must not hide the ones after it
            failed += 1
            print(f"FAIL {check.__name__}: {type(e).__name__}: {e}", flush=True)
    sys.exit(1 if failed else 0)
