"""zuzoverave: drive USB parallel-I/O units from Python.

A pure-ctypes binding of the zuzovEraVe libraries (ZUVIVID, DIDOVUR6,
DADADAZ4). Example::

    import zuzoverave

    lib = zuzoverave.load("didovur6")
    with lib.open(3) as unit:       # closed when the block ends
        unit.dir(0x00FF)
        unit.write(0x0012)
        print(hex(unit.read()))

Every failed call raises UnitError, whose message names the call and the
unit and says why (its `reason`). The library's own rules hold: a refused argument sends nothing, no
call waits longer than its bound, calls on one unit are served in arrival
order from any thread.
"""

import ctypes
import os
import struct
import sys

from ._names import PLUGIN, PORT, VARIANTS, decorated, plugin_name

__version__ = "1.0.0"
__all__ = ["load", "Library", "Unit", "UnitError"]


class UnitError(Exception):
    """A library call failed (refused argument, no unit, no reply).

    `reason` says why where it is known: "no-unit", "busy",
    "not-permitted", "silent", "not-a-number", "flooded", "device-gone",
    "driver-failed", "refused", "not-open" (the Linux libraries say; the
    Windows DLLs do not, and there it is "not-open" for a closed Unit and
    None otherwise). `error` is the system's error number, `port` the
    device concerned, where there is one. The message says the same in
    words.
    """

    def __init__(self, call, unit, reason=None, why="no reply or no such unit", error=0,
                 port=""):
        super().__init__(f"{call} on unit {unit} failed: {why}")
        self.call = call
        self.unit = unit
        self.reason = reason
        self.error = error
        self.port = port


# The libraries' reason numbers (ZEV_WHY_* in zuzovEraVe.h), their names and
# what they mean.
_PERMISSION_ADVICE = ("add yourself to the group that owns it (sudo usermod -aG dialout $USER, "
                      "or plugdev with the udev rule udev/60-zuzovEraVe.rules installed in "
                      "/etc/udev/rules.d) and log in again")
_REASONS = {
    1: ("no-unit", "no unit answers to number {unit}"),
    2: ("busy", "no unit answers to number {unit}, but the unit device {port} is busy: another "
                "program or handle holds it, and unit {unit} may be behind it"),
    3: ("not-permitted", "no unit answers to number {unit}, but the unit device {port} may not "
                         "be opened ({strerror}): " + _PERMISSION_ADVICE),
    4: ("silent", "the unit did not reply in time"),
    5: ("not-a-number", "the unit's reply held no number"),
    6: ("flooded", "the link keeps sending: its stale bytes could not be cleared in time"),
    7: ("device-gone", "the unit's device went away (unplugged?)"),
    8: ("driver-failed", "the driver reported a failure"),
    9: ("refused", "the library refused an argument (nothing was sent)"),
    10: ("not-open", "the unit is not open"),
}


class _Why(ctypes.Structure):
    _fields_ = [("reason", ctypes.c_int), ("error", ctypes.c_int), ("port", ctypes.c_char * 96)]


_WINDOWS = sys.platform == "win32"
_BITS = struct.calcsize("P") * 8


def _file_name(variant):
    library = VARIANTS[variant][0]
    return f"{library}.dll" if _WINDOWS else f"lib{variant}.so.1"


def _candidates(variant, path):
    """Where load() looks for the library, in order."""
    name = _file_name(variant)
    if path is not None:
        yield path
        return
    env = os.environ.get("ZUZOVERAVE_LIBRARY_DIR")
    if env:
        yield os.path.join(env, name)
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, name)
    # Installed with the libraries under one prefix:
    # <prefix>/lib/pythonX.Y/site-packages/zuzoverave -> <prefix>/lib
    prefix_lib = os.path.normpath(os.path.join(here, "..", "..", ".."))
    yield os.path.join(prefix_lib, name)
    yield os.path.join(sys.prefix, "lib", name)
    yield name  # the system's loader search


def load(variant="didovur6", path=None):
    """Loads one of the libraries and returns a Library.

    `variant` is "zuvivid", "didovur6" or "dadadaz4". `path` names the
    library file; without it the library is looked for in the folder named
    by the environment variable ZUZOVERAVE_LIBRARY_DIR, then beside this
    package, then in the lib folder of the prefix the package is installed
    under, then by the system's loader.
    """
    variant = variant.lower()
    if variant not in VARIANTS:
        raise ValueError(f"unknown variant {variant!r}: one of {', '.join(VARIANTS)}")
    errors = []
    for candidate in _candidates(variant, path):
        if os.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            loader = ctypes.WinDLL if _WINDOWS and _BITS == 32 else ctypes.CDLL
            return Library(variant, loader(candidate), candidate)
        except OSError as e:
            errors.append(f"{candidate}: {e}")
    raise OSError(f"cannot load the {variant} library: " + "; ".join(errors or ["not found"]))


class Library:
    """One loaded library: its port functions and its plug-in functions."""

    def __init__(self, variant, dll, path):
        self.variant = variant
        self.path = path
        self.highest_unit = VARIANTS[variant][1]
        self.has_channel = VARIANTS[variant][2]
        self._port = {}
        ulong = ctypes.c_ulong if _WINDOWS else ctypes.c_uint32
        kinds = {"K": ulong, "P": ctypes.POINTER(ulong), "H": ctypes.c_int}
        self._ulong = ulong
        for method, name, codes in PORT:
            function = getattr(dll, decorated(name, codes, _BITS) if _WINDOWS else name)
            function.argtypes = [kinds[c] for c in codes]
            function.restype = ctypes.c_int
            self._port[method] = function
        short, char = ctypes.c_short, ctypes.c_char
        signatures = {
            "Device_Open": ([short], short),
            "Device_Close": ([short], None),
            "Out": ([short, char, char] if self.has_channel else [short, char], short),
            "In": ([short, char, ctypes.POINTER(char)] if self.has_channel
                   else [short, ctypes.POINTER(char)], short),
        }
        # Linux only: why a call failed.
        self._why = None if _WINDOWS else getattr(dll, "zuzovEraVeWhy", None)
        if self._why is not None:
            self._why.argtypes = [ctypes.c_uint32, ctypes.POINTER(_Why)]
            self._why.restype = ctypes.c_int
        self._plugin = {}
        for function_name in PLUGIN:
            function = getattr(dll, plugin_name(variant, function_name))
            function.argtypes, function.restype = signatures[function_name]
            self._plugin[function_name] = function

    def open(self, number):
        """Finds the unit that reports `number` and opens it; a Unit."""
        self._call("open", number)
        return Unit(self, number)

    def _failure(self, call, unit):
        """The UnitError of a failed call: why, where the library says."""
        if self._why is None or not isinstance(unit, int):
            return UnitError(call, unit)
        why = _Why()
        reason = self._why(unit & 0xFFFFFFFF, ctypes.byref(why))
        if reason not in _REASONS:
            return UnitError(call, unit)
        name, text = _REASONS[reason]
        port = why.port.decode(errors="replace")
        return UnitError(call, unit, name,
                         text.format(unit=unit, port=port, strerror=os.strerror(why.error)),
                         why.error, port)

    def _call(self, method, number, *args):
        if not self._port[method](number, *args):
            raise self._failure(method, number)

    def _read(self, method, number):
        value = self._ulong(0)
        self._call(method, number, ctypes.byref(value))
        return value.value

    # ---- the plug-in functions ----

    def _plugin_args(self, call, channel):
        if self.has_channel:
            if channel is None:
                raise TypeError(f"{call} of {self.variant} takes a channel")
            return [ctypes.c_char(channel & 0xFF)]
        if channel is not None:
            raise TypeError(f"{call} of {self.variant} takes no channel")
        return []

    def plugin_open(self, unit):
        """<Library>_Device_Open: opens the unit and sets its direction word to 0x0001."""
        if self._plugin["Device_Open"](unit) != 0:
            raise self._failure("plugin_open", unit)

    def plugin_close(self, unit):
        """<Library>_Device_Close: closes the unit (no result)."""
        self._plugin["Device_Close"](unit)

    def plugin_out(self, unit, *args):
        """<Library>_Out: plugin_out(unit, channel, value), or (unit, value) for ZUVIVID."""
        channel, value = (args if len(args) == 2 else (None, args[0]))
        call_args = self._plugin_args("plugin_out", channel)
        if self._plugin["Out"](unit, *call_args, ctypes.c_char(value & 0xFF)) != 0:
            raise self._failure("plugin_out", unit)

    def plugin_in(self, unit, channel=None):
        """<Library>_In: the channel's bit of the output word read back, 0 or 1."""
        value = ctypes.c_char(0)
        call_args = self._plugin_args("plugin_in", channel)
        if self._plugin["In"](unit, *call_args, ctypes.byref(value)) != 0:
            raise self._failure("plugin_in", unit)
        return value.value[0]


class Unit:
    """An open unit; a context manager that closes it on exit."""

    def __init__(self, library, number):
        self._lib = library
        self.number = number
        self._open = True

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._open:
            self._open = False
            self._lib._port["close"](self.number)
        return False

    def __repr__(self):
        state = "open" if self._open else "closed"
        return f"<zuzoverave.Unit {self.number} ({self._lib.variant}, {state})>"

    def _check(self, call):
        if not self._open:
            raise UnitError(call, self.number, "not-open", "the unit is closed")

    def _call(self, call, *args):
        self._check(call)
        self._lib._call(call, self.number, *args)

    def _read(self, call):
        self._check(call)
        return self._lib._read(call, self.number)

    def close(self):
        """Closes the unit now; raises UnitError when the library reports failure."""
        self._check("close")
        self._open = False
        self._lib._call("close", self.number)

    def dir(self, word):
        """Sets the direction word (1: output)."""
        self._call("dir", word)

    def dir_high(self, byte):
        """Sets the direction high byte (0..255)."""
        self._call("dir_high", byte)

    def dir_low(self, byte):
        """Sets the direction low byte (0..255)."""
        self._call("dir_low", byte)

    def write(self, word):
        """Writes the output word."""
        self._call("write", word)

    def write_high(self, byte):
        """Writes the output high byte (0..255)."""
        self._call("write_high", byte)

    def write_low(self, byte):
        """Writes the output low byte (0..255)."""
        self._call("write_low", byte)

    def read(self):
        """The input word."""
        return self._read("read")

    def read_high(self):
        """Bits 8..15 of the input word, as 0..255."""
        return self._read("read_high")

    def read_low(self):
        """Bits 0..7 of the input word, as 0..255."""
        return self._read("read_low")

    def readback(self):
        """The output word, read back from the unit."""
        return self._read("readback")

    def unit_id(self):
        """The number the unit reports."""
        return self._read("unit_id")

    def bit(self, bit, on):
        """Sets (on true) or clears output bit `bit` (0..15)."""
        self._call("bit", bit, 1 if on else 0)
