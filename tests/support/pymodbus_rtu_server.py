#!/usr/bin/python3
"""A QM560 played by pymodbus's MODBUS RTU server, for tests against a stack written elsewhere.

Run with Debian's /usr/bin/python3 (python3-pymodbus 3.0.0). It serves on --port, one end of a
pseudo-terminal pair such as

    socat -d -d pty,raw,echo=0 pty,raw,echo=0

and prints one line once it serves:

    pymodbus-rtu-server: serving on PEER

where PEER is --peer, the other end, which the tool under test opens. Without --port it starts
that socat pair itself. SIGTERM and SIGINT end it with status 0.

The registers are laid out as the controller's: 13 holding registers at 0 to 12 read with
function 03 (a read reaching past 12 is an illegal address); function 06 writes registers 3 to
12 at 0x0A03 to 0x0A0C, stored as they come and echoed; 0x0B00 takes a new station address
from 1 to 250 (echoed from the old one, answered at the new one afterwards). The read of one
register at 0 sent to station 250 is answered from the controller's own address with that
address, as the controller does; other requests to station 250, other stations and broadcasts
are not answered.
"""

import argparse
import asyncio
import logging
import re
import signal
import subprocess
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.exceptions import NoSuchSlaveException
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

REGISTER_COUNT = 13
FIRST_PARAMETER = 3
PARAMETER_WRITES = range(0x0A00 + FIRST_PARAMETER, 0x0A00 + REGISTER_COUNT)  # 0x0A03..0x0A0C
STATION_ADDRESS_REGISTER = 0x0B00
ADDRESS_READ_STATION = 250

# 21.50 degrees, 48.20 %RH, relays open; limits 30.00/10.00, hysteresis 1.00, correction 0.00;
# humidity limits 80.00/40.00, hysteresis 2.00, correction -0.50 (65535 - 50); heating; 9600.
DEFAULT_WORDS = [2150, 4820, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 65485, 1, 9600]

READ, WRITE = 3, 6


class Qm560Context(ModbusSlaveContext):
    """The thirteen words, addressed as the controller addresses them (zero based)."""

    def __init__(self, words, on_address_change):
        super().__init__(zero_mode=True)
        self.words = list(words)
        self.on_address_change = on_address_change

    def validate(self, fc_as_hex, address, count=1):
        if fc_as_hex == READ:
            return count >= 1 and 0 <= address and address + count <= REGISTER_COUNT
        if fc_as_hex == WRITE:
            return address in PARAMETER_WRITES or address == STATION_ADDRESS_REGISTER
        return False

    def getValues(self, fc_as_hex, address, count=1):
        if fc_as_hex == WRITE:
            if address == STATION_ADDRESS_REGISTER:
                return [self.written_address]
            return [self.words[address - 0x0A00]]
        return self.words[address:address + count]

    def setValues(self, fc_as_hex, address, values):
        if address == STATION_ADDRESS_REGISTER:
            self.written_address = values[0]
            self.on_address_change(values[0])
        else:
            self.words[address - 0x0A00] = values[0]


class AddressReadContext(ModbusSlaveContext):
    """Station 250: only the read of one register at 0, answered with the address."""

    def __init__(self, station):
        super().__init__(zero_mode=True)
        self.station = station

    def validate(self, fc_as_hex, address, count=1):
        if fc_as_hex == READ and address == 0 and count == 1:
            return True
        raise NoSuchSlaveException("not the address read")  # silence, as the controller

    def getValues(self, fc_as_hex, address, count=1):
        return [self.station()]

    def setValues(self, fc_as_hex, address, values):
        raise NoSuchSlaveException("not the address read")


def parse_words(text):
    words = [int(w, 0) for w in text.split(",")]
    if len(words) != REGISTER_COUNT or not all(0 <= w <= 0xFFFF for w in words):
        raise argparse.ArgumentTypeError("13 words from 0 to 65535, separated by commas")
    return words


def start_socat():
    """A pty pair from socat; its process and the two paths."""
    socat = subprocess.Popen(
        ["socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"],
        stderr=subprocess.PIPE, text=True)
    paths = []
    while len(paths) < 2:
        line = socat.stderr.readline()
        if not line:
            sys.exit("pymodbus-rtu-server: socat gave no pseudo-terminals")
        match = re.search(r"PTY is (\S+)", line)
        if match:
            paths.append(match.group(1))
    return socat, paths[0], paths[1]


async def serve(args):
    station = {"address": args.station}
    slaves = {}

    def change_address(new):
        # The echo still goes out from the old address; afterwards the controller is at new.
        if 1 <= new <= 250 and new != station["address"]:
            slaves[new] = slaves.pop(station["address"])
            station["address"] = new

    slaves[args.station] = Qm560Context(args.words, change_address)
    if args.station != ADDRESS_READ_STATION:
        slaves[ADDRESS_READ_STATION] = AddressReadContext(lambda: station["address"])
    context = ModbusServerContext(slaves=slaves, single=False)

    def from_own_address(response):
        if response.unit_id == ADDRESS_READ_STATION:
            response.unit_id = station["address"]
        return response, False

    server = await StartAsyncSerialServer(
        context=context, framer=ModbusRtuFramer, port=args.port, baudrate=args.baud,
        ignore_missing_slaves=True, broadcast_enable=False,
        response_manipulator=from_own_address, defer_start=True)
    await server.start()
    if server.transport is None:
        sys.exit(f"pymodbus-rtu-server: cannot open {args.port}")

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    print(f"pymodbus-rtu-server: serving on {args.peer}", flush=True)
    await stop.wait()
    await server.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", help="the pseudo-terminal to serve on")
    parser.add_argument("--peer", help="its other end, named in the ready line")
    parser.add_argument("--station", type=int, default=1, choices=range(1, 251),
                        metavar="N", help="station address (default 1)")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--log", action="store_true", help="pymodbus's debug log on stderr")
    parser.add_argument("--words", type=parse_words, default=DEFAULT_WORDS,
                        help="the 13 register words, separated by commas")
    args = parser.parse_args()
    logging.basicConfig(format="%(asctime)s %(levelname)s %(message)s")
    # A request refused or to another station is the controller's business, not an error here.
    logging.getLogger("pymodbus").setLevel(logging.DEBUG if args.log else logging.CRITICAL)

    socat = None
    if not args.port:
        socat, args.port, args.peer = start_socat()
    if not args.peer:
        parser.error("--peer names the other end of --port")
    try:
        asyncio.run(serve(args))
    finally:
        if socat:
            socat.terminate()
            socat.wait()


if __name__ == "__main__":
    main()
