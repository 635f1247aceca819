#!/usr/bin/python3
# A stand-in transfer program for the driver's tests, installed as
# ENHET_nn/zq_transfer (or pv_transfer). It takes the driver's switches
# (/h /e /n /i /v), records them in argv.txt, and behaves as stub.json in its
# folder says (every key optional):
#   "wait"     seconds before connecting (default 0.1)
#   "connect"  false: never connects
#   "messages" status texts to send, each ended by "#" (default: start and end)
#   "split"    true: every message is sent in two pieces with a pause between
#   "fail"     true: the end text says failed and the "@" text follows
#   "answer"   false: writes no SVAR_TMP.TXT
#   "hold"     seconds to stay connected after the last message
#   "after"    seconds to keep running after closing the connection
#   "killed"   true: ends by SIGKILL after all that (a crash after a report of success)
import json
import os
import signal
import socket
import sys
import time

here = os.path.dirname(os.path.realpath(__file__))
args = sys.argv[1:]
with open(os.path.join(here, "argv.txt"), "w", encoding="utf-8") as f:
    f.write("\n".join(args))
opts = {}
cfg = os.path.join(here, "stub.json")
if os.path.exists(cfg):
    with open(cfg, encoding="utf-8") as f:
        opts = json.load(f)

sw = {}
i = 0
while i < len(args):
    if args[i].startswith("/") and i + 1 < len(args):
        sw[args[i]] = args[i + 1]
        i += 2
    else:
        i += 1
name = sw.get("/n", "").replace("~", " ")
host = sw.get("/h", "")

port = 0
with open(os.path.join(here, "..", "korcom.ini"), encoding="cp1252") as f:
    for line in f:
        k, _, v = line.partition("=")
        if k.strip().lower() == "serverport":
            port = int(v.strip().split()[0])

fail = opts.get("fail", False)
messages = opts.get("messages")
if messages is None:
    messages = [name + "(" + host + ")(ZQ): Overføring startet...",
                name + (" (ZQ): Overføring feilet! ( PLST feilet!)" if fail else " (ZQ): Overføring ferdig!")]
    if fail:
        messages.append(name + "@: Overføring feilet - ESS deaktivert for neste kjøring")

if opts.get("answer", True):
    result = "Q25004" if fail else "0"
    text = "Feil ved oppkobling mot enheten" if fail else "OK"
    frag = ('<machine name="%s(%s)">\r\n<products>\r\n<product number="PLST" result="%s">%s</product>'
            '</products>\r\n</machine>\r\n') % (name, host, result, text)
    with open(os.path.join(here, "SVAR_TMP.TXT"), "wb") as f:
        f.write(frag.encode("cp1252"))

time.sleep(opts.get("wait", 0.1))
if opts.get("connect", True):
    s = socket.create_connection(("127.0.0.1", port))
    for m in messages:
        data = (m + "#").encode("cp1252")
        if opts.get("split", False):
            half = len(data) // 2
            s.sendall(data[:half])
            time.sleep(0.2)
            s.sendall(data[half:])
        else:
            s.sendall(data)
        time.sleep(0.05)
    time.sleep(opts.get("hold", 0))
    s.close()
time.sleep(opts.get("after", 0))
if opts.get("killed", False):
    os.kill(os.getpid(), signal.SIGKILL)
