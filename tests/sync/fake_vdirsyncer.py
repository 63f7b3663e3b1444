#!/usr/bin/python3
"""Stands in for vdirsyncer in the sync tests that need no server.

Behaves as FAKE_VDIRSYNCER_MODE says: "ok", "etag-once" (the first sync of
calendar work fails as a save racing it makes it fail), "always-fails",
"slow" (each sync takes a while and notes when it ran in FAKE_VDIRSYNCER_LOG),
or "gone-after-check" (the first discovery finds the calendars, later ones
cannot reach the server).
"""
import os
import sys
import time

mode = os.environ.get("FAKE_VDIRSYNCER_MODE", "ok")
state = os.environ["FAKE_VDIRSYNCER_STATE"]
args = sys.argv[1:]
if args[:1] == ["-c"]:
    args = args[2:]
command = args[0] if args else ""


def say(line):
    print(line, file=sys.stderr)


if command == "discover":
    counter = os.path.join(state, "discovers")
    n = int(open(counter).read()) + 1 if os.path.exists(counter) else 1
    open(counter, "w").write(str(n))
    if mode == "gone-after-check" and n > 1:
        say("error: Cannot connect to host 127.0.0.1:1 ssl:default [Connect call failed ('127.0.0.1', 1)]")
        sys.exit(1)
    say("Discovering collections for pair quillmark")
    say("quillmark_local:")
    say("quillmark_server:")
    say('  - "work" ("Work")')
    os.makedirs(os.path.join(os.environ["FAKE_VDIRSYNCER_STORE"], "work"), exist_ok=True)
elif command == "sync":
    counter = os.path.join(state, "syncs")
    n = int(open(counter).read()) + 1 if os.path.exists(counter) else 1
    open(counter, "w").write(str(n))
    if mode == "slow":
        began = time.monotonic()
        time.sleep(1.0)
        with open(os.environ["FAKE_VDIRSYNCER_LOG"], "a") as log:
            log.write("%f %f\n" % (began, time.monotonic()))
    say("Syncing quillmark/work")
    if (mode == "etag-once" and n == 2) or mode == "always-fails":
        say("Copying (uploading) item a to quillmark_server/work")
        say("error: Unknown error occurred for quillmark/work: ('\"1;2\"', '\"1;3\"')")
        say("error: Use `-vdebug` to see the full traceback.")
        sys.exit(1)
    if n > 1:
        say("Copying (updating) item b to quillmark_local/work")
elif command == "metasync":
    say("Metasyncing quillmark_meta/work")
