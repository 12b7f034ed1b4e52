#!/usr/bin/env python3
"""Tests of `zev serve` with clients nobody here wrote: pymodbus, mbpoll,
libmodbus's own client and curl against the simulated units, headless Chromium on the front panel.
Every server listens on loopback on ports the system picks (the test reads
them from the server's output), and every test has its own wire trace.

    ZEV_TEST_EXE           zev
    ZEV_TEST_NODE_MODULES  a node_modules folder holding playwright-core
                           (the panel tests are skipped without it)
"""

import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from pymodbus.client import ModbusTcpClient

EXE = os.path.abspath(os.environ["ZEV_TEST_EXE"])
NODE_MODULES = os.environ.get("ZEV_TEST_NODE_MODULES", "")
HERE = os.path.dirname(os.path.abspath(__file__))

# Unit 3 with input word 0x1A2B, unit 7 with every word 0, unit 9 that
# stops answering once the test makes it (see Server.silence).
UNITS = "3:in=1A2B,7"


class Server:
    """zev --sim serve ARGS on free loopback ports, its wire in a trace file
    of its own; stopped with SIGTERM at the end."""

    def __init__(self, *args, units=UNITS, env=None):
        self.dir = tempfile.mkdtemp(prefix=f"zev-serve-{os.getpid()}-")
        self.trace = os.path.join(self.dir, "trace")
        full_env = dict(os.environ, ZEV_SIM_UNITS=units, ZEV_SIM_TRACE=self.trace,
                        ZEV_SIM_STATE=os.path.join(self.dir, "state"))
        full_env.update(env or {})
        self.out = open(os.path.join(self.dir, "out"), "w+")
        self.proc = subprocess.Popen(
            ["timeout", "300", EXE, "--sim", "serve", "--modbus-port", "0", "--http-port", "0"]
            + list(args), stdout=self.out, stderr=subprocess.STDOUT, env=full_env,
            start_new_session=True)
        self.text = self._wait_for("ready")
        m = re.search(r"^modbus: 127\.0\.0\.1:(\d+)", self.text, re.M)
        self.modbus_port = int(m.group(1)) if m else None
        m = re.search(r"^http: http://127\.0\.0\.1:(\d+)/", self.text, re.M)
        self.http_port = int(m.group(1)) if m else None
        m = re.search(r"writes need the token ([0-9a-f]+)", self.text)
        self.token = m.group(1) if m else None

    def _wait_for(self, word):
        deadline = time.time() + 60
        while time.time() < deadline:
            self.out.seek(0)
            text = self.out.read()
            if re.search(r"^" + word, text, re.M) or self.proc.poll() is not None:
                return text
            time.sleep(0.05)
        raise AssertionError("zev serve did not start: " + text)

    def url(self, path=""):
        return f"http://127.0.0.1:{self.http_port}{path}"

    def wire(self):
        """The commands written to the units so far."""
        if not os.path.exists(self.trace):
            return []
        with open(self.trace) as f:
            return re.findall(r"> (\S+)$", f.read(), re.M)

    def changes(self):
        """The commands that change a unit: writes and directions."""
        return [c for c in self.wire() if re.match(r"^[0-9A-F]{2}(O[0-9A-F]+|D[HL]?[0-9A-F]+)/$", c)]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(timeout=30)
        self.out.seek(0)
        return status, self.out.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # The server and its time-out wrapper are a process group of their
        # own: stopped together, so that no server outlives its test.
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.out.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def curl(*args):
    """curl ARGS; returns (HTTP status, body)."""
    done = subprocess.run(["curl", "-s", "--max-time", "20", "-w", "\n%{http_code}"] + list(args),
                          capture_output=True, text=True)
    body, _, code = done.stdout.rpartition("\n")
    return int(code), body


def raw_modbus(port, frame, read=True):
    """Sends `frame` on a new connection; returns the reply bytes (empty
    when the server answers nothing or closes)."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(frame)
        if not read:
            return b""
        s.settimeout(2)
        try:
            return s.recv(300)
        except socket.timeout:
            return b""


def mbap(unit, pdu, tid=1, length=None):
    return struct.pack(">HHHB", tid, 0, length if length is not None else len(pdu) + 1, unit) + pdu


def http_reply(s):
    """Reads one reply of the API (a JSON body) from socket `s`."""
    reply = b""
    while not re.search(rb"\r\n\r\n\{.*\}", reply, re.S):
        chunk = s.recv(65536)
        if not chunk:
            break
        reply += chunk
    return reply


class Tricklers:
    """`count` HTTP connections that each hold a worker of the server: one
    request served, so a worker has the connection, then a header of the
    next sent a byte every 0.25 s. Once a connection is answered (400 at
    the request deadline) it sends `then`; it ends when the server closes
    it. `answers` holds what each connection got after its first reply."""

    HEAD = b"PUT /api/units/3/output HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: "

    def __init__(self, port, count=16, then=b""):
        self.then = then
        self.sockets = []
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(b"GET /api/units HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            assert http_reply(s).startswith(b"HTTP/1.1 200 ")
            s.sendall(self.HEAD)
            self.sockets.append(s)
        self.answers = {s: b"" for s in self.sockets}
        self.ended = set()
        self.thread = threading.Thread(target=self._trickle)
        self.thread.start()

    def _trickle(self):
        started = time.monotonic()
        while len(self.ended) < len(self.sockets) and time.monotonic() - started < 90:
            for s in self.sockets:
                if s not in self.ended and not self.answers[s]:
                    try:
                        s.send(b"p")
                    except OSError:
                        self.ended.add(s)
            waiting = [s for s in self.sockets if s not in self.ended]
            for s in select.select(waiting, [], [], 0.25)[0]:
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self.ended.add(s)
                    continue
                first = not self.answers[s]
                self.answers[s] += data
                if first and self.then:
                    try:
                        s.sendall(self.then)
                    except OSError:
                        self.ended.add(s)

    def wait(self):
        """Until the server has closed every connection (90 s at most)."""
        self.thread.join()
        return len(self.ended) == len(self.sockets)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.ended.update(self.sockets)
        self.thread.join()
        for s in self.sockets:
            s.close()


class Modbus(unittest.TestCase):
    """The map, writes and exceptions, through pymodbus, mbpoll and libmodbus."""

    def test_reads_through_pymodbus_and_mbpoll(self):
        with Server() as server:
            client = ModbusTcpClient("127.0.0.1", port=server.modbus_port)
            self.assertTrue(client.connect())
            r = client.read_input_registers(0, 2, slave=3)
            self.assertEqual(r.registers, [0x1A2B, 3])
            bits = client.read_discrete_inputs(0, 16, slave=3).bits[:16]
            self.assertEqual(bits, [bool((0x1A2B >> i) & 1) for i in range(16)])
            self.assertEqual(client.read_holding_registers(0, 2, slave=7).registers, [0, 0])
            # The window: unit 3's input word at 3*2, its bits at 3*16.
            self.assertEqual(client.read_input_registers(6, 2, slave=255).registers, [0x1A2B, 3])
            bits = client.read_discrete_inputs(48, 16, slave=255).bits[:16]
            self.assertEqual(bits, [bool((0x1A2B >> i) & 1) for i in range(16)])
            client.close()
            done = subprocess.run(["mbpoll", "-m", "tcp", "-p", str(server.modbus_port), "-a", "3",
                                   "-t", "3", "-r", "1", "-c", "2", "-1", "127.0.0.1"],
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertIn("[1]: \t6699", done.stdout)
            self.assertIn("[2]: \t3", done.stdout)
            self.assertEqual(server.changes(), [])

    def test_libmodbus_client(self):
        lib = ctypes.CDLL(ctypes.util.find_library("modbus") or "libmodbus.so.5")
        lib.modbus_new_tcp.restype = ctypes.c_void_p
        lib.modbus_new_tcp.argtypes = [ctypes.c_char_p, ctypes.c_int]
        for name in ("modbus_connect", "modbus_close", "modbus_free"):
            getattr(lib, name).argtypes = [ctypes.c_void_p]
        lib.modbus_set_slave.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.modbus_read_input_registers.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.POINTER(ctypes.c_uint16)]
        lib.modbus_write_bit.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        with Server("--modbus-write", "7") as server:
            ctx = lib.modbus_new_tcp(b"127.0.0.1", server.modbus_port)
            self.assertEqual(lib.modbus_connect(ctx), 0)
            try:
                registers = (ctypes.c_uint16 * 2)()
                lib.modbus_set_slave(ctx, 255)
                self.assertEqual(lib.modbus_read_input_registers(ctx, 6, 2, registers), 2)
                self.assertEqual(list(registers), [0x1A2B, 3])
                lib.modbus_set_slave(ctx, 7)
                self.assertEqual(lib.modbus_write_bit(ctx, 15, 1), 1)
                self.assertEqual(lib.modbus_write_bit(ctx, 16, 1), -1)
            finally:
                lib.modbus_close(ctx)
                lib.modbus_free(ctx)
            self.assertEqual(server.changes(), ["07O8000/"])

    def test_writes_reach_the_wire_as_the_map_says(self):
        with Server("--modbus-write", "3") as server:
            client = ModbusTcpClient("127.0.0.1", port=server.modbus_port)
            self.assertTrue(client.connect())
            cases = [
                # (call, expected commands on the wire after it)
                (lambda: client.write_coil(0, True, slave=3), ["03O0001/"]),
                (lambda: client.write_coils(4, [True, False, True], slave=3), ["03O0051/"]),
                (lambda: client.write_register(0, 0x1234, slave=3), ["03O1234/"]),
                (lambda: client.write_register(1, 0x00FF, slave=3), ["03D00FF/"]),
                (lambda: client.write_registers(0, [0x00F0, 0x0F0F], slave=3),
                 ["03O00F0/", "03D0F0F/"]),
                (lambda: client.write_coil(8 + 3 * 16, True, slave=255), ["03O01F0/"]),
            ]
            for call, expected in cases:
                before = len(server.changes())
                r = call()
                self.assertFalse(r.isError(), r)
                self.assertEqual(server.changes()[before:], expected)
            # A single coil is the library's single-bit call: a read-back
            # before the write.
            wire = server.wire()
            self.assertEqual(wire[wire.index("03O0001/") - 1], "03O/")
            self.assertEqual(client.read_holding_registers(0, 2, slave=3).registers,
                             [0x01F0, 0x0F0F])
            self.assertEqual(client.read_coils(0, 8, slave=3).bits[:8], [False] * 4 + [True] * 4)
            client.close()

    def test_exceptions_change_nothing(self):
        with Server("--modbus-write", "3", units="3:in=1A2B,7,9") as server:
            client = ModbusTcpClient("127.0.0.1", port=server.modbus_port)
            self.assertTrue(client.connect())
            cases = [
                ("write on a unit without --modbus-write", lambda: client.write_coil(0, True, slave=7), 1),
                ("coil 16", lambda: client.write_coil(16, True, slave=3), 2),
                ("register 2", lambda: client.read_holding_registers(1, 2, slave=3), 2),
                ("window across two units", lambda: client.read_coils(3 * 16 + 8, 16, slave=255), 2),
                ("no registers", lambda: client.read_input_registers(0, 0, slave=3), 3),
                ("unit not served", lambda: client.read_coils(0, 1, slave=5), 10),
                ("unit id 250", lambda: client.read_coils(0, 1, slave=250), 10),
                ("function 23", lambda: client.readwrite_registers(
                    read_address=0, read_count=1, write_address=0, write_registers=[1], slave=3), 1),
            ]
            for what, call, code in cases:
                r = call()
                self.assertTrue(r.isError(), what)
                self.assertEqual(r.exception_code, code, what)
            client.close()
            raw = [
                ("coil value 0x1234", mbap(3, bytes([5, 0, 0, 0x12, 0x34])), 3),
                ("byte count short", mbap(3, bytes([15, 0, 0, 0, 9, 1, 0xFF])), 3),
                ("byte count for one register", mbap(3, bytes([16, 0, 0, 0, 2, 2, 0, 1])), 3),
            ]
            for what, frame, code in raw:
                reply = raw_modbus(server.modbus_port, frame)
                self.assertEqual(reply[7:9], bytes([frame[7] | 0x80, code]), what)
            # A frame that ends early gets no reply and is dropped.
            self.assertEqual(raw_modbus(server.modbus_port, mbap(3, bytes([6, 0, 0]), length=6)), b"")
            self.assertEqual(server.changes(), [])

    def test_a_unit_that_does_not_answer(self):
        # Unit 9's replies are cut to three bytes: it is found (its number
        # reply is that long) but every word read fails.
        with Server("--modbus-write", "9", units="9:cut=3") as server:
            client = ModbusTcpClient("127.0.0.1", port=server.modbus_port, timeout=10)
            self.assertTrue(client.connect())
            for call in (lambda: client.read_input_registers(0, 1, slave=9),
                         lambda: client.read_coils(0, 1, slave=9),
                         lambda: client.write_coil(0, True, slave=9)):
                r = call()
                self.assertTrue(r.isError())
                self.assertEqual(r.exception_code, 11)
            client.close()
            self.assertEqual(server.changes(), [])

    def test_a_stalled_client_holds_nobody(self):
        with Server("--modbus-write", "3") as server:
            staller = socket.create_connection(("127.0.0.1", server.modbus_port))
            staller.sendall(mbap(3, bytes([6, 0, 0, 0, 1]))[:9])
            client = ModbusTcpClient("127.0.0.1", port=server.modbus_port)
            self.assertTrue(client.connect())
            started = time.time()
            self.assertFalse(client.write_register(0, 0x55, slave=3).isError())
            self.assertLess(time.time() - started, 5)
            client.close()
            # The staller's half frame is dropped after the byte time-out.
            staller.settimeout(10)
            self.assertEqual(staller.recv(10), b"")
            staller.close()
            self.assertEqual(server.changes(), ["03O0055/"])


class Http(unittest.TestCase):
    """The JSON API through curl: reads, writes with the token, refusals."""

    def test_reads_and_writes(self):
        with Server() as server:
            status, body = curl(server.url("/api/units"))
            self.assertEqual(status, 200)
            units = json.loads(body)
            self.assertEqual([u["unit"] for u in units["units"]], [3, 7])
            self.assertEqual(units["units"][0]["input"], 0x1A2B)
            self.assertIsNone(units["units"][0]["dir"])
            auth = ["-H", f"Authorization: Bearer {server.token}", "-X", "PUT"]
            cases = [
                ("/api/units/3/output", '{"word":4660}', "03O1234/"),
                ("/api/units/3/bits/15", '{"on":true}', "03O9234/"),
                ("/api/units/3/dir", '{"word":255}', "03D00FF/"),
            ]
            for path, data, command in cases:
                status, body = curl(*auth, "-d", data, server.url(path))
                self.assertEqual(status, 200, body)
                self.assertEqual(server.changes()[-1], command)
            status, body = curl(server.url("/api/units/3"))
            self.assertEqual(json.loads(body)["output"], 0x9234)
            self.assertEqual(json.loads(body)["dir"], 0xFF)

    def test_refusals_change_nothing(self):
        with Server() as server:
            token = ["-H", f"Authorization: Bearer {server.token}"]
            put = ["-X", "PUT", "-d", '{"word":1}']
            cases = [
                ("no token", put, "/api/units/3/output", 401),
                ("wrong token", put + ["-H", "Authorization: Bearer " + "0" * 32],
                 "/api/units/3/output", 401),
                ("another site", put + token + ["-H", "Origin: http://example.com"],
                 "/api/units/3/output", 403),
                ("a rebound name", put + token + ["-H", "Host: example.com"],
                 "/api/units/3/output", 403),
                ("bad JSON", ["-X", "PUT", "-d", '{"word":'] + token, "/api/units/3/output", 400),
                ("word too big", ["-X", "PUT", "-d", '{"word":65536}'] + token,
                 "/api/units/3/output", 400),
                ("bit 16", ["-X", "PUT", "-d", '{"on":true}'] + token, "/api/units/3/bits/16", 404),
                ("unit not served", put + token, "/api/units/5/output", 404),
                ("GET on a write", token, "/api/units/3/output", 405),
                ("body too large", ["-X", "PUT", "-d", '{"word":1,"x":"' + "a" * 2000 + '"}'] + token,
                 "/api/units/3/output", 413),
            ]
            for what, args, path, code in cases:
                status, _ = curl(*args, server.url(path))
                self.assertEqual(status, code, what)
            self.assertEqual(server.changes(), [])

    def test_event_stream_shows_changes(self):
        with Server() as server:
            stream = subprocess.Popen(["curl", "-sN", "--max-time", "20", server.url("/api/events")],
                                      stdout=subprocess.PIPE, text=True)
            first = [stream.stdout.readline() for _ in range(7)]
            self.assertIn('"unit":7', "".join(first))
            status, _ = curl("-X", "PUT", "-H", f"Authorization: Bearer {server.token}",
                             "-d", '{"word":170}', server.url("/api/units/7/output"))
            self.assertEqual(status, 200)
            for _ in range(10):
                line = stream.stdout.readline()
                if line.startswith("data:"):
                    break
            self.assertEqual(json.loads(line[5:])["output"], 170)
            stream.kill()
            stream.wait()
            stream.stdout.close()

    def test_security_defaults(self):
        with Server("--read-only") as server:
            self.assertIsNone(server.token)
            status, _ = curl("-X", "PUT", "-d", '{"word":1}', server.url("/api/units/3/output"))
            self.assertEqual(status, 403)
            self.assertEqual(server.changes(), [])
        # Not on loopback without a token file: refused before anything.
        done = subprocess.run([EXE, "--sim", "serve", "--listen", "0.0.0.0"], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertIn("--token-file", done.stderr)
        with tempfile.NamedTemporaryFile("w", prefix=f"zev-serve-{os.getpid()}-") as f:
            f.write("a-token-of-the-rig-0123456789\n")
            f.flush()
            with Server("--token-file", f.name) as server:
                self.assertIsNone(server.token)
                self.assertNotIn("a-token-of-the-rig", server.text)
                status, _ = curl("-X", "PUT", "-H", "Authorization: Bearer a-token-of-the-rig-0123456789",
                                 "-d", '{"word":2}', server.url("/api/units/3/output"))
                self.assertEqual(status, 200)
                self.assertEqual(server.changes(), ["03O0002/"])

    def test_a_stalled_client_holds_nobody(self):
        with Server() as server:
            stallers = []
            for _ in range(3):
                s = socket.create_connection(("127.0.0.1", server.http_port))
                s.sendall(b"PUT /api/units/3/output HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Len")
                stallers.append(s)
            started = time.time()
            status, _ = curl("-X", "PUT", "-H", f"Authorization: Bearer {server.token}",
                             "-d", '{"word":3}', server.url("/api/units/3/output"))
            self.assertEqual(status, 200)
            self.assertLess(time.time() - started, 5)
            for s in stallers:
                s.close()
            self.assertEqual(server.changes(), ["03O0003/"])


class HttpLimits(unittest.TestCase):
    """The stated limits: event streams at once, requests a second."""

    def test_event_streams_at_once(self):
        with Server() as server:
            streams = [subprocess.Popen(["curl", "-sN", "--max-time", "30", server.url("/api/events")],
                                        stdout=subprocess.PIPE, text=True) for _ in range(8)]
            try:
                for stream in streams:
                    self.assertEqual(stream.stdout.readline(), "retry: 2000\n")
                status, body = curl(server.url("/api/events"))
                self.assertEqual(status, 503, body)
            finally:
                for stream in streams:
                    stream.kill()
                    stream.wait()
                    stream.stdout.close()

    def test_request_rate(self):
        with Server("--rate", "5") as server:
            codes = []
            with socket.create_connection(("127.0.0.1", server.http_port)) as s:
                s.settimeout(5)
                for _ in range(12):
                    s.sendall(b"GET /api/units HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    reply = http_reply(s)
                    codes.append(re.match(rb"HTTP/1.1 (\d+)", reply).group(1))
            self.assertEqual(codes[:5], [b"200"] * 5)
            self.assertIn(b"429", codes[5:])


    def test_a_trickling_client_is_closed_at_the_request_deadline(self):
        # One client per worker sends a header a byte at a time, each byte
        # well within the idle time. 10 s after its first byte each is
        # answered 400; it then sends a whole request with the token on the
        # same connection, which must not be taken: the connection ends. A
        # client waiting behind them all is served.
        with Server() as server:
            whole = (f"PUT /api/units/3/output HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     f"Authorization: Bearer {server.token}\r\n"
                     f"Content-Length: 10\r\n\r\n{{\"word\":5}}").encode()
            with Tricklers(server.http_port, then=whole) as tricklers:
                status, body = curl("--max-time", "60", "-X", "PUT", "-H",
                                    f"Authorization: Bearer {server.token}", "-d", '{"word":3}',
                                    server.url("/api/units/3/output"))
                self.assertEqual(status, 200, body)
                self.assertTrue(tricklers.wait())
                for answer in tricklers.answers.values():
                    self.assertRegex(answer, rb"^HTTP/1.1 400 ")
                    self.assertNotIn(b" 200 ", answer)
            self.assertEqual(server.changes(), ["03O0003/"])

    def test_clients_beyond_the_workers_and_the_line(self):
        # With every worker held and 64 connections waiting, one more is
        # answered 503 ahead of the line, when a worker comes free; those
        # waiting are served after it. The kernel must hold the whole burst
        # until the server accepts it, or connections would be dropped and
        # come again out of their order (a listener's Send-Q is its backlog).
        with Server() as server:
            listener = subprocess.run(["ss", "-Hltn", f"sport = :{server.http_port}"],
                                      capture_output=True, text=True, check=True).stdout.split()
            self.assertGreaterEqual(int(listener[2]), 16 + 64 + 1)
        with Server() as server, Tricklers(server.http_port):
            line = []
            try:
                for _ in range(64):
                    s = socket.create_connection(("127.0.0.1", server.http_port), timeout=60)
                    s.sendall(b"GET /api/units HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              b"Connection: close\r\n\r\n")
                    line.append(s)
                status, body = curl("--max-time", "60", server.url("/api/units"))
                self.assertEqual((status, json.loads(body)), (503, {"error": "too many clients"}))
                for s in line:
                    self.assertRegex(http_reply(s), rb"^HTTP/1.1 200 ")
            finally:
                for s in line:
                    s.close()

    def test_request_size_in_all(self):
        # Many short header lines, each within the line bound: 16 KB of
        # request in all is the most a connection may send for one request,
        # and what follows a request cut there is not taken as a new one.
        get = b"GET /api/units HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        close = b"Connection: close\r\n\r\n"

        def pad(count):
            return b"".join(b"X-Pad-%d: %s\r\n" % (i, b"p" * 100) for i in range(count))

        # Header lines that end exactly at the 16384th byte.
        head = get + pad(140)
        exact = head + b"X-Last: " + b"p" * (16384 - len(head) - 10) + b"\r\n"
        self.assertEqual(len(exact), 16384)

        def exchange(server, data):
            reply = b""
            with socket.create_connection(("127.0.0.1", server.http_port), timeout=10) as s:
                try:
                    s.sendall(data)
                    while chunk := s.recv(65536):
                        reply += chunk
                except OSError:
                    pass
            return reply

        with Server() as server:
            self.assertRegex(exchange(server, get + pad(100) + close), rb"^HTTP/1.1 200 ")
            self.assertNotRegex(exchange(server, get + pad(200) + close), rb"^HTTP/1.1 200 ")
            reply = exchange(server, exact + get + close)
            self.assertRegex(reply, rb"^HTTP/1.1 400 ")
            self.assertNotIn(b" 200 ", reply)
            status, _ = curl(server.url("/api/units"))
            self.assertEqual(status, 200)


class Lifecycle(unittest.TestCase):
    def test_sigterm_closes_every_unit(self):
        with Server("--units", "3,7") as server:
            status, out = server.stop()
            self.assertEqual(status, 0, out)
            self.assertIn("serving units 3,7, inputs read every 50 ms", out)
            self.assertIn("closed units 3,7", out)
            polls = [c for c in server.wire() if c.endswith("I/")]
            self.assertTrue(polls)

    def test_sigterm_with_clients_connected(self):
        with Server("--units", "3") as server:
            client = ModbusTcpClient("127.0.0.1", port=server.modbus_port)
            self.assertTrue(client.connect())
            stream = subprocess.Popen(["curl", "-sN", "--max-time", "60", server.url("/api/events")],
                                      stdout=subprocess.PIPE, text=True)
            self.assertEqual(stream.stdout.readline(), "retry: 2000\n")
            status, out = server.stop()
            self.assertEqual(status, 0, out)
            self.assertIn("closed units 3", out)
            stream.wait(timeout=30)
            stream.stdout.close()
            client.close()

    def test_units_that_do_not_answer(self):
        with Server("--units", "3,5") as server:
            self.assertEqual(server.proc.wait(timeout=30), 1)
            self.assertIn("unit 5: serve", server.text)


@unittest.skipUnless(NODE_MODULES and os.path.isdir(os.path.join(NODE_MODULES, "playwright-core")),
                     "playwright-core not installed (ZEV_TEST_NODE_MODULES)")
class Panel(unittest.TestCase):
    """The front panel in headless Chromium: a click switches an output
    with the token, and sends nothing without it."""

    def click(self, server, fragment):
        shot = os.path.join(server.dir, "panel.png")
        done = subprocess.run(["node", os.path.join(HERE, "panel.js"), server.url("/" + fragment),
                               shot, "3", "0"], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, NODE_PATH=NODE_MODULES))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertGreater(os.path.getsize(shot), 1000)
        keep = os.environ.get("ZEV_TEST_SCREENSHOT")
        if keep and fragment:
            shutil.copy(shot, keep)
        return json.loads(done.stdout.strip().splitlines()[-1])

    def test_click_with_the_token(self):
        with Server() as server:
            result = self.click(server, "#token=" + server.token)
            self.assertEqual((result["before"], result["after"]), ("0", "1"), result)
            self.assertEqual(server.changes(), ["03O0001/"])

    def test_click_without_the_token(self):
        with Server() as server:
            result = self.click(server, "")
            self.assertIn("refused: 401", result["status"])
            self.assertEqual(result["after"], "0")
            self.assertEqual(server.changes(), [])


if __name__ == "__main__":
    unittest.main()
