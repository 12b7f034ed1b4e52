#!/usr/bin/env python3
"""The binary interface of the Windows libraries, in one place.

Writes the module-definition files the Windows build needs (import
libraries for KERNEL32 and FTD2XX, the simulated FTD2XX.dll, import
libraries of the three libraries for test hosts) and checks a built DLL's
export and import tables, as printed by `llvm-objdump -p`, against it.

    winabi.py def KIND --arch x86|x64 [--dll NAME] > file.def
    winabi.py check --dll NAME FILE.dll
    winabi.py variants [--arch x86|x64]    the libraries, one a line
    winabi.py archs                        their architectures, one a line
    winabi.py names --arch x86|x64|native  C++ header of the names a
                                           program binds at run time (zev)

The libraries, their architectures and whether their plug-in functions take
a channel argument come from src/plugin/variants.txt.
"""

import argparse
import pathlib
import re
import subprocess
import sys

# The driver operations the libraries import, with their ordinals and the
# bytes of their arguments on 32-bit x86 (stdcall decoration).
D2XX = [
    ("FT_Open", 1, 8),
    ("FT_Close", 2, 4),
    ("FT_Read", 3, 16),
    ("FT_Write", 4, 16),
    ("FT_SetBaudRate", 7, 8),
    ("FT_SetDataCharacteristics", 8, 16),
    ("FT_SetTimeouts", 17, 12),
    ("FT_GetStatus", 21, 16),
    ("FT_CreateDeviceInfoList", 70, 4),
    ("FT_GetDeviceInfoDetail", 72, 32),
]

# KERNEL32 functions used by the libraries (first two), by test hosts and
# by the simulated FTD2XX.dll (its clock, the environment, the trace and
# the locked state file).
KERNEL32 = [
    ("Sleep", 4),
    ("GetTickCount64", 0),
    ("GetStdHandle", 4),
    ("WriteFile", 20),
    ("ExitProcess", 4),
    ("LoadLibraryA", 4),
    ("GetProcAddress", 8),
    ("GetModuleHandleA", 4),
    ("CreateThread", 24),
    ("WaitForSingleObject", 8),
    ("CloseHandle", 4),
    ("QueryPerformanceCounter", 4),
    ("QueryPerformanceFrequency", 4),
    ("GetEnvironmentVariableA", 12),
    ("GetLastError", 0),
    ("CreateFileA", 28),
    ("ReadFile", 20),
    ("SetFilePointer", 16),
    ("SetEndOfFile", 4),
    ("LockFileEx", 24),
    ("UnlockFileEx", 20),
]
LIBRARY_KERNEL32 = {"Sleep", "GetTickCount64"}

# The fourteen port functions: name and MSVC argument codes.
PORT = [
    ("zuzovEraVeOpen", "K"),
    ("zuzovEraVeClose", "K"),
    ("zuzovEraVeDir", "KK"),
    ("zuzovEraVeDirH", "KK"),
    ("zuzovEraVeDirL", "KK"),
    ("zuzovEraVeWrite", "KK"),
    ("zuzovEraVeWriteH", "KK"),
    ("zuzovEraVeWriteL", "KK"),
    ("zuzovEraVeRead", "KP"),
    ("zuzovEraVeReadH", "KP"),
    ("zuzovEraVeReadL", "KP"),
    ("zuzovEraVeReadback", "KP"),
    ("zuzovEraVeUnitID", "KP"),
    ("zuzovEraVeBit", "KKH"),
]

VARIANTS = pathlib.Path(__file__).resolve().parent.parent / "src" / "plugin" / "variants.txt"


def variant_rows(path=VARIANTS):
    """The rows of the variant table, checked: (library, arch, highest unit,
    channel offset or None), in table order. Lines hold the library, its
    architecture, its highest unit and its channel offset ("-": no channel
    argument); "#" starts a comment."""
    rows = []
    names = set()
    for number, line in enumerate(path.read_text(encoding="ascii").splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        where = f"{path}:{number}"
        if len(fields) != 4:
            raise SystemExit(f"{where}: expected library, arch, highest unit, channel offset")
        name, arch, highest, offset = fields
        if not re.fullmatch(r"[A-Z][A-Z0-9]*", name) or name in names:
            raise SystemExit(f"{where}: bad or repeated library name {name}")
        if arch not in ("x86", "x64"):
            raise SystemExit(f"{where}: architecture must be x86 or x64, not {arch}")
        if not highest.isdigit() or not (offset == "-" or offset.isdigit()):
            raise SystemExit(f"{where}: highest unit and channel offset must be numbers")
        names.add(name)
        rows.append((name, arch, int(highest), None if offset == "-" else int(offset)))
    return rows


def read_variants(path=VARIANTS):
    """The variant table: library name -> (arch, has_channel), in table
    order."""
    return {name: (arch, offset is not None) for name, arch, _, offset in variant_rows(path)}


def plugin_functions(has_channel):
    """The plug-in functions with their stdcall argument bytes: the unit
    (short) and the channel and value (char) or the result pointer take
    four bytes each."""
    inout = 12 if has_channel else 8
    return {"Device_Open": 4, "Device_Close": 4, "Out": inout, "In": inout}


# The variant table, read once: library name -> (arch, has_channel).
VARIANT_TABLE = read_variants()

# Each library: its architecture, its plug-in function prefix (ZUVIVID:
# Zuvivid) and its plug-in functions with their stdcall argument bytes.
LIBRARIES = {
    name: (arch, name.capitalize(), plugin_functions(has_channel))
    for name, (arch, has_channel) in VARIANT_TABLE.items()
}


def decorated(name, codes, arch):
    """MSVC name of `int ZEV_CALL name(...)` with unsigned long arguments."""
    conv = "YG" if arch == "x86" else "YA"
    ptr = "PAK" if arch == "x86" else "PEAK"
    args = "".join(ptr if c == "P" else c for c in codes)
    return f"?{name}@@{conv}H{args}@Z"


# Itanium (native) codes of the MSVC argument codes used in PORT: unsigned
# int, pointer to unsigned int, int. The return type is not part of the name.
ITANIUM_ARGS = {"K": "j", "P": "Pj", "H": "i"}


def mangled(name, codes):
    """Itanium C++ name of a port function as the native libraries export it."""
    return f"_Z{len(name)}{name}" + "".join(ITANIUM_ARGS[c] for c in codes)


# The library a program loads when it is not told which: the 32-bit one with
# a channel argument, and the 64-bit one (native builds are 64-bit).
DEFAULT_LIBRARY = {"x86": "DIDOVUR6", "x64": "DADADAZ4", "native": "DADADAZ4"}


def names_header(arch):
    """A C++ header with the symbol of each port function and the plug-in
    names of each library, as a program built for `arch` looks them up."""
    default = DEFAULT_LIBRARY[arch]
    if default not in LIBRARIES:
        raise SystemExit(f"default library {default} is not in {VARIANTS}")
    lines = [
        f"// The names a program binds at run time, for {arch} builds.",
        "// Written by tools/winabi.py names from src/plugin/variants.txt.",
        "#ifndef ZEV_BOUND_NAMES_H",
        "#define ZEV_BOUND_NAMES_H",
        "",
        "namespace zev_names {",
        "",
        "// A port function and the symbol it is exported under.",
        "struct Port {",
        "    const char* function;",
        "    const char* symbol;",
        "};",
        "",
        "inline constexpr Port kPort[] = {",
    ]
    for name, codes in PORT:
        symbol = mangled(name, codes) if arch == "native" else decorated(name, codes, arch)
        lines.append(f'    {{"{name}", "{symbol}"}},')
    lines += [
        "};",
        "",
        "// A library of the variant table: its plug-in functions, whether Out and",
        "// In take a channel argument, whether this build can load it, the",
        "// highest unit of its plug-in functions and the highest channel, the one",
        "// that reaches port bit 15 (0 without a channel argument).",
        "struct Library {",
        "    const char* name;",
        "    const char* arch;",
        "    bool has_channel;",
        "    bool loadable;",
        "    unsigned highest_unit;",
        "    unsigned highest_channel;",
        "    const char* device_open;",
        "    const char* device_close;",
        "    const char* out;",
        "    const char* in;",
        "};",
        "",
        "inline constexpr Library kLibraries[] = {",
    ]
    ranges = {name: (highest, offset) for name, _, highest, offset in variant_rows()}
    for name, (lib_arch, prefix, functions) in LIBRARIES.items():
        has_channel = "true" if VARIANT_TABLE[name][1] else "false"
        loadable = "true" if arch in ("native", lib_arch) else "false"
        highest, offset = ranges[name]
        channel = 15 - offset if offset is not None else 0
        funcs = ", ".join(f'"{prefix}_{f}"' for f in functions)
        lines.append(f'    {{"{name}", "{lib_arch}", {has_channel}, {loadable}, {highest}, {channel}, '
                     f'{funcs}}},')
    lines += [
        "};",
        "",
        "// The driver operations and the ordinals the libraries import them by,",
        "// for a program that binds the driver itself at run time.",
        "struct DriverOperation {",
        "    const char* name;",
        "    int ordinal;",
        "};",
        "",
        "inline constexpr DriverOperation kDriver[] = {",
    ]
    for name, ordinal, _ in D2XX:
        lines.append(f'    {{"{name}", {ordinal}}},')
    lines += [
        "};",
        "",
        f'inline constexpr const char* kDefaultLibrary = "{default}";',
        f'inline constexpr const char* kBuildArch = "{arch}";',
        "",
        "} // namespace zev_names",
        "",
        "#endif",
    ]
    return "\n".join(lines) + "\n"


def port_exports(arch):
    return [decorated(n, c, arch) for n, c in PORT]


def plugin_exports(library):
    _, prefix, funcs = LIBRARIES[library]
    return [(f"{prefix}_{f}", b) for f, b in funcs.items()]


def expected_exports(library):
    arch = LIBRARIES[library][0]
    return sorted(port_exports(arch) + [n for n, _ in plugin_exports(library)])


def stdcall(name, nbytes, arch):
    return f"{name}@{nbytes}" if arch == "x86" else name


def def_text(kind, arch, library=None):
    lines = []
    if kind == "ftd2xx-imports":
        # Import by ordinal only: the libraries carry no driver names.
        lines.append("LIBRARY FTD2XX.dll")
        lines.append("EXPORTS")
        lines += [f"  {stdcall(n, b, arch)} @{o} NONAME" for n, o, b in D2XX]
    elif kind == "ftd2xx-sim":
        # The simulated driver exports the same operations by name and by
        # the same ordinals; its control functions follow by name.
        lines.append("LIBRARY FTD2XX.dll")
        lines.append("EXPORTS")
        lines += [f"  {n} @{o}" for n, o, _ in D2XX]
    elif kind == "kernel32":
        lines.append("LIBRARY KERNEL32.dll")
        lines.append("EXPORTS")
        lines += [f"  {stdcall(n, b, arch)}" for n, b in KERNEL32]
    elif kind == "library":
        # Import library of one of our DLLs, as a host would link it.
        lines.append(f"LIBRARY {library}.dll")
        lines.append("EXPORTS")
        lines += [f"  {n}" for n in port_exports(arch)]
        lines += [f"  {stdcall(n, b, arch)}" for n, b in plugin_exports(library)]
        # C names of the port functions, as a C host's declarations from
        # the header make them (_zuzovEraVeOpen@4 in 32-bit): weak aliases
        # that bind to the decorated exports. The DLL itself is unchanged.
        lines += [
            f"  {stdcall(n, 4 * len(c), arch)} == {decorated(n, c, arch)}" for n, c in PORT
        ]
    elif kind == "plain-exports":
        # Linker options exporting the stdcall plug-in functions under their
        # plain names (x86 symbols carry "_" and "@N").
        lines += [f"/EXPORT:{n}=_{n}@{b}" for n, b in plugin_exports(library)]
    else:
        raise SystemExit(f"unknown def kind {kind}")
    return "\n".join(lines) + "\n"


def parse_objdump(text):
    """Returns (magic, exports, imports) where imports maps a DLL name to a
    list of ("ord", n) or ("name", s)."""
    magic = None
    m = re.search(r"^Magic\s+\S+\s+\((PE32\+?)\)", text, re.M)
    if m:
        magic = m.group(1)
    exports = []
    imports = {}
    section = None
    current = None
    for line in text.splitlines():
        if line.startswith("The Import Tables:"):
            section = "imports"
            continue
        if line.startswith("Export Table:"):
            section = "exports"
            continue
        if section == "imports":
            m = re.match(r"\s+DLL Name: (\S+)", line)
            if m:
                current = m.group(1)
                imports.setdefault(current, [])
                continue
            m = re.match(r"\s+(\d+)\s+(\S+)\s*$", line)
            if m and current is not None:
                imports[current].append(("name", m.group(2)))
                continue
            m = re.match(r"\s+(\d+)\s*$", line)
            if m and current is not None:
                imports[current].append(("ord", int(m.group(1))))
        elif section == "exports":
            m = re.match(r"\s+(\d+)\s+0x([0-9a-fA-F]+)\s+(\S+)\s*$", line)
            if m:
                exports.append(m.group(3))
    return magic, exports, imports


def objdump(dll):
    return subprocess.run(["llvm-objdump", "-p", dll], check=True, capture_output=True,
                          text=True).stdout


def check(library, arch, text):
    """Problems found in the `llvm-objdump -p` text of a library."""
    magic, exports, imports = parse_objdump(text)
    problems = []
    want_magic = "PE32" if arch == "x86" else "PE32+"
    if magic != want_magic:
        problems.append(f"image is {magic}, expected {want_magic}")
    want = expected_exports(library)
    for name in sorted(set(want) - set(exports)):
        problems.append(f"missing export {name}")
    for name in sorted(set(exports) - set(want)):
        problems.append(f"unexpected export {name}")
    if len(exports) != len(set(exports)):
        problems.append("an export name appears twice")
    allowed = {"KERNEL32.dll", "FTD2XX.dll"}
    for dll_name in imports:
        if dll_name not in allowed:
            problems.append(f"unexpected import library {dll_name}")
    kernel = imports.get("KERNEL32.dll", [])
    for kind, value in kernel:
        if kind != "name" or value not in LIBRARY_KERNEL32:
            problems.append(f"unexpected KERNEL32 import {value}")
    ftd = imports.get("FTD2XX.dll", [])
    want_ords = {o for _, o, _ in D2XX}
    got_ords = set()
    for kind, value in ftd:
        if kind != "ord":
            problems.append(f"FTD2XX import by name {value} (must be by ordinal)")
        else:
            got_ords.add(value)
    for o in sorted(want_ords - got_ords):
        problems.append(f"missing FTD2XX import ordinal {o}")
    for o in sorted(got_ords - want_ords):
        problems.append(f"unexpected FTD2XX import ordinal {o}")
    m = re.search(r"Entry 9 ([0-9a-fA-F]+) ([0-9a-fA-F]+) Thread Storage", text)
    if m is None or int(m.group(2), 16) != 0:
        problems.append("image has a thread-local storage directory")
    return problems, exports, imports


def selftest(library, arch, text):
    """Seeds one fault at a time into a good table dump and makes sure the
    check names it. Returns the list of seeded faults it missed."""
    prefix = LIBRARIES[library][1]
    port = port_exports(arch)[0]
    wrong_port = port.replace("@@YG", "@@YA") if arch == "x86" else port.replace("@@YA", "@@YG")
    # An FTD2XX import line: "Hint/Ord" column holding ordinal 70.
    ordinal_line = re.compile(r"^(\s+)70\s*$", re.M)
    cases = [
        ("renamed plug-in export", lambda t: t.replace(f"{prefix}_In\n", f"{prefix}_Inx\n"),
         f"{prefix}_In"),
        ("port export of the other convention", lambda t: t.replace(port, wrong_port), port),
        ("plug-in export with stdcall decoration",
         lambda t: t.replace(f" {prefix}_Out\n", f" _{prefix}_Out@12\n"), f"{prefix}_Out"),
        ("driver import by another ordinal", lambda t: ordinal_line.sub(r"\g<1>71", t), "71"),
        ("driver import by name", lambda t: ordinal_line.sub(r"\g<1>70  FT_CreateDeviceInfoList", t),
         "by name"),
        ("another KERNEL32 import", lambda t: t.replace("  Sleep\n", "  Sleep\n           0  HeapAlloc\n"),
         "HeapAlloc"),
        ("a runtime DLL import",
         lambda t: t.replace("Export Table:", "    DLL Name: MSVCRT.dll\n    Hint/Ord  Name\n"
                             "           0  memset\n\nExport Table:"),
         "MSVCRT.dll"),
        ("a 32-bit image where 64-bit is due, or the reverse",
         lambda t: t.replace("(PE32+)", "(PE32)") if arch == "x64" else t.replace("(PE32)", "(PE32+)"),
         "image is"),
    ]
    missed = []
    clean, _, _ = check(library, arch, text)
    if clean:
        missed.append(f"the unmodified tables already fail: {clean}")
    for name, mutate, needle in cases:
        seeded = mutate(text)
        if seeded == text:
            missed.append(f"{name}: could not seed the fault")
            continue
        problems, _, _ = check(library, arch, seeded)
        if not any(needle in p for p in problems):
            missed.append(f"{name}: not reported (got {problems})")
    return missed


def report(prefix, problems, success):
    """Prints the problems, or the success line when there are none; returns
    the exit status."""
    for p in problems:
        print(f"{prefix}: {p}", file=sys.stderr)
    if problems:
        return 1
    print(success)
    return 0


def version_problems(library, version, path):
    """Problems with the version resource of a DLL: llvm-readobj must list a
    VERSIONINFO resource, and its strings (UTF-16) must hold the version,
    the original file name and the product name."""
    out = subprocess.run(["llvm-readobj", "--coff-resources", path], check=True,
                         capture_output=True, text=True).stdout
    problems = [] if "VERSIONINFO" in out else ["no VERSIONINFO resource"]
    with open(path, "rb") as f:
        data = f.read()
    for key, value in [("FileVersion", version), ("ProductVersion", version),
                       ("OriginalFilename", f"{library}.dll"), ("ProductName", "zuzovEraVe")]:
        if (key + "\0").encode("utf-16-le") not in data or value.encode("utf-16-le") not in data:
            problems.append(f"no {key} {value} in the version resource")
    return problems


def emit(text, output):
    """Writes generated text to the file `output`, or to standard output."""
    if output:
        with open(output, "w", encoding="ascii") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    d = sub.add_parser("def")
    d.add_argument("kind")
    d.add_argument("--arch", required=True, choices=["x86", "x64"])
    d.add_argument("--dll")
    d.add_argument("-o", "--output")
    c = sub.add_parser("check")
    c.add_argument("--dll", required=True, choices=sorted(LIBRARIES))
    c.add_argument("file")
    c.add_argument("--list", action="store_true", help="print the tables as found")
    c.add_argument("--selftest", action="store_true",
                   help="seed faults into the tables and check that each is reported")
    v = sub.add_parser("variants", help="list the libraries of the variant table")
    v.add_argument("--arch", choices=["x86", "x64"])
    sub.add_parser("archs", help="list the architectures of the variant table")
    n = sub.add_parser("names", help="C++ header of the names a program binds at run time")
    n.add_argument("--arch", required=True, choices=["x86", "x64", "native"])
    n.add_argument("-o", "--output")
    r = sub.add_parser("version", help="check a DLL's version resource")
    r.add_argument("--dll", required=True, choices=sorted(LIBRARIES))
    r.add_argument("--version", required=True)
    r.add_argument("file")
    args = ap.parse_args()
    if args.cmd == "names":
        return emit(names_header(args.arch), args.output)
    if args.cmd == "version":
        return report(args.dll, version_problems(args.dll, args.version, args.file),
                      f"{args.dll}: version resource {args.version}, {args.dll}.dll")
    if args.cmd == "variants":
        for name, (arch, _, _) in LIBRARIES.items():
            if args.arch in (None, arch):
                print(name)
        return 0
    if args.cmd == "archs":
        for arch in dict.fromkeys(arch for arch, _, _ in LIBRARIES.values()):
            print(arch)
        return 0
    if args.cmd == "def":
        return emit(def_text(args.kind, args.arch, args.dll), args.output)
    arch = LIBRARIES[args.dll][0]
    text = objdump(args.file)
    if args.selftest:
        return report(f"{args.dll} check self-test", selftest(args.dll, arch, text),
                      f"{args.dll}: the check reports every seeded fault")
    problems, exports, imports = check(args.dll, arch, text)
    if args.list:
        print(f"{args.dll}.dll exports ({len(exports)}):")
        for name in exports:
            print(f"  {name}")
        for dll_name, entries in imports.items():
            print(f"imports from {dll_name}:")
            for kind, value in entries:
                print(f"  {'ordinal ' + str(value) if kind == 'ord' else value}")
    return report(args.dll, problems,
                  f"{args.dll}: {len(exports)} exports and the imports are as expected")


if __name__ == "__main__":
    sys.exit(main())
