// The test's press on GNOME's screen-sharing indicator: org.vexa.Test.Sharing.StopSharing stops
// every screen-cast session that a program started through the portal, the way the indicator's
// stop does (the remote-access handle's stop), and answers how many it stopped. The test's own
// remote-desktop session is left alone.
const { Gio } = imports.gi;

const kInterface = `<node>
  <interface name="org.vexa.Test.Sharing">
    <method name="StopSharing"><arg type="u" name="stopped" direction="out"/></method>
  </interface>
</node>`;

class Extension {
    enable() {
        this._handles = new Set();
        const controller = global.backend.get_remote_access_controller();
        this._controller = controller;
        this._newHandle = controller.connect('new-handle', (_controller, handle) => {
            if (handle.constructor.$gtype.name !== 'MetaScreenCastSessionHandle')
                return;
            this._handles.add(handle);
            handle.connect('stopped', () => this._handles.delete(handle));
        });
        this._exported = Gio.DBusExportedObject.wrapJSObject(kInterface, this);
        this._exported.export(Gio.DBus.session, '/org/vexa/Test/Sharing');
        this._name = Gio.bus_own_name(Gio.BusType.SESSION, 'org.vexa.Test.Sharing',
            Gio.BusNameOwnerFlags.NONE, null, null, null);
    }

    StopSharing() {
        const stopped = this._handles.size;
        for (const handle of [...this._handles])
            handle.stop();
        return stopped;
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._exported.unexport();
        this._controller.disconnect(this._newHandle);
        this._handles.clear();
    }
}

function init() {
    return new Extension();
}
