"""The Python binding against the native libraries and the simulated driver."""

import os
import runpy
import shutil
import subprocess
import tempfile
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
                table[library.lower()] = (library, int(highest), offset != "-")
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
    sim.add_unit(2)
    lib = load()
    with pytest.raises(zuzoverave.UnitError, match="open on unit 5") as e:
        lib.open(5)
    assert (e.value.reason, str(e.value)) == ("no-unit",
                                              "open on unit 5 failed: no unit answers to number 5")
    unit = lib.open(2)
    for call, args in [("write_high", (256,)), ("bit", (16, True)), ("dir_low", (300,))]:
        with pytest.raises(zuzoverave.UnitError) as e:
            getattr(unit, call)(*args)
        assert (e.value.call, e.value.unit, e.value.reason) == (call, 2, "refused")
        assert str(e.value) == (f"{call} on unit 2 failed: the library refused an argument "
                                "(nothing was sent)")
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
    with pytest.raises(zuzoverave.UnitError, match="plugin_out on unit 4 failed: the library "
                                                   "refused") as e:
        lib.plugin_out(4, 0, 2)
    assert e.value.reason == "refused"


def test_context_manager_closes_once_even_after_an_error(sim):
    dev = sim.add_unit(1)
    lib = load()
    with pytest.raises(zuzoverave.UnitError):
        with lib.open(1) as unit:
            unit.write_low(999)
    assert not sim.is_open(dev)
    with lib.open(1) as unit:
        unit.close()  # closed early; the exit does not close again
    assert not sim.is_open(dev)


FAKE_TTY = os.path.join(BUILD, "fake-tty")
SIM_PTY = os.path.join(BUILD, "sim", "sim_pty")
FAKE_TTY_LIBRARY = os.path.join(BUILD, "tests", "zev", "fake-tty", "libdadadaz4.so")


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None
                    or not os.path.exists(FAKE_TTY_LIBRARY),
                    reason="needs root, setpriv and the build's library over the fake tty tree")
def test_unit_error_when_the_device_may_not_be_opened():
    # A unit on a tty of mode 000, opened by an unprivileged user through
    # DADADAZ4 built to read sim_pty's fake tree.
    server = subprocess.Popen([SIM_PTY, "--root", FAKE_TTY, "3"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    folder = tempfile.mkdtemp(prefix="zuzoverave-test-")
    try:
        name, _, _, pts = server.stdout.readline().split()[:4]
        assert server.stdout.readline() == "ready\n"
        os.chmod(pts, 0)
        os.chmod(folder, 0o755)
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
                                env=dict(os.environ, PYTHONPATH=folder, LD_LIBRARY_PATH=""))
    finally:
        server.stdin.write("quit\n")
        server.stdin.close()
        server.wait(timeout=30)
        server.stdout.close()
        shutil.rmtree(folder, ignore_errors=True)
    port = os.path.join(FAKE_TTY, "dev", name)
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
    with pytest.raises(zuzoverave.UnitError, match="plugin_open on unit 16"):
        lib.plugin_open(16)
    with pytest.raises(TypeError):
        lib.plugin_in(2, *((None,) if in_args else (3,)))
    lib.plugin_close(2)
    assert not sim.is_open(dev)


def test_load_errors():
    with pytest.raises(ValueError, match="unknown variant"):
        zuzoverave.load("nosuch")
    with pytest.raises(OSError, match="cannot load the didovur6 library"):
        zuzoverave.load("didovur6", path="/nonexistent/libdidovur6.so")
