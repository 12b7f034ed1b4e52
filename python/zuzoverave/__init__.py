"""zuzoverave: drive USB parallel-I/O units from Python.

A pure-ctypes binding of the zuzovEraVe libraries (ZUVIVID, DIDOVUR6,
DADADAZ4). Example::

    import zuzoverave

    lib = zuzoverave.load("didovur6")
    with lib.open(3) as unit:       # closed when the block ends
        unit.dir(0x00FF)
        unit.write(0x0012)
        print(hex(unit.read()))

Every argument is checked before anything reaches the library: a value of
the wrong type (a bool where a number is meant, a float, a string, None)
raises TypeError, a number out of its range ValueError, both naming the
argument, its value and its range; nothing is sent. Words are 0..0xFFFF;
dir() and write() take raw=True for the library's whole 32-bit range.
Every call that the library reports failed raises UnitError, whose message
names the call and the unit and says why (its `reason`). The library's own
rules hold: a refused argument sends nothing, no call waits longer than its
bound, calls on one unit are served in arrival order from any thread.
"""

import ctypes
import operator
import os
import struct
import sys

from ._names import PLUGIN, PORT, VARIANTS, decorated, plugin_name

__version__ = "1.0.0"
__all__ = ["load", "Library", "Unit", "UnitError"]


class UnitError(Exception):
    """A library call failed (no unit, no reply, a closed unit).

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
# what they mean (tests/reason_tables.py checks them against the header).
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

WORD_MAX = 0xFFFF
RAW_WORD_MAX = 0xFFFFFFFF


# ---- argument checks: one per kind of argument ----


def _range_text(lowest, highest, as_hex):
    return f"{lowest}..0x{highest:X}" if as_hex else f"{lowest}..{highest}"


def _integer(call, name, value, lowest, highest, as_hex=False, hint=""):
    """`value` as an int when it is an integer within lowest..highest;
    TypeError or ValueError naming the call, the argument and the range."""
    wanted = _range_text(lowest, highest, as_hex)
    if isinstance(value, bool):
        raise TypeError(f"{call}: {name} must be an integer {wanted}, not the bool {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(
            f"{call}: {name} must be an integer {wanted}, not {type(value).__name__} {value!r}"
        ) from None
    if not lowest <= number <= highest:
        shown = f"{number} ({number:#x})" if as_hex and number >= 0 else f"{number}"
        raise ValueError(f"{call}: {name} {shown} is out of range {wanted}{hint}")
    return number


def _unit(call, value, highest=255):
    return _integer(call, "unit", value, 0, highest)


def _word(call, value, raw):
    if not isinstance(raw, bool):
        raise TypeError(f"{call}: raw must be True or False, not {type(raw).__name__} {raw!r}")
    if raw:
        return _integer(call, "word", value, 0, RAW_WORD_MAX, as_hex=True)
    too_wide = isinstance(value, int) and WORD_MAX < value <= RAW_WORD_MAX
    hint = " (raw=True sends up to 0xFFFFFFFF)" if too_wide else ""
    return _integer(call, "word", value, 0, WORD_MAX, as_hex=True, hint=hint)


def _byte(call, value):
    return _integer(call, "byte", value, 0, 255)


def _bit(call, value):
    return _integer(call, "bit", value, 0, 15)


def _switch(call, name, value):
    """True or False from a bool or the integers 1 and 0; nothing else."""
    if isinstance(value, bool):
        return value
    return _integer(call, name, value, 0, 1) == 1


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


_SIM_NAME = "FTD2XX.dll" if _WINDOWS else "libftd2xx.so"


def _simulator_candidates():
    """Where load(simulated=True) looks for the simulated driver, in order:
    inside the package (a platform wheel), where the libraries of
    ZUZOVERAVE_LIBRARY_DIR keep it, in the prefix's lib/zuzovEraVe/sim, in
    /usr."""
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, "sim", _SIM_NAME)
    env = os.environ.get("ZUZOVERAVE_LIBRARY_DIR")
    if env:
        yield os.path.join(env, "zuzovEraVe", "sim", _SIM_NAME)  # an installed tree's lib
        yield os.path.join(env, "sim", _SIM_NAME)  # a build tree
        yield os.path.join(env, "..", "sim", _SIM_NAME)  # the Windows release's bin
    for lib in (os.path.join(here, "..", "..", ".."), os.path.join(sys.prefix, "lib"), "/usr/lib"):
        yield os.path.normpath(os.path.join(lib, "zuzovEraVe", "sim", _SIM_NAME))


def _load_simulator():
    """Loads the simulated driver first: the library's own look-up of the
    driver by name then finds this one, already in the process."""
    for candidate in _simulator_candidates():
        if os.path.exists(candidate):
            return ctypes.CDLL(candidate, mode=getattr(ctypes, "RTLD_GLOBAL", 0))
    raise OSError("cannot find the simulated driver " + _SIM_NAME)


def load(variant="didovur6", path=None, simulated=False):
    """Loads one of the libraries and returns a Library.

    `variant` is "zuvivid", "didovur6" or "dadadaz4". `path` names the
    library file; without it the library is looked for in the folder named
    by the environment variable ZUZOVERAVE_LIBRARY_DIR, then beside this
    package, then in the lib folder of the prefix the package is installed
    under, then by the system's loader. A `path` that names no file raises
    FileNotFoundError naming it.

    `simulated=True` makes the library use the simulated driver (units
    without hardware, for tests): the one inside the package when it came
    from a platform wheel, else the installed one (lib/zuzovEraVe/sim).
    It holds for the whole process and must come before the first call
    that reaches a unit.
    """
    if not isinstance(variant, str):
        raise TypeError(f"load: variant must be a string, not {type(variant).__name__} {variant!r}")
    if path is not None and not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"load: path must be a string or path, not {type(path).__name__} {path!r}")
    variant = variant.lower()
    if variant not in VARIANTS:
        raise ValueError(f"unknown variant {variant!r}: one of {', '.join(VARIANTS)}")
    if path is not None:
        path = os.fspath(path)
        if not os.path.exists(path):
            raise FileNotFoundError(
                2, f"cannot load the {variant} library: no such file {path!r}", path
            )
    if simulated:
        _load_simulator()
    errors = []
    for candidate in _candidates(variant, path):
        if os.sep in candidate and not os.path.exists(candidate):
            errors.append(f"{candidate}: no such file")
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
        self.channel_offset = VARIANTS[variant][2]
        self.has_channel = self.channel_offset is not None
        # Out and In reach the port bits 0..15 through the channels below.
        self.highest_channel = 15 - self.channel_offset if self.has_channel else None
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
        """Finds the unit that reports `number` (0..255) and opens it; a Unit."""
        number = _unit("open", number)
        self._call("open", number)
        return Unit(self, number)

    def _fail(self, call, unit, closed=False):
        """Raises the UnitError of a call the library reported failed, or of
        one on a closed Unit: why, where the library says."""
        if closed:
            raise UnitError(call, unit, "not-open", "the unit is closed")
        if self._why is None or not isinstance(unit, int):
            raise UnitError(call, unit)
        why = _Why()
        reason = self._why(unit & 0xFFFFFFFF, ctypes.byref(why))
        if reason not in _REASONS:
            raise UnitError(call, unit)
        name, text = _REASONS[reason]
        port = why.port.decode(errors="replace")
        raise UnitError(call, unit, name,
                        text.format(unit=unit, port=port, strerror=os.strerror(why.error)),
                        why.error, port)

    def _call(self, method, number, *args):
        if not self._port[method](number, *args):
            self._fail(method, number)

    def _read(self, method, number):
        value = self._ulong(0)
        self._call(method, number, ctypes.byref(value))
        return value.value

    # ---- the plug-in functions ----

    def _plugin_unit(self, call, unit):
        return _unit(call, unit, self.highest_unit)

    def _plugin_channel(self, call, channel):
        """The channel argument of Out and In, as the call passes it."""
        if not self.has_channel:
            return []
        return [ctypes.c_char(_integer(call, "channel", channel, 0, self.highest_channel))]

    def _plugin_args(self, call, args, with_value):
        """(unit, [channel], value) or (unit, [channel]) by variant, checked."""
        names = ["unit"] + (["channel"] if self.has_channel else []) + (["value"] if with_value else [])
        if len(args) != len(names):
            raise TypeError(
                f"{call} of {self.variant} takes ({', '.join(names)}), "
                f"not {len(args)} argument{'s' if len(args) != 1 else ''}"
            )
        unit = self._plugin_unit(call, args[0])
        channel = self._plugin_channel(call, args[1]) if self.has_channel else []
        value = [ctypes.c_char(int(_switch(call, "value", args[-1])))] if with_value else []
        return unit, channel + value

    def plugin_open(self, unit):
        """<Library>_Device_Open: opens the unit and sets its direction word to 0x0001."""
        unit = self._plugin_unit("plugin_open", unit)
        if self._plugin["Device_Open"](unit) != 0:
            self._fail("plugin_open", unit)

    def plugin_close(self, unit):
        """<Library>_Device_Close: closes the unit (no result)."""
        self._plugin["Device_Close"](self._plugin_unit("plugin_close", unit))

    def plugin_out(self, *args):
        """<Library>_Out: plugin_out(unit, channel, value), or (unit, value) for ZUVIVID.

        `value` is True/False or 1/0."""
        unit, call_args = self._plugin_args("plugin_out", args, with_value=True)
        if self._plugin["Out"](unit, *call_args) != 0:
            self._fail("plugin_out", unit)

    def plugin_in(self, *args):
        """<Library>_In: plugin_in(unit, channel), or (unit) for ZUVIVID; the
        channel's bit of the output word read back, 0 or 1."""
        unit, call_args = self._plugin_args("plugin_in", args, with_value=False)
        value = ctypes.c_char(0)
        if self._plugin["In"](unit, *call_args, ctypes.byref(value)) != 0:
            self._fail("plugin_in", unit)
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
            self._lib._fail(call, self.number, closed=True)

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

    def dir(self, word, *, raw=False):
        """Sets the direction word (1: output), 0..0xFFFF; raw=True: 0..0xFFFFFFFF, every digit sent."""
        self._call("dir", _word("dir", word, raw))

    def dir_high(self, byte):
        """Sets the direction high byte (0..255)."""
        self._call("dir_high", _byte("dir_high", byte))

    def dir_low(self, byte):
        """Sets the direction low byte (0..255)."""
        self._call("dir_low", _byte("dir_low", byte))

    def write(self, word, *, raw=False):
        """Writes the output word, 0..0xFFFF; raw=True: 0..0xFFFFFFFF, every digit sent."""
        self._call("write", _word("write", word, raw))

    def write_high(self, byte):
        """Writes the output high byte (0..255)."""
        self._call("write_high", _byte("write_high", byte))

    def write_low(self, byte):
        """Writes the output low byte (0..255)."""
        self._call("write_low", _byte("write_low", byte))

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
        """Sets (on True or 1) or clears (on False or 0) output bit `bit` (0..15)."""
        bit = _bit("bit", bit)
        self._call("bit", bit, 1 if _switch("bit", "on", on) else 0)
