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
unit. The library's own rules hold: a refused argument sends nothing, no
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
    """A library call failed (refused argument, no unit, no reply)."""

    def __init__(self, call, unit):
        super().__init__(f"{call} on unit {unit} failed")
        self.call = call
        self.unit = unit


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
    under, then by the system's loader.

    `simulated=True` makes the library use the simulated driver (units
    without hardware, for tests): the one inside the package when it came
    from a platform wheel, else the installed one (lib/zuzovEraVe/sim).
    It holds for the whole process and must come before the first call
    that reaches a unit.
    """
    variant = variant.lower()
    if variant not in VARIANTS:
        raise ValueError(f"unknown variant {variant!r}: one of {', '.join(VARIANTS)}")
    if simulated:
        _load_simulator()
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
        self._plugin = {}
        for function_name in PLUGIN:
            function = getattr(dll, plugin_name(variant, function_name))
            function.argtypes, function.restype = signatures[function_name]
            self._plugin[function_name] = function

    def open(self, number):
        """Finds the unit that reports `number` and opens it; a Unit."""
        if not self._port["open"](number):
            raise UnitError("open", number)
        return Unit(self, number)

    def _call(self, method, number, *args):
        if not self._port[method](number, *args):
            raise UnitError(method, number)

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
            raise UnitError("plugin_open", unit)

    def plugin_close(self, unit):
        """<Library>_Device_Close: closes the unit (no result)."""
        self._plugin["Device_Close"](unit)

    def plugin_out(self, unit, *args):
        """<Library>_Out: plugin_out(unit, channel, value), or (unit, value) for ZUVIVID."""
        channel, value = (args if len(args) == 2 else (None, args[0]))
        call_args = self._plugin_args("plugin_out", channel)
        if self._plugin["Out"](unit, *call_args, ctypes.c_char(value & 0xFF)) != 0:
            raise UnitError("plugin_out", unit)

    def plugin_in(self, unit, channel=None):
        """<Library>_In: the channel's bit of the output word read back, 0 or 1."""
        value = ctypes.c_char(0)
        call_args = self._plugin_args("plugin_in", channel)
        if self._plugin["In"](unit, *call_args, ctypes.byref(value)) != 0:
            raise UnitError("plugin_in", unit)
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
            raise UnitError(call, self.number)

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
