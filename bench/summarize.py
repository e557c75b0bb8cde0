#!/usr/bin/env python3
"""Prints the benchmark suite's figures as short tables.

Reads the JSON output of ZORMatBench (a file, or standard input), takes the
median of repeated runs when there are several, and prints per model, client
and kind of values: nanoseconds per node, the growth exponent from the next
smaller model of the same family, the ratio of the build to each of its two
floors, the peak bytes per node and the bytes the built tree holds per node; for the matvisu command, the nanoseconds per occurrence
of loading, building and reporting, and the whole against a plain check of
the same text (nlohmann's accept) in the same run. With --baseline
OTHER.json, also prints how each build, query and command time compares
with the same benchmark in OTHER.json.
"""
import argparse
import json
import math
import sys


def load(source):
    with (sys.stdin if source == "-" else open(source)) as stream:
        report = json.load(stream)
    runs = {}
    for run in report["benchmarks"]:
        if run.get("error_occurred"):
            print(f"error in {run['name']}: {run.get('error_message')}", file=sys.stderr)
            continue
        aggregate = run.get("aggregate_name")
        if aggregate not in (None, "median"):
            continue
        name = run["run_name"].replace("/manual_time", "")
        if aggregate == "median" or name not in runs:
            runs[name] = run
    return runs


def split(name):
    kind, family, size, client, values = name.split("/")
    return kind, family, int(size), client, values


def exponent(runs, name, per_node, count):
    """Growth of the total time from the next smaller model of the family."""
    kind, family, size, client, values = split(name)
    smaller = [
        split(other)[2]
        for other in runs
        if split(other)[:2] == (kind, family)
        and split(other)[3:] == (client, values)
        and split(other)[2] < size
    ]
    if not smaller:
        return ""
    previous = runs[f"{kind}/{family}/{max(smaller)}/{client}/{values}"]
    run = runs[name]
    total = run[per_node] * run[count]
    previous_total = previous[per_node] * previous[count]
    return f"{math.log(total / previous_total) / math.log(run[count] / previous[count]):.2f}"


def table(title, header, rows):
    print(f"\n{title}")
    widths = [max(len(str(cell)) for cell in column) for column in zip(header, *rows)]
    for line in [header] + rows:
        print("  ".join(str(cell).rjust(width) for cell, width in zip(line, widths)))


def ordered(runs, kind):
    names = [name for name in runs if name.startswith(kind + "/")]
    return sorted(names, key=lambda name: (split(name)[1], split(name)[3], split(name)[4], split(name)[2]))


def label(name):
    _, family, size, client, values = split(name)
    return f"{family}/{size} {client} {values}"


def bytes_per_node(run, counter):
    """Blank when the run counted no bytes (sanitizer builds, fresh values)."""
    return f"{run[counter]:.0f}" if counter in run else ""


def versus(baseline, name, counter):
    if not baseline or name not in baseline:
        return ""
    return f"{baseline[name][counter]:.0f} ({runs_now[name][counter] / baseline[name][counter]:.2f}x)"


def main():
    global runs_now
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", nargs="?", default="-")
    parser.add_argument("--baseline")
    arguments = parser.parse_args()
    runs_now = load(arguments.results)
    baseline = load(arguments.baseline) if arguments.baseline else None
    since = ["before: ns/node"] if baseline else []

    rows = []
    for name in ordered(runs_now, "Build"):
        run = runs_now[name]
        rows.append([label(name), f"{run['nodes']:.0f}", f"{run['ns/node']:.0f}",
                     exponent(runs_now, name, "ns/node", "nodes"),
                     f"{run['floor_ns/node']:.0f}", f"{run['x_floor']:.2f}",
                     f"{run['own_floor_ns/node']:.0f}", f"{run['x_own_floor']:.2f}",
                     f"{run['paths_release_ns/node']:.0f}", f"{run['x_floor_and_paths']:.2f}",
                     bytes_per_node(run, "peak_B/node"), bytes_per_node(run, "held_B/node"),
                     bytes_per_node(run, "beyond_nodes_B/node"),
                     bytes_per_node(run, "floor_peak_B/node"),
                     bytes_per_node(run, "own_floor_peak_B/node"),
                     f"{run['release_ns/node']:.0f}"]
                    + ([versus(baseline, name, "ns/node")] if baseline else []))
    table("BuildTree of a covering tree, per node",
          ["model client values", "nodes", "ns/node", "exponent", "floor ns/node",
           "x floor", "own floor ns/node", "x own floor", "paths release ns/node",
           "x floor and paths", "peak B/node", "held B/node",
           "beyond nodes B/node", "floor peak B/node", "own floor peak B/node",
           "release ns/node"] + since, rows)

    rows = []
    for name in ordered(runs_now, "Leaves"):
        run = runs_now[name]
        rows.append([label(name), f"{run['leaves']:.0f}",
                     f"{run['visualized_ns/leaf']:.0f}", f"{run['visualized_ns/level']:.1f}",
                     f"{run['stack_ns/leaf']:.0f}", f"{run['stack_ns/level']:.1f}"]
                    + ([versus(baseline, name, "visualized_ns/leaf")] if baseline else []))
    table("Visualised connection and stack of every leaf",
          ["model client values", "leaves", "visualized ns/leaf", "ns/level",
           "stack ns/leaf", "ns/level"] + (["before: visualized ns/leaf"] if baseline else []),
          rows)

    rows = []
    for name in ordered(runs_now, "RootQueries"):
        run = runs_now[name]
        rows.append([label(name), f"{run['materialized_ns/node']:.1f}",
                     exponent(runs_now, name, "materialized_ns/node", "nodes"),
                     f"{run['partition_ns/node']:.1f}",
                     exponent(runs_now, name, "partition_ns/node", "nodes")]
                    + ([versus(baseline, name, "partition_ns/node")] if baseline else []))
    table("IsFullyMaterialized and GetDecoAndUpperNonDecoTrees at the root, per node",
          ["model client values", "materialized ns/node", "exponent", "partition ns/node",
           "exponent"] + (["before: partition ns/node"] if baseline else []), rows)

    rows = []
    for name in ordered(runs_now, "Command"):
        run = runs_now[name]
        rows.append([label(name), f"{run['occurrences']:.0f}",
                     f"{run['accept_ns/occurrence']:.0f}", f"{run['load_ns/occurrence']:.0f}",
                     f"{run['build_ns/occurrence']:.0f}", f"{run['report_ns/occurrence']:.0f}",
                     f"{run['total_ns/occurrence']:.0f}",
                     exponent(runs_now, name, "total_ns/occurrence", "occurrences"),
                     f"{run['x_accept']:.1f}"]
                    + ([versus(baseline, name, "total_ns/occurrence")] if baseline else []))
    table("matvisu show: load, build and report, per occurrence, against accepting the text",
          ["model", "occurrences", "accept ns", "load ns", "build ns", "report ns",
           "total ns", "exponent", "x accept"]
          + (["before: total ns"] if baseline else []), rows)


if __name__ == "__main__":
    main()
