"""USB captures in the format QEMU's `pcap=` option writes (the kernel's
usbmon records in a pcap file), and the vendor requests of an FTDI bridge
in words."""

import struct

# FTDI vendor requests (bRequest of a vendor OUT control transfer).
FTDI_REQUESTS = {0: "RESET", 1: "SET_MODEM_CTRL", 2: "SET_FLOW_CTRL", 3: "SET_BAUD_RATE",
                 4: "SET_DATA", 5: "GET_MODEM_STATUS", 6: "SET_EVENT_CHAR", 7: "SET_ERROR_CHAR",
                 9: "SET_LATENCY_TIMER", 10: "GET_LATENCY_TIMER"}


def read_pcap(path):
    """The packets of a capture in the kernel's usbmon format (the one QEMU
    writes): a list of (time, kind, transfer type, endpoint, setup, data),
    kind 'S' for a submission and 'C' for a completion, setup the five
    fields (bRequestType, bRequest, wValue, wIndex, wLength) of a control
    request's setup packet or None."""
    packets = []
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return packets
    if len(data) < 24:
        return packets
    if struct.unpack_from("<I", data, 0)[0] != 0xA1B2C3D4:
        raise RuntimeError(f"{path}: not a pcap file")
    pos = 24
    while pos + 16 <= len(data):
        sec, usec, incl, _ = struct.unpack_from("<IIII", data, pos)
        rec = data[pos + 16:pos + 16 + incl]
        pos += 16 + incl
        if len(rec) < 64:
            continue
        kind, xfer, endpoint, flag_setup = chr(rec[8]), rec[9], rec[10], rec[14]
        setup = struct.unpack_from("<BBHHH", rec, 40) if flag_setup == 0 else None
        packets.append((sec + usec / 1e6, kind, xfer, endpoint, setup, rec[64:]))
    return packets


def control_requests(packets, start, end):
    """(bRequestType, bRequest, wValue, wIndex) of the control requests
    submitted between the two times."""
    return [p[4][:4] for p in packets
            if start <= p[0] <= end and p[1] == "S" and p[2] == 2 and p[4] is not None]


def bulk_in_payloads(packets, start, end):
    """The data bytes of each bulk IN packet that carried any, between the
    two times (an FTDI bridge leads each packet with two status bytes)."""
    return [p[5][2:] for p in packets
            if start <= p[0] <= end and p[1] == "C" and p[2] == 3 and p[3] & 0x80 and
            len(p[5]) > 2]


def baud_of(value, index):
    """The baud rate an FT232BM divisor asks for (3 MHz base clock)."""
    fractions = [0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875]
    whole = value & 0x3FFF
    code = (value >> 14) | ((index & 1) << 2)
    if whole == 0 and code == 0:
        return 3000000
    if whole == 1 and code == 0:
        return 2000000
    return round(3000000 / (whole + fractions[code]))


def describe_request(rtype, req, value, index):
    if rtype not in (0x40, 0xC0):
        return f"type 0x{rtype:02x} request {req} value 0x{value:04x} index 0x{index:04x}"
    name = FTDI_REQUESTS.get(req, f"request {req}")
    if req == 3:
        return f"{name} {baud_of(value, index)} (value 0x{value:04x} index 0x{index:04x})"
    if req == 4:
        parity = "NOEMS"[(value >> 8) & 7] if ((value >> 8) & 7) < 5 else "?"
        stops = {0: "1", 1: "1.5", 2: "2"}.get((value >> 11) & 3, "?")
        brk = " break" if value & 0x4000 else ""
        return f"{name} {value & 0xFF}{parity}{stops}{brk}"
    if req == 2:
        flow = {0: "none", 1: "RTS/CTS", 2: "DTR/DSR", 4: "XON/XOFF"}.get(index >> 8, "?")
        return f"{name} {flow}"
    if req == 1:
        parts = []
        if value & 0x100:
            parts.append("DTR=" + str(value & 1))
        if value & 0x200:
            parts.append("RTS=" + str((value >> 1) & 1))
        return f"{name} {' '.join(parts)}"
    if req == 9:
        return f"{name} {value & 0xFF} ms"
    return f"{name} value 0x{value:04x} index 0x{index:04x}"
