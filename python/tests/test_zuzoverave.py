"""The Python binding against the native libraries and the simulated driver."""

import ctypes
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import textwrap
from types import SimpleNamespace

import pytest

import zuzoverave
from zuzoverave import _names

from conftest import BUILD, library_path

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def load(variant="didovur6"):
    return zuzoverave.load(variant, path=library_path(variant))


def test_name_table_matches_the_projects_export_list():
    winabi = SimpleNamespace(**runpy.run_path(os.path.join(ROOT, "tools", "winabi.py")))
    assert [(name, codes) for _, name, codes in _names.PORT] == winabi.PORT
    for arch, bits in (("x86", 32), ("x64", 64)):
        for name, codes in winabi.PORT:
            assert _names.decorated(name, codes, bits) == winabi.decorated(name, codes, arch)


def test_variants_match_the_projects_variant_table():
    table = {}
    with open(os.path.join(ROOT, "src", "plugin", "variants.txt"), encoding="ascii") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if fields:
                library, _, highest, offset = fields
                table[library.lower()] = (library, int(highest), None if offset == "-" else int(offset))
    assert _names.VARIANTS == table


def test_versions_agree_with_the_header():
    import re

    with open(os.path.join(ROOT, "include", "zuzovEraVe.h"), encoding="utf-8") as f:
        header = f.read()
    parts = [re.search(rf"#define ZEV_VERSION_{p} (\d+)", header).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    version = ".".join(parts)
    assert zuzoverave.__version__ == version
    with open(os.path.join(ROOT, "python", "pyproject.toml"), encoding="utf-8") as f:
        assert f'version = "{version}"' in f.read()
    with open(os.path.join(ROOT, "bindings", "dotnet", "ZuzovEraVe.cs"), encoding="utf-8") as f:
        assert f'BindingVersion = "{version}"' in f.read()


def test_unit_drives_every_port_function(sim):
    dev = sim.add_unit(3, output=0x00F0, inp=0x1A2B)
    lib = load()
    with lib.open(3) as unit:
        sim.clear()
        assert unit.number == 3
        unit.dir(0x00FF)
        unit.dir_high(0x12)
        unit.dir_low(0x34)
        unit.write(0x1234)
        unit.write_high(0xAB)
        unit.write_low(0xCD)
        assert unit.read() == 0x1A2B
        assert unit.read_high() == 0x1A
        assert unit.read_low() == 0x2B
        assert unit.readback() == 0xABCD
        assert unit.unit_id() == 3
        unit.bit(0, False)
        assert sim.output(dev) == 0xABCC
    assert sim.writes(dev) == (
        "03D00FF/ 03DH12/ 03DL34/ 03O1234/ 03OHAB/ 03OLCD/ 03I/ 03I/ 03I/ 03O/ 03U/ 03O/ 03OABCC/"
    )
    assert not sim.is_open(dev)


def test_failures_raise_unit_error_naming_the_call_and_unit(sim):
    dev = sim.add_unit(2)
    lib = load()
    with pytest.raises(zuzoverave.UnitError, match="open on unit 5") as e:
        lib.open(5)
    assert (e.value.reason, str(e.value)) == ("no-unit",
                                              "open on unit 5 failed: no unit answers to number 5")
    unit = lib.open(2)
    sim.set_silent(dev)
    for call in ("read", "write", "bit"):
        with pytest.raises(zuzoverave.UnitError) as e:
            getattr(unit, call)(*{"read": (), "write": (1,), "bit": (3, True)}[call])
        assert (e.value.call, e.value.unit, e.value.reason) == (call, 2, "silent")
        assert str(e.value) == f"{call} on unit 2 failed: the unit did not reply in time"
    sim.set_silent(dev, False)
    unit.close()
    with pytest.raises(zuzoverave.UnitError, match="read on unit 2 failed: the unit is closed"):
        unit.read()


SIM_WRITE, SIM_READ = 6, 8


@pytest.mark.parametrize("arrange, call, reason, text", [
    (lambda sim, dev: sim.fault(dev, "silent"), "read", "silent",
     "the unit did not reply in time"),
    (lambda sim, dev: sim.fault(dev, "cut", 2), "readback", "silent",
     "the unit did not reply in time"),
    (lambda sim, dev: sim.fault(dev, "reply", b"/////"), "read", "not-a-number",
     "the unit's reply held no number"),
    (lambda sim, dev: sim.fault(dev, "streaming"), "read_low", "flooded",
     "the link keeps sending: its stale bytes could not be cleared in time"),
    (lambda sim, dev: sim.fail_call(SIM_WRITE), "unit_id", "driver-failed",
     "the driver reported a failure"),
    (lambda sim, dev: sim.fail_call(SIM_READ), "read_high", "driver-failed",
     "the driver reported a failure"),
])
def test_unit_error_says_why_a_call_on_an_open_unit_failed(sim, arrange, call, reason, text):
    dev = sim.add_unit(3)
    with load().open(3) as unit:
        arrange(sim, dev)
        with pytest.raises(zuzoverave.UnitError) as e:
            getattr(unit, call)()
        assert (e.value.reason, e.value.error, e.value.port) == (reason, 0, "")
        assert str(e.value) == f"{call} on unit 3 failed: {text}"
    sim.dll.sim_set_streaming(dev, 0)


def test_unit_error_names_the_busy_device(sim):
    sim.add_unit(4)
    lib = load()
    with lib.open(4):
        with pytest.raises(zuzoverave.UnitError) as e:
            lib.open(4)
    assert (e.value.reason, e.value.port) == ("busy", "D2XX 0 (serial SIM00000, location 0x11)")
    assert str(e.value) == ("open on unit 4 failed: no unit answers to number 4, but the unit "
                            "device D2XX 0 (serial SIM00000, location 0x11) is busy: another "
                            "program or handle holds it, and unit 4 may be behind it")
    # The binding refuses a value the library would refuse, sending nothing;
    # the library's own refusal, reached past the binding's check, reads as
    # "refused".
    with pytest.raises(ValueError):
        lib.plugin_out(4, 0, 2)
    channel = [ctypes.c_char(0)] if lib.has_channel else []
    assert lib._plugin["Out"](4, *channel, ctypes.c_char(2)) != 0
    with pytest.raises(zuzoverave.UnitError, match="plugin_out on unit 4 failed: the library "
                                                   "refused") as e:
        lib._fail("plugin_out", 4)
    assert e.value.reason == "refused"


def test_context_manager_closes_once_even_after_an_error(sim):
    dev = sim.add_unit(1)
    lib = load()
    with pytest.raises(ValueError):
        with lib.open(1) as unit:
            unit.write_low(999)
    assert not sim.is_open(dev)
    with lib.open(1) as unit:
        unit.close()  # closed early; the exit does not close again
    assert not sim.is_open(dev)


# ---- arguments: every method refuses what it cannot send as given ----

# Values no argument takes: (value, error). Integers of any size beyond the
# C types are refused, never cut to fit.
NOT_NUMBERS = [(True, TypeError), (False, TypeError), (1.0, TypeError), (0.5, TypeError),
               ("3", TypeError), (b"\x03", TypeError), (None, TypeError), ([1], TypeError)]
TOO_BIG = [(-1, ValueError), (-(2**63), ValueError), (2**32, ValueError), (2**32 + 0x12, ValueError),
           (2**64, ValueError), (2**64 + 1, ValueError)]
BAD_SWITCH = [(2, ValueError), (-1, ValueError), (2**32 + 1, ValueError), ("off", TypeError),
              ("on", TypeError), (None, TypeError), (1.0, TypeError), (0.0, TypeError)]

# Each kind of argument: a good value and the bad ones beyond the above.
KINDS = {
    "unit": (3, [(256, ValueError), (65537, ValueError)]),
    "word": (0x12, [(0x10000, ValueError), (1 << 20, ValueError)]),
    "byte": (0x12, [(256, ValueError), (300, ValueError)]),
    "bit": (3, [(16, ValueError), (261, ValueError)]),
    "on": (True, None),
}

UNIT_METHODS = {
    "dir": ["word"], "dir_high": ["byte"], "dir_low": ["byte"],
    "write": ["word"], "write_high": ["byte"], "write_low": ["byte"],
    "bit": ["bit", "on"],
}


def bad_values(kind):
    if kind == "on":
        return BAD_SWITCH
    return NOT_NUMBERS + TOO_BIG + KINDS[kind][1]


def cases():
    for method, kinds in UNIT_METHODS.items():
        for position, kind in enumerate(kinds):
            for value, error in bad_values(kind):
                args = [KINDS[k][0] for k in kinds]
                args[position] = value
                yield pytest.param(method, tuple(args), kind, value, error,
                                   id=f"{method}-{kind}-{value!r}")
    for value, error in bad_values("unit"):
        yield pytest.param("open", (value,), "unit", value, error, id=f"open-unit-{value!r}")


def assert_refused(sim, call, error, kind, value):
    """Runs `call`, which must raise `error` naming the argument and its
    value, with no driver call at all."""
    before = sim.driver_calls()
    with pytest.raises(error) as e:
        call()
    message = str(e.value)
    assert kind in message
    assert (repr(value) if error is TypeError else str(value)) in message
    assert sim.driver_calls() == before
    return message


@pytest.mark.parametrize("method, args, kind, value, error", cases())
def test_every_method_refuses_a_bad_argument_before_any_call(sim, method, args, kind, value, error):
    devs = [sim.add_unit(1), sim.add_unit(3)]
    lib = load()
    with lib.open(3) as unit:
        sim.clear()
        target = lib.open if method == "open" else getattr(unit, method)
        message = assert_refused(sim, lambda: target(*args), error, kind, value)
        assert message.startswith(f"{method}: ")
        assert all(sim.writes(dev) == "" for dev in devs)
        # The unit is untouched and still works.
        unit.write(0x12)
        assert sim.writes(devs[1]) == "03O0012/"


def test_messages_name_the_argument_its_value_and_the_range(sim):
    sim.add_unit(3)
    lib = load()
    with lib.open(3) as unit:
        for call, text in [
            (lambda: unit.write(2**32 + 0x12), "write: word 4294967314 (0x100000012) is out of range 0..0xFFFF"),
            (lambda: unit.write(0x10000), "write: word 65536 (0x10000) is out of range 0..0xFFFF (raw=True sends up to 0xFFFFFFFF)"),
            (lambda: unit.write(-1), "write: word -1 is out of range 0..0xFFFF"),
            (lambda: unit.write_low(256), "write_low: byte 256 is out of range 0..255"),
            (lambda: unit.bit(3, "off"), "bit: on must be an integer 0..1, not str 'off'"),
            (lambda: unit.bit(True, 1), "bit: bit must be an integer 0..15, not the bool True"),
            (lambda: unit.dir(1.5), "dir: word must be an integer 0..0xFFFF, not float 1.5"),
            (lambda: lib.open(2**32 + 1), "open: unit 4294967297 is out of range 0..255"),
            (lambda: lib.plugin_open(65537), "plugin_open: unit 65537 is out of range 0..15"),
            (lambda: lib.plugin_out(1, 261, 1), "plugin_out: channel 261 is out of range 0..15"),
            (lambda: lib.plugin_in(1, 300), "plugin_in: channel 300 is out of range 0..15"),
        ]:
            with pytest.raises((TypeError, ValueError)) as e:
                call()
            assert str(e.value) == text


def test_refused_arguments_leave_no_trace_on_the_wire(tmp_path):
    # A host process of its own, the simulator set up from the environment
    # as a user's host gets it, its trace in a file: only the discovery and
    # the one good write appear.
    trace = tmp_path / "trace"
    host = textwrap.dedent(f"""
        import zuzoverave
        lib = zuzoverave.load("didovur6", path={library_path("didovur6")!r})
        unit = lib.open(3)
        bad = [(unit.write, (2**32 + 0x12,)), (unit.write, (-1,)), (unit.dir, (1 << 20,)),
               (unit.write_high, (256,)), (unit.dir_low, (True,)), (unit.bit, (3, "off")),
               (unit.bit, (16, 1)), (unit.write, (2**64,)), (unit.write, (None,)),
               (unit.write, (1.0,)), (lib.open, (2**32 + 3,)), (lib.plugin_open, (65539,)),
               (lib.plugin_out, (3, 261, 1)), (lib.plugin_in, (3, 300)), (lib.plugin_close, (-1,))]
        for call, args in bad:
            try:
                call(*args)
            except (TypeError, ValueError):
                continue
            raise SystemExit(f"accepted {{call.__name__}}{{args}}")
        unit.write(0x12)
        unit.close()
    """)
    env = dict(os.environ, ZEV_SIM_UNITS="3", ZEV_SIM_TRACE=str(trace),
               LD_LIBRARY_PATH=os.path.join(BUILD, "sim"),
               PYTHONPATH=os.path.join(ROOT, "python"))
    env.pop("ZEV_SIM_STATE", None)
    subprocess.run([sys.executable, "-c", host], env=env, check=True, timeout=60)
    wire = [line.split("] ", 1)[1] for line in trace.read_text().splitlines()]
    assert wire == ["dev 0 unit 03 > FFU/", "dev 0 unit 03 < 03/", "dev 0 unit 03 > 03O0012/",
                    "dev 0 unit 03 < A"]


def test_raw_words_reach_the_wider_range_only_when_asked(sim):
    dev = sim.add_unit(3)
    lib = load()
    with lib.open(3) as unit:
        sim.clear()
        unit.write(0x1FFFF, raw=True)
        unit.dir(0xFFFFFFFF, raw=True)
        unit.write(0xFFFF)
        assert sim.writes(dev) == "03O1FFFF/ 03DFFFFFFFF/ 03OFFFF/"
        sim.clear()
        for value, error in NOT_NUMBERS + [(-1, ValueError), (2**32, ValueError), (2**64, ValueError)]:
            assert_refused(sim, lambda: unit.write(value, raw=True), error, "word", value)
            assert_refused(sim, lambda: unit.dir(value, raw=True), error, "word", value)
        for raw in (1, "yes", None):
            assert_refused(sim, lambda: unit.write(0x12, raw=raw), TypeError, "raw", raw)
        with pytest.raises(TypeError):
            unit.write(0x12, True)  # raw is keyword-only
        assert sim.writes(dev) == ""


def test_switch_takes_bools_and_the_integers_one_and_zero(sim):
    dev = sim.add_unit(3)
    lib = load()
    with lib.open(3) as unit:
        unit.bit(3, True)
        unit.bit(4, 1)
        assert sim.output(dev) == 0x18
        unit.bit(3, False)
        unit.bit(4, 0)
        assert sim.output(dev) == 0


def test_a_closed_unit_refuses_bad_arguments_by_their_kind_too(sim):
    sim.add_unit(3)
    lib = load()
    unit = lib.open(3)
    unit.close()
    with pytest.raises(TypeError):
        unit.bit(3, "off")
    with pytest.raises(zuzoverave.UnitError):
        unit.bit(3, True)


PLUGIN = {
    # variant: (units beyond its highest, channels beyond its highest, a good channel)
    "zuvivid": ([4, 16], None, None),
    "didovur6": ([16], [16, 20, 255, 256], 5),
    "dadadaz4": ([16], [15, 31, 255, 256], 4),
}


def plugin_cases():
    for variant, (units, channels, good) in PLUGIN.items():
        with_channel = good is not None
        ch = (good,) if with_channel else ()
        bad_units = NOT_NUMBERS + TOO_BIG + [(u, ValueError) for u in units]
        for value, error in bad_units:
            for call, args in [("plugin_open", (value,)), ("plugin_close", (value,)),
                               ("plugin_out", (value, *ch, 1)), ("plugin_in", (value, *ch))]:
                yield pytest.param(variant, call, args, "unit", value, error,
                                   id=f"{variant}-{call}-unit-{value!r}")
        if with_channel:
            for value, error in NOT_NUMBERS + TOO_BIG + [(c, ValueError) for c in channels]:
                for call, args in [("plugin_out", (2, value, 1)), ("plugin_in", (2, value))]:
                    yield pytest.param(variant, call, args, "channel", value, error,
                                       id=f"{variant}-{call}-channel-{value!r}")
        for value, error in BAD_SWITCH:
            yield pytest.param(variant, "plugin_out", (2, *ch, value), "value", value, error,
                               id=f"{variant}-plugin_out-value-{value!r}")


@pytest.mark.parametrize("variant, call, args, kind, value, error", plugin_cases())
def test_plugin_functions_refuse_a_bad_argument_before_any_call(sim, variant, call, args, kind, value, error):
    dev = sim.add_unit(2)
    lib = load(variant)
    lib.plugin_open(2)
    sim.clear()
    message = assert_refused(sim, lambda: getattr(lib, call)(*args), error, kind, value)
    assert message.startswith(f"{call}: ")
    assert sim.writes(dev) == ""
    assert sim.is_open(dev)
    lib.plugin_close(2)


@pytest.mark.parametrize("variant", PLUGIN)
def test_plugin_functions_take_their_variants_number_of_arguments(sim, variant):
    sim.add_unit(2)
    lib = load(variant)
    before = sim.driver_calls()
    if lib.has_channel:
        wrong = [("plugin_out", (2,)), ("plugin_out", (2, 1)), ("plugin_out", (2, 1, 1, 1)),
                 ("plugin_in", ()), ("plugin_in", (2,)), ("plugin_in", (2, 1, 1))]
    else:
        wrong = [("plugin_out", (2,)), ("plugin_out", (2, 1, 1)), ("plugin_in", ()), ("plugin_in", (2, 1))]
    for call, args in wrong:
        with pytest.raises(TypeError, match=f"{call} of {variant} takes"):
            getattr(lib, call)(*args)
    assert sim.driver_calls() == before


SIM_PTY = os.path.join(BUILD, "sim", "sim_pty")
FAKE_TTY_LIBRARY = os.path.join(BUILD, "tests", "zev", "fake-tty", "libdadadaz4.so")


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None
                    or not os.path.exists(FAKE_TTY_LIBRARY),
                    reason="needs root, setpriv and the build's library over the fake tty tree")
def test_unit_error_when_the_device_may_not_be_opened():
    # A unit on a tty of mode 000, opened by an unprivileged user through
    # DADADAZ4 built to read a fake tree, here sim_pty's in this test's own
    # folder, which that build takes from ZEV_TEST_TTY_ROOT.
    folder = tempfile.mkdtemp(prefix=f"zuzoverave-test-permission-{os.getpid()}-")
    os.chmod(folder, 0o755)
    root = os.path.join(folder, "tty")
    server = subprocess.Popen([SIM_PTY, "--root", root, "3"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        name, _, _, pts = server.stdout.readline().split()[:4]
        assert server.stdout.readline() == "ready\n"
        os.chmod(pts, 0)
        shutil.copytree(os.path.dirname(zuzoverave.__file__), os.path.join(folder, "zuzoverave"))
        shutil.copy(FAKE_TTY_LIBRARY, folder)
        script = ("import zuzoverave\n"
                  "lib = zuzoverave.load('dadadaz4', path='./libdadadaz4.so')\n"
                  "try:\n    lib.open(3)\n"
                  "except zuzoverave.UnitError as e:\n"
                  "    print(e.reason, e.error, e.port)\n    print(e)\n")
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 "/usr/bin/python3", "-c", script], cwd=folder,
                                capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, PYTHONPATH=folder, LD_LIBRARY_PATH="",
                                         ZEV_TEST_TTY_ROOT=root))
    finally:
        server.stdin.write("quit\n")
        server.stdin.close()
        server.wait(timeout=30)
        server.stdout.close()
        shutil.rmtree(folder, ignore_errors=True)
    port = os.path.join(root, "dev", name)
    assert result.stdout.splitlines() == [
        f"not-permitted 13 {port}",
        f"open on unit 3 failed: no unit answers to number 3, but the unit device {port} may "
        "not be opened (Permission denied): add yourself to the group that owns it (sudo "
        "usermod -aG dialout $USER, or plugdev with the udev rule udev/60-zuzovEraVe.rules "
        "installed in /etc/udev/rules.d) and log in again"], result.stderr


@pytest.mark.parametrize(
    "variant, out_args, bit, in_args",
    [
        ("zuvivid", (1,), 0, ()),
        ("didovur6", (5, 1), 5, (5,)),
        ("dadadaz4", (4, 1), 5, (4,)),
    ],
)
def test_plugin_functions_of_each_variant(sim, variant, out_args, bit, in_args):
    dev = sim.add_unit(2)
    lib = load(variant)
    lib.plugin_open(2)
    assert sim.writes(dev) == "FFU/ 02D0001/"
    lib.plugin_out(2, *out_args)
    assert sim.output(dev) == 1 << bit
    assert lib.plugin_in(2, *in_args) == 1
    with pytest.raises(zuzoverave.UnitError, match="plugin_open on unit 3"):
        lib.plugin_open(3)
    lib.plugin_close(2)
    assert not sim.is_open(dev)


def test_load_errors(tmp_path):
    with pytest.raises(ValueError, match="unknown variant"):
        zuzoverave.load("nosuch")
    with pytest.raises(TypeError, match="variant must be a string"):
        zuzoverave.load(3)
    missing = str(tmp_path / "libdidovur6.so")
    with pytest.raises(FileNotFoundError) as e:
        zuzoverave.load("didovur6", path=missing)
    assert missing in str(e.value)
    assert e.value.filename == missing
    not_a_library = tmp_path / "libzuvivid.so"
    not_a_library.write_text("not a library")
    with pytest.raises(OSError, match="cannot load the zuvivid library: " + str(not_a_library)):
        zuzoverave.load("zuvivid", path=not_a_library)
