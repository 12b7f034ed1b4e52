"""The exports the binding uses, with their signatures.

Port functions: (Python method, exported name, MSVC argument codes), where
the codes are K for an unsigned long argument, P for a pointer to one and H
for an int. The Windows DLLs export these under MSVC C++ decorated names
(stdcall in 32-bit); the Linux libraries under the plain C names. The tests
check this table against the project's own list of exports
(tools/winabi.py).
"""

PORT = [
    ("open", "zuzovEraVeOpen", "K"),
    ("close", "zuzovEraVeClose", "K"),
    ("dir", "zuzovEraVeDir", "KK"),
    ("dir_high", "zuzovEraVeDirH", "KK"),
    ("dir_low", "zuzovEraVeDirL", "KK"),
    ("write", "zuzovEraVeWrite", "KK"),
    ("write_high", "zuzovEraVeWriteH", "KK"),
    ("write_low", "zuzovEraVeWriteL", "KK"),
    ("read", "zuzovEraVeRead", "KP"),
    ("read_high", "zuzovEraVeReadH", "KP"),
    ("read_low", "zuzovEraVeReadL", "KP"),
    ("readback", "zuzovEraVeReadback", "KP"),
    ("unit_id", "zuzovEraVeUnitID", "KP"),
    ("bit", "zuzovEraVeBit", "KKH"),
]

# The plug-in variants: file name, highest unit, and the offset added to a
# channel to give its port bit, or None when Out and In take no channel.
VARIANTS = {
    "zuvivid": ("ZUVIVID", 3, None),
    "didovur6": ("DIDOVUR6", 15, 0),
    "dadadaz4": ("DADADAZ4", 15, 1),
}

PLUGIN = ["Device_Open", "Device_Close", "Out", "In"]


def decorated(name, codes, bits):
    """The MSVC name of `int name(...)`: stdcall (YG) in 32-bit, YA in 64-bit."""
    conv = "YG" if bits == 32 else "YA"
    ptr = "PAK" if bits == 32 else "PEAK"
    args = "".join(ptr if c == "P" else c for c in codes)
    return f"?{name}@@{conv}H{args}@Z"


def plugin_name(variant, function):
    """`Didovur6_Out` and the like."""
    library = VARIANTS[variant][0]
    return f"{library[0]}{library[1:].lower()}_{function}"
