#!/usr/bin/env python3
"""Plants hand-written faults one at a time and tells which ones the tests catch.

Each fault in a list file is three fields separated by tabs (a newline in
a field is written \u23ce): a source file,
a piece of its text and what that piece becomes. The tree as committed
(git HEAD) is copied to a scratch directory and built there once; then, for
each fault, the piece is replaced, the build and ctest run, and the file is
put back. A fault whose piece is missing, or that no longer builds, is
reported as such and counts neither way.

    tests/mutation/plant.py tests/mutation/command.txt [SCRATCH]
"""
import os
import shutil
import subprocess
import sys

ROOT = subprocess.check_output(["git", "rev-parse", "--show-toplevel"], text=True).strip()


def run(command, cwd, log):
    with open(log, "a") as out:
        return subprocess.call(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)


def faults(list_file):
    for number, line in enumerate(open(list_file, encoding="utf-8"), 1):
        if line.strip() and not line.startswith("#"):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3:
                sys.exit(f"{list_file}:{number}: expected FILE<tab>TEXT<tab>REPLACEMENT")
            yield number, [field.replace("\u23ce", "\n") for field in fields]


def main():
    list_file = os.path.abspath(sys.argv[1])
    scratch = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                              os.path.join(ROOT, "build", "mutation"))
    source, build, log = (os.path.join(scratch, name) for name in ("src", "build", "log"))
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    subprocess.check_call(f"git archive HEAD | tar -x -C {source}", shell=True, cwd=ROOT)
    configure = ["cmake", "-S", source, "-B", build, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DBUILD_TESTING=ON"]
    if run(configure, scratch, log) or run(["ninja", "-C", build], scratch, log):
        sys.exit(f"the unchanged tree does not build: see {log}")
    jobs = str(os.cpu_count() or 2)
    caught = planted = 0
    for number, (path, text, replacement) in faults(list_file):
        target = os.path.join(source, path)
        original = open(target, encoding="utf-8").read()
        if original.count(text) != 1:
            print(f"{number}: {path}: the text is found {original.count(text)} times", flush=True)
            continue
        open(target, "w", encoding="utf-8").write(original.replace(text, replacement))
        try:
            if run(["ninja", "-C", build], scratch, log):
                print(f"{number}: {path}: does not build", flush=True)
                continue
            failed = run(["xvfb-run", "-a", "ctest", "--test-dir", build, "-j", jobs,
                          "--stop-on-failure", "--timeout", "120"], scratch, log)
            planted += 1
            caught += failed != 0
            print(f"{number}: {path}: {'caught' if failed else 'NOT CAUGHT'}: "
                  f"{text.strip()} -> {replacement.strip()}", flush=True)
        finally:
            open(target, "w", encoding="utf-8").write(original)
    print(f"caught {caught} of {planted}")
    run(["ninja", "-C", build], scratch, log)


if __name__ == "__main__":
    main()
