#!/usr/bin/python3
"""What `zev serve` costs beside the library: the time per Modbus and per
HTTP read over loopback (the round trip a client sees, and the server's own
CPU time per request), 50 clients at once writing without a lost write,
and the CPU the server takes while nobody is connected.

    python3 bench/serve_bench.py [build/native/zev] [--callgrind]

Units answer at once (the simulated driver, instant timing). With
--callgrind the server also runs under callgrind, twice, for the
instructions per request.
"""

import http.client
import json
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from statistics import median

ZEV = os.path.abspath(next((a for a in sys.argv[1:] if not a.startswith("--")), "build/native/zev"))
CALLGRIND = "--callgrind" in sys.argv
TICK = os.sysconf("SC_CLK_TCK")


def start(units, *args, prefix=()):
    out = tempfile.TemporaryFile("w+")
    env = dict(os.environ, ZEV_SIM_UNITS=units)
    proc = subprocess.Popen(list(prefix) + [ZEV, "--sim", "serve", "--modbus-port", "0",
                                            "--http-port", "0", "--rate", "1000000"] + list(args),
                            stdout=out, stderr=subprocess.STDOUT, env=env)
    for _ in range(2400):
        out.seek(0)
        text = out.read()
        if "ready" in text:
            break
        time.sleep(0.05)
    mb = int(re.search(r"modbus: 127\.0\.0\.1:(\d+)", text).group(1))
    hp = int(re.search(r"http://127\.0\.0\.1:(\d+)/", text).group(1))
    token = re.search(r"token ([0-9a-f]+)", text)
    return proc, mb, hp, token.group(1) if token else None


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def modbus_reads(port, n, unit=3):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    req = struct.pack(">HHHBBHH", 1, 0, 6, unit, 4, 0, 1)
    times = []
    for _ in range(n):
        t = time.perf_counter()
        s.sendall(req)
        got = b""
        while len(got) < 11:
            got += s.recv(64)
        times.append(time.perf_counter() - t)
    s.close()
    return median(times)


def http_reads(port, n):
    """GET /api/units/3 n times on kept-alive connections, as a raw socket
    client (Python's http.client adds a millisecond of its own)."""
    request = b"GET /api/units/3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"

    def connect():
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s

    s = connect()
    times = []
    for i in range(n):
        if i and i % 90 == 0:  # the server closes a connection after 100 requests
            s.close()
            s = connect()
        t = time.perf_counter()
        s.sendall(request)
        got = b""
        while b"\r\n\r\n" not in got:
            got += s.recv(4096)
        head, _, body = got.partition(b"\r\n\r\n")
        length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
        while len(body) < length:
            body += s.recv(4096)
        times.append(time.perf_counter() - t)
    s.close()
    return median(times)


def bare_read():
    out = subprocess.run([ZEV, "--sim", "--json", "bench", "3", "--count", "2000"],
                         capture_output=True, text=True,
                         env=dict(os.environ, ZEV_SIM_UNITS="3:in=1A2B")).stdout
    for line in out.splitlines():
        if '"read"' in line:
            return line
    return "?"


def per_request():
    proc, mb, hp, _ = start("3:in=1A2B", "--units", "3")
    try:
        n = 5000
        modbus_reads(mb, 200)
        c0 = cpu_seconds(proc.pid)
        t_mb = modbus_reads(mb, n)
        c1 = cpu_seconds(proc.pid)
        http_reads(hp, 200)
        c2 = cpu_seconds(proc.pid)
        t_http = http_reads(hp, n)
        c3 = cpu_seconds(proc.pid)
        print(f"modbus read (FC4, 1 register): {t_mb * 1e6:8.1f} us median round trip, server CPU "
              f"{(c1 - c0) / n * 1e6:6.1f} us/request ({n} requests, one connection)")
        print(f"http GET /api/units/3:         {t_http * 1e6:8.1f} us median round trip, server CPU "
              f"{(c3 - c2) / n * 1e6:6.1f} us/request ({n} requests, keep-alive)")
    finally:
        proc.terminate()
        proc.wait()
    print("bare library call (zev bench 3, read):", bare_read())


def outputs(hp):
    c = http.client.HTTPConnection("127.0.0.1", hp)
    c.request("GET", "/api/units")
    return {u["unit"]: u["output"] for u in json.loads(c.getresponse().read())["units"]}


def fifty_clients():
    proc, mb, hp, token = start("3,4,5,6", "--modbus-write", "3,4,5,6")
    errors = []
    rounds = 20

    # Client k owns bit k % 16 of unit 3 + k // 16 and switches it on and
    # off; every bit ends on (Modbus) or off (HTTP), so a lost write shows.
    def modbus_client(k):
        unit, bit = 3 + k // 16, k % 16
        try:
            s = socket.create_connection(("127.0.0.1", mb))
            for r in range(rounds):
                value = 0xFF00 if r % 2 == 1 or r == rounds - 1 else 0
                s.sendall(struct.pack(">HHHBBHH", r, 0, 6, unit, 5, bit, value))
                got = s.recv(64)
                if len(got) != 12 or got[7] != 5:
                    errors.append((k, got))
            s.close()
        except OSError as e:
            errors.append((k, e))

    def http_client(k):
        unit, bit = 3 + k // 16, k % 16
        for r in range(rounds):
            on = not (r % 2 == 1 or r == rounds - 1)
            try:
                hc = http.client.HTTPConnection("127.0.0.1", hp, timeout=30)
                hc.request("PUT", f"/api/units/{unit}/bits/{bit}", json.dumps({"on": on}),
                           {"Authorization": "Bearer " + token})
                reply = hc.getresponse()
                reply.read()
                hc.close()
                if reply.status != 200:
                    errors.append((k, reply.status))
            except OSError as e:
                errors.append((k, e))

    try:
        for name, client, expected in (
                ("Modbus clients (a connection each), single-coil writes", modbus_client,
                 {3: 0xFFFF, 4: 0xFFFF, 5: 0xFFFF, 6: 0x0003}),
                ("HTTP clients (a connection per request), bit writes", http_client,
                 {3: 0, 4: 0, 5: 0, 6: 0})):
            errors.clear()
            t = time.perf_counter()
            threads = [threading.Thread(target=client, args=(k,)) for k in range(50)]
            for th in threads:
                th.start()
            for th in threads:
                th.join()
            took = time.perf_counter() - t
            words = outputs(hp)
            print(f"50 {name}, {rounds} each: {len(errors)} errors, outputs "
                  f"{', '.join(f'{u}:{w:#06x}' for u, w in sorted(words.items()))} "
                  f"({'no lost write' if words == expected else 'LOST WRITES'}), {took:.2f} s")
    finally:
        proc.terminate()
        proc.wait()


def cpu_percent(pid, seconds):
    """The share of one core process `pid` uses over the next `seconds`."""
    c0, t0 = cpu_seconds(pid), time.time()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.time() - t0) * 100


def idle_cpu():
    for units in ("3", "3,4,5,6"):
        proc, _, _, _ = start(units, "--units", units)
        try:
            time.sleep(1)
            print(f"idle, {len(units.split(','))} unit(s) polled every 50 ms: "
                  f"{cpu_percent(proc.pid, 10):.2f} % of one core")
        finally:
            proc.terminate()
            proc.wait()


def idle_connections():
    # Kept-alive HTTP connections that send nothing (each closed after 5 s
    # idle): measured for 4 s, with the unit polled once a minute.
    proc, _, hp, _ = start("3", "--units", "3", "--interval", "60000")
    conns = []
    try:
        for _ in range(16):
            s = socket.create_connection(("127.0.0.1", hp))
            s.sendall(b"GET /api/units HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            s.recv(65536)
            conns.append(s)
        print(f"16 idle kept-alive HTTP connections: "
              f"{cpu_percent(proc.pid, 4):.2f} % of one core")
    finally:
        for s in conns:
            s.close()
        proc.terminate()
        proc.wait()


def instructions():
    def run(modbus, http):
        out = tempfile.mktemp(prefix="zev-serve-callgrind-")
        proc, mb, hp, _ = start("3:in=1A2B", "--units", "3", "--interval", "60000",
                                prefix=("valgrind", "--tool=callgrind",
                                        "--callgrind-out-file=" + out))
        modbus_reads(mb, modbus)
        http_reads(hp, http)
        proc.terminate()
        proc.wait()
        total = 0
        for line in open(out):
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
        os.unlink(out)
        return total

    # Differences between runs with n more requests of one kind divide out
    # the start, the stop and the one poll (every 60 s here).
    n = 300
    base = run(n, n)
    per_modbus = (run(2 * n, n) - base) / n
    per_http = (run(n, 2 * n) - base) / n
    print(f"instructions per request, the whole server process (callgrind): "
          f"Modbus read {per_modbus:,.0f}, HTTP GET /api/units/3 {per_http:,.0f}; "
          f"the library's read: see bash bench/callgrind.sh (Read)")


if __name__ == "__main__":
    per_request()
    fifty_clients()
    idle_cpu()
    idle_connections()
    if CALLGRIND:
        instructions()
