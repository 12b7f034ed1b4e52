"""Fixtures: the native libraries of a build tree and the simulated driver.

ZEV_BUILD_DIR names the build tree (default: ../build/native from this
folder). The simulated driver is loaded first, globally, so that the
libraries' driver dependency resolves to it and the tests can set up units
through its control functions.
"""

import ctypes
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("ZEV_BUILD_DIR", os.path.join(HERE, "..", "..", "build", "native"))
SIM_ID = 0x04036001
# enum SimCall in sim/sim.h: FT_CreateDeviceInfoList .. FT_Close
SIM_CALL_KINDS = 10


def _find(*names):
    for name in names:
        path = os.path.join(BUILD, name)
        if os.path.exists(path):
            return path
    raise FileNotFoundError(f"none of {names} in {BUILD}")


class Sim:
    """The simulated driver's control interface."""

    def __init__(self):
        self.dll = ctypes.CDLL(_find("sim/libftd2xx.so", "libftd2xx.so"), mode=ctypes.RTLD_GLOBAL)
        self.dll.sim_add_device.argtypes = [ctypes.c_uint32, ctypes.c_char_p, ctypes.c_int]
        self.dll.sim_set_words.argtypes = [ctypes.c_int] + [ctypes.c_uint32] * 3
        self.dll.sim_writes.restype = ctypes.c_uint32
        self.dll.sim_output.restype = ctypes.c_uint32
        self.dll.sim_misuses.restype = ctypes.c_uint32

    def reset(self):
        self.dll.sim_reset()

    def add_unit(self, unit, output=0, inp=0):
        dev = self.dll.sim_add_device(SIM_ID, b"ZERUVUVE", unit)
        self.dll.sim_set_words(dev, 0, output, inp)
        return dev

    def writes(self, dev):
        buf = ctypes.create_string_buffer(4096)
        self.dll.sim_writes(dev, buf, len(buf))
        return buf.value.decode()

    def clear(self):
        self.dll.sim_clear_logs()

    def is_open(self, dev):
        return self.dll.sim_is_open(dev) == 1

    def output(self, dev):
        return self.dll.sim_output(dev)

    def misuses(self):
        return self.dll.sim_misuses()

    def set_silent(self, dev, on=True):
        self.dll.sim_set_silent(dev, 1 if on else 0)

    def driver_calls(self):
        """Every driver call since the reset, of every kind (listing, open, write, ...)."""
        return sum(self.dll.sim_calls(kind) for kind in range(SIM_CALL_KINDS))

    def fault(self, dev, name, *args):
        """One of the simulator's faults on device `dev`: "silent",
        "streaming", "cut", "reply" (bytes of the next reply)."""
        if name == "reply":
            self.dll.sim_override_next_reply(dev, args[0], len(args[0]))
        elif name == "cut":
            self.dll.sim_cut_replies(dev, args[0])
        else:
            getattr(self.dll, f"sim_set_{name}")(dev, 1)

    def fail_call(self, call, times=1):
        """Makes the next `times` driver calls of kind `call` (SIM_WRITE: 6,
        SIM_READ: 8) fail."""
        self.dll.sim_fail_call(call, 0, times)


_SIM = None


@pytest.fixture
def sim():
    global _SIM
    if _SIM is None:
        _SIM = Sim()
    _SIM.reset()
    yield _SIM
    assert _SIM.misuses() == 0


def library_path(variant):
    return _find(f"lib{variant}.so.1", f"lib{variant}.so")
