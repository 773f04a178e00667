"""Messages to another program's X window as its window manager sends them: the request to close it,
and a ping that comes back only once the program has read every event sent to it before the ping."""
import ctypes
import select
import time

_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY = 1 << 17
_SUBSTRUCTURE_NOTIFY = 1 << 19


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class WindowMessages:
    """A connection of its own to the display named display (":12")."""

    def __init__(self, display):
        self.x = _xlib()
        self.connection = self.x.XOpenDisplay(display.encode())
        if not self.connection:
            raise AssertionError("cannot open the display " + display)
        self.root = self.x.XDefaultRootWindow(self.connection)
        # A ping's answer goes to the root window, to whoever listens for its changes or its
        # children's (programs differ in which they name).
        self.x.XSelectInput(self.connection, self.root, _STRUCTURE_NOTIFY | _SUBSTRUCTURE_NOTIFY)
        self.pings = 0

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        """Before the display ends: Xlib ends the whole process on a connection whose server is gone."""
        if self.connection:
            self.x.XCloseDisplay(self.connection)
            self.connection = None

    def _atom(self, name):
        return self.x.XInternAtom(self.connection, name.encode(), 0)

    def _send(self, window, message_type, *data):
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self._atom(message_type)
        event.client.format = 32
        for i, value in enumerate(data):
            event.client.data[i] = value
        self.x.XSendEvent(self.connection, window, 0, 0, ctypes.byref(event))
        # Once the server has answered, the message is queued for the program, before anything
        # sent to it afterwards.
        self.x.XSync(self.connection, 0)

    def request_close(self, window):
        """What a window manager sends when the window's close box is clicked."""
        self._send(window, "WM_PROTOCOLS", self._atom("WM_DELETE_WINDOW"), 0)

    def ping(self, window, timeout=20.0):
        """Returns once the program has answered a ping sent now: it has then read every event sent
        to it before, close requests included."""
        self.pings += 1
        stamp = self.pings
        ping = self._atom("_NET_WM_PING")
        self._send(window, "WM_PROTOCOLS", ping, stamp, window)
        deadline = time.monotonic() + timeout
        event = _Event()
        fd = self.x.XConnectionNumber(self.connection)
        while True:
            while self.x.XPending(self.connection):
                self.x.XNextEvent(self.connection, ctypes.byref(event))
                data = event.client.data
                if (event.type == _CLIENT_MESSAGE and event.client.window == self.root and data[0] == ping
                        and data[1] == stamp):
                    return
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the window 0x%x never answered a ping" % window)
            select.select([fd], [], [], left)
