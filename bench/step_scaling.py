#!/usr/bin/env python3
"""Times the STEP reader on assemblies of many uses of one part.

    bench/step_scaling.py BUILD_DIR [--uses 10000,20000,40000,100000]
                          [--plain-up-to 20000] [--runs 3]

BUILD_DIR is a build tree (build/default): its tools/matvisu/matvisu and
bench/matvisu-step-bench are used. The helper writes, through Open
CASCADE's writer, an assembly of two uses of one coloured part (flat) and
an assembly of sub-assemblies of two uses of it (balanced); this script grows
them in their text to N uses (flat: one assembly of N uses; balanced: √N
sub-assemblies, each its own product, of √N uses each), each use a copy of
the first with its own placement.

For each file it times, in the same run: `matvisu show --quiet` (to
/dev/null) with the new reader, with the plain reader
(MATVISU_STEP_READER=plain; only up to --plain-up-to uses, as its time
grows with the square of the uses, and run once), and Open CASCADE's
ReadFile alone, the best of --runs runs of each but the plain reader. It
prints a Markdown table, the growth exponent of each column from the
smallest to the largest file (log(t2 / t1) / log(n2 / n1): 1 for linear)
and the ratios show / ReadFile and plain / new.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile
import time

ENTITY = re.compile(r"#(\d+) = (.*?);\n", re.S)
REFERENCE = re.compile(r"#(\d+)")


def parse(text):
    head, data = text.split("DATA;\n", 1)
    data, tail = data.split("ENDSEC;\n", 1)
    entities = {int(number): body for number, body in ENTITY.findall(data)}
    return head, entities, "ENDSEC;\n" + tail


def references(body):
    return [int(number) for number in REFERENCE.findall(body)]


def uses_by_parent(entities):
    """Each assembly's uses: for each, the entities that belong to it alone
    (the usage, its shape, the context dependent representation, the
    relationship, the transformation and the placement in the parent's
    representation with its point and directions)."""
    sharing = {}
    for number, body in entities.items():
        for referenced in references(body):
            sharing.setdefault(referenced, []).append(number)

    def shared_by(number, kind):
        return [s for s in sharing.get(number, []) if kind in entities[s]]

    parents = {}
    for number, body in sorted(entities.items()):
        if not body.startswith("NEXT_ASSEMBLY_USAGE_OCCURRENCE("):
            continue
        shape = shared_by(number, "PRODUCT_DEFINITION_SHAPE(")[0]
        dependent = shared_by(shape, "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(")[0]
        relationship = references(entities[dependent])[0]
        transformation = [r for r in references(entities[relationship])
                          if "ITEM_DEFINED_TRANSFORMATION(" in entities[r]][0]
        placement = references(entities[transformation])[1]
        own = [number, shape, dependent, relationship, transformation, placement]
        own += references(entities[placement])
        parent = references(body)[0]
        parents.setdefault(parent, []).append((own, placement))
    return parents


def grow(text, count):
    """`text` with the first use of each assembly of parts copied to `count`
    uses, and its other uses left out; the uses of sub-assemblies stay."""
    head, entities, tail = parse(text)
    parents = uses_by_parent(entities)
    next_number = max(entities) + 1
    for parent, uses in parents.items():
        if any(references(entities[own[0]])[1] in parents for own, _ in uses):
            continue
        (first, first_placement), others = uses[0], uses[1:]
        for own, _ in others:
            for number in own:
                del entities[number]
        removed = {placement for _, placement in others}
        placements = [first_placement]
        for copy in range(1, count):
            renumbered = {}
            for number in first:
                renumbered[number] = next_number
                next_number += 1
            for number in first:
                body = REFERENCE.sub(
                    lambda m: "#%d" % renumbered.get(int(m.group(1)), int(m.group(1))),
                    entities[number])
                entities[renumbered[number]] = body
            point = [r for r in references(entities[first_placement])][0]
            entities[renumbered[point]] = "CARTESIAN_POINT('',(%d.,%d.,0.))" % (
                5 * (copy % 100), 5 * (copy // 100))
            placements.append(renumbered[first_placement])
        # The parent's representation lists the placements of its uses.
        for number, body in entities.items():
            items = re.match(r"SHAPE_REPRESENTATION\('',\((.*?)\),(#\d+)\)$", body, re.S)
            if items and "#%d" % first_placement in items.group(1).split(","):
                kept = [i for i in items.group(1).split(",")
                        if int(i[1:]) not in removed and int(i[1:]) != first_placement]
                listed = kept + ["#%d" % p for p in placements]
                entities[number] = "SHAPE_REPRESENTATION('',(%s),%s)" % (
                    ",".join(listed), items.group(2))
                break
    data = "".join("#%d = %s;\n" % (n, entities[n]) for n in sorted(entities))
    return head + "DATA;\n" + data + tail


def seconds(command, env=None, runs=1):
    """The best of `runs` runs of `command`: the shared machine's load only
    ever adds to a time."""
    best = math.inf
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              env=env)
        if done.returncode != 0:
            sys.exit("%s: %s" % (" ".join(command), done.stderr.decode()))
        best = min(best, time.perf_counter() - start)
    return best


def readfile_seconds(helper, name, runs):
    return min(float(subprocess.run([helper, "readfile", name], capture_output=True,
                                    check=True).stdout) for _ in range(runs))


def exponent(n1, t1, n2, t2):
    return math.log(t2 / t1) / math.log(n2 / n1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--uses", default="10000,20000,40000,100000")
    parser.add_argument("--plain-up-to", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    matvisu = os.path.join(arguments.build, "tools/matvisu/matvisu")
    helper = os.path.join(arguments.build, "bench/matvisu-step-bench")
    sizes = [int(n) for n in arguments.uses.split(",")]
    plain_env = dict(os.environ, MATVISU_STEP_READER="plain")
    rows = {}
    with tempfile.TemporaryDirectory() as directory:
        for kind in ("flat", "balanced"):
            for n in sizes:
                side = max(2, round(math.sqrt(n)))
                template = os.path.join(directory, "%s-template.step" % kind)
                subprocess.run([helper, "template", kind] +
                               ([str(side)] if kind == "balanced" else []) + [template],
                               check=True)
                with open(template) as file:
                    text = file.read()
                occurrences = n if kind == "flat" else side * side
                name = os.path.join(directory, "%s-%d.step" % (kind, n))
                with open(name, "w") as file:
                    file.write(grow(text, n if kind == "flat" else side))
                show = seconds([matvisu, "show", "--quiet", name], runs=arguments.runs)
                plain = (seconds([matvisu, "show", "--quiet", "--step-timeout", "0", name],
                                 plain_env) if n <= arguments.plain_up_to else None)
                readfile = readfile_seconds(helper, name, arguments.runs)
                rows[(kind, n)] = (occurrences, os.path.getsize(name), plain, show,
                                   readfile)
                print("%s %d: plain %s, new %.2f s, ReadFile %.2f s" % (
                    kind, n, "-" if plain is None else "%.2f s" % plain, show, readfile),
                      file=sys.stderr)
    print("| file | occurrences | MB | plain reader | new reader | ReadFile alone "
          "| new / ReadFile | plain / new |")
    print("|---|---|---|---|---|---|---|---|")
    for (kind, n), (occurrences, size, plain, show, readfile) in rows.items():
        print("| %s %d | %d | %.1f | %s | %.2f s | %.2f s | %.2f | %s |" % (
            kind, n, occurrences, size / 1e6, "-" if plain is None else "%.2f s" % plain,
            show, readfile, show / readfile,
            "-" if plain is None else "%.0f×" % (plain / show)))
    for kind in ("flat", "balanced"):
        first, last = rows[(kind, sizes[0])], rows[(kind, sizes[-1])]
        print("\n%s, %d to %d uses: growth exponent of the new reader %.2f, "
              "of ReadFile %.2f" % (
                  kind, sizes[0], sizes[-1],
                  exponent(first[0], first[3], last[0], last[3]),
                  exponent(first[0], first[4], last[0], last[4])))
        plains = [(n, rows[(kind, n)]) for n in sizes if rows[(kind, n)][2] is not None]
        if len(plains) >= 2:
            (n1, r1), (n2, r2) = plains[0], plains[-1]
            print("%s, %d to %d uses: growth exponent of the plain reader %.2f" % (
                kind, n1, n2, exponent(r1[0], r1[2], r2[0], r2[2])))


if __name__ == "__main__":
    main()
