#!/usr/bin/python3
"""A stand-in for the driver's transfer server: listens on 127.0.0.1, prints
"PORT <n>", accepts connections and appends every byte received to --out.
With --close-after N it closes a connection once N status messages (texts
ended by "#") have arrived; with --stop-after it also stops listening then,
so the driver is gone for good.

Asked to stop (SIGTERM), it first reads what its peers already sent: a
program that has ended may have its last messages still on the way, and a
busy machine lets this listener fall behind it. Every connection is read to
its end and one still waiting to be accepted is taken too, then it ends."""
import argparse
import os
import select
import signal
import socket
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--close-after", type=int, default=0)
    p.add_argument("--stop-after", action="store_true")
    a = p.parse_args()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    # The stop request wakes the wait below through this pipe.
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    print("PORT %d" % srv.getsockname()[1], flush=True)
    out = open(a.out, "ab", buffering=0)
    conns = {}
    listening = True
    while True:
        socks = list(conns) + ([srv] if listening else [])
        if not socks:
            return
        # Stopping: wait only for the connections open now to end; the
        # listening socket is looked at without waiting.
        wait = (None if conns else 0) if stopping else 1.0
        ready, _, _ = select.select(socks + [wake_r], [], [], wait)
        if wake_r in ready:
            os.read(wake_r, 512)
            continue
        if stopping and not ready:
            return
        for s in ready:
            if s is srv:
                c, _ = srv.accept()
                conns[c] = 0
                continue
            data = s.recv(65536)
            if not data:
                s.close()
                del conns[s]
                continue
            out.write(data)
            conns[s] += data.count(b"#")
            if a.close_after and conns[s] >= a.close_after:
                s.close()
                del conns[s]
                if a.stop_after:
                    srv.close()
                    listening = False


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
