#!/usr/bin/python3
# A stand-in for a program that korapp starts (installed under the name it
# stands for: zqascii, qdcwin, QD_ZAP, a PDF viewer). It appends one line to
# the file named by STANDIN_LOG: its name, its working folder and its
# arguments, separated by TABs. STANDIN_CREATE_<NAME> (NAME its own name in
# capitals) names files it then leaves in its working folder, separated by
# ":" (an engine that leaves its error messages file, for example), and
# STANDIN_EXIT_<NAME> the code it then ends with (0 without it).
import os
import sys

me = os.path.basename(sys.argv[0])
log = os.environ.get("STANDIN_LOG")
if log:
    with open(log, "a", encoding="utf-8") as f:
        f.write("\t".join([me, os.getcwd()] + sys.argv[1:]) + "\n")
for name in filter(None, os.environ.get("STANDIN_CREATE_" + me.upper(), "").split(":")):
    with open(name, "w", encoding="utf-8") as f:
        f.write(me + " failed\n")
sys.exit(int(os.environ.get("STANDIN_EXIT_" + me.upper(), "0")))
