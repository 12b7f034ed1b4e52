#!/usr/bin/env python3
"""Tests of zev, the command-line tool, run as a user runs it.

Natively they run the zev of the build tree; in the Windows trees zev.exe
under wine. The environment (set by tests/zev/CMakeLists.txt) names them:

    ZEV_TEST_EXE      the program
    ZEV_TEST_DRIVER   the simulated driver (sim/libftd2xx.so, sim/FTD2XX.dll)
    ZEV_TEST_WINE     wine, for zev.exe
    ZEV_TEST_TMUX     tmux, for the terminal tests (native)
    ZEV_TEST_SIM_PTY, ZEV_TEST_FAKE_TTY_LIBRARY
                      sim_pty, and DADADAZ4 built to read the fake tree
                      that ZEV_TEST_TTY_ROOT names (native); each test
                      gives sim_pty a tree of its own

zev --sim takes the simulated driver from sim/ beside it; the simulator's
units come from ZEV_SIM_UNITS, and ZEV_SIM_TRACE=- makes it trace the wire.
zev --sim keeps the units' words in a per-user file: every run here gets a
state file of its own (ZEV_SIM_STATE, and XDG_STATE_HOME for the default),
so that no test shares or touches the user's.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

EXE = os.path.abspath(os.environ["ZEV_TEST_EXE"])
BUILD = os.path.dirname(EXE)
DRIVER = os.path.abspath(os.environ["ZEV_TEST_DRIVER"])
DRIVER_FILE = os.path.basename(DRIVER)
WINE = os.environ.get("ZEV_TEST_WINE", "")
TMUX = os.environ.get("ZEV_TEST_TMUX", "")
SIM_DIR = os.path.dirname(DRIVER)

# Two units and a device of another kind: unit 3 with input word 0x1A2B,
# unit 7 with every word 0.
UNITS = "foreign,3:in=1A2B,7"
SIM_MSG = re.compile(r"^zev: using the simulated driver from .*sim[/\\]" + re.escape(DRIVER_FILE)
                     + r"(; units' words kept in .+)?$")
NO_DRIVER = ("zev: no D2XX driver library found (libftd2xx.so / FTD2XX.dll); install the "
             "vendor's driver, or run with --sim to use the simulated one\n")
NO_DRIVER_NATIVE = ("zev: no D2XX driver library found (libftd2xx.so): only units on the "
                    "kernel's serial devices (/dev/ttyUSB*) can be reached; install the "
                    "vendor's driver, or run with --sim to use the simulated one\n")


def run(args, exe=EXE, env=None, stdin=None, cwd=None, library_path=None):
    """Runs zev with `args`; returns (status, stdout, stderr), line ends as
    on Linux. ZEV_SIM_UNITS is UNITS unless `env` sets it; the simulated
    units keep their words in a state file of this run's own, which starts
    empty, unless `env` sets ZEV_SIM_STATE (None: unset)."""
    state = tempfile.mkdtemp(prefix=f"zev-test-state-{os.getpid()}-")
    full_env = dict(os.environ)
    full_env["ZEV_SIM_UNITS"] = UNITS
    full_env["ZEV_SIM_STATE"] = os.path.join(state, "sim-state")
    full_env["XDG_STATE_HOME"] = state
    full_env.pop("ZEV_SIM_TRACE", None)
    if library_path:
        full_env["LD_LIBRARY_PATH"] = library_path
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    command = ["timeout", "120"] + ([WINE] if WINE else []) + [exe] + list(args)
    with Cleanup(state):
        for attempt in range(3):
            status, out, err = run_once(command, stdin, full_env, cwd)
            # On a loaded machine wine now and then fails to start a
            # program at all ("ShellExecuteEx failed: Internal error"):
            # zev never ran, so it is started again.
            if not (WINE and status != 0 and out.startswith(WINE_START_FAILED)):
                break
            print(f"note: wine did not start zev (attempt {attempt + 1}): {out.strip()!r}",
                  file=sys.stderr)
    return status, out, err


WINE_START_FAILED = "Application could not be started"


def run_once(command, stdin, env, cwd):
    # Output into files, not pipes: a wineserver that the run starts keeps
    # its files open, and would hold a pipe reader until it exits.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, input=stdin.encode() if stdin is not None else None,
                                stdin=subprocess.DEVNULL if stdin is None else None, stdout=out,
                                stderr=err, env=env, cwd=cwd).returncode
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "replace").replace("\r\n", "\n"))
    return status, texts[0], texts[1]


class Cleanup:
    """Removes a folder when the block ends."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def version_arch():
    """native, x86 or x64, as the build says of itself."""
    _, out, _ = run(["--version"])
    return re.search(r"\((\w+) build\)", out).group(1)


ARCH = version_arch()
DEFAULT_LIBRARY = "DIDOVUR6" if ARCH == "x86" else "DADADAZ4"
CHANNEL_OFFSET = {"DIDOVUR6": 0, "DADADAZ4": 1}
# The highest channel of the default library: the one on port bit 15.
HIGHEST_CHANNEL = 15 - CHANNEL_OFFSET[DEFAULT_LIBRARY]
HAS_ZUVIVID = ARCH in ("native", "x86")
# The libraries this zev loads, in the order of the variant table, and the
# those it cannot.
LIBRARIES = {"native": ["ZUVIVID", "DIDOVUR6", "DADADAZ4"], "x86": ["ZUVIVID", "DIDOVUR6"],
             "x64": ["DADADAZ4"]}[ARCH]
OTHER_LIBRARIES = {"native": [], "x86": ["DADADAZ4"], "x64": ["ZUVIVID", "DIDOVUR6"]}[ARCH]


def scan_line(index, text):
    """A scan's line for simulated D2XX device `index`."""
    return f"D2XX {index} (serial SIM0000{index}, location 0x{0x11 + index:X}): {text}"


FOREIGN = 'not a unit (0403:6015 "USB <-> Serial")'


def library_file(name):
    return f"{name}.dll" if WINE else f"lib{name.lower()}.so"


class Folder:
    """A temporary folder holding a copy of zev and the given files."""

    def __init__(self, *files):
        self.path = tempfile.mkdtemp(prefix="zev-test-")
        self.exe = os.path.join(self.path, os.path.basename(EXE))
        shutil.copy2(EXE, self.exe)
        for source, name in files:
            shutil.copy2(source, os.path.join(self.path, name))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def run_with_driver(args, stdin=None, env=None):
    """Runs zev without --sim, the simulated driver found where a real one
    would be: natively on the library path, on Windows beside zev.exe."""
    if not WINE:
        return run(args, stdin=stdin, env=env, library_path=SIM_DIR)
    files = [(DRIVER, DRIVER_FILE)]
    files += [(os.path.join(BUILD, library_file(n)), library_file(n))
              for n in (["ZUVIVID", "DIDOVUR6"] if ARCH == "x86" else ["DADADAZ4"])]
    with Folder(*files) as folder:
        return run(args, exe=folder.exe, stdin=stdin, env=env)


def sim_lines(err):
    """Standard error without the line saying the simulated driver is used."""
    lines = err.splitlines()
    if lines and SIM_MSG.match(lines[0]):
        lines = lines[1:]
    return lines


class Usage(unittest.TestCase):
    """Help, version and refused arguments: nothing is loaded for them."""

    COMMANDS = ["open", "close", "dir", "dir-high", "dir-low", "write", "write-high", "write-low",
                "read", "read-high", "read-low", "readback", "unitid", "bit", "plugin-open",
                "plugin-out", "plugin-in", "plugin-close", "scan", "watch", "bench", "run", "help"]
    OPTIONS = ["--lib", "--sim", "--sim-fresh", "--json", "--trace", "--raw", "--keep-going",
               "--help", "-v", "--version"]

    def test_help_names_every_command_and_option(self):
        status, out, err = run(["--help"])
        self.assertEqual((status, err), (0, ""))
        for word in self.COMMANDS + self.OPTIONS:
            self.assertRegex(out, r"(^|\s|\|)" + re.escape(word) + r"\b", word)
        self.assertIn("the library\n                 itself keeps no trace", out)
        others = f"; {', '.join(OTHER_LIBRARIES)} needs the other zev" if OTHER_LIBRARIES else ""
        self.assertIn(f"  --lib NAME     the library: {', '.join(LIBRARIES)}, in any case\n"
                      f"                 (default {DEFAULT_LIBRARY}){others}\n", out)
        for same in (["help"], ["-h"], ["--sim", "--help"]):
            self.assertEqual(run(same), (0, out, ""), same)

    def test_help_of_each_command(self):
        for name in self.COMMANDS:
            with self.subTest(name):
                status, out, err = run(["help", name])
                self.assertEqual((status, err), (0, ""))
                self.assertRegex(out, r"^usage: zev ")
                self.assertIn(f"zev {name}", out)
                self.assertLess(len(out.splitlines()), 12, "short")
                if name not in ("help", "run"):
                    self.assertEqual(run([name, "--help"]), (0, out, ""))

    def test_help_of_an_unknown_command(self):
        self.assertEqual(run(["help", "frob"]),
                         (2, "", "zev: help: unknown command 'frob' (see zev --help)\n"))

    def test_version(self):
        status, out, err = run(["-v"])
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^zev \d+\.\d+\.\d+ \((native|x86|x64) build\)\n$")
        # --version also names the library file zev would load, and its version.
        status, long, err = run(["--version"])
        self.assertEqual((status, err), (0, ""))
        lines = long.splitlines()
        self.assertEqual(lines[0] + "\n", out)
        version = re.match(r"zev (\S+)", out).group(1)
        real = os.path.realpath(os.path.join(BUILD, library_file(DEFAULT_LIBRARY)))
        shown = re.match(rf"^library {DEFAULT_LIBRARY}: (.+), version {re.escape(version)}$", lines[1])
        self.assertTrue(shown, lines)
        if not WINE:
            self.assertEqual(shown.group(1), real)
        else:
            self.assertTrue(shown.group(1).endswith(library_file(DEFAULT_LIBRARY)), lines)
        self.assertEqual(len(lines), 2)
        # Without a library beside it: said so, still the version.
        with Folder() as folder:
            status, out, _ = run(["--version"], exe=folder.exe)
            self.assertEqual(status, 0)
            self.assertRegex(out.splitlines()[1], rf"^library {DEFAULT_LIBRARY}: cannot (load|find) ")

    REFUSED = [
        (["write", "3", "0x10000"],
         "write: word 0x10000 is out of range 0..0xFFFF (use --raw to send it anyway)"),
        (["dir", "3", "65536"],
         "dir: word 65536 is out of range 0..0xFFFF (use --raw to send it anyway)"),
        (["--raw", "write", "3", "0x100000000"],
         "write: word 0x100000000 is out of range 0..0xFFFFFFFF"),
        (["write", "3", "99999999999999999999999"],
         "write: word 99999999999999999999999 is out of range 0..0xFFFF"),
        (["read", "256"], "read: unit 256 is out of range 0..255"),
        (["read", "x3"], "read: unit 'x3' is not a number (give 0..255 in decimal or as 0x hex)"),
        (["dir-high", "3", "256"], "dir-high: byte 256 is out of range 0..255"),
        (["write-low", "3", "0x1FF"], "write-low: byte 0x1FF is out of range 0..255"),
        (["bit", "3", "16", "on"], "bit: bit 16 is out of range 0..15"),
        (["bit", "3", "5", "maybe"], "bit: value 'maybe' must be on, off, 1 or 0"),
        (["plugin-out", "3", "20", "1"], f"plugin-out: channel 20 is out of range "
         f"0..{HIGHEST_CHANNEL} for {DEFAULT_LIBRARY} (use --raw to pass it anyway)"),
        (["plugin-out", "3", str(HIGHEST_CHANNEL + 1), "1"], f"plugin-out: channel "
         f"{HIGHEST_CHANNEL + 1} is out of range 0..{HIGHEST_CHANNEL} for {DEFAULT_LIBRARY} "
         f"(use --raw to pass it anyway)"),
        (["plugin-out", "3", "256", "1"],
         f"plugin-out: channel 256 is out of range 0..{HIGHEST_CHANNEL}"),
        (["--raw", "plugin-out", "3", "256", "1"], "plugin-out: channel 256 is out of range 0..255"),
        (["plugin-out", "3", "5", "2"], "plugin-out: value '2' must be on, off, 1 or 0"),
        (["plugin-in", "3", "0x100"], f"plugin-in: channel 0x100 is out of range 0..{HIGHEST_CHANNEL}"),
        (["plugin-in", "3", "-1"], f"plugin-in: channel -1 is out of range 0..{HIGHEST_CHANNEL} "
         "(negative values are not taken)"),
        (["plugin-open", "16"], f"plugin-open: unit 16 is out of range 0..15 for {DEFAULT_LIBRARY} "
         "(use --raw to pass it anyway)"),
        (["plugin-close", "300"], "plugin-close: unit 300 is out of range 0..15"),
        (["read", "-1"], "read: unit -1 is out of range 0..255 (negative values are not taken)"),
        (["write", "3", "-0x10"],
         "write: word -0x10 is out of range 0..0xFFFF (negative values are not taken)"),
        (["bit", "3", "-2", "on"], "bit: bit -2 is out of range 0..15 (negative values are not taken)"),
        (["read"], "read: expected read UNIT (see zev help read)"),
        (["bit", "3", "5"], "bit: expected bit UNIT BIT on|off (see zev help bit)"),
        (["frobnicate", "3"], "unknown command 'frobnicate' (see zev --help)"),
        (["--frob", "read", "3"], "unknown option --frob (see zev --help)"),
        (["read", "3", "--from", "2"], "read: unknown option --from (see zev help read)"),
        (["scan", "--to", "256"], "scan: --to 256 is out of range 0..255"),
        (["scan", "--from", "9", "--to", "3"], "scan: --from 9 is above --to 3"),
        (["scan", "--to"], "scan: --to needs a value"),
        (["watch", "3", "--interval", "0"], "watch: --interval 0 is out of range 1..3600000"),
        (["bench", "3", "--count", "0"], "bench: --count 0 is out of range 1..1000000"),
        (["read", "3", "--"], "a command is missing before or after \"--\" (see zev --help)"),
        (["write", "3", "0x12", "--", "bit", "3", "16", "on"], "bit: bit 16 is out of range 0..15"),
        ([], "no command given (see zev --help)"),
        (["--lib"], "--lib needs a library name (see zev --help)"),
        (["run"], "run: expected run FILE|- (see zev help run)"),
        (["run", "no-such-script"], "run: cannot read no-such-script: No such file or directory"),
    ]

    def test_refused_arguments_are_named_with_their_range(self):
        # In a folder without any library: a load would fail with another
        # message, so these prove that nothing was loaded or called.
        with Folder() as folder:
            for args, message in self.REFUSED:
                with self.subTest(args=args):
                    self.assertEqual(run(["--sim"] + args, exe=folder.exe, cwd=folder.path),
                                     (2, "", f"zev: {message}\n"))

    def test_library_names(self):
        cases = [(["--lib", "nope"], r"--lib: unknown library 'nope' \(this zev loads "
                  + re.escape(", ".join(LIBRARIES)) + r"\)")]
        if HAS_ZUVIVID:
            cases.append((["--lib", "zuvivid", "plugin-out", "3", "5", "1"],
                          re.escape("plugin-out: expected plugin-out UNIT 0|1 (ZUVIVID takes no "
                                    "channel) (see zev help plugin-out)")))
        if ARCH == "x86":
            cases.append((["--lib", "Dadadaz4"],
                          "--lib DADADAZ4: a 64-bit library; this zev is a 32-bit program, use "
                          "the 64-bit zev for it"))
        if ARCH == "x64":
            cases.append((["--lib", "zuvivid"],
                          "--lib ZUVIVID: a 32-bit library; this zev is a 64-bit program, use "
                          "the 32-bit zev for it"))
        with Folder() as folder:
            for args, pattern in cases:
                with self.subTest(args=args):
                    status, out, err = run(args + ["read", "3"] if len(args) == 2 else args,
                                           exe=folder.exe)
                    self.assertEqual((status, out), (2, ""))
                    self.assertRegex(err, f"^zev: {pattern}\n$")

    def test_a_script_is_checked_whole_before_anything_runs(self):
        script = "# setup\nwrite 3 0x00F0\n\nread 3   # input\nbit 3 16 on\nreadback 3\n"
        with Folder() as folder:
            with open(os.path.join(folder.path, "rig.txt"), "w") as f:
                f.write(script)
            self.assertEqual(run(["--sim", "run", "rig.txt"], exe=folder.exe, cwd=folder.path),
                             (2, "", "zev: rig.txt:5: bit: bit 16 is out of range 0..15\n"))
            self.assertEqual(run(["--sim", "run", "-"], exe=folder.exe, stdin=script),
                             (2, "", "zev: <stdin>:5: bit: bit 16 is out of range 0..15\n"))
            self.assertEqual(run(["run", "-"], exe=folder.exe, stdin="read 3\nrun other\n"),
                             (2, "", "zev: <stdin>:2: run cannot be used in a script\n"))

    def test_scripts_have_size_limits(self):
        line = "read 3".ljust(4096) + "\n"
        cases = [
            # (script, message): a line of 4096 bytes is the longest taken
            (line * 3 + "x" * 4097, "rig.txt:4: line longer than 4096 bytes, the most a line may hold"),
            (line * 257, "rig.txt: longer than 1048576 bytes, the most a script may hold"),
        ]
        with Folder() as folder:
            for script, message in cases:
                with self.subTest(message):
                    with open(os.path.join(folder.path, "rig.txt"), "w") as f:
                        f.write(script)
                    self.assertEqual(run(["--sim", "run", "rig.txt"], exe=folder.exe, cwd=folder.path),
                                     (2, "", f"zev: run: {message}\n"))
                    self.assertEqual(run(["--sim", "run", "-"], exe=folder.exe, stdin=script),
                                     (2, "", f"zev: run: {message.replace('rig.txt', '<stdin>')}\n"))
            # Endless input is refused at once, its first line too long.
            started = time.monotonic()
            self.assertEqual(run(["--sim", "run", "/dev/zero"], exe=folder.exe),
                             (2, "", "zev: run: /dev/zero:1: line longer than 4096 bytes, the most "
                                     "a line may hold\n"))
            self.assertLess(time.monotonic() - started, 10 if WINE else 1)

    def test_messages_show_bad_bytes_whole(self):
        cases = [
            (b"read 3\nre\0ad 3\n", "rig.txt:2: unknown command 're\\x00ad' (see zev --help)"),
            (b"write 3 0x1\x1b[2J2\n", "rig.txt:1: write: word '0x1\\x1B[2J2' is not a number "
                                      "(give 0..0xFFFF in decimal or as 0x hex)"),
            (b"bit 3 5 \xff\xfeon\n", "rig.txt:1: bit: value '\\xFF\\xFEon' must be on, off, 1 or 0"),
            ("bit 3 5 \u00e9t\u00e9\n".encode(), "rig.txt:1: bit: value '\u00e9t\u00e9' must be on, off, 1 or 0"),
        ]
        with Folder() as folder:
            for script, message in cases:
                with self.subTest(message):
                    with open(os.path.join(folder.path, "rig.txt"), "wb") as f:
                        f.write(script)
                    self.assertEqual(run(["--sim", "run", "rig.txt"], exe=folder.exe, cwd=folder.path),
                                     (2, "", f"zev: {message}\n"))


class Loading(unittest.TestCase):
    """Finding the library and the driver, and what is said when they are
    missing."""

    def test_sim_needs_the_simulated_driver_in_sim(self):
        with Folder() as folder:
            status, out, err = run(["--sim", "read", "3"], exe=folder.exe)
            self.assertEqual((status, out), (2, ""))
            # It names where it looked: sim/ beside the program first.
            self.assertRegex(err, r"^zev: --sim: no simulated driver at .*zev-test-[^/\\]+"
                             r"[/\\]sim[/\\]" + re.escape(DRIVER_FILE) + " or ")

    def test_a_missing_driver_points_to_sim(self):
        installed = ["sh", "-c", "ldconfig -p | grep -q libftd2xx.so"]
        if not WINE and subprocess.run(installed).returncode == 0:
            self.skipTest("this system has a driver library installed")
        # The libraries carry no search path: beside zev, with the simulator
        # only in sim/, nothing leads to a driver.
        library = library_file(DEFAULT_LIBRARY)
        with Folder((os.path.join(BUILD, library), library)) as folder:
            if WINE:
                # The DLL itself needs FTD2XX.dll to load.
                self.assertEqual(run(["read", "3"], exe=folder.exe), (2, "", NO_DRIVER))
            else:
                # The library loads without a driver and reaches only tty
                # units; zev says why unit 3 is not found.
                status, out, err = run(["read", "3"], exe=folder.exe)
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(err.startswith(NO_DRIVER_NATIVE), err)

    def test_a_missing_library(self):
        with Folder() as folder:
            status, out, err = run(["read", "3"], exe=folder.exe)
            self.assertEqual((status, out), (2, ""))
            self.assertRegex(err, "^zev: cannot load .*" + re.escape(library_file(DEFAULT_LIBRARY)))

    def test_a_library_lacking_functions(self):
        # Another library, or the driver, under the default library's name.
        if HAS_ZUVIVID:
            impostor, lacking = os.path.join(BUILD, library_file("ZUVIVID")), 4
        else:
            impostor, lacking = DRIVER, 18
        files = [(impostor, library_file(DEFAULT_LIBRARY))]
        if WINE:
            files.append((DRIVER, DRIVER_FILE))
        prefix = DEFAULT_LIBRARY.capitalize()
        with Folder(*files) as folder:
            status, out, err = run(["read", "3"], exe=folder.exe, library_path=SIM_DIR)
            self.assertEqual((status, out), (2, ""))
            self.assertRegex(err, f"^zev: .*{re.escape(library_file(DEFAULT_LIBRARY))} lacks "
                             f"{lacking} of the 18 functions \\(.*{prefix}_Device_Open, "
                             f"{prefix}_Device_Close, {prefix}_Out, {prefix}_In\\): ")

    def test_each_library_binds_and_calls(self):
        # No unit attached: every call is made and fails.
        for name in LIBRARIES:
            with self.subTest(name):
                args = ["--lib", name.lower(), "read", "3"]
                status, out, err = run(["--sim"] + args, env={"ZEV_SIM_UNITS": "foreign"})
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(sim_lines(err),
                                 ["zev: unit 3: read failed: no unit answers to number 3"])
                status, out, err = run_with_driver(["--trace", "--lib", name, "plugin-open", "3"],
                                                   env={"ZEV_SIM_UNITS": "foreign"})
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err.splitlines()[0], r"^\[\s*\d+\.\d{3} ms\] " +
                                 name.capitalize() + r"_Device_Open\(3\) -> 1 \(\d+\.\d{3} ms\)$")


class Commands(unittest.TestCase):
    """Each command against the simulated units, as text and as JSON."""

    def check(self, args, status, lines, objects):
        got_status, out, err = run(["--sim"] + args)
        self.assertEqual((got_status, out), (status, "".join(l + "\n" for l in lines)), err)
        self.assertRegex(err.splitlines()[0], SIM_MSG)
        got_status, out, _ = run(["--sim", "--json"] + args)
        self.assertEqual(got_status, status)
        self.assertEqual([json.loads(l) for l in out.splitlines()], objects)

    def test_each_command(self):
        off = CHANNEL_OFFSET[DEFAULT_LIBRARY]
        cases = [
            (["open", "3"], "unit 3: opened", {}),
            (["close", "3"], "unit 3: closed", {}),
            (["dir", "3", "0x00FF"], "unit 3: dir 0x00FF", {}),
            (["dir-high", "3", "0x12"], "unit 3: dir-high 0x12", {}),
            (["dir-low", "3", "7"], "unit 3: dir-low 0x07", {}),
            (["write", "3", "4660"], "unit 3: write 0x1234", {}),
            (["write-high", "3", "0xAB"], "unit 3: write-high 0xAB", {}),
            (["write-low", "3", "0xcd"], "unit 3: write-low 0xCD", {}),
            (["read", "3"], "unit 3: read 0x1A2B (6699)", {"value": 6699}),
            (["read-high", "3"], "unit 3: read-high 0x1A (26)", {"value": 26}),
            (["read-low", "3"], "unit 3: read-low 0x2B (43)", {"value": 43}),
            (["readback", "3"], "unit 3: readback 0x0000 (0)", {"value": 0}),
            (["unitid", "7"], "unit 7: unitid 7", {"value": 7}),
            (["bit", "3", "5", "on"], "unit 3: bit 5 on", {"bit": 5}),
            (["bit", "3", "5", "0"], "unit 3: bit 5 off", {"bit": 5}),
            (["plugin-open", "3"], "unit 3: plugin-open done", {}),
            (["plugin-out", "3", "4", "1"], "unit 3: plugin-out channel 4 = 1", {"channel": 4}),
            (["plugin-in", "3", str(15 - off)], f"unit 3: plugin-in channel {15 - off} = 0",
             {"channel": 15 - off, "value": 0}),
            (["plugin-close", "3"], "unit 3: plugin-close done", {}),
        ]
        for args, line, fields in cases:
            with self.subTest(args=args):
                unit = int(args[1])
                self.check(args, 0, [line],
                           [{"unit": unit, "call": args[0], "ok": True, **fields}])

    def test_effects_show_in_later_commands(self):
        off = CHANNEL_OFFSET[DEFAULT_LIBRARY]
        args = ["write", "3", "0x1234", "--", "readback", "3", "--", "write-high", "3", "0xAB",
                "--", "readback", "3", "--", "write-low", "3", "0xCD", "--", "readback", "3",
                "--", "bit", "3", "0", "off", "--", "readback", "3", "--", "plugin-out", "3", "4",
                "1", "--", "readback", "3", "--", "plugin-in", "3", "4"]
        words = [0x1234, 0xAB34, 0xABCD, 0xABCC, 0xABCC | 1 << (4 + off)]
        _, out, _ = run(["--sim", "--json"] + args)
        readbacks = [o["value"] for o in map(json.loads, out.splitlines()) if o["call"] == "readback"]
        self.assertEqual(readbacks, words)
        self.assertEqual(json.loads(out.splitlines()[-1])["value"], 1)

    @unittest.skipUnless(HAS_ZUVIVID, "ZUVIVID is a 32-bit library")
    def test_zuvivid_takes_no_channel(self):
        self.check(["--lib", "zuvivid", "plugin-out", "3", "on", "--", "readback", "3", "--",
                    "plugin-in", "3"], 0,
                   ["unit 3: plugin-out = 1", "unit 3: readback 0x0001 (1)", "unit 3: plugin-in = 1"],
                   [{"unit": 3, "call": "plugin-out", "ok": True},
                    {"unit": 3, "call": "readback", "ok": True, "value": 1},
                    {"unit": 3, "call": "plugin-in", "ok": True, "value": 1}])

    def test_failures(self):
        # Natively the library says why a call failed; the DLLs only that it
        # did.
        not_found = "no unit answers to number 5"
        refused = ("the library refused an argument (nothing was sent)", "refused")
        silent = ("the unit did not reply in time", "silent")
        if WINE:
            refused = silent = ("the library reported a failure", None)
        cases = [
            (["read", "5"], None, f"unit 5: read failed: {not_found}",
             {"unit": 5, "call": "read", "ok": False, "error": not_found}, "no-unit"),
            (["--raw", "plugin-out", "3", "200", "1"], None,
             f"unit 3: plugin-out failed: {refused[0]}",
             {"unit": 3, "call": "plugin-out", "ok": False, "channel": 200,
              "error": refused[0]}, refused[1]),
            (["read", "4"], "4:cut=3", f"unit 4: read failed: {silent[0]}",
             {"unit": 4, "call": "read", "ok": False, "error": silent[0]}, silent[1]),
            (["open", "3", "--", "open", "3"], None,
             "unit 3: open failed: no unit answers to number 3 (it is open in this run "
             "already, so its device is busy)", None, None),
        ]
        for args, units, message, obj, reason in cases:
            with self.subTest(args=args):
                env = {"ZEV_SIM_UNITS": units} if units else None
                status, out, err = run(["--sim"] + args, env=env)
                self.assertEqual(status, 1)
                self.assertEqual(sim_lines(err), [f"zev: {message}"])
                if obj is not None:
                    if reason is not None and not WINE:
                        obj["reason"] = reason
                    status, out, err = run(["--sim", "--json"] + args, env=env)
                    self.assertEqual(status, 1)
                    self.assertEqual(json.loads(out.splitlines()[-1]), obj)
                    self.assertEqual(sim_lines(err), [])
        # A unit above the library's highest, passed with --raw: refused by
        # the library.
        status, out, _ = run(["--sim", "--json", "--raw", "plugin-open", "20"])
        self.assertEqual(status, 1)
        self.assertLessEqual({"unit": 20, "call": "plugin-open", "ok": False}.items(),
                             json.loads(out).items())

    def test_reads_that_fail_on_a_unit_that_was_found(self):
        # Unit 4's replies are cut short: it is found, but every word read
        # fails.
        cases = [
            (["watch", "4", "--count", "1"], "watch", "a read failed"),
            (["bench", "4", "--count", "1"], "bench", "the output word could not be read back"),
        ]
        env = {"ZEV_SIM_UNITS": "4:cut=3"}
        # Natively with the library's reason.
        silent = "" if WINE else ": the unit did not reply in time"
        for args, call, why in cases:
            with self.subTest(args=args):
                status, out, err = run(["--sim"] + args, env=env)
                self.assertEqual((status, out, sim_lines(err)),
                                 (1, "", [f"zev: unit 4: {call} failed: {why}{silent}"]))
                status, out, err = run(["--sim", "--json"] + args, env=env)
                obj = {"unit": 4, "call": call, "ok": False, "error": why + silent}
                if not WINE:
                    obj["reason"] = "silent"
                self.assertEqual((status, json.loads(out), sim_lines(err)), (1, obj, []))

    def test_a_failure_stops_the_run_unless_keep_going(self):
        self.assertEqual(run(["--sim", "read", "5", "--", "read", "3"])[:2], (1, ""))
        self.assertEqual(run(["--sim", "--keep-going", "read", "5", "--", "read", "3"])[:2],
                         (1, "unit 3: read 0x1A2B (6699)\n"))

    def test_script_from_file_and_stdin(self):
        script = ("# rig setup\nwrite 3 0x00F0\n\n   bit 3 0 on   # first output\n"
                  "readback 3\nread 7\n")
        lines = ["unit 3: write 0x00F0", "unit 3: bit 0 on", "unit 3: readback 0x00F1 (241)",
                 "unit 7: read 0x0000 (0)"]
        expected = "".join(l + "\n" for l in lines)
        with Folder() as folder:
            with open(os.path.join(folder.path, "rig.txt"), "w") as f:
                f.write(script)
            self.assertEqual(run(["--sim", "run", "rig.txt"], cwd=folder.path)[:2], (0, expected))
        self.assertEqual(run(["--sim", "run", "-"], stdin=script)[:2], (0, expected))
        # A script between other commands; the unit stays open throughout.
        status, out, _ = run(["--sim", "write", "3", "5", "--", "run", "-", "--", "readback", "3"],
                             stdin="write-high 3 0x80\n")
        self.assertEqual((status, out), (0, "unit 3: write 0x0005\nunit 3: write-high 0x80\n"
                                            "unit 3: readback 0x8005 (32773)\n"))

    def test_sim_units_keep_their_words_across_runs(self):
        with Folder() as folder:
            state = os.path.join(folder.path, "state")
            # The per-user file by default, under XDG_STATE_HOME; the first
            # run enters the units as ZEV_SIM_UNITS has them.
            env = {"ZEV_SIM_STATE": None, "XDG_STATE_HOME": state}
            default = os.path.join(state, "zev", "sim-state")
            cases = [(env, default)]
            if not WINE:
                # Without XDG_STATE_HOME, under HOME.
                home = os.path.join(folder.path, "home")
                cases.append(({"ZEV_SIM_STATE": None, "XDG_STATE_HOME": None, "HOME": home},
                              os.path.join(home, ".local", "state", "zev", "sim-state")))
            # ZEV_SIM_STATE names another file.
            named = os.path.join(folder.path, "named-state")
            cases.append(({"ZEV_SIM_STATE": named}, named))
            for env, path in cases:
                if WINE and path == default:
                    continue  # wine sets LOCALAPPDATA itself: the default is the prefix's
                with self.subTest(path):
                    status, out, err = run(["--sim", "write", "3", "0x1234"], env=env)
                    self.assertEqual((status, out), (0, "unit 3: write 0x1234\n"))
                    if not WINE:
                        self.assertTrue(err.startswith("zev: using the simulated driver from "))
                        self.assertIn(f"; units' words kept in {path}\n", err)
                        self.assertTrue(os.path.exists(path))
                    self.assertEqual(run(["--sim", "readback", "3", "--", "read", "3"], env=env)[:2],
                                     (0, "unit 3: readback 0x1234 (4660)\nunit 3: read 0x1A2B (6699)\n"))
                    # --sim-fresh forgets them: the units start from ZEV_SIM_UNITS.
                    self.assertEqual(run(["--sim-fresh", "readback", "3"], env=env)[:2],
                                     (0, "unit 3: readback 0x0000 (0)\n"))
                    self.assertEqual(run(["--sim", "readback", "3"], env=env)[:2],
                                     (0, "unit 3: readback 0x0000 (0)\n"))

    def test_a_state_folder_that_cannot_be_made_is_reported(self):
        with Folder() as folder:
            blocker = os.path.join(folder.path, "file")
            open(blocker, "w").close()
            env = {"ZEV_SIM_STATE": None, "XDG_STATE_HOME": blocker}
            if WINE:
                self.skipTest("the default folder under wine is the prefix's")
            status, out, err = run(["--sim", "read", "3"], env=env)
            self.assertEqual((status, out), (2, ""))
            self.assertRegex(err, rf"^zev: --sim: cannot create {re.escape(blocker)}/zev for the "
                                  r"units' words: .* \(set ZEV_SIM_STATE to a file elsewhere\)\n$")

    def test_options_stand_anywhere(self):
        self.assertEqual(run(["read", "3", "--json", "--sim"])[:2],
                         (0, '{"unit":3,"call":"read","ok":true,"value":6699}\n'))

    def test_scan_piped(self):
        status, out, err = run(["--sim", "scan"])
        self.assertEqual((status, out.splitlines()),
                         (0, [scan_line(0, FOREIGN), scan_line(1, "unit 3"),
                              scan_line(2, "unit 7")]))
        self.assertEqual(sim_lines(err), [], "no summary when piped")
        self.assertEqual(run(["--sim", "scan", "--from", "4", "--to", "7"])[:2],
                         (0, scan_line(0, FOREIGN) + "\n" + scan_line(2, "unit 7") + "\n"))
        status, out, err = run(["--sim", "scan", "--from", "4", "--to", "6"])
        self.assertEqual((status, out), (1, scan_line(0, FOREIGN) + "\n"))
        self.assertEqual(sim_lines(err), ["zev: scan: no unit answers in 4..6"])
        status, out, _ = run(["--sim", "--json", "scan"])
        device = {"call": "scan", "usb_id": 0x04036001, "description": "ZERUVUVE"}
        self.assertEqual([json.loads(l) for l in out.splitlines()],
                         [{"call": "scan", "port": "D2XX 0 (serial SIM00000, location 0x11)",
                           "usb_id": 0x04036015, "description": "USB <-> Serial", "unit": None,
                           "reason": "foreign", "error": FOREIGN},
                          dict(device, port="D2XX 1 (serial SIM00001, location 0x12)", unit=3),
                          dict(device, port="D2XX 2 (serial SIM00002, location 0x13)", unit=7)])
        # A unit the run holds open: its device is busy to the scan.
        status, out, _ = run(["--sim", "write", "7", "9", "--", "scan", "--", "readback", "7"])
        self.assertEqual(out.splitlines()[3:],
                         [scan_line(2, "busy: another program or handle holds it; this run "
                                       "holds unit 7 open"),
                          "unit 7: readback 0x0009 (9)"])

    def test_scan_probes_each_device_once_and_says_why_not(self):
        # The manual's example: each device is asked FFU/ once, the silent
        # one included, and every device is listed.
        env = {"ZEV_SIM_UNITS": "foreign,3:in=1A2B,7,9:silent,4:garble"}
        status, out, err = run(["--sim", "--trace", "scan"], env=env)
        self.assertEqual((status, out.splitlines()),
                         (0, [scan_line(0, FOREIGN), scan_line(1, "unit 3"), scan_line(2, "unit 7"),
                              scan_line(3, "no answer"),
                              scan_line(4, "answer is no unit number")]))
        queries = [l for l in sim_lines(err) if l.endswith("> FFU/")]
        self.assertEqual([re.search(r"dev (\d+)", l).group(1) for l in queries],
                         ["1", "2", "3", "4"], sim_lines(err))
        self.assertEqual([l for l in sim_lines(err) if re.search(r"> \w\wU/$", l)], queries)

    def test_scan_prints_each_device_as_it_is_probed(self):
        # Piped: the first device's line comes while the silent ones after
        # it are still being waited for (half a second each).
        env = dict(os.environ, ZEV_SIM_UNITS="3,9:silent,10:silent,11:silent")
        env.pop("ZEV_SIM_TRACE", None)
        command = ([WINE] if WINE else []) + [EXE, "--sim", "scan"]
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, env=env) as process:
            first = process.stdout.readline().decode().rstrip("\r\n")
            running = process.poll() is None
            rest = [process.stdout.readline().decode().rstrip("\r\n") for _ in range(3)]
            process.wait(timeout=60)
        self.assertEqual(first, scan_line(0, "unit 3"))
        self.assertTrue(running, "the first line came before the scan ended")
        self.assertEqual(rest, [scan_line(i, "no answer") for i in (1, 2, 3)])

    def test_watch_piped_prints_the_first_state_and_changes(self):
        status, out, _ = run(["--sim", "watch", "3", "--count", "4", "--interval", "10"])
        self.assertEqual(status, 0)
        self.assertRegex(out, r"^unit 3: input 0x1A2B 0001101000101011 output 0x0000 "
                         r"0000000000000000 at 0\.\d{3} s\n$")
        status, out, _ = run(["--sim", "--json", "watch", "3", "--count", "2", "--interval", "1"])
        obj = json.loads(out)
        self.assertEqual((status, obj["input"], obj["output"], obj["call"]), (0, 0x1A2B, 0, "watch"))
        status, _, err = run(["--sim", "watch", "5", "--count", "1"])
        self.assertEqual(status, 1)
        self.assertEqual(sim_lines(err), ["zev: unit 5: watch failed: no unit answers to number 5"])

    def test_bench(self):
        status, out, _ = run(["--sim", "bench", "3", "--count", "5"])
        lines = out.splitlines()
        self.assertEqual((status, lines[0]), (0, "unit 3: 5 calls of each kind, times in ms"))
        self.assertEqual(lines[1].split(), ["call", "min", "median", "max", "calls/s"])
        kinds = ["read", "readback", "write", "dir", "unitid", "bit"]
        self.assertEqual([l.split()[0] for l in lines[2:]], kinds)
        status, out, _ = run(["--sim", "--json", "bench", "3", "--count", "5"])
        objects = [json.loads(l) for l in out.splitlines()]
        self.assertEqual([(o["call"], o["kind"]) for o in objects], [("bench", k) for k in kinds])
        for obj in objects:
            self.assertEqual(obj["count"], 5)
            self.assertLessEqual(obj["min_ms"], obj["median_ms"])
            self.assertLessEqual(obj["median_ms"], obj["max_ms"])
            self.assertGreater(obj["per_second"], 0)
        # The outputs do not change.
        status, out, _ = run(["--sim", "write", "3", "0xF1", "--", "bench", "3", "--count", "3",
                              "--", "readback", "3"])
        self.assertEqual((status, out.splitlines()[-1]), (0, "unit 3: readback 0x00F1 (241)"))

    def test_sim_trace_shows_the_wire(self):
        status, out, err = run(["--sim", "--trace", "write", "3", "0xFF", "--", "read", "3"])
        self.assertEqual(status, 0)
        stamp = r"^\[\s*\d+\.\d{3} ms\] dev \d+ unit 03 "
        lines = sim_lines(err)
        for pattern in [r"> 03O00FF/$", r"< A$", r"> 03I/$", r"< 1A2B/$"]:
            self.assertTrue(any(re.match(stamp + pattern, l) for l in lines), (pattern, lines))
        self.assertNotIn("zuzovEraVe", err, "the simulated driver traces, not zev")


class CallTrace(unittest.TestCase):
    """--trace with a real driver: zev prints each library call. The
    simulated driver stands in, found the way a real one is."""

    CALL = r"^\[\s*\d+\.\d{3} ms\] "
    TOOK = r" \(\d+\.\d{3} ms\)$"

    def test_each_call_with_arguments_result_and_duration(self):
        status, out, err = run_with_driver(["--trace", "write", "3", "0xFF", "--", "read", "3", "--",
                                          "bit", "3", "2", "on"])
        self.assertEqual(status, 0)
        self.assertEqual(len(out.splitlines()), 3)
        calls = [r"zuzovEraVeOpen\(3\) -> 1", r"zuzovEraVeWrite\(3, 0xFF\) -> 1",
                 r"zuzovEraVeRead\(3, &v\) -> 1, v = 0x1A2B", r"zuzovEraVeBit\(3, 2, 1\) -> 1",
                 r"zuzovEraVeClose\(3\) -> 1"]
        lines = err.splitlines()
        self.assertEqual(len(lines), len(calls), lines)
        for line, call in zip(lines, calls):
            self.assertRegex(line, self.CALL + call + self.TOOK)

    def test_a_run_opens_a_unit_once(self):
        status, _, err = run_with_driver(["--trace", "read", "3", "--", "run", "-", "--", "read",
                                        "3"], stdin="readback 3\nunitid 3\n")
        self.assertEqual(status, 0)
        self.assertEqual(err.count("zuzovEraVeOpen(3)"), 1)
        self.assertEqual(err.count("zuzovEraVeClose(3)"), 1)
        self.assertIn("zuzovEraVeClose(3)", err.splitlines()[-1])

    def test_plug_in_calls_name_the_library(self):
        prefix = DEFAULT_LIBRARY.capitalize()
        cases = [([], rf"{prefix}_Device_Open\(3\) -> 0", rf"{prefix}_In\(3, 4, &v\) -> 0, v = 0",
                  rf"{prefix}_Device_Close\(3\) -> \(nothing\)")]
        if HAS_ZUVIVID and ARCH == "native":
            cases.append((["--lib", "ZuViViD"], r"Zuvivid_Device_Open\(3\) -> 0",
                          r"Zuvivid_In\(3, &v\) -> 0, v = 0", r"Zuvivid_Device_Close\(3\) -> \(nothing\)"))
        for options, *calls in cases:
            with self.subTest(options=options):
                channel = ["4"] if "--lib" not in options else []
                status, _, err = run_with_driver(options + ["--trace", "plugin-open", "3", "--",
                                                          "plugin-in", "3"] + channel + [
                                                          "--", "plugin-close", "3"])
                self.assertEqual(status, 0)
                lines = err.splitlines()
                self.assertEqual(len(lines), 3, lines)
                for line, call in zip(lines, calls):
                    self.assertRegex(line, self.CALL + call + self.TOOK)


@unittest.skipIf(WINE, "the terminal tests run natively")
@unittest.skipUnless(TMUX, "tmux is needed")
class Terminal(unittest.TestCase):
    """scan and watch in a real terminal: tmux with a fixed size, its screen
    read with capture-pane and everything written to it kept by pipe-pane."""

    WIDTH, HEIGHT = 100, 30

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zev-tmux-")
        self.socket = f"zev-test-{os.getpid()}-{id(self)}"
        self.raw = os.path.join(self.folder, "raw")
        self.tmux("new-session", "-d", "-x", str(self.WIDTH), "-y", str(self.HEIGHT),
                  "env PS1='$ ' sh")
        self.tmux("pipe-pane", "-o", f"cat >> {self.raw}")

    def tearDown(self):
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.folder, ignore_errors=True)

    def tmux(self, *args, check=True):
        return subprocess.run([TMUX, "-f", "/dev/null", "-L", self.socket] + list(args),
                              capture_output=True, text=True, check=check).stdout

    def type_line(self, line):
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, pattern, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen()
            if re.search(pattern, screen, re.M):
                return screen
            time.sleep(0.1)
        self.fail(f"{pattern!r} not on the screen:\n{self.screen()}")

    def start_zev(self, args, env=""):
        env += f" ZEV_SIM_UNITS={UNITS} ZEV_SIM_STATE={self.folder}/sim-state"
        self.type_line(f"clear; env {env} {EXE} {args}; echo status=$?")

    def raw_output(self):
        with open(self.raw, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def test_scan_lists_devices_and_counts_the_units(self):
        self.start_zev("--sim scan")
        screen = self.wait_for(r"status=\d+")
        self.assertIn("status=0", screen)
        shown = [l for l in screen.splitlines() if l.strip() and "status=" not in l
                 and not l.startswith("$") and not l.startswith("zev: using")]
        self.assertEqual(shown[-4:], [scan_line(0, FOREIGN), scan_line(1, "unit 3"),
                                      scan_line(2, "unit 7"), "2 units found in 0..255"])

    def test_watch_redraws_in_place_until_ctrl_c(self):
        # The driver found as a real one, so that --trace shows the calls;
        # they go to a file, standard output stays on the terminal.
        trace = os.path.join(self.folder, "trace")
        self.start_zev(f"--trace watch 3 --interval 20 2>{trace}", env=f"LD_LIBRARY_PATH={SIM_DIR}")
        screen = self.wait_for(r"^output ")
        time.sleep(0.5)
        screen = self.screen()
        lines = screen.splitlines()
        self.assertEqual(sum(l.startswith("input ") for l in lines), 1, screen)
        self.assertEqual(sum(l.startswith("output ") for l in lines), 1, screen)
        header = next(l for l in lines if l.startswith("bit "))
        self.assertEqual(header.split()[1:], [str(b) for b in range(15, -1, -1)])
        row = next(l for l in lines if l.startswith("input "))
        self.assertEqual(row.split()[1:], list("0001101000101011") + ["0x1A2B"])
        # Each bit sits under its number.
        for bit in range(16):
            column = header.index(f"{bit:2d}", 8 + (15 - bit) * 3) + 1
            self.assertEqual(row[column], "0001101000101011"[15 - bit], bit)
        self.assertGreater(self.raw_output().count("\x1b[2A"), 5, "redrawn in place")
        self.tmux("send-keys", "C-c")
        screen = self.wait_for(r"status=\d+", seconds=10)
        self.assertIn("status=0", screen)
        with open(trace) as f:
            calls = f.read().splitlines()
        self.assertRegex(calls[0], r"zuzovEraVeOpen\(3\) -> 1")
        self.assertRegex(calls[-1], r"zuzovEraVeClose\(3\) -> 1", "the unit is closed at the end")

    def rows(self, screen):
        lines = screen.splitlines()
        return [l for l in lines if l.startswith(("bit ", "input ", "output "))]

    def test_watch_fits_the_width_and_redraws_on_resize(self):
        # Each width: the rows it shows, none wider than the terminal.
        layouts = [
            (100, ["bit      15 14 13 12 11 10  9  8  7  6  5  4  3  2  1  0",
                   "input     0  0  0  1  1  0  1  0  0  0  1  0  1  0  1  1   0x1A2B",
                   "output    0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0   0x0000"]),
            (40, ["bit    FEDC BA98 7654 3210",
                  "input  0001 1010 0010 1011  0x1A2B",
                  "output 0000 0000 0000 0000  0x0000"]),
            (66, ["bit      15 14 13 12 11 10  9  8  7  6  5  4  3  2  1  0",
                  "input     0  0  0  1  1  0  1  0  0  0  1  0  1  0  1  1   0x1A2B",
                  "output    0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0   0x0000"]),
            (30, ["input  0x1A2B", "output 0x0000"]),
            (65, ["bit    FEDC BA98 7654 3210",
                  "input  0001 1010 0010 1011  0x1A2B",
                  "output 0000 0000 0000 0000  0x0000"]),
        ]
        self.start_zev("--sim watch 3 --interval 3600000")
        self.wait_for(r"^output ")
        for width, rows in layouts:
            with self.subTest(width=width):
                self.tmux("resize-window", "-x", str(width))
                deadline = time.monotonic() + 10
                while self.rows(self.screen()) != rows and time.monotonic() < deadline:
                    time.sleep(0.05)
                screen = self.screen()
                self.assertEqual(self.rows(screen), rows, screen)
                # One title, nothing left of earlier layouts, no line wrapped.
                title = "unit 3, every 3600000 ms; Ctrl-C stops" if width >= 40 else "unit 3; Ctrl-C stops"
                self.assertEqual(screen.count(title), 1, screen)
                self.assertTrue(all(len(l) <= width for l in screen.splitlines()), screen)
        # Redrawn at once, long before the next sample an hour away.
        self.tmux("send-keys", "C-c")
        self.assertIn("status=0", self.wait_for(r"status=\d+", seconds=10))


SIM_PTY = os.environ.get("ZEV_TEST_SIM_PTY", "")
FAKE_TTY_LIBRARY = os.environ.get("ZEV_TEST_FAKE_TTY_LIBRARY", "")
NOBODY = 65534


class PtyUnits:
    """A run of sim_pty serving `devices` on pseudo-terminals in a fake tree
    of its own, `root` (in a folder every user may read, removed at the
    end). In the order given: `paths`, each device's /dev path in the tree,
    and `pts`, the pseudo-terminal behind it."""

    def __init__(self, *devices):
        self.folder = tempfile.mkdtemp(prefix=f"zev-test-tty-{os.getpid()}-")
        os.chmod(self.folder, 0o755)
        self.root = os.path.join(self.folder, "tty")
        self.process = subprocess.Popen([SIM_PTY, "--root", self.root] + list(devices),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.paths, self.pts = [], []
        for line in self.process.stdout:
            if line == "ready\n":
                break
            words = line.split()
            self.paths.append(os.path.join(self.root, "dev", words[0]))
            self.pts.append(next(w for w in words if w.startswith("/dev/pts/")))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.stdin.write("quit\n")
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


@unittest.skipIf(WINE, "the tty transport is Linux's")
class Tty(unittest.TestCase):
    """zev on units on tty devices: a DADADAZ4 built to read the fake tree
    that ZEV_TEST_TTY_ROOT names, loaded from a folder of its own, with the
    tree sim_pty serves the test's units in. No D2XX driver is found there."""

    def zev(self, units, args, user=None):
        """Runs zev on `units` (as `user`, a uid, when given); returns
        (status, stdout, stderr lines without the note that no D2XX driver
        was found)."""
        with Folder((FAKE_TTY_LIBRARY, "libdadadaz4.so")) as folder:
            os.chmod(folder.path, 0o755)
            prefix = []
            if user is not None:
                prefix = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]
            result = subprocess.run(["timeout", "120"] + prefix + [folder.exe] + list(args),
                                    capture_output=True, text=True,
                                    env=dict(os.environ, LD_LIBRARY_PATH="",
                                             ZEV_TEST_TTY_ROOT=units.root))
        lines = [l for l in result.stderr.splitlines() if l + "\n" != NO_DRIVER_NATIVE]
        return result.returncode, result.stdout, lines

    def test_scan_names_each_tty_and_why_it_has_no_unit(self):
        with PtyUnits("3", "foreign", "5:busy", "7:silent") as units:
            status, out, err = self.zev(units, ["scan"])
        self.assertEqual((status, err), (0, []))
        path = units.paths
        self.assertEqual(out.splitlines(), [
            f"{path[0]}: unit 3",
            f"{path[1]}: " + 'not a unit (0403:6015 "USB <-> Serial")',
            f"{path[2]}: busy: another program or handle holds it "
            "(Resource temporarily unavailable)",
            f"{path[3]}: no answer"])

    def test_each_failed_open_says_why(self):
        advice = ("add yourself to the group that owns it (sudo usermod -aG dialout $USER, or "
                  "plugdev with the udev rule udev/60-zuzovEraVe.rules installed in "
                  "/etc/udev/rules.d) and log in again")
        with PtyUnits("5:busy", "3") as units:
            busy, closed = units.paths
            status, out, err = self.zev(units, ["read", "5"])
            self.assertEqual((status, out), (1, ""))
            self.assertEqual(err, [f"zev: unit 5: read failed: no unit answers to number 5, but "
                                   f"the unit device {busy} is busy: another program or handle "
                                   "holds it, and unit 5 may be behind it"])
            status, out, err = self.zev(units, ["--json", "read", "5"])
            self.assertEqual(json.loads(out)["reason"], "busy")
            # Unit 3's device closed to everyone but root, opened by nobody
            # (to whom the busy one is open, so that it is only busy).
            os.chmod(units.pts[1], 0)
            os.chmod(units.pts[0], 0o666)
            status, out, err = self.zev(units, ["read", "3"], user=NOBODY)
            self.assertEqual((status, out), (1, ""))
            self.assertEqual(err, [f"zev: unit 3: read failed: no unit answers to number 3, but "
                                   f"the unit device {closed} may not be opened "
                                   f"(Permission denied): {advice}"])
            status, out, err = self.zev(units, ["--json", "scan"], user=NOBODY)
            self.assertEqual([json.loads(l) for l in out.splitlines()], [
                {"call": "scan", "port": busy, "usb_id": 0x04036001, "description": "ZERUVUVE",
                 "unit": None, "reason": "busy",
                 "error": "busy: another program or handle holds it "
                          "(Resource temporarily unavailable)"},
                {"call": "scan", "port": closed, "usb_id": 0x04036001, "description": "ZERUVUVE",
                 "unit": None, "reason": "not-permitted",
                 "error": f"not permitted (Permission denied): {advice}"}])
            # root may.
            self.assertEqual(self.zev(units, ["read", "3"])[:2],
                             (0, "unit 3: read 0x0000 (0)\n"))

if __name__ == "__main__":
    unittest.main()
