"""The App as a screen reader user meets it: the real program in Xvfb against the sample
backend, Orca on a private accessibility bus with its speech written to a file, keys sent
through the accessibility registry (XTest), as a person's keyboard would.

    with OrcaSession(program, backend, fixtures) as s:
        s.wait_heard("Каталог")
        s.key("Tab"); s.wait_heard("Поиск")

Every wait has a deadline and fails with what was heard meanwhile; nothing sleeps a fixed time.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def _orca_python():
    """The interpreter Orca's own program names (Debian's, with its modules)."""
    with open("/usr/bin/orca", encoding="utf-8") as f:
        first = f.readline()
    return first[2:].split()[0] if first.startswith("#!") else "/usr/bin/python3"


class NotHeard(AssertionError):
    pass


class OrcaSession:
    def __init__(self, program, backend, fixtures, size=(1100, 760), keep=False):
        self.program = program
        self.backend = backend
        self.fixtures = fixtures
        self.size = size
        self.keep = keep or bool(os.environ.get("PELORA_ORCA_KEEP"))
        self.procs = []
        self.root = tempfile.mkdtemp(prefix="pelora-orca-")
        self.speech_log = os.path.join(self.root, "speech.log")
        self.cursor = 0
        self._atspi = None
        self._settled_at = None  # the debug log's size when it last stood still

    # -- processes -------------------------------------------------------------------------

    def _spawn(self, name, argv, env, **kw):
        log = open(os.path.join(self.root, name + ".log"), "w")
        kw.setdefault("stdout", log)
        p = subprocess.Popen(argv, env=env, stderr=log, start_new_session=True, **kw)
        self.procs.append((name, p))
        return p

    def _until(self, what, check, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            got = check()
            if got:
                return got
            time.sleep(0.05)
        raise NotHeard("timed out waiting for %s (logs in %s)" % (what, self.root))

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def _start(self):
        home = os.path.join(self.root, "home")
        for d in ("data", "config", "cache", "run", "orca"):
            os.makedirs(os.path.join(home, d), exist_ok=True)
        os.chmod(os.path.join(home, "run"), 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "AT_SPI", "XDG_", "DISPLAY", "WAYLAND", "QT_"))}
        env.update(HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                   XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=home + "/run",
                   LANG="ru_RU.UTF-8" if _has_locale("ru_RU.utf8") else "C.UTF-8",
                   NO_AT_BRIDGE="0", GTK_A11Y="atspi")

        # A display of its own: Xvfb picks a free number and writes it to the pipe.
        r, w = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1100x24",
                             "-nolisten", "tcp"], env, pass_fds=(w,))
        os.close(w)
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            raise NotHeard("Xvfb did not start (logs in %s)" % self.root)
        env["DISPLAY"] = ":" + number.decode().strip()

        # The session bus: the accessibility bus launcher is activated from it, and the
        # keyring the App keeps its sign-in in lives on it.
        bus = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          env, stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise NotHeard("no session bus (logs in %s)" % self.root)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env = env

        keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        keyring.stdin.write(b"pw")
        keyring.stdin.close()
        self.procs.append(("keyring", keyring))

        backend = self._spawn("backend", [self.backend, "--port", "0", "--fixtures", self.fixtures],
                              env, stdout=subprocess.PIPE)
        line = backend.stdout.readline().decode()
        m = re.search(r"http://127\.0\.0\.1:(\d+)", line)
        if not m:
            raise NotHeard("the sample backend did not start: %r" % line)
        self.backend_url = m.group(0)

        # Orca with its own settings: speech into the log, no braille, no sounds, no key echo.
        prefs = os.path.join(home, "orca")
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            f.write("import orca.settings as s\n"
                    "s.speechServerFactory = 'pelora_speech_log'\n"
                    "s.speechFactoryModules = ['pelora_speech_log']\n"
                    "s.speechServerInfo = None\n"
                    "s.enableBraille = False\n"
                    "s.enableSound = False\n"
                    "s.enableKeyEcho = False\n")
        orca_env = dict(env, PELORA_SPEECH_LOG=self.speech_log,
                        PYTHONPATH=HERE + os.pathsep + env.get("PYTHONPATH", ""))
        open(self.speech_log, "w").close()
        self._spawn("orca", [_orca_python(), os.path.join(HERE, "run_orca.py"), "--user-prefs", prefs, "--debug-file",
                             os.path.join(self.root, "orca-debug.log")], orca_env)
        self.wait_heard(r"", timeout=60, what="Orca's first words")

        app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       THEPELORA_DEV_BACKEND=self.backend_url)
        if os.getuid() == 0:
            app_env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        self.app = self._spawn("app", [self.program], app_env)
        self._window = self._until("the App's window", self._find_window, 60)
        w, h = self.size
        subprocess.run(["xdotool", "windowmove", self._window, "0", "0", "windowsize", self._window,
                        str(w), str(h)], env=env, check=False)

    def stop_backend(self):
        """Ends the sample backend: the App meets a refused connection from then on."""
        for name, p in self.procs:
            if name == "backend" and p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                p.wait(timeout=10)

    def _find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "thepelora"],
                             env=self.env, capture_output=True, text=True).stdout.split()
        return out[-1] if out else None

    def __exit__(self, *exc):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, p in reversed(self.procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        if exc[0] is None and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)
        else:
            print("orca session kept in", self.root, file=sys.stderr)
        return False

    # -- speech ----------------------------------------------------------------------------

    def heard(self, since=0):
        with open(self.speech_log, encoding="utf-8") as f:
            lines = [l.rstrip("\n").split("\t", 1) for l in f]
        return [t for k, t in lines[since:] if k == "say"], len(lines)

    def mark(self):
        self.cursor = self.heard()[1]

    def wait_heard(self, pattern, timeout=20, what=None):
        """Waits for an utterance after the mark that matches pattern (a regular expression,
        case-insensitive); moves the mark past it and returns it."""
        rx = re.compile(pattern, re.I)
        end = time.monotonic() + timeout
        while True:
            lines, _ = self._lines_since(self.cursor)
            for i, (kind, text) in enumerate(lines):
                if kind == "say" and rx.search(text):
                    self.cursor += i + 1
                    return text
            if time.monotonic() >= end:
                said = [t for k, t in lines if k == "say"]
                raise NotHeard("not heard: %s\nheard instead: %s" % (what or pattern, said))
            if any(p.poll() is not None for n, p in self.procs if n in ("app", "orca")):
                raise NotHeard("the App or Orca ended while waiting for %s (logs in %s)"
                               % (what or pattern, self.root))
            time.sleep(0.05)

    def take_heard(self):
        """What was said since the mark; moves the mark past it."""
        lines, total = self._lines_since(self.cursor)
        self.cursor = total
        return [t for k, t in lines if k == "say"]

    def _lines_since(self, since):
        with open(self.speech_log, encoding="utf-8") as f:
            lines = [tuple(l.rstrip("\n").split("\t", 1)) for l in f]
        return lines[since:], len(lines)

    def settle(self, quiet=0.5, timeout=30, again=True):
        """Waits until Orca has worked through what the App told it: its debug log stands still
        for quiet seconds. A key pressed while Orca is seconds behind (a page building hundreds
        of widgets on a loaded machine) would be judged against events of an earlier state."""
        path = os.path.join(self.root, "orca-debug.log")
        end = time.monotonic() + timeout
        size, since = -1, time.monotonic()
        # again=False: the caller settled just before and pressed nothing since; still as it was
        # when that wait ended, nothing came, so no need to wait again. (Not after typing: the
        # App's own timers, a search's pause, run without Orca hearing anything.)
        if not again and self._settled_at is not None and self._log_size(path) == self._settled_at:
            return
        while time.monotonic() < end:
            now = self._log_size(path)
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                self._settled_at = size
                return
            time.sleep(0.05)

    @staticmethod
    def _log_size(path):
        return os.path.getsize(path) if os.path.exists(path) else 0

    # -- keyboard --------------------------------------------------------------------------

    def key(self, *keys, settled=False):
        """xdotool key names: Tab, shift+Tab, Return, Escape, space, Down, ctrl+a. settled: the
        caller has just settled and pressed nothing since."""
        self.settle(again=not settled)
        self.mark()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--"] + list(keys), env=self.env,
                       check=True)

    def paste(self, text):
        """Puts text into the focused field through the clipboard: xdotool types only what the
        keyboard map has (Cyrillic letters come out lost or garbled)."""
        self.settle()
        owner = subprocess.Popen(["/usr/bin/python3", "-c", _CLIPBOARD_OWNER, text], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            if owner.stdout.readline().strip() != b"ready":
                raise NotHeard("could not own the clipboard")
            self.mark()
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"], env=self.env, check=True)
            self.settle()
        finally:
            owner.kill()
            owner.wait()

    def type(self, text):
        self.settle()
        self.mark()
        subprocess.run(["xdotool", "type", "--delay", "120", "--", text], env=self.env, check=True)

    def focus_window(self):
        subprocess.run(["xdotool", "windowactivate", "--sync", self._window], env=self.env,
                       check=False, capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", self._window], env=self.env,
                       check=False, capture_output=True)


# Owns the clipboard with argv[1] until killed (GTK from python3-gi, which Orca needs anyway).
_CLIPBOARD_OWNER = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk, GLib
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
clipboard.set_text(sys.argv[1], -1)
clipboard.store()
GLib.idle_add(lambda: print("ready", flush=True))
Gtk.main()
"""


def _has_locale(name):
    try:
        out = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout
    except OSError:
        return False
    return name.lower() in out.lower().split()
