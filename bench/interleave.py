#!/usr/bin/env python3
"""Compares two builds of the benchmark suite in interleaved runs.

    bench/interleave.py BEFORE/ZORMatBench AFTER/ZORMatBench [--rounds N]
                        [--filter REGEX]

Runs the two programs in turn, N rounds (4 by default; which one runs first
alternates), each on the same benchmarks, so that both see the same state of
a shared machine; then prints, per benchmark and figure, the median of each
and the ratio after/before (below 1: faster after). Figures: the build, its
floors and their ratios, the release, the bytes held, the leaves and the
root queries, per node or per leaf; for the command (Command/...), its
load, build and report per occurrence and the whole against the plain check. Either program may be a script that runs
the benchmark program with another build of the libraries (LD_LIBRARY_PATH).
"""
import argparse
import json
import statistics
import subprocess

FIGURES = [
    "ns/node",
    "x_floor",
    "x_own_floor",
    "paths_release_ns/node",
    "x_floor_and_paths",
    "release_ns/node",
    "held_B/node",
    "visualized_ns/leaf",
    "stack_ns/leaf",
    "materialized_ns/node",
    "partition_ns/node",
    "load_ns/occurrence",
    "build_ns/occurrence",
    "report_ns/occurrence",
    "total_ns/occurrence",
    "x_accept",
]


def run(program, pattern):
    output = subprocess.run(
        [program, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    results = {}
    for benchmark in json.loads(output)["benchmarks"]:
        name = benchmark["run_name"].replace("/manual_time", "")
        results[name] = {figure: benchmark[figure] for figure in FIGURES if figure in benchmark}
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--filter", default="^(Build|Leaves|RootQueries)/")
    arguments = parser.parse_args()
    samples = {"before": [], "after": []}
    for round_ in range(arguments.rounds):
        # Alternate which runs first: the second of two runs in a row tends to
        # be a few percent slower on a busy machine.
        sides = ("before", "after") if round_ % 2 == 0 else ("after", "before")
        for side in sides:
            samples[side].append(run(getattr(arguments, side), arguments.filter))
    print("benchmark  figure  before  after  after/before")
    for name in samples["after"][0]:
        for figure in samples["after"][0][name]:
            medians = []
            for side in ("before", "after"):
                values = [round_[name][figure] for round_ in samples[side] if figure in round_.get(name, {})]
                medians.append(statistics.median(values) if values else None)
            before, after = medians
            if before is None:
                continue
            ratio = f"{after / before:.2f}" if before else "-"
            print(f"{name}  {figure}  {before:.4g}  {after:.4g}  {ratio}")


if __name__ == "__main__":
    main()
