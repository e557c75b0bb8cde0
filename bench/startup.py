#!/usr/bin/env python3
"""Times the start of matvisu builds against a baseline build, interleaved.

    bench/startup.py BASELINE/matvisu OTHER/matvisu... [--runs N] [-- ARGS]

Runs each command with ARGS (`show`, the bundled model, by default; output
to /dev/null) N times (200 by default), the commands taking turns so that
all see the same state of a shared machine, and prints each one's median
and its ratio to the first's: with a build without Open CASCADE first, how
much the rest pay at every start.
"""
import argparse
import statistics
import subprocess
import sys
import time


def main():
    argv = sys.argv[1:]
    extra = ["show"]
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[: argv.index("--")]
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("commands", nargs="+")
    parser.add_argument("--runs", type=int, default=200)
    arguments = parser.parse_args(argv)
    times = {command: [] for command in arguments.commands}
    for _ in range(arguments.runs):
        for command in arguments.commands:
            start = time.perf_counter()
            subprocess.run([command] + extra, stdout=subprocess.DEVNULL, check=True)
            times[command].append(time.perf_counter() - start)
    baseline = statistics.median(times[arguments.commands[0]])
    print("command  median ms  x first")
    for command in arguments.commands:
        median = statistics.median(times[command])
        print(f"{command}  {median * 1000:.2f}  {median / baseline:.2f}")


if __name__ == "__main__":
    main()
