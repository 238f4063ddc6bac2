#!/usr/bin/env python3
# A Zmodem sender on standard input and output that ends the session in the middle of its one
# file: it offers midfin.bin as 10,000 bytes, sends the first 2,048, and then sends ZFIN (no
# ZEOF), answering the receiver's ZFIN with "OO". Exits 0 once the receiver's ZFIN came, 1
# when it did not within 20 seconds.
import os
import select
import sys
import time

ZDLE = 0x18
ZRQINIT, ZFILE, ZFIN, ZDATA = 0, 4, 8, 10
ZCRCE, ZCRCG, ZCRCW = ord("h"), ord("i"), ord("k")


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def escaped(data):
    out = bytearray()
    for byte in data:
        if byte in (0x18, 0x10, 0x90, 0x11, 0x91, 0x13, 0x93):
            out += bytes([ZDLE, byte ^ 0x40])
        else:
            out.append(byte)
    return bytes(out)


def hex_header(kind, position=0):
    header = bytes([kind]) + position.to_bytes(4, "little")
    crc = crc16(header)
    line = b"**\x18B" + (header + bytes([crc >> 8, crc & 0xFF])).hex().encode() + b"\r\n"
    return line if kind == ZFIN else line + b"\x11"


def binary_header(kind, position=0):
    header = bytes([kind]) + position.to_bytes(4, "little")
    crc = crc16(header)
    return b"*\x18A" + escaped(header + bytes([crc >> 8, crc & 0xFF]))


def subpacket(data, end):
    crc = crc16(data + bytes([end]))
    return escaped(data) + bytes([ZDLE, end]) + escaped(bytes([crc >> 8, crc & 0xFF]))


def send(data):
    os.write(1, data)


def read_for(seconds):
    end = time.monotonic() + seconds
    got = b""
    while time.monotonic() < end:
        ready, _, _ = select.select([0], [], [], 0.05)
        if ready:
            chunk = os.read(0, 4096)
            if not chunk:
                break
            got += chunk
    return got


send(hex_header(ZRQINIT))
read_for(1.0)  # the receiver's ZRINIT
send(binary_header(ZFILE) + subpacket(b"midfin.bin\x0010000 0 0\x00", ZCRCW))
read_for(1.0)  # its ZRPOS 0
send(binary_header(ZDATA, 0) + subpacket(bytes(range(256)) * 4, ZCRCG) +
     subpacket(bytes(1024), ZCRCE))
time.sleep(0.2)
send(hex_header(ZFIN))
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    answer = read_for(0.5)
    if b"B08" in answer:  # the receiver's ZFIN
        send(b"OO")
        time.sleep(0.3)
        sys.exit(0)
    if answer:
        send(hex_header(ZFIN))
sys.exit(1)
