#!/usr/bin/env python3
"""A small TN3270 host for the comparison with a plain emulator: it accepts one connection on
127.0.0.1, agrees terminal type, binary and end of record, sends N unformatted Erase/Writes of
SIZE bytes (the same screens the simulated gateway's flood sends) and closes the connection.

    tn3270_host.py PORTFILE SCREENS [SIZE]

The port it listens on is written to PORTFILE once it listens."""
import socket
import sys

IAC, SB, SE, WILL, DO, EOR_MARK = 0xFF, 0xFA, 0xF0, 0xFB, 0xFD, 0xEF
TTYPE, EOR, BINARY = 0x18, 0x19, 0x00


def screens(n, size):
    """The flood's screens: Erase/Write, WCC C3, a varying first character, blanks."""
    out = bytearray()
    body = bytearray([0x40]) * size
    body[0], body[1] = 0xF5, 0xC3
    for i in range(n):
        body[2] = 0xC1 + i % 9
        out += body
        out += bytes([IAC, EOR_MARK])
    return bytes(out)


def negotiate(conn):
    """Terminal type, then binary and end of record both ways; waits for every answer."""
    conn.sendall(bytes([IAC, DO, TTYPE]))
    seen = bytearray()
    while bytes([IAC, 0xFB, TTYPE]) not in seen:
        seen += recv(conn)
    conn.sendall(bytes([IAC, SB, TTYPE, 1, IAC, SE]))
    while bytes([IAC, SE]) not in seen[seen.find(bytes([IAC, SB, TTYPE, 0])):]:
        seen += recv(conn)
    conn.sendall(bytes([IAC, DO, EOR, IAC, WILL, EOR, IAC, DO, BINARY, IAC, WILL, BINARY]))
    wanted = [bytes([IAC, WILL, EOR]), bytes([IAC, DO, EOR]), bytes([IAC, WILL, BINARY]), bytes([IAC, DO, BINARY])]
    while not all(w in seen for w in wanted):
        seen += recv(conn)


def recv(conn):
    data = conn.recv(4096)
    if not data:
        sys.exit("tn3270_host: the emulator left during negotiation")
    return data


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    portfile, n = sys.argv[1], int(sys.argv[2])
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 2200
    stream = screens(n, size)
    lsock = socket.socket()
    lsock.bind(("127.0.0.1", 0))
    lsock.listen(1)
    lsock.settimeout(60)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(lsock.getsockname()[1]))
    import os
    os.rename(portfile + ".tmp", portfile)
    conn, _ = lsock.accept()
    conn.settimeout(60)
    negotiate(conn)
    conn.sendall(stream)
    conn.shutdown(socket.SHUT_WR)
    # Wait for the emulator to go: it has taken every screen once it has seen the end.
    while conn.recv(4096):
        pass
    conn.close()


if __name__ == "__main__":
    main()
