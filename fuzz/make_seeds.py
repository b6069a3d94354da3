#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The exchange and update seeds are port scripts for the fuzz port: before each reply one control
byte (0x00: a whole reply follows, 0xF0: the port echoes what was written, see FuzzPortIo.h).
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc


def frame(*body):
    body = list(body) + [0] * (7 - len(body))
    return bytes(body + [crc8(body)])


def record(address, rtype, data):
    raw = [len(data), address >> 8, address & 0xFF, rtype] + list(data)
    raw.append((-sum(raw)) & 0xFF)
    return (":" + "".join("%02X" % b for b in raw)).encode()


def reply(payload):
    return b"\x00" + payload


ECHO = b"\xf0"


def identity(cls, version=0x0100):
    return reply(frame(0x81, 0, cls >> 8, cls & 0xFF, version >> 8, version & 0xFF))


def write(target, name, content):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


DATA = bytes(range(64))

# Record lines: valid, edge cases and near misses.
write("hex_line", "request", b":0100000520DA")
write("hex_line", "end_of_file", b":00000001FF")
write("hex_line", "data_record", record(0x4400, 0, DATA))
write("hex_line", "lower_case", b":0100000520da")
write("hex_line", "with_terminator", b":0100000520DA\r\n")
write("hex_line", "count_over_64", record(0, 0, bytes(65)))
write("hex_line", "bad_checksum", b":0100000520DB")

# Firmware files.
HEADER = (b"bootloader=3\nbootloader version=0\nclass=26118\nversionH=2\nversionL=0\n"
          b"platform=12\nprint=18\ndate=05.07.2017 09:23:56\n")
BODY = b"".join(record(0x128 + i, 0, DATA) + b"\n" for i in range(3)) + b":00000001FF\n"
write("firmware_file", "good", HEADER + BODY)
write("firmware_file", "crlf", (HEADER + BODY).replace(b"\n", b"\r\n"))
write("firmware_file", "hex_values", HEADER.replace(b"class=26118", b"class=0x6606")
      .replace(b"print=18", b"print=$12") + BODY)
write("firmware_file", "bad_class", HEADER.replace(b"class=26118", b"class=KLX") + BODY)
write("firmware_file", "header_only", HEADER)
write("firmware_file", "blank_line", HEADER + b"\n" + BODY)

# The scripted exchanges of exchange_fuzzer.cpp, all answered well, then with faults.
good = (identity(26118) +
        reply(record(0, 5, [0, 1, 0, 2, 0, 0])) +
        reply(record(0, 5, [0x06, 0x66] + [0] * 62)) +
        reply(record(0, 5, [0x31])) +
        ECHO +
        reply(frame(0x8A, 0x80)))
write("exchange", "all_answered", good)
# 0x85 is a short reply of 7 of the 8 frame bytes (0x85 % 9 == 7).
SHORT_FRAME = b"\x85"
bad_crc = bytearray(frame(0x81, 1))
bad_crc[7] ^= 0xFF
write("exchange", "retries", SHORT_FRAME + frame(0x81)[:7] + reply(bytes(bad_crc)) + good)
write("exchange", "short_then_port_failure", SHORT_FRAME + frame(0x81)[:7] + b"\xff")

# A whole update of the board of slot 1 (BL2, platform 1, print 2): 592 data records echoed.
update = (identity(26118) + identity(0xC801, 0) +
          reply(record(0, 5, [0, 1, 0, 2, 0, 0])) +
          reply(record(0x1000, 5, [0x06, 0x66] + [0] * 62)) +
          reply(record(0, 5, [0x31])) +
          ECHO * 592 +
          identity(26118))
write("update", "slot1_success", b"\x00" + update)
write("update", "slot1_read_info_only", b"\x10" + update[:-9 - 593])
# With the format: start, 1024 erases each done at the first poll, end.
fmt = reply(frame(0x8A, 1)) + (reply(frame(0x8A, 6)) + reply(frame(0x8A, 0x80))) * 1024 + \
    reply(frame(0x8A, 2))
write("update", "slot1_with_format", b"\x01" + update + fmt)
write("update", "already_in_bootloader", b"\x00" + update[9:])

# Device server bytes for the Telnet and COM-PORT layers: one byte for the size of the pieces
# they arrive in, then the stream.
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
AGREE = bytes([IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 44])


def sub(payload):
    return bytes([IAC, SB, 44]) + bytes(payload).replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])


ACKS = (sub([101, 0, 0, 0x25, 0x80]) + sub([102, 8]) + sub([103, 1]) + sub([104, 1]) +
        sub([105, 8]) + sub([105, 12]))
OTHER_ACKS = (sub([101, 0, 0, 0x4B, 0x00]) + sub([102, 7]) + sub([103, 3]) + sub([104, 2]) +
              sub([105, 9]) + sub([105, 11]))
write("telnet", "agreed_and_acknowledged", b"\x07" + AGREE + ACKS + b"\x81\xff\xff\x00")
write("telnet", "other_values_acknowledged", b"\x3f" + AGREE + OTHER_ACKS + b":0100")
write("telnet", "subnegotiation_of_escaped_ff", b"\x10" + AGREE + bytes([IAC, SB, 44]) +
      b"\xff" * 700 + b"data")
write("telnet", "refused_and_offered_echo", b"\x01" + bytes([IAC, DONT, 44, IAC, WILL, 1, IAC,
                                                              DO, 24, IAC, 241]) + b"hello")
write("telnet", "notices_in_the_data", b"\x05" + AGREE + ACKS + b"\xaa" + sub([107, 0x30]) +
      b"\x01" + sub([106, 0x60]) + bytes([IAC, SB, 44, 101, IAC, 0x01]) + b"\x02")

# Network port names.
for name, text in [("ipv4", "socket://192.168.10.40:4001"), ("ipv6", "rfc2217://[fd00::40]:4002"),
                   ("zone", "socket://[fe80::1%eth0]:1"), ("name", "rfc2217://bench-3.example:65535"),
                   ("leading_zeros", "socket://127.0.0.1:04001"), ("no_port", "socket://host:"),
                   ("out_of_range", "socket://host:65536"), ("unclosed", "socket://[::1:4001"),
                   ("junk", "socket://host:4001/x"), ("bare", "localhost:1")]:
    write("net_address", name, text.encode())
