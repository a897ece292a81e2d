#!/usr/bin/python3
"""pymodbus's Modbus TCP server as an independent peer: one unit whose holding
registers 4..329 start with the program of a .vkf file.

    pymodbus_tcp_server.py PORT UNIT FILE.vkf
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer


def main():
    port, unit, program = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with open(program, encoding="ascii") as f:
        words = [int(field, 16) for field in f.read().split()]
    registers = [0] * 4 + words
    registers += [0] * (330 - len(registers))
    block = ModbusSequentialDataBlock(0, registers)
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={unit: store}, single=False)
    # A client that closes its connection is no error of ours.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    asyncio.run(StartAsyncTcpServer(context, address=("127.0.0.1", port)))


if __name__ == "__main__":
    main()
