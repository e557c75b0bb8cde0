#!/usr/bin/env python3
"""Runs matvisu on real STEP and IGES files and holds its colours against Open CASCADE's.

check_real_files.py --bin DIR [--jobs N] [--three-mf N] FILE.step|FILE.igs...

DIR holds the built `matvisu`, `xcafcolours` and `threemfcolours`. On each file, `show` (text
and JSON), `bare`, `check`, `export` and `render --unlit` must end with a
status they document: 0, or 1 for `check` (warnings). A signal, a status of
128 or more, any other status, or a verb still running after five minutes
is a failure. Then `xcafcolours` (Open CASCADE's document explorer and
colour tool) and what matvisu says that explorer shows must agree on every
part occurrence, in order: its colour, the colours of its coloured
sub-shapes by type, and whether some faces are left for a rest that shows
the part's colour. What matvisu says the explorer shows is `show --format
json` with the colour that each of `check --format json`'s explorer warnings
gives instead, so the prediction costs no run of its own. And
`show --format json --faces` by default (the structure reader where it reads
the file) and with MATVISU_STEP_READER=full must be the same, byte for byte.
Last, one colour edit per file (a core on its first face, or its first
part) saved with `apply -o FILE.step` must edit the file's text: every
entity that is not styling is in the output, with its number, byte for
byte (but what held up a colour in context that the edit removed); the output is at most 2% larger than the file, besides its new
styling; and `xcafcolours` of the output agrees with `show` of the edited
model (`apply -o FILE.json`) as above. An edit that the text edit leaves to
Open CASCADE's writer (docs/step.md says which) is listed with its reason
and counted, not failed.
An IGES file has no text edit; instead, every colour it shows must be one
its text holds (a colour definition, entity 314, in percent times 2.55 and
rounded, or a predefined colour number), and a file whose entities refer
to colours must show some. N files of the list (spread evenly, 6 unless
told) are also exported to 3MF (`export -o FILE.3mf`) and read back with
lib3mf (`threemfcolours`): one object per shown part occurrence, in the
colours of its faces that `show` gives; where PrusaSlicer is installed,
`prusa-slicer --info` must read as many objects.
Prints the counts and every failure and disagreement; status 1 when there
is any. `render` needs an X display (xvfb-run).
"""

import argparse
import concurrent.futures
import decimal
import json
import os
import re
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


def explorer_colours(check):
    """Path -> the colour the explorer shows instead, from `check --format json`."""
    return {warning["path"]: warning["explorer"] for warning in check["warnings"]
            if "explorer" in warning}


def matvisu_parts(show, instead=None):
    """The part occurrences of `show --format json` as the explorer shows them
    (`instead`: path -> colour), each with its pieces."""
    parts = []
    for occurrence in show["occurrences"]:
        kind = occurrence["kind"]
        shown = occurrence["shown"]["colour"] if occurrence["shown"] else None
        shown = (instead or {}).get(occurrence["path"], shown)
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

# The entity types of presentation styling, which a colour edit may remove,
# write again or add (step/StepStyleText.cpp).
STYLING = {
    "STYLED_ITEM", "OVER_RIDING_STYLED_ITEM", "CONTEXT_DEPENDENT_OVER_RIDING_STYLED_ITEM",
    "PRESENTATION_STYLE_ASSIGNMENT", "PRESENTATION_STYLE_BY_CONTEXT", "SURFACE_STYLE_USAGE",
    "SURFACE_SIDE_STYLE", "SURFACE_STYLE_FILL_AREA", "FILL_AREA_STYLE",
    "FILL_AREA_STYLE_COLOUR", "COLOUR_RGB", "DRAUGHTING_PRE_DEFINED_COLOUR", "CURVE_STYLE",
    "DRAUGHTING_PRE_DEFINED_CURVE_FONT", "SURFACE_STYLE_RENDERING",
    "SURFACE_STYLE_RENDERING_WITH_PROPERTIES", "SURFACE_STYLE_TRANSPARENT",
    "SURFACE_STYLE_BOUNDARY", "SURFACE_STYLE_SILHOUETTE", "SURFACE_STYLE_CONTROL_GRID",
    "SURFACE_STYLE_PARAMETER_LINE", "SURFACE_STYLE_SEGMENTATION_CURVE", "POINT_STYLE",
    "PRE_DEFINED_POINT_MARKER_SYMBOL", "INVISIBILITY",
    "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION"}
# A string, a comment or an entity's end: what the DATA section is cut at.
TOKEN = re.compile(rb"'(?:[^']|'')*'|/\*.*?\*/|;", re.S)
ENTITY = re.compile(rb"\s*#(\d+)\s*=\s*([A-Z0-9_]*)")


def entities(text):
    """Number -> (type, text) of each entity of a STEP file's DATA section."""
    start = text.index(b"DATA;") + len(b"DATA;")
    found = {}
    for token in TOKEN.finditer(text, start):
        if token.group() != b";":
            continue
        head = ENTITY.match(text, start)
        if not head:
            break  # ENDSEC
        found[int(head.group(1))] = (head.group(2).decode(),
                                     text[head.start(1) - 1:token.end()])
        start = token.end()
    return found


def references(text):
    """The entity numbers an entity's text names, past its own."""
    return [int(number) for number in re.findall(rb"#(\d+)", text[text.index(b"=") + 1:])]


def context_chains(found):
    """The entities that hold the colours in context of `entities` up, which
    an edit that rewrites those colours removes with them: the
    representation of a style's context, its definition as the shape of a
    SPECIFIED_HIGHER_USAGE_OCCURRENCE, and that usage with those nested in it."""
    def kind(number):
        return found.get(number, ("", b""))[0]
    shapes = {}
    for number, (entity_kind, text) in found.items():
        named = references(text)
        if entity_kind == "SHAPE_DEFINITION_REPRESENTATION" and len(named) == 2 and \
                kind(named[0]) == "PRODUCT_DEFINITION_SHAPE":
            shapes[named[1]] = (number, named[0], references(found[named[0]][1])[-1])
    chains = set()
    for number, (entity_kind, text) in found.items():
        if entity_kind != "PRESENTATION_STYLE_BY_CONTEXT":
            continue
        representation = references(text)[-1]
        definition, shape, usage = shapes.get(representation, (0, 0, 0))
        if kind(usage) != "SPECIFIED_HIGHER_USAGE_OCCURRENCE":
            continue
        chains |= {representation, definition, shape}
        while kind(usage) == "SPECIFIED_HIGHER_USAGE_OCCURRENCE" and usage not in chains:
            chains.add(usage)
            usage = references(found[usage][1])[-2]  # its upper usage
    return chains


def colour_edit(occurrences):
    """A core on the first face's reference, or the first part's; none when
    their names hold a line end, which no edit script can write."""
    for kind in ("face", "part"):
        for occurrence in occurrences:
            if occurrence["kind"] == kind and not set("\r\n") & set(occurrence["reference"]):
                shown = occurrence["shown"]["colour"] if occurrence["shown"] else None
                colour = "#654321" if shown == "#123456" else "#123456"
                name = occurrence["reference"].replace("\\", "\\\\").replace('"', '\\"')
                return 'core "%s" "%s"\n' % (name, colour)
    return None


def check_colour_edit(bin_dir, step, show, scratch):
    """(failures, disagreements, rewritten) of one colour edit saved as STEP;
    `rewritten` is the reason Open CASCADE's writer wrote it, when it did."""
    matvisu = os.path.join(bin_dir, "matvisu")
    script = colour_edit(show["occurrences"])
    if script is None:
        return [], [], None
    edits = os.path.join(scratch, "edits.txt")
    with open(edits, "w") as out:
        out.write(script)
    edited_step = os.path.join(scratch, "edited.step")
    edited_json = os.path.join(scratch, "edited.json")
    failures = []
    rewritten = None
    for output in (edited_step, edited_json):
        status, _, err = run([matvisu, "apply", "-o", output, step, edits])
        note = err.decode("utf-8", "replace").strip()
        if status != 0:
            failures.append("%s: apply -o %s: %s: %s" % (
                step, os.path.basename(output), status_text(status), note))
        elif output == edited_step and "styling edited" not in note:
            rewritten = "%s: %s" % (step, note)
    if failures:
        return failures, [], None
    if rewritten:
        return [], [], rewritten
    with open(step, "rb") as before_file, open(edited_step, "rb") as after_file:
        before, after = before_file.read(), after_file.read()
    kept, written = entities(before), entities(after)
    found = []
    chains = context_chains(kept)
    for number, (kind, text) in kept.items():
        if kind in STYLING or (number in chains and number not in written):
            continue
        if written.get(number, (None, None))[1] != text:
            found.append("entity #%d is not kept as it was" % number)
            break
    styling = sum(len(text) + 1 for number, (kind, text) in written.items()
                  if kind in STYLING or number not in kept)
    if len(after) > len(before) * 1.02 + styling:
        found.append("%d bytes written of %d, %d of them styling" % (len(after), len(before),
                                                                    styling))
    status, out, err = run([os.path.join(bin_dir, "xcafcolours"), edited_step])
    shown_status, shown, _ = run([matvisu, "show", "--as", "explorer", "--format", "json",
                                  edited_json])
    if status != 0 or shown_status != 0:
        return ["%s: the edited file: xcafcolours %s, show %s" % (
            step, status_text(status), status_text(shown_status))], [], None
    occt = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    found += compare(occt, matvisu_parts(json.loads(shown)))
    return [], ["%s: after %s: %s" % (step, script.strip(), what) for what in found], None


def is_iges(model):
    return model.lower().endswith((".igs", ".iges"))


# Open CASCADE's colours for the predefined colour numbers of IGES.
PREDEFINED = {1: "#000000", 2: "#ff0000", 3: "#00ff00", 4: "#0000ff", 5: "#ffff00",
              6: "#ff00ff", 7: "#00ffff", 8: "#ffffff"}


def iges_colours(text):
    """(the colours an IGES file's entities refer to, whether any refers to one)."""
    lines = text.decode("latin-1").splitlines()
    section = {letter: [line for line in lines if len(line) >= 73 and line[72] == letter]
               for letter in "DP"}
    definitions, used = {}, set()
    entries = section["D"]
    for first, second in zip(entries[0::2], entries[1::2]):
        kind, pointer = int(first[0:8]), int(first[8:16])
        count, colour = int(second[24:32]), int(second[16:24].strip() or 0)
        if kind == 314:
            parameters = "".join(line[:64] for line in
                                 section["P"][pointer - 1:pointer - 1 + count])
            # Exact decimals: 50 percent is 127.5, which Open CASCADE rounds up.
            values = parameters.split(";")[0].split(",")[1:4]
            definitions[int(first[73:80])] = "#%02x%02x%02x" % tuple(
                int((decimal.Decimal(value.replace("D", "E")) * 255 / 100).quantize(
                    1, decimal.ROUND_HALF_UP)) for value in values)
        if colour:
            used.add(colour)
    colours = {PREDEFINED.get(colour) if colour > 0 else definitions.get(-colour)
               for colour in used}
    return colours - {None}, bool(used)


def check_iges_colours(model, show):
    """Disagreements between the colours `show` gives and an IGES file's text."""
    with open(model, "rb") as text:
        colours, refers = iges_colours(text.read())
    shown = {occurrence["shown"]["colour"] for occurrence in show["occurrences"]
             if occurrence["shown"]}
    found = ["%s: shows %s, which its text does not hold (it holds %s)"
             % (model, colour, ", ".join(sorted(colours)) or "none")
             for colour in sorted(shown - colours)]
    if refers and not shown:
        found.append("%s: its entities refer to colours, and none is shown" % model)
    return found


SLICER = "/usr/bin/prusa-slicer"


def check_three_mf(bin_dir, model, show_json, scratch):
    """(failures, disagreements, objects) of the 3MF export of one file."""
    three_mf = os.path.join(scratch, "out.3mf")
    status, _, err = run([os.path.join(bin_dir, "matvisu"), "export", model, "-o", three_mf])
    if status != 0:
        return ["%s: export -o out.3mf: %s: %s" % (
            model, status_text(status), err.decode("utf-8", "replace").strip())], [], 0
    shown = os.path.join(scratch, "show.json")
    with open(shown, "wb") as out:
        out.write(show_json)
    status, out, err = run([os.path.join(bin_dir, "threemfcolours"), three_mf, shown])
    lines = out.decode("utf-8", "replace").splitlines()
    if status not in (0, 1) or not lines:
        return ["%s: threemfcolours: %s: %s" % (
            model, status_text(status), err.decode("utf-8", "replace").strip())], [], 0
    found = ["%s: 3MF: %s" % (model, line) for line in lines[1:]]
    objects = int(re.match(r"objects (\d+)", lines[0]).group(1))
    if os.path.exists(SLICER):
        # One "[out.3mf]" line per object; a line of its log starts with [ too.
        status, out, _ = run([SLICER, "--info", three_mf])
        read = out.decode("utf-8", "replace").splitlines().count("[out.3mf]")
        if status != 0 or read != objects:
            found.append("%s: prusa-slicer --info: %s, %d objects of %d" % (
                model, status_text(status), read, objects))
    return [], found, objects


def check_file(bin_dir, step, three_mf=False):
    """What one file gives: its failures, disagreements, parts, faces,
    pieces, whether the structure reader read it, why Open CASCADE's writer
    wrote its colour edit (None when the text edit did), and the objects of
    its 3MF (None when not exported)."""
    matvisu = os.path.join(bin_dir, "matvisu")
    result = {"failures": [], "disagreements": [], "parts": 0, "faces": 0, "pieces": 0,
              "structure": False, "rewritten": None, "objects": None}
    failures = result["failures"]
    failed = set()
    outputs = {}
    with tempfile.TemporaryDirectory() as scratch:
        verbs = {
            "show": ["show", "--no-color", step],
            "show-json": ["show", "--format", "json", step],
            "bare": ["bare", step],
            "check": ["check", "--format", "json", step],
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
        return result
    status, out, err = run([os.path.join(bin_dir, "xcafcolours"), step])
    if status != 0:
        why = err.decode("utf-8", "replace").strip()
        failures.append("%s: xcafcolours: %s: %s" % (step, status_text(status), why))
        return result
    occt = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    show = json.loads(outputs["show-json"])
    instead = {} if "check" in failed else explorer_colours(json.loads(outputs["check"]))
    disagreements = result["disagreements"]
    disagreements += ["%s: %s" % (step, what)
                      for what in compare(occt, matvisu_parts(show, instead))]
    structure = run([matvisu, "show", "--format", "json", "--faces", step], "structure")
    if structure[0] == 0:
        full = run([matvisu, "show", "--format", "json", "--faces", step], "full")
        if full[:2] != structure[:2]:
            disagreements.append("%s: the structure reader and the full read differ" % step)
    with tempfile.TemporaryDirectory() as scratch:
        if is_iges(step):
            disagreements += check_iges_colours(step, show)
        else:
            edit_failures, edit_disagreements, result["rewritten"] = check_colour_edit(
                bin_dir, step, show, scratch)
            failures += edit_failures
            disagreements += edit_disagreements
        if three_mf:
            three_failures, three_disagreements, result["objects"] = check_three_mf(
                bin_dir, step, outputs["show-json"], scratch)
            failures += three_failures
            disagreements += three_disagreements
    result.update(parts=len(occt), faces=sum(part["faces"] for part in occt),
                  pieces=sum(sum(part["pieces"].values()) for part in occt),
                  structure=structure[0] == 0)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True,
                        help="directory of matvisu, xcafcolours and threemfcolours")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--three-mf", type=int, default=6,
                        help="how many of the files to export to 3MF and read back")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    start = time.monotonic()
    count = len(options.files)
    wanted = min(options.three_mf, count)
    exported = {index * count // wanted for index in range(wanted)}
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(
            lambda indexed: check_file(options.bin, indexed[1], indexed[0] in exported),
            enumerate(options.files)))
    total = {key: sum(result[key] for result in results)
             for key in ("parts", "faces", "pieces", "structure")}
    failures = [line for result in results for line in result["failures"]]
    disagreements = [line for result in results for line in result["disagreements"]]
    rewritten = [result["rewritten"] for result in results if result["rewritten"]]
    objects = [result["objects"] for result in results if result["objects"] is not None]
    for line in failures + disagreements + rewritten:
        print(line)
    print("files %d (%d IGES, %d read by the structure reader), part occurrences %d, "
          "faces %d, coloured sub-shapes compared %d, colour edits written by Open "
          "CASCADE's writer %d, 3MF exports read back %d (%d objects%s), failures %d, "
          "disagreements %d, %.0f s with %d jobs"
          % (count, sum(1 for model in options.files if is_iges(model)), total["structure"],
             total["parts"], total["faces"], total["pieces"], len(rewritten), len(objects),
             sum(objects), ", by prusa-slicer too" if os.path.exists(SLICER) else "",
             len(failures), len(disagreements), time.monotonic() - start, options.jobs))
    return 1 if failures or disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
