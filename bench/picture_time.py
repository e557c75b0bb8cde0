#!/usr/bin/env python3
"""The picture verbs against `show`, on a board and the largest real files.

    xvfb-run -a bench/picture_time.py BUILD_DIR [--runs 3] [--count 3]
                                      [--before OTHER_BUILD_DIR] [FILE.step ...]

BUILD_DIR is a build tree (build/default): its tools/matvisu/matvisu and
bench/matvisu-step-bench are used. The files: a board that
`matvisu-step-bench board` writes from parts of the real-file sample that
.ci/steps/80-real-files.sh unpacks (a capacitor used 108 times, an
electrolytic one 20 times, a pin header 4 times and the sample's largest
connector once, as an exporter of circuit boards places them), and the
`--count` largest files of that sample; or the files given. For each, in
turn: `matvisu show` (to /dev/null) as it reads the file (by the structure
reader where it can), `show` with the full read (MATVISU_STEP_READER=full),
`export -o FILE.glb`, `render -o FILE.png` (on the X display of xvfb-run)
and `view -o FILE.html`, the best of --runs runs of each, and the peak
resident memory of the full `show` and of `export` (their children
included). With --before, `export` of the other build too (an earlier tree,
built alike). Prints a Markdown table: the seconds, each picture verb's
time over the full read's, and the .glb's meshes against its nodes with a
mesh.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile

from step_structure import best, sample_files, sample_list

SAMPLE_PARTS = [
    ("Capacitor_SMD.3dshapes/C_0603_1608Metric.step", 108),
    ("Capacitor_SMD.3dshapes/CP_Elec_6.3x5.2.step", 20),
    ("Connector_PinHeader_1.00mm.3dshapes/PinHeader_2x37_P1.00mm_Vertical.step", 4),
]


def write_board(helper, files, directory):
    """The board, of the sample's parts and its largest file."""
    by_tail = {f.split("3dmodels/", 1)[-1]: f for f in files}
    largest = max(files, key=os.path.getsize)
    arguments = []
    for tail, uses in SAMPLE_PARTS:
        arguments += [by_tail[tail], str(uses)]
    arguments += [largest, "1"]
    board = os.path.join(directory, "board.step")
    subprocess.run([helper, "board", board] + arguments, check=True)
    return board


def glb_meshes(glb):
    """(meshes, nodes with a mesh) of a .glb file."""
    with open(glb, "rb") as file:
        data = file.read()
    length = struct.unpack_from("<I", data, 12)[0]
    gltf = json.loads(data[20:20 + length])
    return len(gltf.get("meshes", [])), sum("mesh" in n for n in gltf.get("nodes", []))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("--before")
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("render needs an X display: run it as xvfb-run -a " + sys.argv[0])
    matvisu = os.path.join(options.build, "tools/matvisu/matvisu")
    helper = os.path.join(options.build, "bench/matvisu-step-bench")
    before = options.before and os.path.join(options.before, "tools/matvisu/matvisu")
    work = tempfile.mkdtemp(prefix="picture-time-")
    files = options.files
    if not files:
        files = [write_board(helper, sample_list(), work)] + sample_files(options.count)
    out = os.path.join(work, "out")
    header = ["file", "MB", "show", "show, full read", "export", "render", "view",
              "export / full", "render / full", "view / full"]
    if before:
        header += ["export before", "before / full"]
    header += ["peak MB: full show, export", "meshes / mesh nodes"]
    print("| " + " | ".join(header) + " |")
    print("|" + " --- |" * len(header))
    for step in files:
        show, _ = best(options.runs, [matvisu, "show", "--quiet", step])
        full, full_mb = best(options.runs, [matvisu, "show", "--quiet", step],
                             {"MATVISU_STEP_READER": "full"})
        export, export_mb = best(options.runs, [matvisu, "export", step, "-o", out + ".glb"])
        render, _ = best(options.runs, [matvisu, "render", step, "-o", out + ".png"])
        view, _ = best(options.runs, [matvisu, "view", step, "-o", out + ".html"])
        meshes, nodes = glb_meshes(out + ".glb")
        row = [os.path.basename(step), "%.1f" % (os.path.getsize(step) / 1e6),
               "%.2f s" % show, "%.2f s" % full, "%.2f s" % export, "%.2f s" % render,
               "%.2f s" % view, "%.2f" % (export / full), "%.2f" % (render / full),
               "%.2f" % (view / full)]
        if before:
            old, _ = best(options.runs, [before, "export", step, "-o", out + ".glb"])
            row += ["%.2f s" % old, "%.2f" % (old / full)]
        row += ["%.0f, %.0f" % (full_mb, export_mb), "%d / %d" % (meshes, nodes)]
        print("| " + " | ".join(row) + " |", flush=True)


if __name__ == "__main__":
    main()
