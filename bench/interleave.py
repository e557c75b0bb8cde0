#!/usr/bin/env python3
"""Compares two builds of the benchmark suite in interleaved runs.

    bench/interleave.py BEFORE/ZORMatBench AFTER/ZORMatBench [--rounds N]
                        [--filter REGEX]

Runs the two programs in turn, N rounds (3 by default), each on the same
benchmarks, so that both see the same state of a shared machine; then prints,
per benchmark and figure, the median of each and the ratio after/before
(below 1: faster after). Figures: the build, its floors and their ratios,
the release, the leaves and the root queries, per node or per leaf.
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
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--filter", default="^(Build|Leaves|RootQueries)/")
    arguments = parser.parse_args()
    samples = {"before": [], "after": []}
    for _ in range(arguments.rounds):
        for side in ("before", "after"):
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
