#!/usr/bin/env python3
"""Times the matvisu verbs on generated models and prints the growth.

    bench/command_scaling.py build/default/tools/matvisu/matvisu [--quick]

For each family (flat or balanced, density 0.1 or 1) it generates models of
about 10,000, 40,000, 160,000 and 1,000,000 occurrences (and 100,000 for the
balanced ones), times `show`, `bare` and `stack` of the last occurrence
(output to /dev/null, the best of a few runs), and prints a Markdown table
with the growth exponents: log(t2 / t1) / log(n2 / n1), 1 for linear, of
the times less the start-up (`matvisu --version`, loading its shared
libraries), which does not grow with the model and would flatter them. Deep
chains (64 to 256 levels) get `bare` and `stack` of the deepest occurrence.
--quick leaves the 1,000,000-occurrence models out.
"""
import math
import os
import subprocess
import sys
import tempfile
import time

# (depth, fanout) per size; balanced models have every level full.
FLAT = {"10k": (1, 10000), "40k": (1, 40000), "160k": (1, 160000), "1M": (1, 1000000)}
BALANCED = {"10k": (4, 10), "40k": (4, 14), "100k": (4, 18), "160k": (4, 20),
            "1M": (4, 32)}
DEEP = {"64": (64, 1), "128": (128, 1), "256": (256, 1)}
VERBS = ("show", "bare", "stack")


def occurrences(depth, fanout):
    return sum(fanout ** level for level in range(depth + 1))


def last_path(depth, fanout):
    return "/".join(["i%d" % (fanout - 1)] * depth)


def best_time(command, runs):
    best = math.inf
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        best = min(best, time.perf_counter() - start)
    return best


def measure(matvisu, directory, depth, fanout, density, verbs):
    model = os.path.join(directory, "model-%d-%d-%s.json" % (depth, fanout, density))
    subprocess.run([matvisu, "generate", "--depth", str(depth), "--fanout", str(fanout),
                    "--density", density, "-o", model], check=True)
    runs = 1 if occurrences(depth, fanout) > 500000 else 3
    times = {}
    for verb in verbs:
        arguments = [model, last_path(depth, fanout)] if verb == "stack" else [model]
        times[verb] = best_time([matvisu, verb, "--quiet"] + arguments, runs)
    os.remove(model)
    return times


def exponent(sizes, times, startup, small, large):
    grown = [times[label] - startup for label in (small, large)]
    # Work within a few milliseconds of the start-up is noise, not growth.
    if min(grown) < 0.005:
        return "-"
    return "%.2f" % (math.log(grown[1] / grown[0]) / math.log(sizes[large] / sizes[small]))


def family(matvisu, directory, startup, name, shapes, density, verbs, pairs):
    sizes = {label: occurrences(*shape) for label, shape in shapes.items()}
    times = {label: measure(matvisu, directory, *shape, density, verbs)
             for label, shape in shapes.items()}
    for verb in verbs:
        cells = ["%s, density %s" % (name, density), "`%s`" % verb]
        cells += ["%.3f s" % times[label][verb] for label in shapes]
        cells += [exponent(sizes, {label: times[label][verb] for label in shapes},
                                    startup, small, large)
                  for small, large in pairs if small in shapes and large in shapes]
        print("| " + " | ".join(cells) + " |", flush=True)


def main():
    matvisu = sys.argv[1]
    quick = "--quick" in sys.argv[2:]
    flat = {label: shape for label, shape in FLAT.items() if not (quick and label == "1M")}
    balanced = {label: shape for label, shape in BALANCED.items()
                if not (quick and label == "1M")}
    startup = best_time([matvisu, "--version"], 5)
    print("start-up (`matvisu --version`): %.3f s" % startup)
    print()
    with tempfile.TemporaryDirectory() as directory:
        print("| model | verb | " + " | ".join(flat) + " | exponent 10k to 160k |")
        print("|---|---|" + "---|" * (len(flat) + 1))
        for density in ("0.1", "1"):
            family(matvisu, directory, startup, "flat", flat, density, VERBS, [("10k", "160k")])
        print()
        print("| model | verb | " + " | ".join(balanced) +
              " | exponent 10k to 160k | exponent 100k to 1M |")
        print("|---|---|" + "---|" * (len(balanced) + 2))
        for density in ("0.1", "1"):
            family(matvisu, directory, startup, "balanced", balanced, density, VERBS,
                   [("10k", "160k"), ("100k", "1M")])
        print()
        print("| model | verb | " + " | ".join(DEEP) + " levels | exponent 64 to 256 |")
        print("|---|---|" + "---|" * (len(DEEP) + 1))
        family(matvisu, directory, startup, "deep chain", DEEP, "1", ("bare", "stack"),
               [("64", "256")])


if __name__ == "__main__":
    main()
