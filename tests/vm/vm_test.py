#!/usr/bin/env python3
"""The libraries on the kernel's own USB serial driver, in a virtual machine.

QEMU (its own CPU emulation; KVM only where it really works) boots Debian
12's kernel with an initramfs of busybox, the kernel's USB modules, the
libraries and zev as a build tree has them, and vm_guest. Emulated FTDI
adapters (QEMU's usb-serial, bound by the real ftdi_sio as /dev/ttyUSBn)
carry the bytes to units served on the host by vm_units, one unix socket per
adapter. vm_guest runs the scenarios and talks to this script over a second
serial port; this script answers its requests (mute a unit, send a backlog,
unplug and re-plug an adapter through QEMU's monitor), and at the end checks
the bytes each unit saw and the USB requests in the adapters' captures.

Every scenario is reported by name, pass or fail, with the reason. Checks
that fail because of a fault known on the main line (KNOWN_FAULTS) are
reported as XFAIL and do not fail the run unless --strict is given; a
known fault that no longer shows is reported as XPASS.

    vm_test.py --build build/native [--cache build/vm] [--keep] [--strict]
               [SCENARIO...]

The kernel package is fetched once with `apt-get download` into the cache
folder and never installed. Everything else lives in a folder of this run's
own (/tmp/zev-vm-<pid>-*), removed at the end whatever happened.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from guest_image import QEMU_DATA_DIRS, QEMU_MODULE_DIR, initramfs, kernel, kvm_works, patched_qemu
from usb_capture import baud_of, bulk_in_payloads, control_requests, describe_request, read_pcap

SCENARIOS = ["discovery", "calls", "settings", "silent", "pieces", "busy", "bus-order", "zev",
             "unplug", "backlog"]
# Seconds the guest may take to boot and start vm_guest (10-20 s here).
BOOT_TIMEOUT = 180
# The devices, in bus order: the port (1-N on the root hub, 1-9.N behind
# the hub on root port 9), vm_units' entry for each, and the QEMU device.
# "fr" is a foreign FTDI adapter (the emulated braille display, 0403:fe72,
# which the guest binds to ftdi_sio by new_id). Four units report 6, so
# that which one discovery takes shows the order it tries them in.
DEVICES = [
    ("fr", "1", "foreign", "usb-braille"),
    ("s9", "2", "9:silent", "usb-serial"),
    ("u1", "3", "1:in=1A2B", "usb-serial"),
    ("u2", "4", "2:in=2222:pieces=3", "usb-serial"),
    ("u3", "5", "3:in=0123", "usb-serial"),
    ("u4", "6", "4:in=4444", "usb-serial"),
    ("u5", "7", "5:in=0505", "usb-serial"),
    ("b8", "8", "6:in=0608", "usb-serial"),
    ("h1", "9.1", "6:in=0691", "usb-serial"),
    ("h2", "9.2", "6:in=0692", "usb-serial"),
    ("b10", "10", "6:in=0610", "usb-serial"),
]
HUB_PORT = "9"
ROOT_PORTS = 10

# Checks that fail on the main line for faults being fixed elsewhere:
# (scenario, check prefix) -> the fault.
KNOWN_FAULTS = {}

def log(text):
    print(text, flush=True)


# ---- line channels ----

class Lines:
    """Lines from a socket or a pipe, with time-outs."""

    def __init__(self, read):
        self.read = read
        self.buffer = b""

    def line(self, timeout):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("no line within %.0f s" % timeout)
            chunk = self.read(left)
            if chunk is None:
                continue
            if chunk == b"":
                raise EOFError("channel closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace").rstrip("\r")


def socket_reader(sock):
    def read(timeout):
        sock.settimeout(min(timeout, 1.0))
        try:
            return sock.recv(4096)
        except socket.timeout:
            return None
    return read


def pipe_reader(fd):
    import select

    def read(timeout):
        r, _, _ = select.select([fd], [], [], min(timeout, 1.0))
        return os.read(fd, 4096) if r else None
    return read


class Responder:
    def __init__(self, program, run):
        args = [program, "--dir", run] + [f"{name}={entry}" for name, _, entry, _ in DEVICES]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = Lines(pipe_reader(self.proc.stdout.fileno()))
        self.lock = threading.Lock()
        if self.lines.line(30) != "ready":
            raise RuntimeError("vm_units did not start")

    def ask(self, line, timeout=30):
        with self.lock:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
            answer = self.lines.line(timeout)
        if answer != "ok":
            raise RuntimeError(f"vm_units: {line}: {answer}")


class Monitor:
    """QEMU's machine protocol (QMP): commands and their answers, and the
    events that come between."""

    def __init__(self, sock):
        self.sock = sock
        self.lines = Lines(socket_reader(sock))
        self.events = []
        self.next(30)  # the greeting
        self.command("qmp_capabilities")

    def next(self, timeout):
        return json.loads(self.lines.line(timeout))

    def command(self, name, timeout=30, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.sock.sendall((json.dumps(message) + "\n").encode())
        end = time.monotonic() + timeout
        while True:
            answer = self.next(max(0.1, end - time.monotonic()))
            if "event" in answer:
                self.events.append(answer)
            elif "error" in answer:
                raise RuntimeError(f"{name}: {answer['error'].get('desc', answer)}")
            elif "return" in answer:
                return answer["return"]

    def wait_event(self, event, device, timeout):
        end = time.monotonic() + timeout
        while True:
            for e in self.events:
                if e["event"] == event and e.get("data", {}).get("device") == device:
                    self.events.remove(e)
                    return
            answer = self.next(max(0.1, end - time.monotonic()))
            if "event" in answer:
                self.events.append(answer)


# ---- the responders' logs ----

def read_log(path):
    """[(time, section, kind, text, scenario)] of a responder's log: kind
    '>' for bytes received, '<' for bytes sent, '!' for a misuse; section is
    the last mark before the line, scenario the last one begun."""
    entries = []
    section = ""
    scenario = ""
    with open(path, errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 3:
                parts.append("")
            if parts[1] == "=":
                section = parts[2]
                if section.startswith("begin "):
                    scenario = section[6:]
            else:
                entries.append((float(parts[0]), section, parts[1], parts[2], scenario))
    return entries


def misuse(entries):
    """{scenario: [text]} of the misuse lines ('!') in a responder's log,
    by the scenario that was running."""
    found = {}
    for _, _, kind, text, scenario in entries:
        if kind == "!":
            found.setdefault(scenario, []).append(text)
    return found


def wire(entries, section, kind):
    return "".join(t for _, s, k, t, _ in entries if s == section and k == kind)


# ---- the run ----

class Result:
    def __init__(self):
        self.checks = {}  # scenario -> [(check, ok, text)]
        self.facts = {}

    def add(self, scenario, check, ok, text):
        self.checks.setdefault(scenario, []).append((check, ok, text))

    def fact(self, scenario, text):
        self.facts.setdefault(scenario, []).append(text)


def serve(ctl, mon, responder, run, result, marks, deadline):
    """Answers the guest until it says DONE."""
    lines = Lines(socket_reader(ctl))

    def send(text):
        ctl.sendall((text + "\n").encode())

    started = {}
    booted = False
    while True:
        left = deadline - time.monotonic()
        try:
            # A guest that does not come up (a kernel that hangs, an
            # accelerator that does not work) is given up sooner.
            line = lines.line(max(1, left if booted else min(left, BOOT_TIMEOUT)))
        except TimeoutError:
            raise TimeoutError("the guest did not say HELLO within %d s" % BOOT_TIMEOUT
                               if not booted else "the guest went quiet")
        booted = True
        words = line.split(" ")
        verb = words[0]
        if verb == "HELLO":
            log(f"   guest up after {time.monotonic() - marks['start']:.1f} s")
            send("OK")
        elif verb in ("BEGIN", "END"):
            responder.ask(f"mark {verb.lower()} {words[1]}")
            marks[f"{verb.lower()} {words[1]}"] = time.time()
            if verb == "BEGIN":
                started[words[1]] = time.monotonic()
            else:
                result.fact(words[1], "took=%.1fs" % (time.monotonic() - started[words[1]]))
            send("OK")
        elif verb == "CHECK":
            scenario, check, verdict = words[1], words[2], words[3]
            result.add(scenario, check, verdict == "pass", " ".join(words[4:]))
        elif verb == "FACT":
            result.fact(words[1], " ".join(words[2:]))
        elif verb == "REQ":
            try:
                request(words[1:], send, mon, responder, run, marks)
            except Exception as e:  # reported to the guest, which fails its check
                send(f"ERR {e}")
        elif verb == "DONE":
            return
        else:
            log(f"   guest: {line}")


def request(words, send, mon, responder, run, marks):
    verb = words[0]
    if verb in ("mute", "unmute"):
        responder.ask(f"{verb} {words[1]}")
        send("OK")
    elif verb == "flood":
        responder.ask(f"flood {words[1]} {words[2]}", timeout=60)
        send("OK")
    elif verb == "capture-mark":
        responder.ask(f"mark capture {words[1]}")
        marks[words[1]] = time.time()
        send("OK")
    elif verb == "unplug-later":
        name, ms = words[1], int(words[2])
        send("OK")
        time.sleep(ms / 1000)
        try:
            mon.command("device_del", id=name)
            send(f"EVENT unplugged {name}")
        except RuntimeError as e:
            send(f"EVENT unplugged {name} failed: {e}")
    elif verb == "plug":
        name = words[1]
        port = [p for n, p, _, _ in DEVICES if n == name][0]
        # The device is gone once QEMU says so; only then may its id and
        # port be used again.
        mon.wait_event("DEVICE_DELETED", name, 30)
        mon.command("device_add", driver="usb-serial", id=name, chardev=f"c{name}",
                    bus="xhci.0", port=port, pcap=f"{run}/{name}-replug.pcap")
        responder.ask(f"unmute {name}")
        send("OK")
    else:
        raise RuntimeError(f"unknown request {' '.join(words)}")


def host_checks(run, result, marks):
    logs = {name: read_log(os.path.join(run, name + ".log")) for name, _, _, _ in DEVICES}

    # Discovery: the foreign adapter is never written to; the silent unit and
    # unit 1 are asked for their number before unit 2 is found.
    # Every unit understood every command it was sent, and nothing was sent
    # to the foreign adapter.
    for scenario in result.checks:
        found = [f"{name}: {text}" for name in logs
                 for text in misuse(logs[name]).get(scenario, [])]
        result.add(scenario, "no-misuse", not found,
                   "; ".join(found[:5]) or "no unit was sent a command it could not answer")

    def span(scenario):
        return marks.get("begin " + scenario, 0), marks.get("end " + scenario, 0)

    if "discovery" in result.checks:
        sec = "begin discovery"
        result.add("discovery", "foreign-untouched", wire(logs["fr"], sec, ">") == "",
                   "bytes sent to the foreign adapter: %r" % wire(logs["fr"], sec, ">"))
        # Opening a ttyUSB makes the driver reset the bridge and raise DTR
        # and RTS: a foreign adapter that saw none was never opened.
        touched = control_requests(read_pcap(os.path.join(run, "fr.pcap")), *span("discovery"))
        result.add("discovery", "foreign-never-opened", not any(r[0] == 0x40 for r in touched),
                   "requests to the foreign adapter: " +
                   ("; ".join(describe_request(*r) for r in touched) or "none"))
        for name in ("s9", "u1"):
            got = wire(logs[name], sec, ">")
            result.add("discovery", f"probed-{name}", got.startswith("FFU/"),
                       f"{name} received {got!r}")
        # The first open of an adapter after it was plugged in, for the report.
        first = control_requests(read_pcap(os.path.join(run, "u1.pcap")), *span("discovery"))
        result.fact("discovery", "usb_requests_u1=" +
                    "; ".join(describe_request(*r) for r in first))
        result.add("discovery", "found-u2", wire(logs["u2"], sec, ">").startswith("FFU/01U/")
                   or wire(logs["u2"], sec, ">").startswith("FFU/02U/"),
                   "u2 received %r" % wire(logs["u2"], sec, ">"))

    if "calls" in result.checks:
        # open; dir, dir-high, dir-low; write, write-high, write-low; read,
        # read-high, read-low; readback; unitid; bit (read-back, write);
        # readback; a wide write; plug-in Out (read-back, write) and In
        # (read-back); close, and a read on the closed unit sends nothing.
        sent = ("FFU/" "01D00FF/" "01DH12/" "01DL34/" "01O1234/" "01OHAB/" "01OLCD/" "01I/"
                "01I/" "01I/" "01O/" "01U/" "01O/" "01OABDD/" "01O/" "01O1FFFF/" "01O/"
                "01OFFFE/" "01O/")
        back = ("01/" "AAAAAA" "1A2B/1A2B/1A2B/" "ABCD/" "01/" "ABCD/" "A" "ABDD/" "A" "FFFF/"
                "A" "FFFE/")
        got, gave = wire(logs["u1"], "begin calls", ">"), wire(logs["u1"], "begin calls", "<")
        result.add("calls", "wire-commands", got == sent, f"unit 1 received {got!r}, want {sent!r}")
        result.add("calls", "wire-replies", gave == back, f"unit 1 sent {gave!r}, want {back!r}")

    if "bus-order" in result.checks:
        # When each unit was first asked during the search for a unit
        # nobody has: the order discovery tries them in.
        first = {}
        for name, _, _, _ in DEVICES:
            times = [t for t, sec, k, _, _ in logs[name] if sec == "capture probe-all" and k == ">"]
            if times:
                first[name] = min(times)
        asked = sorted(first, key=first.get)
        want = [name for name, _, entry, _ in DEVICES if entry != "foreign"]
        port = {name: "1-" + p for name, p, _, _ in DEVICES}
        result.add("bus-order", "probe-order", asked == want,
                   "units asked in the order " + " ".join(port[n] for n in asked) +
                   ", bus order is " + " ".join(port[n] for n in want))

    if "zev" in result.checks:
        got = wire(logs["u1"], "begin zev", ">")
        want = "FFU/01O5A5A/01O/01I/"
        result.add("zev", "wire", got == want, f"unit 1 received {got!r}, want {want!r}")

    if "busy" in result.checks:
        got = wire(logs["u5"], "capture busy-flock", ">")
        result.add("busy", "busy-untouched", got == "",
                   f"bytes sent to the held unit while busy: {got!r}")

    if "pieces" in result.checks:
        pieces = [t for _, s, k, t, _ in logs["u2"] if s == "begin pieces" and k == "<"]
        result.add("pieces", "sent-in-pieces", len(pieces) > 0 and all(len(p) == 1 for p in pieces),
                   f"{len(pieces)} reply pieces of one byte each")
        sizes = [len(d) for d in bulk_in_payloads(read_pcap(os.path.join(run, "u2.pcap")),
                                                  *span("pieces"))]
        result.fact("pieces", f"usb_packets={len(sizes)} bytes_per_packet=" +
                    ",".join(str(n) for n in sorted(set(sizes))))
        result.add("pieces", "arrived-in-pieces", len(sizes) > 0 and sizes.count(1) * 2 > len(sizes),
                   f"most reply bytes reached the guest in USB packets of their own "
                   f"({sizes.count(1)} of {len(sizes)})")

    if "backlog" in result.checks:
        floods = [t for _, s, k, t, _ in logs["u3"] if s == "begin backlog" and t.startswith("[flood")]
        result.fact("backlog", "sent=" + ",".join(floods))

    if "settings" in result.checks and "open" in marks:
        packets = read_pcap(os.path.join(run, "u1.pcap"))
        opening = control_requests(packets, marks["open"], marks["opened"])
        closing = control_requests(packets, marks.get("close", 0), marks.get("closed", 0))
        for label, reqs in (("open", opening), ("close", closing)):
            result.fact("settings", f"usb_requests_{label}=" +
                        "; ".join(describe_request(*r) for r in reqs))
        # (type, request, value, index), with the request at [1].
        vendor = [(0,) + r for r in opening if r[0] == 0x40]
        last = {}
        for r in vendor:
            last[r[2]] = r
        baud = baud_of(last[3][3], last[3][4]) if 3 in last else None
        result.add("settings", "usb-requests-seen", len(vendor) > 0,
                   f"{len(vendor)} vendor requests captured while the library opened unit 1")
        result.add("settings", "usb-baud", baud is not None and abs(baud - 115200) <= 115200 * 0.03,
                   f"last SET_BAUD_RATE asks for {baud} baud (115200 within 3 %)")
        result.add("settings", "usb-data", 4 in last and last[4][3] == 0x0008,
                   "last SET_DATA: " + (describe_request(*last[4][1:]) if 4 in last else "none"))
        result.add("settings", "usb-flow", 2 in last and last[2][4] >> 8 == 0,
                   "last SET_FLOW_CTRL: " + (describe_request(*last[2][1:]) if 2 in last else "none"))
        latency = [r[3] & 0xFF for r in vendor if r[2] == 9]
        result.add("settings", "usb-latency-1", 1 in latency,
                   f"SET_LATENCY_TIMER values sent on open: {latency}")
        restore = [r[2] & 0xFF for r in closing if r[0] == 0x40 and r[1] == 9]
        result.add("settings", "usb-latency-restored", len(restore) > 0 and restore[-1] != 1,
                   f"SET_LATENCY_TIMER values sent on close: {restore} (the driver's own value "
                   "again, not 1)")


def report(result, wanted, strict):
    failed = 0
    fixed = 0
    log("== scenarios")
    for scenario in wanted:
        checks = result.checks.get(scenario)
        if not checks:
            log(f"FAIL  {scenario}: the guest never ran it (see the console log above)")
            failed += 1
            continue
        real, xfail, xpass = [], [], []
        for check, ok, text in checks:
            fault = next((f for (s, prefix), f in KNOWN_FAULTS.items()
                          if s == scenario and check.startswith(prefix)), None)
            if not ok and fault and not strict:
                xfail.append((check, text, fault))
            elif not ok:
                real.append((check, text, fault))
            elif fault:
                xpass.append((check, text, fault))
        verdict = "FAIL " if real else ("XFAIL" if xfail else "PASS ")
        log(f"{verdict} {scenario} ({len(checks)} checks)")
        for check, text, fault in real:
            log(f"        fail  {check}: {text}" + (f" [known fault: {fault}]" if fault else ""))
        for check, text, fault in xfail:
            log(f"        xfail {check}: {text} [known fault on main: {fault}]")
        for check, text, fault in xpass:
            log(f"        xpass {check}: {text} [listed as known fault, now passes: {fault}]")
        for fact in result.facts.get(scenario, []):
            log(f"        {fact}")
        failed += 1 if real else 0
        fixed += len(xpass)
    if fixed:
        log(f"{fixed} check(s) listed in KNOWN_FAULTS passed this run: once their fault is fixed, "
            "take their lines out of the table")
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the native build tree")
    parser.add_argument("--cache", help="where the kernel is kept (default: BUILD/../vm)")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder")
    parser.add_argument("--strict", action="store_true", help="known faults fail the run")
    parser.add_argument("--timeout", type=float, default=420, help="seconds for the whole run")
    parser.add_argument("scenarios", nargs="*", help=f"of {SCENARIOS} (default: all)")
    args = parser.parse_args()
    strict = args.strict or os.environ.get("ZEV_VM_STRICT") == "1"
    wanted = args.scenarios or SCENARIOS
    for s in wanted:
        if s not in SCENARIOS:
            parser.error(f"unknown scenario {s}")
    build = os.path.abspath(args.build)
    cache = os.path.abspath(args.cache or os.path.join(build, "..", "vm"))
    t_start = time.monotonic()
    deadline = t_start + args.timeout

    run = tempfile.mkdtemp(prefix=f"zev-vm-{os.getpid()}-")
    procs = []
    result = Result()
    marks = {"start": t_start}
    status = 1
    console = os.path.join(run, "console.log")
    try:
        kernel_dir = kernel(cache)
        image = initramfs(run, kernel_dir, build, os.path.join(build, "vm_guest"), wanted,
                          len(DEVICES))
        qemu = patched_qemu(run)
        responder = Responder(os.path.join(build, "vm_units"), run)
        procs.append(responder.proc)

        listeners = {}
        for name in ("ctl", "mon"):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(os.path.join(run, name + ".sock"))
            s.listen(1)
            listeners[name] = s
        accel = "kvm" if kvm_works() else "tcg"
        cmd = [qemu] + [a for d in QEMU_DATA_DIRS for a in ("-L", d)] + ["-accel", accel, "-machine", "q35", "-m", "256", "-smp", "1",
               "-nodefaults", "-display", "none", "-no-reboot",
               "-kernel", os.path.join(kernel_dir, "vmlinuz"), "-initrd", image,
               "-append", "console=ttyS0 quiet loglevel=3 panic=-1",
               "-chardev", f"file,id=con,path={console}", "-serial", "chardev:con",
               "-chardev", f"socket,id=ctl,path={run}/ctl.sock", "-serial", "chardev:ctl",
               "-chardev", f"socket,id=mon,path={run}/mon.sock", "-mon", "chardev=mon,mode=control",
               "-device", f"qemu-xhci,id=xhci,p2={ROOT_PORTS},p3=1",
               "-device", f"usb-hub,id=hub,bus=xhci.0,port={HUB_PORT}"]
        for name, port, _, device in DEVICES:
            cmd += ["-chardev", f"socket,id=c{name},path={run}/{name}.sock",
                    "-device", f"{device},id={name},chardev=c{name},bus=xhci.0,port={port},"
                               f"pcap={run}/{name}.pcap"]
        env = dict(os.environ, QEMU_MODULE_DIR=QEMU_MODULE_DIR)
        log(f"== booting Debian's kernel in QEMU ({accel}); run folder {run}")
        vm = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL,
                              stdout=open(os.path.join(run, "qemu.out"), "w"),
                              stderr=subprocess.STDOUT)
        procs.append(vm)
        conns = {}
        for name, s in listeners.items():
            s.settimeout(60)
            conns[name], _ = s.accept()
        mon = Monitor(conns["mon"])
        serve(conns["ctl"], mon, responder, run, result, marks, deadline)
        try:
            vm.wait(timeout=max(5, min(30, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            mon.command("quit")
            vm.wait(timeout=30)
        host_checks(run, result, marks)
        status = 0
    except Exception as e:  # everything that stops the run is reported with the console
        log(f"FAIL  the run stopped: {type(e).__name__}: {e}")
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if status != 0 or os.environ.get("ZEV_VM_CONSOLE") == "1":
            for title, path in (("QEMU", os.path.join(run, "qemu.out")), ("guest console", console)):
                try:
                    with open(path, errors="replace") as f:
                        log(f"== {title}\n" + f.read()[-6000:])
                except OSError:
                    pass
        failed = report(result, wanted, strict)
        log(f"== virtual-machine test: {time.monotonic() - t_start:.1f} s, "
            f"{failed} scenario(s) failed")
        if args.keep:
            log(f"kept {run}")
        else:
            shutil.rmtree(run, ignore_errors=True)
    return 1 if status != 0 or failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
