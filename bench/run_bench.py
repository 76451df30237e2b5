#!/usr/bin/env python3
"""Benchmarks of the real tavrin program, measured from outside, side by side
with reference programs measured in the same run.

tavrin's figures are taken with a monotonic clock (time.perf_counter_ns) in
this process: a console line is written to a platform's standard input and
the time is stamped the moment the awaited text (for example "Messages
transferred: 10") arrives on the platform's standard output, which is a file
that a poller thread follows or, for the pipe rows, a pipe that a reader
thread drains. The reference programs (bench/raw_socket, bench/bare_orb,
bench/caf_pingpong) take the same commands on standard input and answer with
JSON lines; they stamp their runs in-process.

Sections:
  table       the side-by-side table: raw socket echo, bare ORB one-way and
              two-way, CAF 0.17 remote actors and tavrin (role members, with
              standard output to a file and to a pipe reader; members of
              roles whose representatives are missing), 10 B to 64 KiB, over
              TCP and Unix sockets, placed by the scheduler and on one CPU;
              1 to 100 concurrent pairs, each running --concurrent-messages
              messages, so that the serial launch of the runs does not
              dominate. The bare ORB runs twice: with omniORB's defaults and
              with the platform's own ORB settings. CAF runs with its
              scheduler tuned for the load (--caf-threads). Medians with p10
              and p90 over interleaved repetitions.
  remote      ping and pong on two platforms, with and without the ping/pong
              role actors (PingRole, PongRole, PingRRFDM, PongRRFDM), and
              with them over TLS (certificates of scripts/make-certificates.sh)
  local       ping and pong in one platform
  concurrent  ConcurrentPing with 1..100 pairs against 100 PongActors on the
              platform "localhost"; 1 and 100 pairs over TLS too
  startup     start-up to the first prompt (Hello World sender configuration)
              and resident memory of platforms hosting 100 pings or 100 pongs
  scale       start-up with 10,000 actors (with and without their roles)
  large       peak memory while messages at the size limit arrive at once
  propagation one coordinator update over 300 coordinator representatives:
              one on the coordinator's platform, 299 on a second platform

Results: results/bench.md (tables), results/bench.json (raw figures),
results/table.png (the table's plot), results/concurrent.png (section
concurrent).
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import NamingService  # noqa: E402

PROMPT = b"Please enter your choice:"
DONE = b"Messages transferred: 10"
MESSAGES_PER_RUN = 10
PAIR_COUNTS = [1, 10, 20, 40, 60, 80, 100]
# The shortest text of the ping/pong samples (a shorter one is no reply).
SHORTEST_PING_TEXT = 50
# The reference programs of the table's concurrent rows.
CONCURRENT_REFERENCES = ("raw", "bare", "bare_tuned", "caf", "bare_unix")
# The bare ORB programs whose two-way calls are measured too.
TWOWAY_REFERENCES = ("bare", "bare_tuned", "bare_unix", "bare_pinned")
TLS_PAIR_COUNTS = [1, 100]
LOOPBACK_ENV = {"ORBendPoint": "giop:tcp:127.0.0.1:"}
MIB = 1024 * 1024
# The platform's default MAX_MESSAGE_BYTES.
LARGE_MESSAGE_BYTES = 2 * MIB
# Section scale: the actors of the big start-up.
SCALE_ACTORS = 10000
HANDLED = b"Actor\n"
PROPAGATION_REPRESENTATIVES = 300
REGISTERED = b" registered with the Coordinator."


def now_ns():
    return time.perf_counter_ns()


def cpu_seconds(pid):
    """User and system CPU that process pid has used so far, in seconds."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / float(os.sysconf("SC_CLK_TCK"))


def median(values):
    return statistics.median(values) if values else float("nan")


def quantile(values, share):
    """The value below which share of the values lie (linear between ranks)."""
    values = sorted(values)
    if not values:
        return float("nan")
    position = share * (len(values) - 1)
    below = int(position)
    above = min(below + 1, len(values) - 1)
    return values[below] + (values[above] - values[below]) * (position - below)


def run_gnuplot(script):
    """Runs a gnuplot script that writes a PNG; says so on stderr when it cannot."""
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    result = subprocess.run(["gnuplot"], input=script.encode(), capture_output=True)
    if result.returncode != 0:
        # pngcairo may be missing from a gnuplot build; the plain png terminal serves.
        result = subprocess.run(["gnuplot"], input=script.replace("pngcairo", "png").encode(),
                                capture_output=True)
    if result.returncode != 0:
        print("gnuplot failed: %s" % result.stderr.decode(), file=sys.stderr)


def size_text(size):
    if size == 999:
        return "999 B (1 KiB)"
    if size >= 1024 and size % 1024 == 0:
        return "%d KiB" % (size // 1024)
    return "%d B" % size


class Poller:
    """One thread that follows the output files of all child processes.

    A platform's standard output goes to a regular file, so that its flushed
    lines cost it one write each and wake nobody; this thread reads every
    file as it grows, counts the awaited texts and stamps the moment each
    occurrence is first seen. Between empty reads it yields (or sleeps
    poll_us microseconds), so the stamp lags the write by at most about one
    poll period."""

    def __init__(self, poll_us):
        self.poll_s = poll_us / 1e6
        self.cond = threading.Condition()
        self.files = threading.Lock()
        self.followed = []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def follow(self, process):
        with self.files:
            self.followed.append(process)

    def forget(self, process):
        """After this returns the poller no longer reads the process's file."""
        with self.files:
            if process in self.followed:
                self.followed.remove(process)

    def _run(self):
        while True:
            got = False
            with self.files:
                for process in self.followed:
                    while True:
                        chunk = os.read(process.out_fd, 1 << 16)
                        if not chunk:
                            break
                        got = True
                        process._feed(chunk, now_ns())
            if not got:
                time.sleep(self.poll_s)


class Process:
    """A child process with its standard input on a pipe and its standard
    output in a file that the poller follows. Standard error goes to a file."""

    poller = None

    def __init__(self, command, cwd, name, watch=(PROMPT, DONE), keep_all=False, tail=1 << 20, pipe=False,
                 env=None):
        """With pipe, standard output is a pipe that a thread of its own reads
        as it fills, as a terminal or a log collector would."""
        self.name = name
        self.pipe = pipe
        self.out_path = os.path.join(cwd, name + ".stdout")
        self.err_path = os.path.join(cwd, name + ".stderr")
        self._out = subprocess.PIPE if pipe else open(self.out_path, "wb")
        self._err = open(self.err_path, "wb")
        self.out_fd = None if pipe else os.open(self.out_path, os.O_RDONLY)
        environment = dict(os.environ)
        environment.update(LOOPBACK_ENV)
        environment.update(env or {})
        self._cond = Process.poller.cond
        self._patterns = list(watch)
        self._counts = {p: 0 for p in self._patterns}
        self._stamps = {p: [] for p in self._patterns}  # stamps[p][i]: when count i + 1 was seen
        self._carry = {p: b"" for p in self._patterns}
        self._keep_all = keep_all
        self._tail_limit = tail
        self._text = bytearray()
        self._dropped = 0  # bytes cut from the front of _text
        self.started_ns = now_ns()
        self.process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE, stdout=self._out,
                                        stderr=self._err, env=environment, bufsize=0)
        if pipe:
            self.out_fd = self.process.stdout.fileno()
            self._reader = threading.Thread(target=self._read_pipe, daemon=True)
            self._reader.start()
        else:
            Process.poller.follow(self)

    def _read_pipe(self):
        while True:
            try:
                chunk = os.read(self.out_fd, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            self._feed(chunk, now_ns())

    def _feed(self, chunk, stamp):
        with self._cond:
            self._text.extend(chunk)
            if not self._keep_all and len(self._text) > 2 * self._tail_limit:
                cut = len(self._text) - self._tail_limit
                del self._text[:cut]
                self._dropped += cut
            changed = self._keep_all
            for p in self._patterns:
                window = self._carry[p] + chunk
                found = window.count(p)
                if found:
                    self._counts[p] += found
                    self._stamps[p].extend([stamp] * found)
                    changed = True
                self._carry[p] = window[-(len(p) - 1):] if len(p) > 1 else b""
            if changed:
                self._cond.notify_all()

    def _exited(self):
        return self.process.poll() is not None

    def count(self, pattern):
        with self._cond:
            return self._counts[pattern]

    def wait_count(self, pattern, count, timeout):
        """Waits until pattern has been seen count times in all; returns the
        time (perf_counter_ns) at which the count-th occurrence arrived."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._counts[pattern] < count:
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._exited():
                    raise TimeoutError("%s: waited for %r x%d, saw %d; last output:\n%s" % (
                        self.name, pattern, count, self._counts[pattern],
                        self._text[-3000:].decode("utf-8", "replace")))
                self._cond.wait(min(remaining, 0.5))
            return self._stamps[pattern][count - 1]

    def wait_text(self, regex, timeout, start=0):
        """For processes that keep all output: waits for a regex after byte offset start."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                match = regex.search(self._text, start)
                if match:
                    return match
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._exited():
                    raise TimeoutError("%s: waited for %r; output:\n%s" % (
                        self.name, regex.pattern, self._text[-3000:].decode("utf-8", "replace")))
                self._cond.wait(min(remaining, 0.5))

    def size(self):
        """Bytes of output so far."""
        with self._cond:
            return self._dropped + len(self._text)

    def text_since(self, offset):
        """Output after byte offset offset, as far as it is still kept."""
        with self._cond:
            return self._text[max(0, offset - self._dropped):].decode("utf-8", "replace")

    def write_line(self, line):
        """Writes one line; returns the time just before the write."""
        data = (line + "\n").encode()
        stamp = now_ns()
        self.process.stdin.write(data)
        return stamp

    def error_lines(self):
        """Lines written to standard error so far."""
        try:
            with open(self.err_path, "rb") as err:
                return err.read().count(b"\n")
        except OSError:
            return 0

    def vm_status(self):
        """VmRSS and VmHWM in bytes from /proc/<pid>/status."""
        figures = {}
        with open("/proc/%d/status" % self.process.pid) as status:
            for row in status:
                key, _, value = row.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    figures[key] = int(value.split()[0]) * 1024
        return figures

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(2)
            except subprocess.TimeoutExpired:
                self.process.send_signal(signal.SIGKILL)
                self.process.wait(5)
        if self.pipe:
            self._reader.join(5)
            self.process.stdout.close()
        else:
            Process.poller.forget(self)
            os.close(self.out_fd)
            self._out.close()
        self._err.close()


class Bench:
    def __init__(self, args):
        self.args = args
        self.tavrin = os.path.abspath(args.tavrin)
        self.bare = os.path.abspath(args.bare)
        args.raw = os.path.abspath(args.raw)
        args.caf = os.path.abspath(args.caf) if args.caf else ""
        self.results_dir = os.path.abspath(args.results)
        os.makedirs(self.results_dir, exist_ok=True)
        self.workdir = tempfile.mkdtemp(prefix="tavrin-bench-")
        self.namings = []
        self.processes = []
        self.figures = {"machine": {"cores": os.cpu_count(), "load_before": os.getloadavg()},
                        "settings": vars(args).copy()}
        self.timeout = args.timeout
        self.certificates = None

    # -- processes --------------------------------------------------------

    def naming(self):
        service = NamingService(datadir=tempfile.mkdtemp(prefix="ns-", dir=self.workdir)).start()
        self.namings.append(service)
        return service

    def tls_keys(self, platform_name):
        """The TLS properties keys of the platform platform_name; the
        certificates of the run are made on first use."""
        if self.certificates is None:
            self.certificates = os.path.join(self.workdir, "certificates")
            subprocess.run([os.path.join(ROOT, "scripts", "make-certificates.sh"), self.certificates,
                            "pinger", "localhost"], check=True, stdout=subprocess.DEVNULL)
        return {"TLS_CA_FILE": os.path.join(self.certificates, "authority.pem"),
                "TLS_KEY_FILE": os.path.join(self.certificates, platform_name + ".pem")}

    def properties(self, sample, naming, tag, tls=False, extra=""):
        """Copy of a sample file of config/ with NAMING_SERVICE pointed at naming,
        with tls the TLS keys of its platform added, and the lines of extra."""
        with open(os.path.join(ROOT, "config", sample)) as source:
            text = source.read()
        text = re.sub(r"(?m)^NAMING_SERVICE\s+\S+", "NAMING_SERVICE " + naming.reference, text)
        if tls:
            name = re.search(r"(?m)^PLATFORM_NAME\s+(\S+)", text).group(1)
            text += "".join("\n%s %s" % pair for pair in self.tls_keys(name).items()) + "\n"
        text = text.rstrip("\n") + "\n" + extra
        path = os.path.join(self.workdir, tag + ".properties")
        with open(path, "w") as target:
            target.write(text)
        return path

    def platform(self, sample, naming, tag, wait=True, tls=False, extra="", pipe=False, prefix=(), watch=()):
        path = self.properties(sample, naming, tag, tls, extra)
        process = Process(list(prefix) + [self.tavrin, path], self.workdir, tag, pipe=pipe,
                          watch=(PROMPT, DONE) + tuple(watch))
        self.processes.append(process)
        if wait:
            process.wait_count(PROMPT, 1, self.timeout)
        return process

    def bare_pair(self, naming, pairs):
        pong = Process([self.bare, "pong", naming.reference, str(pairs)], self.workdir, "bare-pong",
                       watch=(DONE,), keep_all=True)
        self.processes.append(pong)
        pong.wait_text(re.compile(rb"^ready$", re.M), self.timeout)
        ping = Process([self.bare, "ping", naming.reference, str(pairs)], self.workdir, "bare-ping",
                       watch=(DONE,), keep_all=True)
        self.processes.append(ping)
        ping.wait_text(re.compile(rb"^ready$", re.M), self.timeout)
        self._bare_offset = ping.size()
        return ping

    def bare_command(self, ping, line, test):
        """Sends a command to the bare ping side and returns its JSON answer."""
        start = ping.size()
        ping.write_line(line)
        match = ping.wait_text(re.compile(rb"^\{.*\}$", re.M), self.timeout * 4, start)
        answer = json.loads(match.group(0))
        if "error" in answer or answer.get("test") != test:
            raise RuntimeError("bare_orb answered %r to %r" % (answer, line))
        return answer

    def stop(self, process):
        process.stop()
        if process in self.processes:
            self.processes.remove(process)

    def cleanup(self):
        for process in list(self.processes):
            process.stop()
        for service in self.namings:
            service.cleanup()
        shutil.rmtree(self.workdir, ignore_errors=True)

    # -- timing primitives --------------------------------------------------

    def console_round_trip(self, platform, samples=50):
        """Time from writing a console line that does nothing to the next prompt."""
        times = []
        for _ in range(samples):
            base = platform.count(PROMPT)
            t0 = platform.write_line("noop")
            t1 = platform.wait_count(PROMPT, base + 1, self.timeout)
            times.append((t1 - t0) / 1000.0)
        return median(times)

    def run_until(self, process, line, pattern, count=1):
        base = process.count(pattern)
        t0 = process.write_line(line)
        t1 = process.wait_count(pattern, base + count, self.timeout)
        return (t1 - t0) / 1000.0

    def runs(self, process, line, pattern, runs):
        """runs timed runs in a row; each is timed on its own. Returns the
        median run time in microseconds."""
        return median([self.run_until(process, line, pattern) for _ in range(runs)])

    def command(self, platform, line):
        """A console line whose work ends before the next prompt."""
        base = platform.count(PROMPT)
        platform.write_line(line)
        platform.wait_count(PROMPT, base + 1, self.timeout * 6)

    # -- sections -----------------------------------------------------------

    # -- the side-by-side table ---------------------------------------------

    def pair(self, kind, pairs, naming=None, options=(), prefix=()):
        """The ping side of a reference program pair ("raw", "bare", "caf"),
        its pong started first; both speak bare_orb's commands and JSON."""
        program = {"raw": self.args.raw, "bare": self.bare, "caf": self.args.caf}[kind]
        tag = "%s%s-%d" % (kind, "".join(o.strip("-") for o in options), len(self.processes))
        ready = re.compile(rb"^ready$", re.M)
        pong_args = ["pong"]
        if kind == "bare":
            pong_args += [naming.reference, str(pairs)] + list(options)
        elif kind == "caf":
            pong_args += [str(self.args.caf_threads)]
        elif options:  # raw_socket over a Unix socket of its own
            pong_args += ["--unix", os.path.join(self.workdir, tag + ".sock")]
        pong = Process(list(prefix) + [program] + pong_args, self.workdir, tag + "-pong", watch=(DONE,),
                       keep_all=True)
        self.processes.append(pong)
        pong.wait_text(ready, self.timeout)
        if kind == "bare":
            target = [naming.reference, str(pairs)] + list(options)
        elif options:
            target = [pong_args[2], str(pairs)]
        else:
            port = pong.wait_text(re.compile(rb"^port (\d+)$", re.M), self.timeout).group(1).decode()
            target = [port, str(pairs)] + ([str(self.args.caf_threads)] if kind == "caf" else [])
        ping = Process(list(prefix) + [program, "ping"] + target, self.workdir, tag + "-ping", watch=(DONE,),
                       keep_all=True)
        self.processes.append(ping)
        ping.wait_text(ready, self.timeout)
        # Both sides' CPU is the pair's: the rows per CPU second read it.
        ping.pids = [ping.process.pid, pong.process.pid]
        return ping

    def set_payload(self, pinger, size):
        """Sets the text length of the ping on pinger; stops the run when it is refused."""
        mark = pinger.size()
        self.command(pinger, "send uan:PingActor:pinger:1 payload|%d" % size)
        if ("Payload length set to: %d\n" % size) not in pinger.text_since(mark):
            raise RuntimeError("%s: the ping refused payload|%d" % (pinger.name, size))

    def set_run_length(self, pinger, pings, messages):
        """Sets the run length of the pings 1..pings on pinger; stops the run when one refuses."""
        mark = pinger.size()
        base = pinger.count(PROMPT)
        for number in range(1, pings + 1):
            pinger.write_line("send uan:PingActor:pinger:%d messages|%d" % (number, messages))
        pinger.wait_count(PROMPT, base + pings, self.timeout)
        set_lines = pinger.text_since(mark).count("Run length set to: %d\n" % messages)
        if set_lines != pings:
            raise RuntimeError("%s: %d of %d pings took messages|%d" % (pinger.name, set_lines, pings, messages))

    def json_command(self, ping, line, test):
        return self.bare_command(ping, line, test)

    def section_table(self):
        """Every row of the side-by-side table in one run, interleaved: each
        repetition measures every row once before the next repetition."""
        args = self.args
        reps, runs = args.table_reps, args.runs
        sizes = [int(x) for x in args.sizes.split(",")]
        pair_counts = [int(x) for x in args.pairs.split(",")]
        unsettable = [n for n in pair_counts if n not in PAIR_COUNTS]
        if unsettable:
            raise SystemExit("ConcurrentPing cannot run %s pairs; it runs %s" % (unsettable, PAIR_COUNTS))
        most = max(pair_counts)
        have_caf = bool(args.caf) and os.path.exists(args.caf)
        if not have_caf:
            print("caf_pingpong not found: no CAF rows", file=sys.stderr)
        pin = ["taskset", "-c", str(args.pin_cpu)] if shutil.which("taskset") else None

        # Reference programs: one pair each for every one-pair row, PAIRS
        # objects each for the concurrent rows.
        # Each bare pair has a Naming Service of its own: they bind the same names.
        refs = {"raw": self.pair("raw", most), "bare": self.pair("bare", most, self.naming()),
                "bare_tuned": self.pair("bare", most, self.naming(), ["--platform-options"]),
                "bare_unix": self.pair("bare", most, self.naming(), ["--unix"]),
                "raw_unix": self.pair("raw", 1, options=["--unix"])}
        if have_caf:
            refs["caf"] = self.pair("caf", most)
        if pin:
            refs["raw_pinned"] = self.pair("raw", 1, prefix=pin)
            refs["bare_pinned"] = self.pair("bare", 1, self.naming(), prefix=pin)

        # Platforms: ping on "pinger", pongs on "localhost", each variant with a
        # Naming Service of its own.
        variants = {
            "roles": dict(suffix="", extra="", pipe=False),
            "roles_pipe": dict(suffix="", extra="", pipe=True),
            "roles_quiet": dict(suffix="", extra="PROGRESS_LINES NO\n", pipe=False),
            "noroles": dict(suffix="-noroles", extra="", pipe=False),
            "roles_unix": dict(suffix="", extra="UNIX_SOCKETS YES\n", pipe=False),
        }
        if pin:
            variants["roles_pinned"] = dict(suffix="", extra="", pipe=False, prefix=pin)
        platforms = {}
        for name, v in variants.items():
            ns = self.naming()
            pinger = self.platform("bench/pinger%s.properties" % v["suffix"], ns, "table-pinger-" + name,
                                   extra=v["extra"], pipe=v["pipe"], prefix=v.get("prefix", ()))
            pongs = self.platform("bench/pongs%s.properties" % v["suffix"], ns, "table-pongs-" + name,
                                  extra=v["extra"], prefix=v.get("prefix", ()))
            self.command(pinger, "send uan:PingActor:pinger:1 default")
            platforms[name] = {"pinger": pinger, "pongs": pongs}
        # Concurrent pairs: ConcurrentPing against the 100 pongs, over TCP and
        # over Unix sockets.
        ping_uan = "uan:ConcurrentPing:pinger:1"
        long_run = args.concurrent_messages
        long_done = b"Messages transferred: %d\n" % long_run
        concurrent = {}
        # "roles_unordered": each message its own request, sent on its
        # sender's thread, as before ordered batches: what the order costs.
        # "roles_quiet": the same without the progress lines of every
        # message (PROGRESS_LINES NO); "roles" keeps them, as by default.
        for name, extra in (("roles", ""), ("roles_unix", "UNIX_SOCKETS YES\n"),
                            ("roles_unordered", "ORDERED_DELIVERY NO\n"), ("roles_quiet", "PROGRESS_LINES NO\n")):
            ns = self.naming()
            cpinger = self.platform("bench/concurrent-pinger.properties", ns, "table-concurrent-pinger-" + name,
                                    extra=extra, watch=(long_done,))
            cpongs = self.platform("bench/pongs.properties", ns, "table-concurrent-pongs-" + name, extra=extra)
            self.command(cpinger, "send %s make" % ping_uan)
            self.set_run_length(cpinger, most, long_run)
            concurrent[name] = {"pinger": cpinger, "pongs": cpongs}

        # Warm-up: references resolved, connections open.
        for name, ping in refs.items():
            self.json_command(ping, "oneway 20", "oneway")
            if name in TWOWAY_REFERENCES:
                self.json_command(ping, "twoway 20", "twoway")
            if name in CONCURRENT_REFERENCES:
                self.json_command(ping, "concurrent %d %d" % (most, long_run), "concurrent_oneway")
            if name in CONCURRENT_REFERENCES and name in TWOWAY_REFERENCES:
                self.json_command(ping, "concurrent_twoway %d %d" % (most, long_run), "concurrent_twoway")
        for p in platforms.values():
            self.runs(p["pinger"], "send uan:PingActor:pinger:1 start", DONE, 20)
        for p in concurrent.values():
            self.command(p["pinger"], "send %s set%d" % (ping_uan, most))
            self.run_until(p["pinger"], "send %s start" % ping_uan, long_done, most)

        samples = {}  # row key -> list of figures, one per repetition (or run)

        def add(key, value):
            samples.setdefault(key, []).append(value)

        for rep in range(reps):
            for size in sizes:
                for name, ping in refs.items():
                    if not name.endswith("_pinned") or size == 999:
                        self.json_command(ping, "size %d" % size, "size")
                        answer = self.json_command(ping, "oneway %d" % runs, "oneway")
                        add((name, "oneway", size), answer["us_per_msg"])
                        if name in TWOWAY_REFERENCES:
                            answer = self.json_command(ping, "twoway %d" % runs, "twoway")
                            add((name, "twoway", size), answer["us_per_msg"])
                for ping in refs.values():
                    self.json_command(ping, "size 999", "size")
            add(("bare", "outside", 999), self.runs(refs["bare"], "start", DONE, runs) / MESSAGES_PER_RUN)
            for size in sizes:
                if size < SHORTEST_PING_TEXT:
                    continue
                for name, p in platforms.items():
                    if name.endswith("_pinned") and size != 999:
                        continue
                    self.set_payload(p["pinger"], size)
                    add((name, "oneway", size),
                        self.runs(p["pinger"], "send uan:PingActor:pinger:1 start", DONE, runs) / MESSAGES_PER_RUN)
            for pairs in pair_counts:
                for name in CONCURRENT_REFERENCES:
                    if name in refs:
                        for _ in range(args.concurrent_runs):
                            cpu_before = sum(cpu_seconds(pid) for pid in refs[name].pids)
                            answer = self.json_command(refs[name], "concurrent %d %d" % (pairs, long_run),
                                                       "concurrent_oneway")
                            cpu = sum(cpu_seconds(pid) for pid in refs[name].pids) - cpu_before
                            add((name, "concurrent", pairs), answer["msgs_per_s"])
                            if cpu > 0:
                                add((name, "concurrent_per_cpu_s", pairs), pairs * long_run / cpu)
                            if name in TWOWAY_REFERENCES:
                                answer = self.json_command(refs[name], "concurrent_twoway %d %d" % (pairs, long_run),
                                                           "concurrent_twoway")
                                add((name, "concurrent_twoway", pairs), answer["msgs_per_s"])
                for name, p in concurrent.items():
                    self.command(p["pinger"], "send %s set%d" % (ping_uan, pairs))
                    pids = [p["pinger"].process.pid, p["pongs"].process.pid]
                    for _ in range(args.concurrent_runs):
                        cpu_before = sum(cpu_seconds(pid) for pid in pids)
                        wall = self.run_until(p["pinger"], "send %s start" % ping_uan, long_done, pairs)
                        cpu = sum(cpu_seconds(pid) for pid in pids) - cpu_before
                        add((name, "concurrent", pairs), pairs * long_run / (wall / 1e6))
                        # Both platforms' CPU: messages per CPU second.
                        if cpu > 0:
                            add((name, "concurrent_per_cpu_s", pairs), pairs * long_run / cpu)
            print("table: repetition %d of %d done" % (rep + 1, reps), file=sys.stderr)

        errors = {name: {"pinger": p["pinger"].error_lines(), "pongs": p["pongs"].error_lines()}
                  for name, p in platforms.items()}
        for name, p in concurrent.items():
            errors["concurrent_" + name] = {"pinger": p["pinger"].error_lines(), "pongs": p["pongs"].error_lines()}
        self.figures["table"] = {
            "sizes": sizes, "pairs": pair_counts, "pinned_cpu": args.pin_cpu if pin else None,
            "concurrent_messages": long_run, "caf_threads": args.caf_threads if have_caf else None,
            "samples": [{"row": list(key), "values": values} for key, values in samples.items()],
            "stderr_lines": errors,
        }
        for process in list(refs.values()) + [
                q for p in list(platforms.values()) + list(concurrent.values()) for q in p.values()]:
            self.stop(process)

    def section_remote(self):
        reps, runs = self.args.reps, self.args.runs
        bare_ns = self.naming()
        bare = self.bare_pair(bare_ns, 1)
        variants = {}
        for variant, suffix, tls in (("roles", "", False), ("noroles", "-noroles", False), ("tls", "", True)):
            naming = self.naming()
            pinger = self.platform("bench/pinger%s.properties" % suffix, naming, "remote-pinger-" + variant,
                                   tls=tls)
            pongs = self.platform("bench/pongs%s.properties" % suffix, naming, "remote-pongs-" + variant, tls=tls)
            self.command(pinger, "send uan:PingActor:pinger:1 default")
            variants[variant] = {"pinger": pinger, "pongs": pongs, "runs": []}
        # Warm-up: references resolved and cached, connections open.
        self.bare_command(bare, "oneway %d" % runs, "oneway")
        self.bare_command(bare, "twoway %d" % runs, "twoway")
        self.runs(bare, "start", DONE, 20)
        for variant in variants.values():
            self.runs(variant["pinger"], "send uan:PingActor:pinger:1 start", DONE, 20)
        bare_inside, bare_outside, bare_twoway = [], [], []
        for _ in range(reps):
            bare_inside.append(self.bare_command(bare, "oneway %d" % runs, "oneway")["us_per_msg"])
            bare_twoway.append(self.bare_command(bare, "twoway %d" % runs, "twoway")["us_per_call"])
            bare_outside.append(self.runs(bare, "start", DONE, runs) / MESSAGES_PER_RUN)
            for variant in variants.values():
                variant["runs"].append(
                    self.runs(variant["pinger"], "send uan:PingActor:pinger:1 start", DONE, runs) / MESSAGES_PER_RUN)
        result = {
            "bare_oneway_us_per_msg_inside": median(bare_inside),
            "bare_oneway_us_per_msg_outside": median(bare_outside),
            "bare_twoway_us_per_call": median(bare_twoway),
            "console_round_trip_us": self.console_round_trip(variants["roles"]["pinger"]),
        }
        for name, variant in variants.items():
            result[name + "_us_per_msg"] = median(variant["runs"])
            result[name + "_reps"] = variant["runs"]
            for key in ("pinger", "pongs"):
                result[name + "_" + key + "_rss"] = variant[key].vm_status().get("VmRSS")
                result[name + "_" + key + "_stderr_lines"] = variant[key].error_lines()
        result["bare_inside_reps"] = bare_inside
        result["bare_outside_reps"] = bare_outside
        for variant in variants.values():
            self.stop(variant["pinger"])
            self.stop(variant["pongs"])
        self.stop(bare)
        self.figures["remote"] = result

    def section_local(self):
        reps, runs = self.args.reps, self.args.runs
        result = {}
        for variant, suffix in (("roles", ""), ("noroles", "-noroles")):
            naming = self.naming()
            platform = self.platform("bench/pinger%s.properties" % suffix, naming, "local-" + variant)
            self.command(platform, "send uan:PingActor:pinger:1 make")
            # The run nests on the console thread: its work ends before the next prompt.
            line = "send uan:PingActor:pinger:1 start"
            self.runs(platform, line, PROMPT, 20)
            times = [self.runs(platform, line, PROMPT, runs) / MESSAGES_PER_RUN for _ in range(reps)]
            result[variant + "_us_per_msg"] = median(times)
            result[variant + "_reps"] = times
            self.stop(platform)
        self.figures["local"] = result

    def section_concurrent(self):
        reps = self.args.concurrent_reps
        naming = self.naming()
        bare = self.bare_pair(naming, 100)
        pinger = self.platform("bench/concurrent-pinger.properties", naming, "concurrent-pinger")
        pongs = self.platform("bench/pongs.properties", naming, "concurrent-pongs")
        rss_idle = {"pinger": pinger.vm_status(), "pongs": pongs.vm_status()}
        ping_uan = "uan:ConcurrentPing:pinger:1"
        self.command(pinger, "send %s make" % ping_uan)
        rss_made = pinger.vm_status()
        self.command(pinger, "send %s set100" % ping_uan)
        # Warm-up: every ping and pong resolves its peer once.
        self.run_until(pinger, "send %s start" % ping_uan, DONE, 100)
        self.bare_command(bare, "concurrent 100", "concurrent_oneway")
        self.bare_command(bare, "concurrent_twoway 100", "concurrent_twoway")
        series = []
        for pairs in PAIR_COUNTS:
            self.command(pinger, "send %s set%d" % (ping_uan, pairs))
            walls, bare_walls, bare_twoway = [], [], []
            for _ in range(reps):
                bare_walls.append(self.bare_command(bare, "concurrent %d" % pairs, "concurrent_oneway")["wall_us"])
                bare_twoway.append(
                    self.bare_command(bare, "concurrent_twoway %d" % pairs, "concurrent_twoway")["wall_us"])
                walls.append(self.run_until(pinger, "send %s start" % ping_uan, DONE, pairs))
            messages = pairs * MESSAGES_PER_RUN
            wall, bare_wall, twoway_wall = median(walls), median(bare_walls), median(bare_twoway)
            series.append({
                "pairs": pairs,
                "wall_us": wall, "msgs_per_s": messages / (wall / 1e6),
                "bare_wall_us": bare_wall, "bare_msgs_per_s": messages / (bare_wall / 1e6),
                "bare_twoway_wall_us": twoway_wall, "bare_twoway_msgs_per_s": messages / (twoway_wall / 1e6),
                "reps": walls, "bare_reps": bare_walls,
            })
        # Every pair must have finished: "show" must report no unfinished pair.
        mark = pinger.size()
        self.command(pinger, "send %s show" % ping_uan)
        shown = pinger.text_since(mark)
        pair_times = re.findall(r"Pair (\d+) Time: (-?\d+)", shown)
        unfinished = [int(i) for i, t in pair_times if int(t) < 0]
        self.figures["concurrent"] = {
            "series": series,
            "stderr_lines": {"pinger": pinger.error_lines(), "pongs": pongs.error_lines()},
            "show_pairs": len(pair_times),
            "unfinished_pairs": unfinished,
            "rss": {
                "pinger_idle": rss_idle["pinger"], "pinger_after_make": rss_made,
                "pinger_after_runs": pinger.vm_status(),
                "pongs_idle": rss_idle["pongs"], "pongs_after_runs": pongs.vm_status(),
            },
        }
        for process in (pinger, pongs, bare):
            self.stop(process)
        self.figures["concurrent"]["tls_series"] = self.concurrent_over_tls(reps)

    def concurrent_over_tls(self, reps):
        """Wall times of TLS_PAIR_COUNTS pairs on platforms that speak TLS."""
        naming = self.naming()
        pinger = self.platform("bench/concurrent-pinger.properties", naming, "concurrent-tls-pinger", tls=True)
        pongs = self.platform("bench/pongs.properties", naming, "concurrent-tls-pongs", tls=True)
        ping_uan = "uan:ConcurrentPing:pinger:1"
        self.command(pinger, "send %s make" % ping_uan)
        self.command(pinger, "send %s set100" % ping_uan)
        self.run_until(pinger, "send %s start" % ping_uan, DONE, 100)
        series = []
        for pairs in TLS_PAIR_COUNTS:
            self.command(pinger, "send %s set%d" % (ping_uan, pairs))
            walls = [self.run_until(pinger, "send %s start" % ping_uan, DONE, pairs) for _ in range(reps)]
            wall = median(walls)
            series.append({"pairs": pairs, "wall_us": wall,
                           "msgs_per_s": pairs * MESSAGES_PER_RUN / (wall / 1e6), "reps": walls})
        for process in (pinger, pongs):
            self.stop(process)
        return series

    def section_startup(self):
        naming = self.naming()
        path = self.properties("hello-world/sender.properties", naming, "startup-sender")
        times, rss = [], []
        for i in range(self.args.startup_reps + 1):
            process = Process([self.tavrin, path], self.workdir, "startup-%d" % i)
            self.processes.append(process)
            stamp = process.wait_count(PROMPT, 1, self.timeout)
            if i > 0:  # the first start warms the file cache and the Naming Service
                times.append((stamp - process.started_ns) / 1000.0)
                rss.append(process.vm_status().get("VmRSS"))
            self.stop(process)
        result = {"startup_ms": median(times) / 1000.0, "startup_reps_ms": [t / 1000.0 for t in times],
                  "sender_rss": median(rss)}
        naming = self.naming()
        pings = self.platform("bench/pings100.properties", naming, "pings100")
        result["pings100_rss"] = pings.vm_status()
        result["pings100_startup_ms"] = (pings._stamps[PROMPT][0] - pings.started_ns) / 1e6
        self.stop(pings)
        pongs = self.platform("bench/pongs.properties", naming, "pongs100")
        result["pongs100_rss"] = pongs.vm_status()
        self.stop(pongs)
        self.figures["startup"] = result

    def section_scale(self):
        """Start-up of a platform with 10,000 actors, with and without their
        roles, each start against a fresh Naming Service, --scale-reps times
        per variant (interleaved); with the CPU that omniNames and the
        platform used up to the prompt."""
        actors = ",".join(["PongActor"] * SCALE_ACTORS)
        variants = (("roles", "COORDINATOR_REPRESENTATIVE CRFDM\nROLES PingRole,PongRole\n"
                              "ROLE_REPRESENTATIVES PingRRFDM,PongRRFDM\n"),
                    ("noroles", ""))
        runs = {variant: [] for variant, _ in variants}
        runs["bare"] = []
        for rep in range(self.args.scale_reps):
            # The floor the Naming Service sets: bare_orb's pong side binding
            # as many objects, one rebind each, to its "ready".
            naming = self.naming()
            bare = Process([self.bare, "pong", naming.reference, str(SCALE_ACTORS)], self.workdir,
                           "scale-bare-%d" % rep, watch=(), keep_all=True)
            self.processes.append(bare)
            bare.wait_text(re.compile(rb"^ready$", re.M), self.timeout * 10)
            runs["bare"].append({"ms": (now_ns() - bare.started_ns) / 1e6,
                                 "naming_cpu_s": cpu_seconds(naming.process.pid),
                                 "platform_cpu_s": cpu_seconds(bare.process.pid)})
            self.stop(bare)
            naming.stop()
            for variant, keys in variants:
                naming = self.naming()
                text = "MODE FDM\nPLATFORM_NAME scale\nNAMING_SERVICE %s\n%sACTORS %s\n" % (
                    naming.reference, keys, actors)
                path = os.path.join(self.workdir, "scale-%s-%d.properties" % (variant, rep))
                with open(path, "w") as target:
                    target.write(text)
                process = Process([self.tavrin, path], self.workdir, "scale-%s-%d" % (variant, rep))
                self.processes.append(process)
                stamp = process.wait_count(PROMPT, 1, self.timeout * 10)
                runs[variant].append({"ms": (stamp - process.started_ns) / 1e6,
                                      "stderr_lines": process.error_lines(),
                                      "naming_cpu_s": cpu_seconds(naming.process.pid),
                                      "platform_cpu_s": cpu_seconds(process.process.pid)})
                self.stop(process)
                naming.stop()
        result = {"runs": runs, "bare_ms": median([r["ms"] for r in runs["bare"]])}
        for variant, _ in variants:
            result["startup_%s_ms" % variant] = median([r["ms"] for r in runs[variant]])
            result["startup_%s_stderr_lines" % variant] = max(r["stderr_lines"] for r in runs[variant])
        self.figures["scale"] = result

    def section_large(self):
        """Peak memory of a printer platform while 1, 4 and 16 messages at the
        message size limit arrive at once from other processes, each checked
        by the printer's representative (which asks the coordinator
        representative) before the printer handles it."""
        size = LARGE_MESSAGE_BYTES - 4096
        naming = self.naming()
        path = self.properties("bench/large-printer.properties", naming, "large")
        points = []
        for count in (1, 4, 16):
            process = Process([self.tavrin, path], self.workdir, "large-%d" % count, watch=(PROMPT, HANDLED))
            self.processes.append(process)
            process.wait_count(PROMPT, 1, self.timeout)
            before = process.vm_status()
            handled = process.count(HANDLED)
            command = ("async uan:HelloWorldPrinter:large:1 uan:Bench:large:1 HelloWorldSenderType1Role|"
                       + "x" * size + "\n").encode()
            senders = [subprocess.Popen([self.args.send_tool, naming.reference], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                       for _ in range(count)]
            for sender in senders:
                sender.stdin.write(command)
            for sender in senders:
                sender.stdin.close()
            for sender in senders:
                sender.wait(self.timeout)
            process.wait_count(HANDLED, handled + count, self.timeout * 4)
            after = process.vm_status()
            growth = after["VmHWM"] - before["VmRSS"]
            points.append({"messages": count, "message_bytes": size, "rss_before": before["VmRSS"],
                           "peak": after["VmHWM"], "peak_growth": growth,
                           "growth_per_message_size": growth / float(count * size)})
            self.stop(process)
        self.figures["large"] = {"points": points}

    def section_propagation(self):
        """One "setResource" at the coordinator's platform, propagated to
        PROPAGATION_REPRESENTATIVES coordinator representatives: its own and
        the rest on a second platform. The console line runs the whole
        propagation before the next prompt; an empty line's round trip is
        taken off."""
        naming = self.naming()
        common = "MODE FDM\nNAMING_SERVICE %s\nCOORDINATOR_REPRESENTATIVE CRFDM\n" % naming.reference
        owner = self.platform_from_text(common + "PLATFORM_NAME owner\nCREATE_COORDINATOR YES\n",
                                        "propagation-owner")
        others = ",".join(["CRFDM"] * (PROPAGATION_REPRESENTATIVES - 2))
        peers = self.platform_from_text(common + "PLATFORM_NAME peers\nACTORS %s\n" % others,
                                        "propagation-peers")
        owner.wait_count(REGISTERED, PROPAGATION_REPRESENTATIVES, self.timeout)
        values = ("conflict", "clear")
        # Warm-up: every reference resolved and every connection open.
        for value in values * 2:
            self.command(owner, "send Coordinator setResource|" + value)
        empty = self.console_round_trip(owner)
        times = []
        for i in range(self.args.propagation_reps):
            times.append(self.runs(owner, "send Coordinator setResource|" + values[i % 2], PROMPT, 1) - empty)
        self.figures["propagation"] = {
            "representatives": PROPAGATION_REPRESENTATIVES,
            "ms": median(times) / 1000.0, "p10_ms": quantile(times, 0.1) / 1000.0,
            "p90_ms": quantile(times, 0.9) / 1000.0, "reps_ms": [t / 1000.0 for t in times],
            "console_round_trip_us": empty,
            "stderr_lines": {"owner": owner.error_lines(), "peers": peers.error_lines()},
        }
        for process in (owner, peers):
            self.stop(process)

    def platform_from_text(self, text, tag):
        """A platform started from the properties text, once at its prompt."""
        path = os.path.join(self.workdir, tag + ".properties")
        with open(path, "w") as target:
            target.write(text)
        process = Process([self.tavrin, path], self.workdir, tag, watch=(PROMPT, DONE, REGISTERED))
        self.processes.append(process)
        process.wait_count(PROMPT, 1, self.timeout)
        return process

    # -- report ---------------------------------------------------------------

    def write_table(self, lines):
        """The side-by-side table of section table, as markdown lines, and its plot."""
        t = self.figures["table"]
        samples = {tuple(entry["row"]): entry["values"] for entry in t["samples"]}

        def stats(key):
            values = sorted(samples.get(key, []))
            if not values:
                return None
            return (median(values), quantile(values, 0.1), quantile(values, 0.9))

        def cell(figures, digits=1):
            return "%.*f (%.*f–%.*f)" % (digits, figures[0], digits, figures[1], digits, figures[2])

        errors = t["stderr_lines"]

        def error_text(name):
            e = errors.get(name)
            return "%d / %d" % (e["pinger"], e["pongs"]) if e else ""

        long_run = t.get("concurrent_messages", MESSAGES_PER_RUN)
        caf_label = "CAF 0.17 remote actors (scheduler.max-threads %s)" % t.get("caf_threads")
        lines += ["## Side by side", "",
                  "%d repetitions of %d runs (one pair) and %d runs per pair count (concurrent). "
                  % (self.args.table_reps, self.args.runs, self.args.concurrent_runs) +
                  "One run, repetitions interleaved (every row once per repetition). Each cell: median "
                  "(p10–p90) over the repetitions; one-pair figures are µs per message (each repetition "
                  "the median of its runs of 10 messages), the concurrent figures messages per second "
                  "(every run of every repetition, each pair running %d messages). Ratios: against the "
                  "bare ORB of the same text size, transport and placement measured in this run, one-way "
                  "and two-way (half a call per message), with omniORB's defaults and with the platform's "
                  "own ORB settings (\"tuned\"). Reference programs stamp in-process; tavrin is timed "
                  "from this harness, from writing the console line to the arrival of \"Messages "
                  "transferred: N\" (the row \"bare ORB one-way, timed from outside\" shows what that "
                  "adds)." % long_run, "",
                  "### One pair, µs per message", "",
                  "| Row | Text | µs/message median (p10–p90) | Ratio to bare one-way | Ratio to bare two-way "
                  "| Ratio to bare one-way, tuned | Target | Error lines (ping / pong side) |",
                  "|---|---|---|---|---|---|---|---|"]
        groups = [
            ("TCP, placed by the scheduler", "", [
                ("raw", "oneway", "raw TCP socket echo (the floor)"),
                ("bare", "oneway", "bare ORB one-way (omniORB defaults, answers inside the upcall)"),
                ("bare", "twoway", "bare ORB two-way (half a call per message)"),
                ("bare_tuned", "oneway", "bare ORB one-way, the platform's ORB settings (thread pool)"),
                ("bare_tuned", "twoway", "bare ORB two-way, the platform's ORB settings"),
                ("bare", "outside", "bare ORB one-way, timed from outside like tavrin"),
                ("caf", "oneway", caf_label),
                ("roles", "oneway", "tavrin, remote, role members, standard output to a file"),
                ("roles_pipe", "oneway", "tavrin, remote, role members, standard output to a pipe reader"),
                ("roles_quiet", "oneway", "tavrin, remote, role members, without progress lines "
                                          "(PROGRESS_LINES NO), standard output to a file"),
                ("noroles", "oneway", "tavrin, members of roles whose representatives are missing "
                                      "(two failed look-ups per message)"),
            ]),
            ("Unix domain sockets (UNIX_SOCKETS YES, bare_orb --unix)", "_unix", [
                ("raw_unix", "oneway", "raw Unix socket echo"),
                ("bare_unix", "oneway", "bare ORB one-way over giop:unix"),
                ("bare_unix", "twoway", "bare ORB two-way over giop:unix"),
                ("roles_unix", "oneway", "tavrin, remote, role members, over giop:unix"),
            ]),
            ("TCP, every process on one CPU (taskset -c %s)" % t["pinned_cpu"], "_pinned", [
                ("raw_pinned", "oneway", "raw TCP socket echo"),
                ("bare_pinned", "oneway", "bare ORB one-way"),
                ("bare_pinned", "twoway", "bare ORB two-way"),
                ("roles_pinned", "oneway", "tavrin, remote, role members"),
            ]),
        ]
        verdicts = self.figures.setdefault("targets", [])

        def ratio_text(figures, reference):
            return "%.2f" % (figures[0] / reference[0]) if figures and reference else ""

        for title, suffix, rows in groups:
            if not any(stats((name, kind, size)) for name, kind, _ in rows for size in t["sizes"]):
                continue
            lines.append("| **%s** | | | | | | | |" % title)
            for size in t["sizes"]:
                oneway = stats(("bare" + suffix, "oneway", size))
                twoway = stats(("bare" + suffix, "twoway", size))
                tuned = stats(("bare_tuned", "oneway", size)) if not suffix else None
                for name, kind, label in rows:
                    figures = stats((name, kind, size))
                    if not figures:
                        continue
                    target = ""
                    if name.startswith("roles") and kind == "oneway" and oneway and twoway:
                        if size == 65536:
                            ok = figures[0] <= 2.5 * oneway[0]
                            target = "≤ 2.5× bare one-way (%s)" % ("met" if ok else "**missed**")
                            if name == "roles":
                                verdicts.append(("64 KiB: at most 2.5× the bare ORB", ok, "%.2f× bare one-way"
                                                 % (figures[0] / oneway[0])))
                        elif name == "roles_quiet":
                            ok = figures[0] <= 1.5 * oneway[0]
                            target = "≤ 1.5× bare one-way (%s)" % ("met" if ok else "**missed**")
                            lines_figures = stats(("roles", "oneway", size))
                            if size == 999 and lines_figures:
                                both = ok and lines_figures[0] <= 2 * oneway[0]
                                verdicts.append((
                                    "One remote message between role members without progress lines: at most "
                                    "1.5× the bare ORB's one-way; with them at most 2×", both,
                                    "%.1f µs quiet (%.2f× bare one-way), %.1f µs with the lines (%.2f×)" % (
                                        figures[0], figures[0] / oneway[0], lines_figures[0],
                                        lines_figures[0] / oneway[0])))
                        else:
                            ok = figures[0] <= 1.5 * oneway[0] and figures[0] <= 4 * twoway[0]
                            target = "≤ 1.5× bare one-way, ≤ 4× bare two-way (%s)" % ("met" if ok else "**missed**")
                            if name == "roles" and size == 999:
                                verdicts.append((
                                    "One remote message between role members: at most 1.5× the bare ORB's "
                                    "one-way and at most 4× its two-way", ok,
                                    "%.1f µs: %.2f× bare one-way, %.2f× bare two-way (%.2f× bare one-way "
                                    "with the platform's ORB settings)" % (
                                        figures[0], figures[0] / oneway[0], figures[0] / twoway[0],
                                        figures[0] / tuned[0] if tuned else float("nan"))))
                    lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                        label, size_text(size), cell(figures), ratio_text(figures, oneway),
                        ratio_text(figures, twoway), ratio_text(figures, tuned), target,
                        error_text(name) if name.startswith(("roles", "noroles")) else ""))
        lines += ["", "The tavrin rows take their text length from the ping's \"payload|N\"; the "
                  "samples' shortest text is %d characters, so there are no 10 B tavrin rows. The "
                  "one-CPU rows are at 999 B." % SHORTEST_PING_TEXT, "",
                  "### Concurrent pairs, messages per second (%d messages per pair, 999 characters)" % long_run, "",
                  "| Pairs | raw TCP | bare ORB one-way | bare ORB two-way | bare ORB one-way, tuned | "
                  "bare ORB two-way, tuned | %s | tavrin (role members) | tavrin / bare one-way | "
                  "tavrin / bare two-way | tavrin / bare tuned | tavrin / CAF | tavrin run time p90 / p50 | Target at 100 | "
                  "bare ORB over giop:unix | tavrin over giop:unix | ratio (unix) | "
                  "tavrin without the order (ORDERED_DELIVERY NO) | with the order / without | "
                  "tavrin without progress lines (PROGRESS_LINES NO) | that / CAF | "
                  "tavrin messages per CPU second (both platforms) | without progress lines | "
                  "bare ORB one-way messages per CPU second (both processes) |" % caf_label,
                  "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for pairs in t["pairs"]:
            raw, bare, caf, tav = (stats((n, "concurrent", pairs)) for n in ("raw", "bare", "caf", "roles"))
            bare2, tuned, tuned2 = (stats(key) for key in (
                ("bare", "concurrent_twoway", pairs), ("bare_tuned", "concurrent", pairs),
                ("bare_tuned", "concurrent_twoway", pairs)))
            target = ""
            # A run's time at p90 against its median: the median throughput over the p10 one.
            spread_ratio = tav[0] / tav[1] if tav else float("nan")
            if pairs == max(t["pairs"]) and tav and bare:
                ok = tav[0] >= 0.5 * bare[0] and (not caf or tav[0] >= caf[0]) and spread_ratio <= 1.5
                target = "≥ 0.5× bare, ≥ CAF, p90 ≤ 1.5× p50 (%s)" % ("met" if ok else "**missed**")
                verdicts.append((
                    "%d concurrent pairs: at least CAF's throughput and half the bare ORB's, p90 within 1.5× "
                    "of p50" % pairs, ok,
                    "%.0f msgs/s: %.2f× bare one-way, %.2f× CAF, p90/p50 %.2f" % (
                        tav[0], tav[0] / bare[0], tav[0] / caf[0] if caf else float("nan"), spread_ratio)))
            bare_unix, tav_unix = stats(("bare_unix", "concurrent", pairs)), stats(("roles_unix", "concurrent", pairs))
            unordered = stats(("roles_unordered", "concurrent", pairs))
            quiet = stats(("roles_quiet", "concurrent", pairs))
            per_cpu = stats(("roles", "concurrent_per_cpu_s", pairs))
            quiet_per_cpu = stats(("roles_quiet", "concurrent_per_cpu_s", pairs))
            bare_per_cpu = stats(("bare", "concurrent_per_cpu_s", pairs))
            if pairs == max(t["pairs"]) and per_cpu and bare_per_cpu:
                # CPU per message is the inverse of messages per CPU second.
                cpu_ratio = bare_per_cpu[0] / per_cpu[0]
                verdicts.append((
                    "%d concurrent pairs: CPU per message at most 1.5× the bare ORB's one-way" % pairs,
                    cpu_ratio <= 1.5,
                    "%.0f messages per CPU second against the bare ORB's %.0f: %.2f× its CPU per message%s" % (
                        per_cpu[0], bare_per_cpu[0], cpu_ratio,
                        ", %.2f× without progress lines" % (bare_per_cpu[0] / quiet_per_cpu[0])
                        if quiet_per_cpu else "")))
            if pairs == max(t["pairs"]) and quiet and caf:
                verdicts.append((
                    "%d concurrent pairs without progress lines: at least CAF's throughput; with them at "
                    "least 0.6× CAF" % pairs, quiet[0] >= caf[0] and bool(tav) and tav[0] >= 0.6 * caf[0],
                    "%.0f msgs/s quiet (%.2f× CAF), %.0f with the lines (%.2f× CAF)" % (
                        quiet[0], quiet[0] / caf[0], tav[0] if tav else float("nan"),
                        tav[0] / caf[0] if tav else float("nan"))))
            if pairs == max(t["pairs"]) and tav and unordered:
                verdicts.append((
                    "%d concurrent pairs with the order guarantee: at least 90%% of the throughput without it "
                    "(ORDERED_DELIVERY NO, in the same run)" % pairs, tav[0] >= 0.9 * unordered[0],
                    "%.0f msgs/s with the order, %.0f without: %.2f×" % (tav[0], unordered[0], tav[0] / unordered[0])))
            lines.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s "
                         "| %s | %s | %s | %s | %s |" % (
                pairs, cell(raw, 0) if raw else "", cell(bare, 0) if bare else "", cell(bare2, 0) if bare2 else "",
                cell(tuned, 0) if tuned else "", cell(tuned2, 0) if tuned2 else "", cell(caf, 0) if caf else "",
                cell(tav, 0) if tav else "", ratio_text(tav, bare), ratio_text(tav, bare2), ratio_text(tav, tuned),
                ratio_text(tav, caf), "%.2f" % spread_ratio if tav else "", target,
                cell(bare_unix, 0) if bare_unix else "", cell(tav_unix, 0) if tav_unix else "",
                ratio_text(tav_unix, bare_unix), cell(unordered, 0) if unordered else "",
                ratio_text(tav, unordered), cell(quiet, 0) if quiet else "", ratio_text(quiet, caf),
                cell(per_cpu, 0) if per_cpu else "", cell(quiet_per_cpu, 0) if quiet_per_cpu else "",
                cell(bare_per_cpu, 0) if bare_per_cpu else ""))
        lines += ["", "Concurrent tavrin error lines (ping / pong side): %s over TCP, %s over giop:unix, %s "
                  "without the order" % (error_text("concurrent_roles"), error_text("concurrent_roles_unix"),
                                         error_text("concurrent_roles_unordered")), "",
                  "![side by side](table.png)", ""]
        self.plot_table(stats)

    def plot_table(self, stats):
        t = self.figures["table"]
        latency = os.path.join(self.results_dir, "table-latency.dat")
        with open(latency, "w") as out:
            out.write("# bytes, then median p10 p90 for raw bare_oneway bare_twoway caf tavrin\n")
            for size in t["sizes"]:
                row = [str(size)]
                for key in (("raw", "oneway"), ("bare", "oneway"), ("bare", "twoway"), ("caf", "oneway"),
                            ("roles", "oneway")):
                    figures = stats(key + (size,))
                    row += ["%.2f" % x for x in figures] if figures else ["NaN"] * 3
                out.write(" ".join(row) + "\n")
        throughput = os.path.join(self.results_dir, "table-throughput.dat")
        with open(throughput, "w") as out:
            out.write("# pairs, then median p10 p90 for raw bare caf tavrin\n")
            for pairs in t["pairs"]:
                row = [str(pairs)]
                for name in ("raw", "bare", "caf", "roles"):
                    figures = stats((name, "concurrent", pairs))
                    row += ["%.1f" % x for x in figures] if figures else ["NaN"] * 3
                out.write(" ".join(row) + "\n")
        script = """
set terminal pngcairo size 1700,650 noenhanced
set output '{png}'
set multiplot layout 1,2
set key outside right top vertical
set grid
set title 'One pair: µs per message (median, p10-p90 bars)'
set logscale xy
set xlabel 'text bytes'
set ylabel 'µs per message'
set xrange [5:130000]
plot '{lat}' using 1:5:6:7 with yerrorlines lw 2 title 'bare ORB one-way', \\
     '{lat}' using 1:($5*3) with lines dt 2 lw 2 lc rgb 'red' title 'target: 3x bare one-way', \\
     '{lat}' using 1:2:3:4 with yerrorlines title 'raw TCP', \\
     '{lat}' using 1:8:9:10 with yerrorlines title 'bare ORB two-way', \\
     '{lat}' using 1:11:12:13 with yerrorlines lc rgb '#b8860b' title 'CAF remote', \\
     '{lat}' using 1:14:15:16 with yerrorbars pt 7 ps 2 lc rgb 'black' title 'tavrin (role members)'
unset logscale
set logscale x
set title 'Concurrent pairs: messages per second (median, p10-p90 bars)'
set xlabel 'pairs started together'
set ylabel 'messages per second'
set xrange [0.8:130]
set yrange [0:*]
plot '{thr}' using 1:5:6:7 with yerrorlines lw 2 title 'bare ORB one-way', \\
     '{thr}' using 1:($5*0.5) with lines dt 2 lw 2 lc rgb 'red' title 'target: 0.5x bare', \\
     '{thr}' using 1:2:3:4 with yerrorlines title 'raw TCP', \\
     '{thr}' using 1:8:9:10 with yerrorlines lc rgb '#b8860b' title 'CAF remote', \\
     '{thr}' using 1:11:12:13 with yerrorlines lw 2 lc rgb 'black' title 'tavrin (role members)'
unset multiplot
""".format(png=os.path.join(self.results_dir, "table.png"), lat=latency, thr=throughput)
        run_gnuplot(script)

    def write_report(self):
        f = self.figures
        f["machine"]["load_after"] = os.getloadavg()
        with open(os.path.join(self.results_dir, "bench.json"), "w") as out:
            json.dump(f, out, indent=2)
        rows = []

        def row(what, value, reference="", ratio="", target="", verdict=""):
            rows.append("| %s | %s | %s | %s | %s | %s |" % (what, value, reference, ratio, target, verdict))

        def yes(ok):
            return "met" if ok else "**missed**"

        if "remote" in f:
            r = f["remote"]
            bare_in = r["bare_oneway_us_per_msg_inside"]
            bare_out = r["bare_oneway_us_per_msg_outside"]
            row("bare ORB oneway, µs/message (timed inside bare_orb)", "%.1f" % bare_in)
            row("bare ORB oneway, µs/message (timed from outside, like the platform)", "%.1f" % bare_out)
            row("bare ORB two-way call, µs/call (999 characters each way)", "%.1f" % r["bare_twoway_us_per_call"])
            row("console round trip of an empty line, µs", "%.1f" % r["console_round_trip_us"])
            ratio_in = r["roles_us_per_msg"] / bare_in
            ratio_out = r["roles_us_per_msg"] / bare_out
            row("remote ping/pong with aligned roles, µs/message", "%.1f" % r["roles_us_per_msg"],
                "%.1f / %.1f" % (bare_in, bare_out), "%.2f / %.2f" % (ratio_in, ratio_out), "≤ 3× bare oneway",
                "%s (inside) / %s (outside)" % (yes(ratio_in <= 3), yes(ratio_out <= 3)))
            row("remote, aligned roles: error lines on standard error (pinger / pongs)", "%d / %d" % (
                r["roles_pinger_stderr_lines"], r["roles_pongs_stderr_lines"]))
            row("remote ping/pong without ping/pong role actors, µs/message", "%.1f" % r["noroles_us_per_msg"],
                "%.1f / %.1f" % (bare_in, bare_out),
                "%.2f / %.2f" % (r["noroles_us_per_msg"] / bare_in, r["noroles_us_per_msg"] / bare_out),
                "report only", "")
            row("remote ping/pong with aligned roles over TLS, µs/message (reference: the same over plain TCP)",
                "%.1f" % r["tls_us_per_msg"], "%.1f" % r["roles_us_per_msg"],
                "%.2f" % (r["tls_us_per_msg"] / r["roles_us_per_msg"]), "report only", "")
            row("remote over TLS: error lines on standard error (pinger / pongs)", "%d / %d" % (
                r["tls_pinger_stderr_lines"], r["tls_pongs_stderr_lines"]))
        if "local" in f:
            l = f["local"]
            reference = f.get("remote", {}).get("bare_oneway_us_per_msg_inside")
            for variant, label in (("roles", "with aligned roles"), ("noroles", "without role actors")):
                value = l[variant + "_us_per_msg"]
                row("local ping/pong (one platform) %s, µs/message" % label, "%.1f" % value,
                    "%.1f" % reference if reference else "",
                    "%.2f" % (value / reference) if reference else "", "report only", "")
        if "concurrent" in f:
            c = f["concurrent"]
            for point in c["series"]:
                share = point["msgs_per_s"] / point["bare_msgs_per_s"]
                target = verdict = ""
                if point["pairs"] == 100:
                    target = "all finish; ≥ 1/3 of bare"
                    verdict = yes(share >= 1 / 3.0 and not c["unfinished_pairs"] and c["show_pairs"] == 100)
                row("concurrent, %d pairs: wall ms / messages per s" % point["pairs"],
                    "%.1f / %.0f" % (point["wall_us"] / 1000.0, point["msgs_per_s"]),
                    "%.1f / %.0f" % (point["bare_wall_us"] / 1000.0, point["bare_msgs_per_s"]),
                    "%.2f" % share, target, verdict)
            plain = {point["pairs"]: point for point in c["series"]}
            for point in c.get("tls_series", []):
                reference = plain[point["pairs"]]["msgs_per_s"]
                row("concurrent over TLS, %d pairs: wall ms / messages per s (reference: plain TCP, "
                    "messages per s)" % point["pairs"],
                    "%.1f / %.0f" % (point["wall_us"] / 1000.0, point["msgs_per_s"]), "%.0f" % reference,
                    "%.2f" % (point["msgs_per_s"] / reference), "report only", "")
            row("concurrent: pairs reported by \"show\" / unfinished", "%d / %d" % (
                c["show_pairs"], len(c["unfinished_pairs"])))
            row("concurrent: error lines on standard error (pinger / pongs)", "%d / %d" % (
                c["stderr_lines"]["pinger"], c["stderr_lines"]["pongs"]))
        if "startup" in f:
            s = f["startup"]
            row("start-up to first prompt (Hello World sender), ms", "%.1f" % s["startup_ms"], "", "",
                "< 300 ms", yes(s["startup_ms"] < 300))
            pings = s["pings100_rss"]["VmRSS"] / MIB
            row("resident memory, platform hosting 100 pings (at prompt), MiB", "%.1f" % pings, "", "",
                "< 64 MiB", yes(pings < 64))
            row("resident memory, platform hosting 100 pongs (at prompt), MiB",
                "%.1f" % (s["pongs100_rss"]["VmRSS"] / MIB))
        verdicts = f.setdefault("targets", [])
        if "scale" in f:
            sc = f["scale"]
            bare_runs = sc.get("runs", {}).get("bare", [])
            if bare_runs:
                row("bare ORB binding %d objects in a fresh Naming Service (one rebind each), ms, median "
                    "(fastest–slowest)" % SCALE_ACTORS,
                    "%.0f (%.0f–%.0f)" % (sc["bare_ms"], min(r["ms"] for r in bare_runs),
                                          max(r["ms"] for r in bare_runs)), "", "", "report only", "")
                row("CPU of omniNames / of the bare ORB up to its ready, s (median)",
                    "%.2f / %.2f" % (median([r["naming_cpu_s"] for r in bare_runs]),
                                     median([r["platform_cpu_s"] for r in bare_runs])),
                    "", "", "report only", "")
            for variant, label in (("roles", "with their roles"), ("noroles", "without roles")):
                value = sc["startup_%s_ms" % variant]
                ok = value < 2000
                runs = sc.get("runs", {}).get(variant, [])
                spread = ""
                if len(runs) > 1:
                    times = [r["ms"] for r in runs]
                    spread = " (%.0f–%.0f)" % (min(times), max(times))
                row("start-up with %d actors %s, ms, median of %d%s (error lines)"
                    % (SCALE_ACTORS, label, max(1, len(runs)), " (fastest–slowest)" if spread else ""),
                    "%.0f%s (%d)" % (value, spread, sc["startup_%s_stderr_lines" % variant]), "", "",
                    "< 2000 ms", yes(ok))
                if runs:
                    row("CPU of omniNames / of the platform up to the prompt, %s, s (median)" % label,
                        "%.2f / %.2f" % (median([r["naming_cpu_s"] for r in runs]),
                                         median([r["platform_cpu_s"] for r in runs])),
                        "", "", "report only", "")
                verdicts.append(("Start-up with %d actors (%s): under 2 s" % (SCALE_ACTORS, label), ok,
                                 "%.0f ms" % value))
        if "concurrent" in f:
            rss = f["concurrent"]["rss"]
            after = rss["pinger_after_runs"]["VmRSS"] / MIB
            row("resident memory, ConcurrentPing platform with 100 pings after all runs, MiB (peak)",
                "%.1f (%.1f)" % (after, rss["pinger_after_runs"]["VmHWM"] / MIB), "", "", "< 64 MiB",
                yes(after < 64))
            row("resident memory, 100-pong platform after all runs, MiB (peak)", "%.1f (%.1f)" % (
                rss["pongs_after_runs"]["VmRSS"] / MIB, rss["pongs_after_runs"]["VmHWM"] / MIB))
        if "large" in f:
            for point in f["large"]["points"]:
                row("messages of %.1f MiB arriving at once: %d; peak memory growth, MiB (per message size)"
                    % (point["message_bytes"] / MIB, point["messages"]),
                    "%.1f (%.1f×)" % (point["peak_growth"] / MIB, point["growth_per_message_size"]),
                    "", "", "small multiple, bounded", "report only")
        if "propagation" in f:
            p = f["propagation"]
            row("propagation of one coordinator state over %d representatives (1 local, the rest on "
                "another platform), ms (p10 / p90)" % p["representatives"],
                "%.1f (%.1f / %.1f)" % (p["ms"], p["p10_ms"], p["p90_ms"]), "", "", "< 30 ms",
                yes(p["ms"] < 30))
            row("propagation: error lines on standard error (owner / peers)", "%d / %d" % (
                p["stderr_lines"]["owner"], p["stderr_lines"]["peers"]))
            verdicts.append(("A propagation over %d representatives: under 30 ms" % p["representatives"],
                             p["ms"] < 30, "%.1f ms" % p["ms"]))
        lines = [
            "# tavrin benchmarks",
            "",
            "Sections other than the table: medians of %d repetitions (%d timed runs of %d messages "
            "each for the message times, %d repetitions per pair count); %d cores; %s." % (
                self.args.reps, self.args.runs, MESSAGES_PER_RUN, self.args.concurrent_reps,
                os.cpu_count(), time.strftime("%Y-%m-%d %H:%M:%S")),
            "Load average of the machine before / after: %s / %s (other work on the machine "
            "shows in the figures)." % (
                " ".join("%.2f" % x for x in f["machine"]["load_before"]),
                " ".join("%.2f" % x for x in f["machine"]["load_after"])),
            "Each ping/pong run is timed on its own, from writing its console line to the arrival of "
            "its \"Messages transferred: 10\" (local runs: to the next prompt, since the whole run "
            "nests in the console line's handling); the next run starts after that.",
            "Reference: bench/bare_orb in the same invocation, interleaved with the platform's "
            "repetitions. Where a cell shows two figures `a / b`, the first ratio is against the "
            "bare ORB timed inside its own process, the second against the bare ORB timed from "
            "outside through its standard input and output, exactly like the platform.",
            "",
        ]
        if "table" in f:
            self.write_table(lines)
        if rows:
            lines += ["## Other figures", "",
                      "| Measure | Value | Bare ORB | Ratio | Target | Verdict |",
                      "|---|---|---|---|---|---|"] + rows + [""]
        if verdicts:
            lines += ["## Targets", "", "| Target | Verdict | Measured |", "|---|---|---|"]
            lines += ["| %s | %s | %s |" % (what, yes(ok), measured) for what, ok, measured in verdicts]
            lines.append("")
        if "concurrent" in f:
            lines.append("![concurrent pairs](concurrent.png)")
            lines.append("")
        # What explains the targets missed, as profiled by hand.
        profiles = os.path.join(HERE, "profiles.md")
        if verdicts and not all(ok for _, ok, _ in verdicts) and os.path.exists(profiles):
            with open(profiles) as source:
                lines += [source.read()]
        with open(os.path.join(self.results_dir, "bench.md"), "w") as out:
            out.write("\n".join(lines))
        self.plot()
        print("\n".join(lines))

    def plot(self):
        if "concurrent" not in self.figures:
            return
        data = os.path.join(self.results_dir, "concurrent.dat")
        with open(data, "w") as out:
            out.write("# pairs tavrin_msgs_per_s bare_oneway_msgs_per_s bare_twoway_msgs_per_s "
                      "tavrin_wall_ms bare_wall_ms\n")
            for p in self.figures["concurrent"]["series"]:
                out.write("%d %.1f %.1f %.1f %.3f %.3f\n" % (
                    p["pairs"], p["msgs_per_s"], p["bare_msgs_per_s"], p["bare_twoway_msgs_per_s"],
                    p["wall_us"] / 1000.0, p["bare_wall_us"] / 1000.0))
        script = """
set terminal pngcairo size 1000,600 noenhanced
set output '{png}'
set title 'Concurrent ping/pong pairs (10 messages each)'
set xlabel 'pairs started together'
set ylabel 'messages per second'
set y2label 'wall time (ms)'
set ytics nomirror
set y2tics
set key top left
set grid
plot '{data}' using 1:2 with linespoints lw 2 title 'tavrin messages/s', \\
     '{data}' using 1:3 with linespoints lw 2 title 'bare ORB oneway messages/s', \\
     '{data}' using 1:4 with linespoints dt 2 title 'bare ORB two-way messages/s', \\
     '{data}' using 1:5 axes x1y2 with points pt 7 title 'tavrin wall ms', \\
     '{data}' using 1:6 axes x1y2 with points pt 5 title 'bare ORB wall ms'
""".format(png=os.path.join(self.results_dir, "concurrent.png"), data=data)
        run_gnuplot(script)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tavrin", default=os.path.join(ROOT, "build-bench", "tavrin"))
    parser.add_argument("--bare", default=os.path.join(ROOT, "build-bench", "bench", "bare_orb"))
    parser.add_argument("--results", default=os.path.join(ROOT, "results"))
    parser.add_argument("--reps", type=int, default=5, help="repetitions of each message-time figure")
    parser.add_argument("--runs", type=int, default=200, help="timed runs per repetition")
    parser.add_argument("--concurrent-reps", type=int, default=11, help="repetitions per pair count")
    parser.add_argument("--startup-reps", type=int, default=10)
    parser.add_argument("--scale-reps", type=int, default=3,
                        help="start-ups of each variant of section scale (median reported)")
    parser.add_argument("--propagation-reps", type=int, default=21, help="timed propagations")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for any awaited text")
    parser.add_argument("--send-tool", default=os.path.join(ROOT, "build-bench", "tavrin_send_message"),
                        help="the test client that sends large messages (section large)")
    parser.add_argument("--raw", default=os.path.join(ROOT, "build-bench", "bench", "raw_socket"))
    parser.add_argument("--caf", default=os.path.join(ROOT, "build-bench", "bench", "caf_pingpong"),
                        help="the CAF program; the CAF rows are left out where it is missing")
    parser.add_argument("--table-reps", type=int, default=11,
                        help="interleaved repetitions of every row of the table")
    parser.add_argument("--sizes", default="10,999,65536",
                        help="text sizes of the table's one-pair rows (999: the ping/pong samples' texts)")
    parser.add_argument("--pairs", default="1,10,40,100",
                        help="pair counts of the table's concurrent rows, among ConcurrentPing's "
                             "1, 10, 20, 40, 60, 80 and 100")
    parser.add_argument("--concurrent-messages", type=int, default=100,
                        help="messages of each pair's run in the table's concurrent rows (even)")
    parser.add_argument("--caf-threads", type=int, default=1,
                        help="CAF's scheduler.max-threads in each CAF process (CAF's default is one per "
                             "core; 1 measured best for these ping/pong loads on a 15-core machine)")
    parser.add_argument("--concurrent-runs", type=int, default=3,
                        help="concurrent runs per pair count and repetition (table)")
    parser.add_argument("--pin-cpu", type=int, default=(os.cpu_count() or 1) - 1,
                        help="the CPU of the table's one-CPU rows")
    parser.add_argument("--sections", default="table,local,startup,scale,large,propagation",
                        help="any of table, remote, local, concurrent, startup, scale, large, propagation")
    parser.add_argument("--quick", action="store_true", help="few repetitions, for trying the harness")
    parser.add_argument("--poll-us", type=float, default=None,
                        help="sleep between empty reads of the output files (default: 0, a yield, "
                             "with 4 or more cores; 50 otherwise)")
    args = parser.parse_args()
    if args.poll_us is None:
        args.poll_us = 0.0 if (os.cpu_count() or 1) >= 4 else 50.0
    Process.poller = Poller(args.poll_us)
    if args.quick:
        # Enough repetitions of the table that one noisy one moves no median.
        args.reps, args.runs, args.concurrent_reps, args.startup_reps = 3, 30, 2, 3
        args.concurrent_runs, args.table_reps = 2, 5
        args.propagation_reps = 5
        args.scale_reps = 1
    bench = Bench(args)
    try:
        sections = [section.strip() for section in args.sections.split(",")]
        for number, section in enumerate(sections, 1):
            print("section %s (%d of %d) starts" % (section, number, len(sections)), file=sys.stderr)
            started = time.monotonic()
            getattr(bench, "section_" + section)()
            print("section %s done in %.1f s" % (section, time.monotonic() - started), file=sys.stderr)
    finally:
        bench.cleanup()
    bench.write_report()
    # Where they went: results/ unless --results said otherwise.
    written = [os.path.join(bench.results_dir, name) for name in ("bench.md", "bench.json", "table.png")]
    shown = [os.path.relpath(path) if not os.path.relpath(path).startswith("..") else path
             for path in written if os.path.exists(path)]
    print("Results: %s" % ", ".join(shown))


if __name__ == "__main__":
    main()
