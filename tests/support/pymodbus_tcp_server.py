#!/usr/bin/python3
"""A QM560 behind a MODBUS TCP gateway, played by pymodbus's TCP server.

Run with Debian's /usr/bin/python3 (python3-pymodbus 3.0.0). It listens on 127.0.0.1 at --port
only and prints one line once it serves:

    pymodbus-tcp-server: serving on modbus-tcp://127.0.0.1:PORT

The registers and the stations are those of pymodbus_rtu_server.py (beside this file): the unit
identifier is the station. --also puts more QM560s behind the gateway; --gateway-exceptions makes
it answer a station nobody has with exception 0x0B (target failed to respond), as a gateway
does, instead of not at all. SIGTERM and SIGINT end it with status 0.
"""

import argparse
import asyncio
import logging
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pymodbus.datastore import ModbusServerContext  # noqa: E402
from pymodbus.server import StartAsyncTcpServer  # noqa: E402

from pymodbus_rtu_server import (  # noqa: E402
    ADDRESS_READ_STATION, DEFAULT_WORDS, AddressReadContext, Qm560Context, parse_words)

HOST = "127.0.0.1"


class GatewayContext(ModbusServerContext):
    """Every unit identifier is taken in, as a gateway takes any; pymodbus answers a request to
    a unit it has not with 0x0B (its NoSuchSlaveException path)."""

    def slaves(self):
        return list(range(0, 248))


async def serve(args):
    station = {"address": args.station}
    slaves = {}

    def change_address(new):
        if 1 <= new <= 250 and new != station["address"]:
            slaves[new] = slaves.pop(station["address"])
            station["address"] = new

    slaves[args.station] = Qm560Context(args.words, change_address)
    for other in args.also:
        slaves[other] = Qm560Context(args.words, lambda new: None)
    if args.station != ADDRESS_READ_STATION:
        slaves[ADDRESS_READ_STATION] = AddressReadContext(lambda: station["address"])
    context = (GatewayContext if args.gateway_exceptions else ModbusServerContext)(
        slaves=slaves, single=False)

    def from_own_address(response):
        if response.unit_id == ADDRESS_READ_STATION:
            response.unit_id = station["address"]
        return response, False

    server = await StartAsyncTcpServer(
        context=context, address=(HOST, args.port),
        ignore_missing_slaves=not args.gateway_exceptions,
        broadcast_enable=False, response_manipulator=from_own_address, defer_start=True)
    serving = asyncio.ensure_future(server.serve_forever())
    for _ in range(100):
        if server.server is not None:
            break
        await asyncio.sleep(0.05)
    if server.server is None:
        sys.exit(f"pymodbus-tcp-server: cannot listen on {HOST}:{args.port}")

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    print(f"pymodbus-tcp-server: serving on modbus-tcp://{HOST}:{args.port}", flush=True)
    await stop.wait()
    await server.shutdown()
    serving.cancel()


def stations(text):
    found = [int(part) for part in text.split(",")]
    if any(not 1 <= n <= 249 for n in found):
        raise argparse.ArgumentTypeError(f"not stations 1 to 249: {text}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, required=True, help="the TCP port on 127.0.0.1")
    parser.add_argument("--station", type=int, default=1, choices=range(1, 251), metavar="N")
    parser.add_argument("--log", action="store_true", help="pymodbus's debug log on stderr")
    parser.add_argument("--words", type=parse_words, default=DEFAULT_WORDS)
    parser.add_argument("--also", type=stations, default=[], metavar="N[,N...]",
                        help="more stations, each a QM560 of its own")
    parser.add_argument("--gateway-exceptions", action="store_true",
                        help="answer a station nobody has with exception 0x0B")
    args = parser.parse_args()
    logging.basicConfig(format="%(asctime)s %(levelname)s %(message)s")
    logging.getLogger("pymodbus").setLevel(logging.DEBUG if args.log else logging.CRITICAL)
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
