"""rig.py - the same small test rig in Python.

Install the package in a virtual environment (see the manual), then run

    python rig.py --sim 1     # against the simulated units
    python rig.py 3           # against real unit 3
"""

import sys

import zuzoverave

args = sys.argv[1:]
simulated = "--sim" in args
args = [a for a in args if a != "--sim"]
number = int(args[0], 0) if args else 1

lib = zuzoverave.load("dadadaz4", simulated=simulated)
try:
    with lib.open(number) as unit:  # closed when the block ends
        print(f"unit {number} open")
        unit.dir(0x00FF)  # bits 0-7 outputs, 8-15 inputs
        unit.write(0x0012)
        print(f"outputs 0x{unit.readback():04X}")
        unit.bit(5, True)
        print(f"bit 5 on: outputs 0x{unit.readback():04X}")
        print(f"inputs 0x{unit.read():04X}")
    print(f"unit {number} closed")
except zuzoverave.UnitError as e:
    sys.exit(f"rig: {e}")
