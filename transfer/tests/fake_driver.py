#!/usr/bin/python3
"""A stand-in for the driver's transfer server: listens on 127.0.0.1, prints
"PORT <n>", accepts connections and appends every byte received to --out.
With --close-after N it closes a connection once N status messages (texts
ended by "#") have arrived; with --stop-after it also stops listening then,
so the driver is gone for good."""
import argparse
import select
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
    print("PORT %d" % srv.getsockname()[1], flush=True)
    out = open(a.out, "ab", buffering=0)
    conns = {}
    listening = True
    while True:
        socks = list(conns) + ([srv] if listening else [])
        if not socks:
            return
        ready, _, _ = select.select(socks, [], [], 1.0)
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
