#!/usr/bin/env python3
"""Records a seed for a receive fuzz target from lrzsz's own programs.

    make_seed.py [--eot-twice] OUTPUT PREFIX_HEX -- SENDER... -- RECEIVER...

runs SENDER and RECEIVER (say sz and rz) in a fresh directory each, joined by pipes, and
writes OUTPUT: the bytes of PREFIX_HEX (the target's leading choice bytes), then what the
sender said in turns, a new turn starting whenever the receiver has spoken: two bytes of
length (high first) and the turn's bytes. The files to send are taken from the current
directory. With --eot-twice an EOT turn is followed by a second one: the program's Xmodem
and Ymodem receivers answer the first EOT with NAK and wait for it again, where lrzsz's rb and rx
take the first. Every wait is bounded.
"""
import os
import selectors
import shutil
import subprocess
import sys
import tempfile
import time


def main():
    args = sys.argv[1:]
    eot_twice = args[0] == "--eot-twice"
    if eot_twice:
        args = args[1:]
    output, prefix = args[0], bytes.fromhex(args[1])
    first = args.index("--", 2)
    second = args.index("--", first + 1)
    sender, receiver = args[first + 1:second], args[second + 1:]
    work = tempfile.mkdtemp(prefix="zseed")
    send_dir, receive_dir = os.path.join(work, "send"), os.path.join(work, "receive")
    shutil.copytree(os.getcwd(), send_dir)
    os.mkdir(receive_dir)
    s = subprocess.Popen(sender, cwd=send_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    r = subprocess.Popen(receiver, cwd=receive_dir, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    turns = [bytearray()]
    selector = selectors.DefaultSelector()
    selector.register(s.stdout, selectors.EVENT_READ, "sender")
    selector.register(r.stdout, selectors.EVENT_READ, "receiver")
    deadline = time.time() + 30
    open_ends = 2
    while open_ends and time.time() < deadline:
        for key, _ in selector.select(timeout=1):
            chunk = os.read(key.fileobj.fileno(), 65536)
            if not chunk:
                selector.unregister(key.fileobj)
                open_ends -= 1
                continue
            try:
                if key.data == "sender":
                    turns[-1] += chunk
                    r.stdin.write(chunk)
                    r.stdin.flush()
                else:
                    if turns[-1]:
                        turns.append(bytearray())
                    s.stdin.write(chunk)
                    s.stdin.flush()
            except BrokenPipeError:
                pass
    for p in (s, r):
        p.kill()
        p.wait()
    with open(output, "wb") as out:
        out.write(prefix)
        for turn in turns:
            while turn:
                piece, turn = turn[:65535], turn[65535:]
                out.write(len(piece).to_bytes(2, "big") + piece)
                if eot_twice and piece == b"\x04":
                    out.write(b"\x00\x01\x04")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
