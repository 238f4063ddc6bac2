#!/usr/bin/env python3
"""zarnhost on a TCP port of 127.0.0.1, with this script playing a terminal: detection, the
log-on replies, a screen fetched then replayed, the marks, a question, the start dialog and
goodbye. Every wait is bounded."""

import socket
import subprocess
import sys
import time


class Failure(Exception):
    pass


def main():
    host = subprocess.Popen([sys.argv[1], "--listen", "0", "--timeout", "20"],
                            stdout=subprocess.PIPE, text=True)
    try:
        first = host.stdout.readline().strip()
        if not first.startswith("listening: 127.0.0.1:"):
            raise Failure(f"zarnhost said {first!r}")
        port = int(first.rsplit(":", 1)[1])
        line = socket.create_connection(("127.0.0.1", port), timeout=20)
        received = b""

        def expect(data):
            nonlocal received
            deadline = time.monotonic() + 20
            while data not in received:
                if time.monotonic() > deadline:
                    raise Failure(f"waited for {data!r}; the host sent {received[-200:]!r}")
                chunk = line.recv(4096)
                if not chunk:
                    raise Failure(f"the host hung up waiting for {data!r}")
                received += chunk
            received = received[received.index(data) + len(data):]

        expect(b"\x1b[6n")
        line.sendall(b"\x1b[?G")
        expect(b"\x1b@2")
        line.sendall(b"TERMINAL USER\r")
        expect(b"\x1b@3")
        line.sendall(b"secret\r")
        expect(b"\x1b@5")
        for answer in (b"\x04\x04", b"\x05\x05"):
            expect(b"\x1b@61\x02100\x02")
            line.sendall(answer)
            expect(b"GGoodbye\x03\x04")
            if answer == b"\x04\x04":
                line.sendall(b"F")
                expect(b"\x1b@8ZARNTERM.ZIP")
                line.sendall(b"D")
                expect(b"\x1b@9")
                line.sendall(b" ZARNTERM.ZIP")
                expect(b"\x1b@QDownload the marked files now?\x02")
                line.sendall(b"Y")
                expect(b"\x1b@\x14")
                line.sendall(b"L")
        line.sendall(b"G")
        expect(b"Goodbye!")
        out, _ = host.communicate(timeout=20)
        expected = ["detected: ESC [?G", "name: TERMINAL USER", "password: accepted",
                    "screen 1: fetched", "menu key: F", "marks: ' ZARNTERM.ZIP'", "answer: Y",
                    "start: L", "screen 1: cached", "menu key: G", "goodbye"]
        if out.split("\n")[:len(expected)] != expected:
            raise Failure(f"zarnhost reported {out!r}")
        if host.returncode != 0:
            raise Failure(f"zarnhost ended with {host.returncode}")
        print("ok: zarnhost over 127.0.0.1:" + str(port))
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        if host.poll() is None:
            host.kill()
            host.wait(10)


if __name__ == "__main__":
    sys.exit(main())
