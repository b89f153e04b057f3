#!/usr/bin/python3
"""A headless desktop session for the end-to-end suites on real compositors.

    headless_desktop.py gnome  [--extension DIR] [--screenshot-grant] [--any-user-bus]
    headless_desktop.py weston
    headless_desktop.py sway
    headless_desktop.py kwin   --input-tool PROGRAM [--desktop-entry FILE]...

Starts the compositor in a private runtime folder with its own session bus
and a profile of its own (all under one temporary folder, removed at the end),
then prints one line "ready" followed by the environment a client of that
session gets, one "NAME=value" a line, and an empty line. After that it reads
commands on standard input, one a line, and answers each with one line
starting "ok" or "error":

    type TEXT           types TEXT (printable ASCII) through the compositor's input
    key NAME [MOD...]   presses and releases the key NAME (an X keysym name:
                        Return, Escape, Tab) with modifiers (ctrl, alt, shift)
    foot FILE           starts a native Wayland terminal whose input goes into FILE;
                        "ok PID" once its window has the keyboard focus
    terminal FILE       the same with weston's terminal (KWin: foot 1.13 ends
                        at start on KWin's virtual output, whose size is -1 mm)
    focused             "ok appId|wmClass|title|pid" of the window in front
                        (through the focused-window extension; sway's own tree;
                        KWin: "ok resourceClass|caption|pid", through a script
                        of its own)
    script-loaded NAME  KWin: "ok true" or "ok false", whether a script of that name runs
    idle                "ok MS": the compositor's idle time
    debug-shot FILE     a PNG of the whole screen, as GNOME's own screenshot tool takes it
    quit                ends the session

GNOME takes its input through Mutter's remote-desktop interface; KWin
(kwin_wayland --virtual) through its fake-input protocol, from PROGRAM
(tests/wayland/kwin_fake_input.cpp), which the profile's desktop entries
allow; each --desktop-entry FILE is installed in the profile too (the app's,
with its Exec= naming the executable under test); weston, nested on a
private Xvfb, through XTEST there; weston has only "type" and "key". sway
runs headless and takes its input through wtype (the virtual-keyboard
protocol); it refuses to run as root, so under root the whole session (sway,
its clients, the app under test) runs as "nobody", and the environment lines
name that user as HEADLESS_DESKTOP_USER=UID:GID. HEADLESS_DESKTOP_KEEP=FILE
keeps the compositor's log as FILE. The session ends when standard input
closes.
Something that cannot run on this machine makes the script print
"unavailable REASON" and exit 0 (a suite skips with that reason); a failure
of a session that should run prints "failed REASON" and exits 1.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

EXTENSION_UUID = "focused-window@talvo-rododav.org"
KEY_NAMES = {" ": "space", "@": "at", ".": "period", "-": "minus", "_": "underscore", "!": "exclam"}
ANY_USER_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="*"/></policy>
</busconfig>
"""
MODIFIERS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def wait_until(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return None


class Unavailable(Exception):
    pass


class Failed(Exception):
    pass


class Session:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="headless-desktop-")
        self.runtime = os.path.join(self.root, "runtime")
        self.home = os.path.join(self.root, "home")
        for folder in (self.runtime, self.home):
            os.makedirs(folder, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.children = []
        self.log_path = os.path.join(self.root, "compositor.log")
        self.client_env = {}

    def profile_env(self):
        env = {
            key: value
            for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER")
        }
        env.update(
            HOME=self.home,
            XDG_RUNTIME_DIR=self.runtime,
            XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            XDG_SESSION_TYPE="wayland",
            NO_AT_BRIDGE="1",
            GTK_A11Y="none",
        )
        return env

    def spawn(self, args, env, log=None):
        out = open(log or os.devnull, "ab")
        child = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.children.append(child)
        return child

    def log_text(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def tail(self, lines=25):
        return " / ".join(self.log_text().strip().splitlines()[-lines:])

    def close(self):
        # Children first (newest first, by the ids started here), then the folder.
        for child in reversed(self.children):
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for child in reversed(self.children):
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                child.wait()
        keep = os.environ.get("HEADLESS_DESKTOP_KEEP")
        if keep:
            for suffix in ("", ".foot"):
                if os.path.exists(self.log_path + suffix):
                    shutil.copy(self.log_path + suffix, keep + suffix)
        shutil.rmtree(self.root, ignore_errors=True)

    # A session bus of its own stands in for the system bus: the shell asks it
    # for nothing that must answer, and the machine's own stays untouched.
    def start_system_bus(self, env):
        address = "unix:path=" + os.path.join(self.runtime, "system_bus_socket")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address], env)
        if not wait_until(lambda: os.path.exists(os.path.join(self.runtime, "system_bus_socket")), 10):
            raise Failed("the stand-in system bus did not start")
        return address

    def command(self, words):
        raise Failed("no such command")


class GnomeSession(Session):
    DISPLAY_NAME = "wayland-test"

    def __init__(self, extension, screenshot_grant, any_user_bus):
        super().__init__()
        self.any_user_bus = any_user_bus
        self.extension = extension
        self.screenshot_grant = screenshot_grant
        self.bus = None
        self.remote = None
        self.foot = []

    def start(self):
        for program in ("gnome-shell", "Xwayland", "dbus-run-session", "unshare", "foot"):
            if not shutil.which(program):
                raise Unavailable(program + " is not installed (scripts/setup installs it)")
        try:
            import dbus
            import dbus.bus
        except ImportError:
            raise Unavailable("python3-dbus is not installed (scripts/setup installs it)")
        self.dbus = dbus
        probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True)
        if probe.returncode != 0:
            raise Unavailable("no mount namespace for the shell (unshare -m: %s)" % probe.stderr.decode().strip())
        # Mutter starts XWayland only with a world-writable, sticky socket folder.
        x11 = "/tmp/.X11-unix"
        if not os.path.isdir(x11):
            os.makedirs(x11, exist_ok=True)
            os.chmod(x11, 0o1777)
        if os.stat(x11).st_mode & 0o1777 != 0o1777:
            raise Unavailable("/tmp/.X11-unix is not world-writable with the sticky bit, so Mutter starts no XWayland")

        env = self.profile_env()
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_system_bus(env)
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        env["XDG_SESSION_DESKTOP"] = "gnome"
        # For what the bus starts on demand (the portal and its GNOME backend).
        env["WAYLAND_DISPLAY"] = self.DISPLAY_NAME
        env["GDK_BACKEND"] = "wayland"
        if self.extension:
            target = os.path.join(env["XDG_DATA_HOME"], "gnome-shell", "extensions", EXTENSION_UUID)
            shutil.copytree(self.extension, target)
        bus_file = os.path.join(self.runtime, "session-bus")
        settings = ""
        if self.extension:
            settings = "gsettings set org.gnome.shell enabled-extensions \"['%s']\" && " % EXTENSION_UUID
        # No animations: the overview and window maps settle at once. No
        # first-login tour: its dialog would hold the keyboard.
        settings += "gsettings set org.gnome.desktop.interface enable-animations false && "
        settings += "gsettings set org.gnome.shell welcome-dialog-last-shown-version \"'999'\" && "
        inner = (
            'echo "$DBUS_SESSION_BUS_ADDRESS" > %s && %s'
            "exec env -u WAYLAND_DISPLAY -u GDK_BACKEND gnome-shell --headless --wayland --virtual-monitor 1280x800 --wayland-display %s"
        ) % (bus_file, settings, self.DISPLAY_NAME)
        # gnome-shell asks logind when /run/systemd/seats exists and dies when
        # none answers: a private, empty /run/systemd in its own mount namespace.
        bus_config = ""
        if self.any_user_bus:
            # Other users may connect, so a suite can see the extension refuse them.
            config = os.path.join(self.root, "any-user-bus.conf")
            with open(config, "w") as f:
                f.write(ANY_USER_BUS_CONFIG)
            bus_config = "--config-file=" + config
        outer = "%s exec dbus-run-session %s -- sh -c %s" % (
            "mount -t tmpfs tmpfs /run/systemd &&" if os.path.isdir("/run/systemd") else "",
            bus_config,
            shell_quote(inner),
        )
        self.shell = self.spawn(["unshare", "-m", "--propagation", "private", "sh", "-c", outer], env, self.log_path)
        socket = os.path.join(self.runtime, self.DISPLAY_NAME)

        def x_display():
            if self.shell.poll() is not None:
                raise Failed("gnome-shell ended at start: " + self.tail())
            found = re.search(r"Using public X11 display (:[0-9]+)", self.log_text())
            return found.group(1) if found else None

        if not wait_until(lambda: os.path.exists(socket) and x_display(), 60):
            raise Failed("gnome-shell did not come up: " + self.tail())
        display = x_display()
        with open(bus_file) as f:
            address = f.read().strip()
        auth = [n for n in os.listdir(self.runtime) if n.startswith(".mutter-Xwaylandauth.")]
        self.bus = self.dbus.bus.BusConnection(address)
        if not wait_until(lambda: self.name_owned("org.gnome.Shell"), 30):
            raise Failed("gnome-shell did not take its bus name: " + self.tail())
        shell = self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
        self.client_env = {
            "XDG_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": self.DISPLAY_NAME,
            "DISPLAY": display,
            "XAUTHORITY": os.path.join(self.runtime, auth[0]) if auth else "",
            "DBUS_SESSION_BUS_ADDRESS": address,
            "DBUS_SYSTEM_BUS_ADDRESS": env["DBUS_SYSTEM_BUS_ADDRESS"],
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "GNOME",
        }
        bus = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        bus.UpdateActivationEnvironment(
            {"DISPLAY": display, "XAUTHORITY": self.client_env["XAUTHORITY"], "WAYLAND_DISPLAY": self.DISPLAY_NAME},
            dbus_interface="org.freedesktop.DBus",
        )
        if self.screenshot_grant:
            self.grant_screenshots()
        self.start_input()
        # The shell opens the overview once its start-up animation ends, and
        # the overview holds the keyboard: wait for it, then leave it.
        properties = self.dbus.Interface(shell, "org.freedesktop.DBus.Properties")
        overview = lambda: bool(properties.Get("org.gnome.Shell", "OverviewActive"))
        wait_until(overview, 10, 0.1)

        def overview_left():
            if overview():
                self.key("Escape", [])
                time.sleep(0.3)
                return False
            time.sleep(0.5)
            return not overview()

        if not wait_until(overview_left, 15, 0.1):
            raise Failed("the overview did not close")
        if self.extension and not wait_until(lambda: self.name_owned("org.talvorododav.FocusedWindow"), 15):
            raise Failed("the focused-window extension did not take its bus name: " + self.tail())

    def name_owned(self, name):
        try:
            return bool(self.bus.name_has_owner(name))
        except self.dbus.DBusException:
            return False

    # What a person's "Allow" in GNOME's screenshot question leaves in the
    # profile's permission store, for apps outside a sandbox (no app id).
    def grant_screenshots(self):
        store = self.bus.get_object("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore")
        self.dbus.Interface(store, "org.freedesktop.impl.portal.PermissionStore").SetPermission(
            "screenshot", True, "screenshot", "", ["yes"]
        )

    def start_input(self):
        if not wait_until(lambda: self.name_owned("org.gnome.Mutter.RemoteDesktop"), 20):
            raise Failed("Mutter's remote desktop did not take its bus name: " + self.tail())
        remote = self.bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = self.dbus.Interface(remote, "org.gnome.Mutter.RemoteDesktop").CreateSession()
        session = self.dbus.Interface(
            self.bus.get_object("org.gnome.Mutter.RemoteDesktop", path), "org.gnome.Mutter.RemoteDesktop.Session"
        )
        session.Start()
        self.remote = session

    def keysym(self, name):
        if not hasattr(self, "_xkb"):
            import ctypes
            import ctypes.util

            self._xkb = ctypes.CDLL(ctypes.util.find_library("xkbcommon") or "libxkbcommon.so.0")
            self._xkb.xkb_keysym_from_name.restype = ctypes.c_uint32
            self._xkb.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]
        value = self._xkb.xkb_keysym_from_name(name.encode(), 0)
        if value == 0:
            raise Failed("no keysym " + name)
        return value

    def key(self, name, modifiers):
        for m in modifiers:
            self.remote.NotifyKeyboardKeysym(self.dbus.UInt32(self.keysym(MODIFIERS[m])), True)
        sym = self.dbus.UInt32(self.keysym(name))
        self.remote.NotifyKeyboardKeysym(sym, True)
        self.remote.NotifyKeyboardKeysym(sym, False)
        for m in reversed(modifiers):
            self.remote.NotifyKeyboardKeysym(self.dbus.UInt32(self.keysym(MODIFIERS[m])), False)
        time.sleep(0.02)

    def type(self, text):
        for c in text:
            if not (" " <= c <= "~"):
                raise Failed("only printable ASCII can be typed")
            self.key(KEY_NAMES.get(c, c), [])

    def focused(self):
        proxy = self.bus.get_object("org.talvorododav.FocusedWindow", "/org/talvorododav/FocusedWindow")
        return [str(v) for v in proxy.Get(dbus_interface="org.talvorododav.FocusedWindow", timeout=5)]

    def command(self, words):
        if words[0] == "type":
            self.type(words[1] if len(words) > 1 else "")
            return "ok"
        if words[0] == "key" and len(words) >= 2:
            self.key(words[1], [w for w in words[2:]])
            return "ok"
        if words[0] == "debug-shot" and len(words) == 2:
            # GNOME answers only the names on its list, GNOME's own screenshot
            # tool among them: for looking at the screen while debugging.
            self.bus.request_name("org.gnome.Screenshot")
            shot = self.bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot")
            done = shot.Screenshot(False, False, words[1], dbus_interface="org.gnome.Shell.Screenshot")
            return "ok %s" % bool(done[0])
        if words[0] == "idle":
            monitor = self.bus.get_object("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core")
            return "ok %d" % monitor.GetIdletime(dbus_interface="org.gnome.Mutter.IdleMonitor")
        if words[0] == "focused":
            return "ok " + "|".join(self.focused())
        if words[0] == "foot" and len(words) == 2:
            env = self.profile_env()
            env.update(self.client_env)
            env.pop("DISPLAY", None)
            child = self.spawn(["foot", "--app-id=foot", "sh", "-c", 'exec cat > "$0"', words[1]], env, self.log_path + ".foot")
            self.foot.append(child)
            if not self.extension:
                time.sleep(2)
                return "ok %d" % child.pid
            if not wait_until(lambda: self.focused()[1] == "foot", 20, 0.2):
                return "error foot's window did not take the focus (in front: %s)" % "|".join(self.focused())
            return "ok %d" % child.pid
        raise Failed("unknown command " + words[0])


class XTestKeyboard:
    """Keys into an X server through XTEST (libX11 and libXtst through ctypes)."""

    def __init__(self, display):
        import ctypes
        import ctypes.util

        self.ctypes = ctypes
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeycodeToKeysym.restype = ctypes.c_ulong
        self.x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise Failed("the X server under weston could not be opened")

    def pointer_to(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def press(self, keysym, down):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        if not code:
            raise Failed("no key for keysym %#x" % keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def key(self, name, modifiers):
        mods = [self.x11.XStringToKeysym(MODIFIERS[m].encode()) for m in modifiers]
        sym = self.x11.XStringToKeysym(name.encode())
        if not sym:
            raise Failed("no keysym " + name)
        code = self.x11.XKeysymToKeycode(self.display, sym)
        # A keysym on the key's second level (capitals, "@") needs Shift.
        if code and self.x11.XKeycodeToKeysym(self.display, code, 0) != sym:
            mods.append(self.x11.XStringToKeysym(b"Shift_L"))
        for m in mods:
            self.press(m, True)
        self.press(sym, True)
        self.press(sym, False)
        for m in reversed(mods):
            self.press(m, False)
        time.sleep(0.02)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


class WestonSession(Session):
    """weston on a private Xvfb (its X11 backend): the headless backend has no
    input devices at all, so nothing could be typed into a client; nested on
    Xvfb, keys sent to Xvfb through XTEST reach weston's focused client."""

    DISPLAY_NAME = "wayland-weston"

    def __init__(self):
        super().__init__()
        self.keyboard = None

    def start(self):
        for program in ("weston", "Xwayland", "Xvfb", "dbus-run-session"):
            if not shutil.which(program):
                raise Unavailable(program + " is not installed (scripts/setup installs it)")
        env = self.profile_env()
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_system_bus(env)
        env["XDG_CURRENT_DESKTOP"] = "weston"
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
        )
        self.children.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failed("Xvfb did not start")
        outer_display = ":" + number
        env["DISPLAY"] = outer_display
        bus_file = os.path.join(self.runtime, "session-bus")
        inner = (
            'echo "$DBUS_SESSION_BUS_ADDRESS" > %s && exec weston --backend=x11-backend.so --use-pixman --socket=%s '
            "--xwayland --idle-time=0 --width=1280 --height=800"
        ) % (bus_file, self.DISPLAY_NAME)
        self.shell = self.spawn(["dbus-run-session", "--", "sh", "-c", inner], env, self.log_path)
        socket = os.path.join(self.runtime, self.DISPLAY_NAME)

        def x_display():
            if self.shell.poll() is not None:
                raise Failed("weston ended at start: " + self.tail())
            found = re.search(r"xserver listening on display (:[0-9]+)", self.log_text())
            return found.group(1) if found and os.path.exists(socket) and os.path.exists(bus_file) else None

        display = wait_until(x_display, 30)
        if not display:
            raise Failed("weston did not come up: " + self.tail())
        with open(bus_file) as f:
            address = f.read().strip()
        self.keyboard = XTestKeyboard(outer_display)
        # Xvfb has no window manager: the keyboard goes where the pointer is.
        self.keyboard.pointer_to(640, 400)
        self.client_env = {
            "XDG_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": self.DISPLAY_NAME,
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "DBUS_SYSTEM_BUS_ADDRESS": env["DBUS_SYSTEM_BUS_ADDRESS"],
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "weston",
        }

    def command(self, words):
        if words[0] == "type":
            for c in words[1] if len(words) > 1 else "":
                if not (" " <= c <= "~"):
                    raise Failed("only printable ASCII can be typed")
                self.keyboard.key(KEY_NAMES.get(c, c), [])
            return "ok"
        if words[0] == "key" and len(words) >= 2:
            self.keyboard.key(words[1], words[2:])
            return "ok"
        return "error weston has no " + words[0]

    def close(self):
        if self.keyboard:
            self.keyboard.close()
        super().close()


class SwaySession(Session):
    """sway with its headless backend and the pixman renderer: no GPU, no
    input devices (wtype's virtual keyboard is the one keyboard)."""

    def __init__(self):
        super().__init__()
        self.uid, self.gid = (65534, 65534) if os.getuid() == 0 else (os.getuid(), os.getgid())
        self.user_env = None

    def as_user(self, args):
        if self.uid == os.getuid():
            return args
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups", "--"] + args

    def start(self):
        for program in ("sway", "swaymsg", "wtype", "foot", "dbus-run-session", "setpriv"):
            if not shutil.which(program):
                raise Unavailable(program + " is not installed (scripts/setup installs it)")
        # The user of the session owns all of it (sway wants its runtime folder 0700 and its own).
        for folder, _, files in os.walk(self.root):
            os.chown(folder, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(folder, name), self.uid, self.gid)
        os.chmod(self.root, 0o711)
        env = self.profile_env()
        env.pop("DISPLAY", None)
        env["XDG_CURRENT_DESKTOP"] = "sway"
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        address = "unix:path=" + os.path.join(self.runtime, "system_bus_socket")
        self.spawn(self.as_user(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address]), env)
        if not wait_until(lambda: os.path.exists(os.path.join(self.runtime, "system_bus_socket")), 10):
            raise Failed("the stand-in system bus did not start")
        env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        config = os.path.join(self.root, "sway.conf")
        with open(config, "w") as f:
            f.write("output * resolution 1280x800 background #3a6ea5 solid_color\n"
                    "xwayland disable\nfocus_follows_mouse no\n")
        os.chown(config, self.uid, self.gid)
        bus_file = os.path.join(self.runtime, "session-bus")
        inner = 'echo "$DBUS_SESSION_BUS_ADDRESS" > %s && exec sway -c %s' % (bus_file, config)
        self.shell = self.spawn(self.as_user(["dbus-run-session", "--", "sh", "-c", inner]), env, self.log_path)

        def up():
            if self.shell.poll() is not None:
                raise Failed("sway ended at start: " + self.tail())
            sockets = [n for n in os.listdir(self.runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
            return (sockets[0], ipc[0]) if sockets and ipc and os.path.exists(bus_file) else None

        found = wait_until(up, 30)
        if not found:
            raise Failed("sway did not come up: " + self.tail())
        with open(bus_file) as f:
            bus = f.read().strip()
        self.client_env = {
            "XDG_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": found[0],
            "DBUS_SESSION_BUS_ADDRESS": bus,
            "DBUS_SYSTEM_BUS_ADDRESS": address,
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "sway",
            "SWAYSOCK": os.path.join(self.runtime, found[1]),
            "HEADLESS_DESKTOP_USER": "%d:%d" % (self.uid, self.gid),
        }
        self.user_env = self.profile_env()
        self.user_env.pop("DISPLAY", None)
        self.user_env.update({k: v for k, v in self.client_env.items() if k != "HEADLESS_DESKTOP_USER"})

    def run(self, args):
        done = subprocess.run(self.as_user(args), env=self.user_env, capture_output=True, timeout=20)
        if done.returncode != 0:
            raise Failed("%s: %s" % (args[0], done.stderr.decode("utf-8", "replace").strip()))
        return done.stdout.decode("utf-8", "replace")

    def focused(self):
        import json

        def walk(node):
            if node.get("focused"):
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None

        node = walk(json.loads(self.run(["swaymsg", "-t", "get_tree", "-r"]))) or {}
        app = node.get("app_id") or ""
        return [app, app, node.get("name") or "", str(node.get("pid") or 0)]

    def command(self, words):
        if words[0] == "type":
            text = words[1] if len(words) > 1 else ""
            if any(not (" " <= c <= "~") for c in text):
                raise Failed("only printable ASCII can be typed")
            if text:
                self.run(["wtype", "-s", "100", "-d", "5", text])
            return "ok"
        if words[0] == "key" and len(words) >= 2:
            mods = {"ctrl": "ctrl", "alt": "alt", "shift": "shift", "super": "logo"}
            args = ["wtype", "-s", "100"]
            for m in words[2:]:
                args += ["-M", mods[m]]
            args += ["-k", words[1]]
            for m in reversed(words[2:]):
                args += ["-m", mods[m]]
            self.run(args)
            return "ok"
        if words[0] == "focused":
            return "ok " + "|".join(self.focused())
        if words[0] == "foot" and len(words) == 2:
            # The file is the user's, so that the terminal may write it.
            open(words[1], "a").close()
            os.chown(words[1], self.uid, self.gid)
            child = self.spawn(self.as_user(["foot", "--app-id=foot", "sh", "-c", 'exec cat > "$0"', words[1]]), self.user_env,
                               self.log_path + ".foot")
            if not wait_until(lambda: self.focused()[0] == "foot", 20, 0.2):
                return "error foot's window did not take the focus (in front: %s)" % "|".join(self.focused())
            return "ok %d" % child.pid
        return "error sway has no " + words[0]


# Linux input key codes (linux/input-event-codes.h) of a US keyboard, for
# KWin's fake input: keysym name -> code.
EVDEV_KEYS = {
    "Escape": 1, "minus": 12, "Tab": 15, "Return": 28, "Control_L": 29, "Shift_L": 42, "period": 52,
    "Alt_L": 56, "space": 57, "Super_L": 125,
}
for _i, _c in enumerate("1234567890"):
    EVDEV_KEYS[_c] = 2 + _i
for _row, _first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44)):
    for _i, _c in enumerate(_row):
        EVDEV_KEYS[_c] = _first + _i
# Keysyms typed with Shift: the key that carries them.
SHIFTED_KEYS = {"at": "2", "underscore": "minus", "exclam": "1"}

# Tells the harness, in KWin's log, which window is active (a script of the
# harness's own, apart from the app's).
FOCUS_PROBE = """(function () {
    var plasma6 = workspace.windowActivated !== undefined;
    function say(w) {
        print("headless-focus|" + (w ? String(w.resourceClass) + "|" + String(w.caption) + "|" + w.pid : "||0"));
    }
    (plasma6 ? workspace.windowActivated : workspace.clientActivated).connect(function (w) {
        say(w);
        if (w) w.captionChanged.connect(function () { if (w === (plasma6 ? workspace.activeWindow : workspace.activeClient)) say(w); });
    });
    say(plasma6 ? workspace.activeWindow : workspace.activeClient);
})();
"""


class KWinSession(Session):
    DISPLAY_NAME = "wayland-kwin"

    def __init__(self, input_tool, desktop_entries):
        super().__init__()
        self.input_tool = input_tool
        self.desktop_entries = desktop_entries
        self.input = None
        self.terminals = []

    def start(self):
        for program in ("kwin_wayland", "Xwayland", "dbus-run-session", "weston-terminal"):
            if not shutil.which(program):
                raise Unavailable(program + " is not installed (scripts/setup installs it)")
        if not self.input_tool or not os.access(self.input_tool, os.X_OK):
            raise Failed("no fake-input program (--input-tool)")
        try:
            import dbus
            import dbus.bus
        except ImportError:
            raise Unavailable("python3-dbus is not installed (scripts/setup installs it)")
        self.dbus = dbus
        env = self.profile_env()
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_system_bus(env)
        env["XDG_CURRENT_DESKTOP"] = "KDE"
        env["XDG_SESSION_DESKTOP"] = "KDE"
        env["KDE_FULL_SESSION"] = "true"
        # KWin finds a client's desktop entry by its executable's path; the
        # entries are in place before KWin first reads them.
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "headless-fake-input.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Headless desktop input\nNoDisplay=true\n"
                "Exec=%s\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n" % os.path.realpath(self.input_tool)
            )
        for entry in self.desktop_entries:
            shutil.copy(entry, applications)
        # A copy without the file capability (cap_sys_resource, for realtime
        # scheduling) of the installed one: where the capability bounding set
        # lacks it, as in containers, the kernel refuses to start the original.
        kwin = os.path.join(self.root, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        bus_file = os.path.join(self.runtime, "session-bus")
        inner = 'echo "$DBUS_SESSION_BUS_ADDRESS" > %s && exec %s --virtual --xwayland --socket %s --width 1280 --height 800' % (
            bus_file, shell_quote(kwin), self.DISPLAY_NAME)
        self.kwin = self.spawn(["dbus-run-session", "--", "sh", "-c", inner], env, self.log_path)
        socket = os.path.join(self.runtime, self.DISPLAY_NAME)

        def up():
            if self.kwin.poll() is not None:
                raise Failed("kwin_wayland ended at start: " + self.tail())
            return os.path.exists(socket) and os.path.exists(bus_file) and os.path.getsize(bus_file) > 0

        if not wait_until(up, 60):
            raise Failed("kwin_wayland did not come up: " + self.tail())
        with open(bus_file) as f:
            address = f.read().strip()
        self.bus = self.dbus.bus.BusConnection(address)
        if not wait_until(lambda: self.name_owned("org.kde.KWin"), 30):
            raise Failed("kwin_wayland did not take its bus name: " + self.tail())
        display, auth = wait_until(self.xwayland, 30) or (None, None)
        if not display:
            raise Failed("KWin started no XWayland: " + self.tail())
        self.client_env = {
            "XDG_RUNTIME_DIR": self.runtime,
            "WAYLAND_DISPLAY": self.DISPLAY_NAME,
            "DISPLAY": display,
            "XAUTHORITY": auth,
            "DBUS_SESSION_BUS_ADDRESS": address,
            "DBUS_SYSTEM_BUS_ADDRESS": env["DBUS_SYSTEM_BUS_ADDRESS"],
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "KDE",
            "XDG_DATA_HOME": env["XDG_DATA_HOME"],
        }
        self.load_script(FOCUS_PROBE, "headless-focus")
        client = self.profile_env()
        client.update(self.client_env)
        self.input = subprocess.Popen(
            [self.input_tool], env=client, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True,
        )
        self.children.append(self.input)
        first = self.input.stdout.readline().strip()
        if first != "ready":
            raise Failed("KWin's fake input: %s" % (first or "the program ended") + " / " + self.tail())

    def xwayland(self):
        # KWin names its XWayland's display on the command line it starts it with.
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % pid) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                if parent != self.kwin_pid():
                    continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    args = f.read().decode(errors="replace").split("\0")
            except (OSError, ValueError, IndexError):
                continue
            if args and os.path.basename(args[0]) == "Xwayland":
                display = next((a for a in args[1:] if re.fullmatch(r":[0-9]+", a)), None)
                auth = args[args.index("-auth") + 1] if "-auth" in args else ""
                if display:
                    return display, auth
        return None

    def kwin_pid(self):
        # dbus-run-session's child, the shell that execs KWin.
        if not hasattr(self, "_kwin_pid"):
            found = None
            for pid in os.listdir("/proc"):
                if pid.isdigit():
                    try:
                        with open("/proc/%s/stat" % pid) as f:
                            fields = f.read().rsplit(")", 1)[1].split()
                        if int(fields[1]) == self.kwin.pid and os.path.basename(os.readlink("/proc/%s/exe" % pid)) == "kwin_wayland":
                            found = int(pid)
                    except (OSError, ValueError, IndexError):
                        continue
            if found is None:
                return -1
            self._kwin_pid = found
        return self._kwin_pid

    def name_owned(self, name):
        try:
            return bool(self.bus.name_has_owner(name))
        except self.dbus.DBusException:
            return False

    def load_script(self, text, name):
        path = os.path.join(self.runtime, name + ".js")
        with open(path, "w") as f:
            f.write(text)
        scripting = self.dbus.Interface(self.bus.get_object("org.kde.KWin", "/Scripting"), "org.kde.kwin.Scripting")
        number = int(scripting.loadScript(path, name, signature="ss"))
        for object_path in ("/Scripting/Script%d" % number, "/%d" % number):
            try:
                self.bus.get_object("org.kde.KWin", object_path, introspect=False).run(dbus_interface="org.kde.kwin.Script")
                return
            except self.dbus.DBusException as error:
                if "UnknownObject" not in error.get_dbus_name() and "UnknownMethod" not in error.get_dbus_name():
                    raise
        raise Failed("KWin ran no script " + name)

    def focused(self):
        lines = [l for l in self.log_text().splitlines() if "headless-focus|" in l]
        return lines[-1].split("headless-focus|", 1)[1].split("|") if lines else ["", "", "0"]

    def press(self, name, down):
        code = EVDEV_KEYS.get(name)
        if code is None:
            raise Failed("no key for " + name)
        self.input.stdin.write("key %d %d\n" % (code, 1 if down else 0))
        self.input.stdin.flush()
        answer = self.input.stdout.readline().strip()
        if answer != "ok":
            raise Failed("KWin's fake input: " + (answer or "the program ended"))

    def key(self, name, modifiers):
        mods = [MODIFIERS[m] for m in modifiers]
        if name in SHIFTED_KEYS:
            name = SHIFTED_KEYS[name]
            mods.append("Shift_L")
        elif len(name) == 1 and name.isupper():
            name = name.lower()
            mods.append("Shift_L")
        for m in mods:
            self.press(m, True)
        self.press(name, True)
        self.press(name, False)
        for m in reversed(mods):
            self.press(m, False)
        time.sleep(0.02)

    def command(self, words):
        if words[0] == "type":
            for c in words[1] if len(words) > 1 else "":
                if not (" " <= c <= "~"):
                    raise Failed("only printable ASCII can be typed")
                self.key(KEY_NAMES.get(c, c), [])
            return "ok"
        if words[0] == "key" and len(words) >= 2:
            self.key(words[1], words[2:])
            return "ok"
        if words[0] == "focused":
            return "ok " + "|".join(self.focused())
        if words[0] == "script-loaded" and len(words) == 2:
            scripting = self.dbus.Interface(self.bus.get_object("org.kde.KWin", "/Scripting"), "org.kde.kwin.Scripting")
            return "ok %s" % ("true" if scripting.isScriptLoaded(words[1]) else "false")
        if words[0] == "terminal" and len(words) == 2:
            env = self.profile_env()
            env.update(self.client_env)
            env.pop("DISPLAY", None)
            shell = os.path.join(self.root, "typed-into-%d.sh" % len(self.terminals))
            with open(shell, "w") as f:
                f.write('#!/bin/sh\nexec cat > %s\n' % shell_quote(words[1]))
            os.chmod(shell, 0o700)
            child = self.spawn(["weston-terminal", "--shell=" + shell], env, self.log_path + ".terminal")
            self.terminals.append(child)
            if not wait_until(lambda: self.focused()[2] == str(child.pid), 20, 0.2):
                return "error the terminal's window did not take the focus (in front: %s)" % "|".join(self.focused())
            return "ok %d" % child.pid
        raise Failed("unknown command " + words[0])

    def close(self):
        if self.input and self.input.stdin:
            try:
                self.input.stdin.close()
            except OSError:
                pass
        super().close()


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main():
    args = sys.argv[1:]
    if not args or args[0] not in ("gnome", "weston", "sway", "kwin"):
        sys.stderr.write(__doc__)
        return 2
    extension = None
    if "--extension" in args:
        extension = args[args.index("--extension") + 1]
    if args[0] == "gnome":
        session = GnomeSession(extension, "--screenshot-grant" in args, "--any-user-bus" in args)
    elif args[0] == "kwin":
        tool = args[args.index("--input-tool") + 1] if "--input-tool" in args else None
        entries = [args[i + 1] for i, a in enumerate(args[:-1]) if a == "--desktop-entry"]
        session = KWinSession(tool, entries)
    else:
        session = SwaySession() if args[0] == "sway" else WestonSession()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        session.start()
        say("ready")
        for key, value in session.client_env.items():
            say("%s=%s" % (key, value))
        say("")
        for line in sys.stdin:
            # "type" keeps its text as given, spaces at either end included.
            line = line.rstrip("\n")
            words = line.split(" ", 1) if line.startswith("type ") else line.strip().split(" ")
            if not words or not words[0]:
                continue
            if words[0] == "quit":
                say("ok")
                break
            try:
                say(session.command(words))
            except Exception as error:  # one failed command is the suite's to judge
                say("error %s" % str(error).replace("\n", " "))
        return 0
    except Unavailable as reason:
        say("unavailable %s" % reason)
        return 0
    except Failed as reason:
        say("failed %s" % reason)
        return 1
    except Exception as error:
        say("failed %s: %s" % (type(error).__name__, str(error).replace("\n", " ")))
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
