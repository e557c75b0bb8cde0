#!/usr/bin/env python3
"""The structure reader against Open CASCADE's read, on the largest real files.

    bench/step_structure.py BUILD_DIR [--runs 3] [--count 10] [FILE.step ...]

BUILD_DIR is a build tree (build/default): its tools/matvisu/matvisu and
bench/matvisu-step-bench are used. Without files, the `--count` largest of
the real-file sample that .ci/steps/80-real-files.sh unpacks (its files.txt
in the cache). For each file, in the same run and in turn: `matvisu show`
(to /dev/null) with the structure reader (the default where it reads the
file), the same with the full read (MATVISU_STEP_READER=full), and Open
CASCADE's ReadFile and ReadFile + Transfer into an XCAF document in the
helper's process; the best of --runs runs of each, and the peak resident
memory of each `show` (the full read's child included). Then whether both
readers give the same `show --format json --faces`, byte for byte. Prints a
Markdown table and the largest ratio of each column.
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile


def timed(arguments, env=None):
    """(seconds, peak resident MB) of one run, through /usr/bin/time."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %M"] + arguments,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       env=dict(os.environ, **(env or {})))
        seconds, kilobytes = report.read().split()[-2:]
    return float(seconds), int(kilobytes) / 1000


def best(runs, arguments, env=None):
    results = [timed(arguments, env) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def helper_times(helper, step, runs):
    """(ReadFile, ReadFile + Transfer) in seconds, the best of `runs`."""
    times = []
    for _ in range(runs):
        out = subprocess.run([helper, "transfer", step], capture_output=True, text=True,
                             check=True).stdout.split()
        times.append((float(out[0]), float(out[1])))
    return min(t[0] for t in times), min(t[1] for t in times)


def report(matvisu, step, reader):
    return subprocess.run([matvisu, "show", "--format", "json", "--faces", step],
                          capture_output=True, env=dict(os.environ, MATVISU_STEP_READER=reader)
                          ).stdout


def sample_list():
    """Every file of the real-file sample."""
    cache = os.environ.get("ZORMATVISUALGO_REAL_FILES_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "zormatvisualgo")
    lists = sorted(glob.glob(os.path.join(cache, "sample-*", "files.txt")))
    if not lists:
        sys.exit("no real-file sample in %s: run .ci/steps/80-real-files.sh first" % cache)
    with open(lists[-1]) as listing:
        return [line.strip() for line in listing if line.strip()]


def sample_files(count):
    """The `count` largest files of the real-file sample."""
    return sorted(sample_list(), key=os.path.getsize, reverse=True)[:count]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()
    matvisu = os.path.join(options.build, "tools", "matvisu", "matvisu")
    helper = os.path.join(options.build, "bench", "matvisu-step-bench")
    files = options.files or sample_files(options.count)
    print("| file | MB | `show`, structure reader | x ReadFile+Transfer | `show`, full read "
          "| x ReadFile+Transfer | ReadFile+Transfer | ReadFile | same report | peak MB, "
          "structure | peak MB, full |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|")
    worst = [0.0, 0.0]
    differences = 0
    for step in files:
        structure = best(options.runs, [matvisu, "show", step],
                         {"MATVISU_STEP_READER": "structure"})
        full = best(options.runs, [matvisu, "show", step], {"MATVISU_STEP_READER": "full"})
        parse, transfer = helper_times(helper, step, options.runs)
        same = report(matvisu, step, "structure") == report(matvisu, step, "full")
        differences += not same
        ratios = (structure[0] / transfer, full[0] / transfer)
        worst = [max(w, r) for w, r in zip(worst, ratios)]
        print("| %s | %.1f | %.3f s | %.2f | %.2f s | %.2f | %.2f s | %.2f s | %s | %.0f | %.0f |"
              % (os.path.basename(step), os.path.getsize(step) / 1e6, structure[0], ratios[0],
                 full[0], ratios[1], transfer, parse, "yes" if same else "**no**",
                 structure[1], full[1]), flush=True)
    print("\nlargest x ReadFile+Transfer: structure reader %.2f, full read %.2f; "
          "files whose reports differ: %d of %d" % (worst[0], worst[1], differences,
                                                  len(files)))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
