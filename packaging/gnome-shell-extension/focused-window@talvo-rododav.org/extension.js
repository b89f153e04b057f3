/* Tells the time tracker which window is in front.
 *
 * GNOME on Wayland has no public interface that names the focused window, so
 * the shell itself answers: while enabled, this extension owns the session-bus
 * name org.talvorododav.FocusedWindow and answers callers of the same user
 * only (the shell's uid), with what the shell knows of the focused window.
 *
 * This is the form GNOME 43 and 44 load (init/enable/disable); GNOME 45 and
 * later need an ES module with a default-exported Extension subclass.
 */
'use strict';

const { Gio, GLib, Meta, Shell } = imports.gi;

const BUS_NAME = 'org.talvorododav.FocusedWindow';
const OBJECT_PATH = '/org/talvorododav/FocusedWindow';
const INTERFACE_XML = `
<node>
  <interface name="org.talvorododav.FocusedWindow">
    <method name="Get">
      <arg type="s" direction="out" name="appId"/>
      <arg type="s" direction="out" name="wmClass"/>
      <arg type="s" direction="out" name="title"/>
      <arg type="u" direction="out" name="pid"/>
    </method>
    <method name="Windows">
      <arg type="a(us)" direction="out" name="windows"/>
    </method>
  </interface>
</node>`;
const CALLER_TIMEOUT_MS = 2000;

function appIdOf(window) {
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    // A window without a desktop entry gets a stand-in app named after the
    // window, which is no application id.
    if (!app || app.is_window_backed())
        return '';
    const id = app.get_id() || '';
    return id.endsWith('.desktop') ? id.slice(0, -'.desktop'.length) : id;
}

function pidOf(window) {
    const pid = window.get_pid();
    return pid > 0 ? pid : 0;
}

class FocusedWindowService {
    constructor() {
        this._uid = new Gio.Credentials().get_unix_user();
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._object.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    destroy() {
        if (this._nameId) {
            Gio.bus_unown_name(this._nameId);
            this._nameId = 0;
        }
        if (this._object) {
            this._object.unexport();
            this._object = null;
        }
    }

    GetAsync(_params, invocation) {
        this._answerSameUser(invocation, () => {
            const window = global.display.focus_window;
            if (!window)
                return new GLib.Variant('(sssu)', ['', '', '', 0]);
            return new GLib.Variant('(sssu)', [appIdOf(window), window.get_wm_class() || '',
                window.get_title() || '', pidOf(window)]);
        });
    }

    WindowsAsync(_params, invocation) {
        this._answerSameUser(invocation, () => {
            const windows = global.get_window_actors()
                .map(actor => actor.get_meta_window())
                .filter(w => w && w.get_window_type() === Meta.WindowType.NORMAL && !w.is_skip_taskbar())
                .map(w => [pidOf(w), w.get_wm_class() || '']);
            return new GLib.Variant('(a(us))', [windows]);
        });
    }

    // Window titles say what a person is doing: another user on the same
    // bus (a shared session, a service running as someone else) is refused.
    _answerSameUser(invocation, answer) {
        const sender = invocation.get_sender();
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixUser', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, CALLER_TIMEOUT_MS, null, (connection, result) => {
                let uid = -1;
                try {
                    [uid] = connection.call_finish(result).deep_unpack();
                } catch (e) {
                    logError(e, 'focused-window: the caller\'s user could not be read');
                }
                if (uid !== this._uid) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        'Only the session\'s own user may ask which window is in front');
                    return;
                }
                try {
                    invocation.return_value(answer());
                } catch (e) {
                    logError(e, 'focused-window: the window could not be read');
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', String(e));
                }
            });
    }
}

class Extension {
    constructor() {
        this._service = null;
    }

    enable() {
        this._service = new FocusedWindowService();
    }

    disable() {
        if (this._service) {
            this._service.destroy();
            this._service = null;
        }
    }
}

function init() {
    return new Extension();
}
