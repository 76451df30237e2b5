#!/usr/bin/env python3
"""Interleaved A/B of the 100-pair rows of the table: ConcurrentPing on the
platform "pinger" against 100 PongActors on "localhost", for two or more
tavrin programs, each with its own Naming Service and pair of platforms.
Every repetition runs each program's pairs once before the next repetition,
so the machine's load falls on all of them alike.

  bench/ab_concurrent.py --program old=/tmp/old/tavrin --program new=build/tavrin \
      [--quiet|--lines|--both] [--reps 15] [--pairs 100] [--messages 100]

A program may be a wrapper script that execs tavrin. Prints, per program
and mode, the median messages per second with p10 and p90, p90/p50 of the
run times, and the messages per CPU second of both platforms.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True, help="NAME=PATH of a tavrin program")
    parser.add_argument("--mode", choices=("quiet", "lines", "both"), default="quiet")
    parser.add_argument("--reps", type=int, default=15)
    parser.add_argument("--pairs", type=int, default=100)
    parser.add_argument("--messages", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--each", action="store_true", help="also print every run's figure, sorted")
    args = parser.parse_args()
    run_bench.Process.poller = run_bench.Poller(0.0)
    programs = [entry.split("=", 1) for entry in args.program]
    modes = {"quiet": ["quiet"], "lines": ["lines"], "both": ["quiet", "lines"]}[args.mode]
    settings = argparse.Namespace(tavrin=programs[0][1], bare="", raw="", caf="", results="/tmp",
                                  timeout=args.timeout)
    bench = run_bench.Bench(settings)
    ping_uan = "uan:ConcurrentPing:pinger:1"
    done = b"Messages transferred: %d\n" % args.messages
    setups = []
    try:
        for name, path in programs:
            bench.tavrin = os.path.abspath(path)
            for mode in modes:
                extra = "PROGRESS_LINES NO\n" if mode == "quiet" else ""
                naming = bench.naming()
                pinger = bench.platform("bench/concurrent-pinger.properties", naming, "ab-pinger-%s-%s" % (name, mode),
                                        extra=extra, watch=(done,))
                pongs = bench.platform("bench/pongs.properties", naming, "ab-pongs-%s-%s" % (name, mode), extra=extra)
                bench.command(pinger, "send %s make" % ping_uan)
                bench.set_run_length(pinger, args.pairs, args.messages)
                bench.command(pinger, "send %s set%d" % (ping_uan, args.pairs))
                bench.run_until(pinger, "send %s start" % ping_uan, done, args.pairs)
                setups.append((name, mode, pinger, pongs))
        rates = {(name, mode): [] for name, mode, _, _ in setups}
        per_cpu = {(name, mode): [] for name, mode, _, _ in setups}
        walls = {(name, mode): [] for name, mode, _, _ in setups}
        for rep in range(args.reps):
            order = setups if rep % 2 == 0 else list(reversed(setups))
            for name, mode, pinger, pongs in order:
                pids = [pinger.process.pid, pongs.process.pid]
                cpu_before = sum(run_bench.cpu_seconds(pid) for pid in pids)
                wall = bench.run_until(pinger, "send %s start" % ping_uan, done, args.pairs)
                cpu = sum(run_bench.cpu_seconds(pid) for pid in pids) - cpu_before
                messages = args.pairs * args.messages
                rates[(name, mode)].append(messages / (wall / 1e6))
                walls[(name, mode)].append(wall)
                if cpu > 0:
                    per_cpu[(name, mode)].append(messages / cpu)
            print("rep %d of %d, load %.1f" % (rep + 1, args.reps, os.getloadavg()[0]), file=sys.stderr)
        for key, values in rates.items():
            p50, p10, p90 = (run_bench.quantile(values, q) for q in (0.5, 0.1, 0.9))
            run_p50, run_p90 = (run_bench.quantile(walls[key], q) for q in (0.5, 0.9))
            cpu = run_bench.median(per_cpu[key]) if per_cpu[key] else 0
            errors = sum(p.error_lines() for n, m, *ps in setups if (n, m) == key for p in ps)
            print("%-10s %-6s %8.0f msgs/s (p10 %.0f, p90 %.0f), run time p90/p50 %.2f, %.0f msgs per CPU s, "
                  "%d error lines" % (key[0], key[1], p50, p10, p90, run_p90 / run_p50, cpu, errors))
            if args.each:
                print("    " + " ".join("%.0fk" % (value / 1000) for value in sorted(values)))
    finally:
        bench.cleanup()


if __name__ == "__main__":
    main()
