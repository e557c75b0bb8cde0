#!/usr/bin/env python3
"""Runs matvisu on real STEP files and holds its colours against Open CASCADE's.

check_real_files.py --bin DIR [--jobs N] FILE.step...

DIR holds the built `matvisu` and `xcafcolours`. On each file, `show` (text
and JSON), `bare`, `check`, `export` and `render --unlit` must end with a
status they document: 0, or 1 for `check` (warnings). A signal, a status of
128 or more, any other status, or a verb still running after five minutes
is a failure. Then `xcafcolours` (Open CASCADE's document explorer and
colour tool) and `show --format json` must agree on every part occurrence,
in order: its colour, the colours of its coloured sub-shapes by type, and
whether some faces are left for a rest that shows the part's colour. And
`show --format json --faces` by default (the structure reader where it reads
the file) and with MATVISU_STEP_READER=full must be the same, byte for byte.
Prints the counts and every failure and disagreement; status 1 when there
is any. `render` needs an X display (xvfb-run).
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time

# Statuses each verb documents for a file it reads.
ALLOWED = {"show": {0}, "show-json": {0}, "bare": {0}, "check": {0, 1},
           "export": {0}, "render": {0}}
PER_VERB_SECONDS = 300  # a stuck verb fails the file rather than the run


def run(arguments, reader=None):
    env = dict(os.environ, MATVISU_STEP_READER=reader) if reader else None
    try:
        done = subprocess.run(arguments, capture_output=True, timeout=PER_VERB_SECONDS,
                              env=env)
    except subprocess.TimeoutExpired:
        return None, b"", b"still running after %d s" % PER_VERB_SECONDS
    return done.returncode, done.stdout, done.stderr


def run_verb(verb, arguments):
    # Under many renders at once, the shared Xvfb now and then refuses a
    # connection; that is the harness's display, not the file's fault.
    for attempt in range(3):
        status, out, err = run(arguments)
        if verb != "render" or status != 1 or b"no X display" not in err:
            break
        time.sleep(1 + attempt)
    return status, out, err


def status_text(status):
    if status is None:
        return "timed out"
    if status < 0:
        return "killed by signal %d" % -status
    return "status %d" % status


def matvisu_parts(show):
    """The part occurrences of `show --format json`, each with its pieces."""
    parts = []
    for occurrence in show["occurrences"]:
        kind = occurrence["kind"]
        shown = occurrence["shown"]["colour"] if occurrence["shown"] else None
        if kind == "part":
            path = occurrence["path"]
            parts.append({"path": path, "depth": 0 if path == "/" else path.count("/") + 1,
                          "colour": shown, "pieces": {}, "rest": []})
        elif kind == "rest":
            parts[-1]["rest"].append(shown)
        elif kind != "assembly":
            key = "%s %s" % (kind, shown)
            parts[-1]["pieces"][key] = parts[-1]["pieces"].get(key, 0) + 1
    return parts


def compare(occt, ours):
    """Disagreements between xcafcolours' lines and matvisu's parts."""
    if len(occt) != len(ours):
        return ["%d part occurrences in Open CASCADE's explorer, %d in show"
                % (len(occt), len(ours))]
    found = []
    offset = ours[0]["depth"] - occt[0]["depth"] if ours else 0
    for theirs, mine in zip(occt, ours):
        where = mine["path"]
        if mine["depth"] - theirs["depth"] != offset:
            found.append("%s: at depth %d, Open CASCADE's part at %d"
                         % (where, mine["depth"], theirs["depth"]))
        if mine["colour"] != theirs["colour"]:
            found.append("%s: shows %s, Open CASCADE %s" % (where, mine["colour"],
                                                              theirs["colour"]))
        if mine["pieces"] != theirs["pieces"]:
            found.append("%s: pieces %s, Open CASCADE %s" % (where, mine["pieces"],
                                                               theirs["pieces"]))
        left = theirs["uncoloured_faces"] > 0 and bool(theirs["pieces"])
        if bool(mine["rest"]) != left or len(mine["rest"]) > 1:
            found.append("%s: %d rests, Open CASCADE %d faces of %d without colour"
                         % (where, len(mine["rest"]), theirs["uncoloured_faces"],
                            theirs["faces"]))
        elif mine["rest"] and mine["rest"][0] != mine["colour"]:
            found.append("%s: the rest shows %s, the part %s" % (where, mine["rest"][0],
                                                                  mine["colour"]))
    return found


def check_file(bin_dir, step):
    """(failures, disagreements, parts, faces, pieces) of one file."""
    matvisu = os.path.join(bin_dir, "matvisu")
    failures = []
    failed = set()
    outputs = {}
    with tempfile.TemporaryDirectory() as scratch:
        verbs = {
            "show": ["show", "--no-color", step],
            "show-json": ["show", "--format", "json", step],
            "bare": ["bare", step],
            "check": ["check", step],
            "export": ["export", step, "-o", os.path.join(scratch, "out.glb")],
            "render": ["render", step, "-o", os.path.join(scratch, "out.png"), "--unlit",
                       "--size", "240x180"],
        }
        for verb, arguments in verbs.items():
            status, out, err = run_verb(verb, [matvisu] + arguments)
            outputs[verb] = out
            if status not in ALLOWED[verb]:
                failed.add(verb)
                line = err.decode("utf-8", "replace").strip().splitlines()
                failures.append("%s: %s: %s%s" % (step, verb, status_text(status),
                                                 ": " + line[-1] if line else ""))
    if "show-json" in failed:
        return failures, [], 0, 0, 0, False
    status, out, err = run([os.path.join(bin_dir, "xcafcolours"), step])
    if status != 0:
        why = err.decode("utf-8", "replace").strip()
        return failures + ["%s: xcafcolours: %s: %s" % (step, status_text(status), why)], \
            [], 0, 0, 0, False
    occt = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    ours = matvisu_parts(json.loads(outputs["show-json"]))
    disagreements = ["%s: %s" % (step, what) for what in compare(occt, ours)]
    structure = run([matvisu, "show", "--format", "json", "--faces", step], "structure")
    if structure[0] == 0:
        full = run([matvisu, "show", "--format", "json", "--faces", step], "full")
        if full[:2] != structure[:2]:
            disagreements.append("%s: the structure reader and the full read differ" % step)
    return (failures, disagreements, len(occt), sum(part["faces"] for part in occt),
            sum(sum(part["pieces"].values()) for part in occt), structure[0] == 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="directory of matvisu and xcafcolours")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    start = time.monotonic()
    failures, disagreements = [], []
    parts = faces = pieces = structure = 0
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        for result in pool.map(lambda step: check_file(options.bin, step), options.files):
            failures += result[0]
            disagreements += result[1]
            parts += result[2]
            faces += result[3]
            pieces += result[4]
            structure += result[5]
    for line in failures + disagreements:
        print(line)
    print("files %d (%d read by the structure reader), part occurrences %d, faces %d, "
          "coloured sub-shapes compared %d, failures %d, disagreements %d, %.0f s with %d jobs"
          % (len(options.files), structure, parts, faces, pieces, len(failures),
             len(disagreements), time.monotonic() - start, options.jobs))
    return 1 if failures or disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
