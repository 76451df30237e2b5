"""Runs real tavrin platforms against a private omniNames for end-to-end tests.

Every process a test starts is stopped by the fixture that started it. Waits
are for expected text, with a timeout, never fixed sleeps.
"""
import atexit
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

TAVRIN = os.environ.get("TAVRIN_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "tavrin"))
DEFAULT_TIMEOUT = float(os.environ.get("TAVRIN_E2E_TIMEOUT", "20"))
# Endpoints the tests start stay on loopback.
LOOPBACK_ENDPOINT = "giop:tcp:127.0.0.1:"
# The test client that sends Messenger messages of any size, built next to
# the tavrin program (tests/tools).
SEND_TOOL = os.environ.get("TAVRIN_SEND_MESSAGE", os.path.join(
    os.path.dirname(os.path.abspath(TAVRIN)), "tavrin_send_message"))
# The operator's tool, built next to the tavrin program.
CTL_TOOL = os.environ.get("TAVRINCTL_BIN", os.path.join(os.path.dirname(os.path.abspath(TAVRIN)), "tavrinctl"))

# The console writes this line before it reads each line.
PROMPT = "Please enter your choice:"
PROMPT_LINE = PROMPT + "\n"
# The facade writes its address, without a line feed, each time it is used,
# so any number of them can stand before a line.
ADDRESS = r"0x[0-9a-f]+"
ADDRESSES = r"(?:%s)*" % ADDRESS
# What a platform whose ORB or Naming Service cannot come up writes on
# stderr before it exits.
CANNOT_START = "The platform cannot start: "
# An actor prints each message that it does not handle on a line that starts
# so, followed by the message's sender ("OrvelPlatform" for the console), a
# blank and the message.
UNHANDLED = "This should never be seen! "


def unknown_type_line(type_name):
    """What the factory writes on stderr for a type it does not know."""
    return "Unknown actor type %s\n" % type_name


# An unknown actor type created as a fence (Platform.fence): the console
# thread reports it on stderr itself, so once the report is in, so is
# everything that thread wrote there before (stdout and stderr are separate
# pipes, and the prompt alone does not tell that stderr has been read).
FENCE_TYPE = "EndOfCase"
FENCE_LINE = unknown_type_line(FENCE_TYPE)


def unhandled_line(message, sender="OrvelPlatform"):
    return "%s%s %s\n" % (UNHANDLED, sender, message)


def unhandled_pattern(sender="OrvelPlatform"):
    """A regex of sender's unhandled-message line; group 1 is the message."""
    return re.compile(re.escape(UNHANDLED + sender + " ") + r"([^\n]*)\n")


def show_text(uans):
    """What "show" prints for the actors uans, without the prompt after it."""
    return "Found actors: %d\n" % len(uans) + "".join("  %s\n" % uan for uan in uans)


# The platform loads a plugin only from a file and folders that no one but
# their owner (root, or the platform's user) may write. The tree may stand
# in a folder others may write (a clone built with umask 002, say), so the
# tests load copies kept in a private folder of their own.
_plugin_copies = None


def trusted_plugin(path):
    """A copy of the plugin file at path, in a private folder (mode 0755)
    that lasts as long as the test process."""
    global _plugin_copies
    if _plugin_copies is None:
        _plugin_copies = tempfile.mkdtemp(prefix="tavrin-plugin-copies-")
        os.chmod(_plugin_copies, 0o755)
        atexit.register(shutil.rmtree, _plugin_copies, True)
    folder = tempfile.mkdtemp(dir=_plugin_copies)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(path))
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o755)
    return copy


def wait_until(condition, timeout=DEFAULT_TIMEOUT, what="the condition"):
    """Asks condition() until it holds, for at most timeout seconds; an
    AssertionError that names what when it never does."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s did not come within %s s" % (what, timeout))
        time.sleep(0.1)


def run_checked(command, **keys):
    """Runs command to its end; its standard output, or an AssertionError
    with both outputs when it fails."""
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, **keys)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout


_installed = {}


def installed_example(name):
    """(work folder, prefix, example folder) of the project installed into a
    temporary prefix and the example plugin examples/<name> built against it
    as a user has it (a folder of its own, outside the tree), once per test
    process."""
    if name not in _installed:
        workdir = tempfile.mkdtemp(prefix="tavrin-sdk-")
        unittest.addModuleCleanup(shutil.rmtree, workdir, ignore_errors=True)
        prefix = os.path.join(workdir, "prefix")
        run_checked(["cmake", "--install", os.path.dirname(os.path.abspath(TAVRIN)), "--prefix", prefix])
        example = os.path.join(workdir, name)
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", name),
                        example)
        build = os.path.join(example, "build")
        run_checked(["cmake", "-S", example, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix])
        run_checked(["cmake", "--build", build])
        # Whatever the umask, the plugin and its folders are the user's own
        # to write: the platform loads no plugin others could replace.
        for path in [workdir, example, build] + [os.path.join(build, f) for f in os.listdir(build)
                                                 if f.endswith(".so")]:
            os.chmod(path, 0o755)
        _installed[name] = (workdir, prefix, example)
    return _installed[name]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Stream:
    """Collects one output stream of a process on a reader thread; its text
    is read in encoding (a peer of another code set writes in its own)."""

    def __init__(self, pipe, encoding="utf-8"):
        self._pipe = pipe
        self._encoding = encoding
        self._text = bytearray()
        self._cond = threading.Condition()
        self._closed = False
        self._thread = threading.Thread(target=self._pump, daemon=True)
        self._thread.start()

    def _pump(self):
        while True:
            chunk = self._pipe.read1(65536) if hasattr(self._pipe, "read1") else self._pipe.read(4096)
            with self._cond:
                if not chunk:
                    self._closed = True
                    self._cond.notify_all()
                    return
                self._text.extend(chunk)
                self._cond.notify_all()

    def text(self):
        with self._cond:
            return self._text.decode(self._encoding, "replace")

    def raw(self):
        """The bytes read so far, as the process wrote them."""
        with self._cond:
            return bytes(self._text)

    def size(self):
        with self._cond:
            return len(self._text)

    def closed(self):
        with self._cond:
            return self._closed

    def wait_for(self, pattern, timeout=DEFAULT_TIMEOUT, start=0, count=1):
        """Waits until pattern (a string or compiled regex) occurs count times
        after byte offset start; returns the offset just after the last match."""
        regex = pattern if hasattr(pattern, "finditer") else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                text = self._text[start:].decode(self._encoding, "replace")
                matches = list(regex.finditer(text))
                if len(matches) >= count:
                    return start + len(text[: matches[count - 1].end()].encode(self._encoding))
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._closed:
                    raise AssertionError(
                        "timed out waiting for %r (x%d); output so far:\n%s"
                        % (getattr(regex, "pattern", pattern), count, text[-4000:]))
                self._cond.wait(min(remaining, 0.5))

    def wait_closed(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the writer's end of the pipe is closed (the process has
        exited), so that everything it wrote has been read."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while not self._closed:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("the stream was not closed within %s s" % timeout)
                self._cond.wait(min(remaining, 0.5))

    def count(self, text, start=0):
        return self.text()[start:].count(text)

    def lines(self):
        return self.text().splitlines()


class NamingService:
    """A private omniNames on a free loopback port with its own data directory."""

    def __init__(self, datadir=None, port=None, host="127.0.0.1", netns=None):
        self.port = port or free_port()
        self.host = host
        self.owns_dir = datadir is None
        self.datadir = datadir or tempfile.mkdtemp(prefix="tavrin-ns-")
        self.netns = netns
        self.process = None

    @property
    def reference(self):
        return "NameService=corbaloc::%s:%d/NameService" % (self.host, self.port)

    def start(self, fresh=True):
        args = ["omniNames"]
        if fresh:
            args += ["-start", str(self.port), "-always"]
        args += ["-datadir", self.datadir, "-errlog", os.path.join(self.datadir, "errlog"),
                 "-ORBendPoint", "giop:tcp:%s:%d" % (self.host, self.port)]
        if self.netns:
            args = ["ip", "netns", "exec", self.netns] + args
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self._wait_ready()
        return self

    def _wait_ready(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("omniNames exited with %s" % self.process.returncode)
            try:
                if self.netns:
                    probe = subprocess.run(["ip", "netns", "exec", self.netns, "python3", "-c",
                                            "import socket;socket.create_connection(('%s',%d),1)" % (self.host, self.port)],
                                           capture_output=True)
                    if probe.returncode == 0:
                        return
                else:
                    with socket.create_connection((self.host, self.port), timeout=1):
                        return
            except OSError:
                pass
            time.sleep(0.05)  # polling a port, not synchronising on output
        raise AssertionError("omniNames did not start listening on %d" % self.port)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def cleanup(self):
        self.stop()
        if self.owns_dir:
            shutil.rmtree(self.datadir, ignore_errors=True)


CONFIG_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "config")


def config_properties(relative_path, naming, drop=(), **keys):
    """The properties text of a shipped file under config/ (for example
    "hello-world/second.properties") pointed at the NamingService naming,
    without the keys in drop; keys given as keyword arguments replace the
    file's value or are added."""
    with open(os.path.join(CONFIG_DIR, relative_path)) as f:
        words = f.read().split()
    pairs = [(words[i], words[i + 1]) for i in range(0, len(words) - 1, 2)]
    replaced = dict(keys, NAMING_SERVICE=naming.reference)
    result = {key: replaced.get(key, value) for key, value in pairs if key not in drop}
    result.update(replaced)
    return properties(**result)


def properties(**keys):
    """Properties text from keyword arguments; list values are joined by commas."""
    lines = []
    for key, value in keys.items():
        if isinstance(value, (list, tuple)):
            value = ",".join(value)
        lines.append("%s %s" % (key, value))
    return "\n".join(lines) + "\n"


# The naming context of the deployment of config/example/tally.properties.
TALLY_CONTEXT = "tally"

# The Hello World sample of config/hello-world: the sender on the platform
# "first", which also holds the coordinator, the printer on "second".
SENDER = "uan:HelloWorldSender:first:1"
PRINTER = "uan:HelloWorldPrinter:second:1"
# What the printer's platform writes when a greeting's check has set how
# often it prints.
REPEAT_LINE = re.compile(re.escape(PRINTER) + r" : repeat set to (true|false)\.")


def hello_world_properties(file_name, naming, drop=(), **keys):
    """The properties text of a Hello World sample file (for example
    "sender.properties"), pointed at the NamingService naming, without the keys
    in drop and with the keys given as keyword arguments replaced or added."""
    return config_properties("hello-world/" + file_name, naming, drop=drop, **keys)


def cr(platform_name, number=1):
    """The coordinator representative that a platform creates at start, or
    the one with that number among those it creates as actors after it."""
    return "uan:CRFDM:%s:%d" % (platform_name, number)


def registered(platform_name, number=1):
    """What the coordinator writes when that coordinator representative has
    registered with it."""
    return "%s registered with the Coordinator." % cr(platform_name, number)


def greet_twice(first, second):
    """Sends "start" to the sender on the console of first and waits until
    the printer on second has printed "Hello World!" twice, as it does without
    a resource conflict; returns the stdout offset of second before it."""
    mark = second.out.size()
    first.run("send %s start" % SENDER)
    end = second.out.wait_for(PRINTER + " : repeat set to true.", start=mark)
    second.out.wait_for("Hello World!", start=end, count=2)
    return mark


def wait_stopped(platform, timeout=DEFAULT_TIMEOUT):
    """Waits until every thread of the platform has stopped after SIGSTOP (the
    signal only starts the stop; a thread may still answer a call meanwhile)."""
    deadline = time.monotonic() + timeout
    task_dir = "/proc/%d/task" % platform.process.pid
    while time.monotonic() < deadline:
        states = []
        for task in os.listdir(task_dir):
            try:
                with open(os.path.join(task_dir, task, "stat")) as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                pass
        if states and all(state in "tT" for state in states):
            return
        time.sleep(0.01)  # polling the process state, not synchronising on output
    raise AssertionError("platform %s did not stop" % platform.name)


def run_send_tool(commands, naming, timeout=60, options=(), encoding="utf-8", context=None):
    """Runs the test client with one command per line, written in encoding,
    against the Naming Service naming, with the client's options (for
    example its code set), in the naming context context (the default one
    when None); returns its completed process."""
    if not os.access(SEND_TOOL, os.X_OK):
        raise AssertionError("test client %s is not built (target tavrin_send_message)" % SEND_TOOL)
    data = "".join(command + "\n" for command in commands).encode(encoding)
    environment = dict(os.environ)
    environment.setdefault("ORBendPoint", LOOPBACK_ENDPOINT)
    environment.pop("TAVRIN_NAMING_CONTEXT", None)
    if context is not None:
        environment["TAVRIN_NAMING_CONTEXT"] = context
    return subprocess.run([SEND_TOOL] + list(options) + [naming.reference], input=data, capture_output=True,
                          timeout=timeout, env=environment)


class SendToolPeer:
    """The test client kept running, as a peer of a given code set: commands
    are written to it one at a time, in its code set's encoding, and its
    output read on two Streams (an impersonated object prints there). The
    test that makes one stops it (stop)."""

    def __init__(self, naming, code_set, encoding):
        if not os.access(SEND_TOOL, os.X_OK):
            raise AssertionError("test client %s is not built (target tavrin_send_message)" % SEND_TOOL)
        environment = dict(os.environ)
        environment.setdefault("ORBendPoint", LOOPBACK_ENDPOINT)
        self.encoding = encoding
        self.process = subprocess.Popen([SEND_TOOL, "--code-set", code_set, naming.reference],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment)
        self.out = Stream(self.process.stdout, encoding)
        self.err = Stream(self.process.stderr, encoding)

    def command(self, line):
        """Writes one command line; returns the stdout offset before it."""
        mark = self.out.size()
        self.process.stdin.write((line + "\n").encode(self.encoding))
        self.process.stdin.flush()
        return mark

    def impersonate(self, uan):
        """Binds uan to an object of this client's own and waits until it is."""
        self.out.wait_for("bound %s\n" % uan, start=self.command("impersonate " + uan))

    def stop(self):
        """Ends the input (the client then exits), or kills a client that
        does not end in time."""
        try:
            self.process.stdin.close()
            self.process.wait(15)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdout, self.process.stderr):
            pipe.close()


def run_ctl(args, naming=None, env=None, timeout=60):
    """Runs tavrinctl with args, against the Naming Service naming when given
    (through --naming-service); returns its completed process, text output."""
    if not os.access(CTL_TOOL, os.X_OK):
        raise AssertionError("operator tool %s is not built (target tavrinctl)" % CTL_TOOL)
    command = [CTL_TOOL] + (["--naming-service", naming.reference] if naming else []) + list(args)
    environment = dict(os.environ)
    environment.pop("TAVRIN_NAMING_SERVICE", None)
    environment.pop("TAVRIN_NAMING_CONTEXT", None)
    environment.update(env or {})
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=environment)


def status_counter(naming, platform_name, words):
    """The counter that tavrinctl status shows for platform_name as words
    ("messages received, remote" and the like)."""
    status = run_ctl(["status", platform_name], naming)
    if status.returncode != 0:
        raise AssertionError("tavrinctl status %s: exit %d\n%s" % (platform_name, status.returncode,
                                                                    status.stderr))
    match = re.search(r"^    %s: (\d+)$" % re.escape(words), status.stdout, re.M)
    if match is None:
        raise AssertionError("no counter %s in:\n%s" % (words, status.stdout))
    return int(match.group(1))


class Platform:
    """One tavrin process with its console on a pipe."""

    def __init__(self, workdir, name, properties_text=None, args=None, env=None, netns=None,
                 stdin=subprocess.PIPE, program=None, wrapper=()):
        self.workdir = workdir
        self.name = name
        self.path = None
        if properties_text is not None:
            self.path = os.path.join(workdir, name + ".properties")
            with open(self.path, "w") as f:
                f.write(properties_text)
        command = [os.path.abspath(program or TAVRIN)] + (args if args is not None else ([self.path] if self.path else []))
        if netns:
            command = ["ip", "netns", "exec", netns] + command
        # A program that runs the platform, for example as another user.
        command = list(wrapper) + command
        environment = dict(os.environ)
        environment.setdefault("ORBendPoint", LOOPBACK_ENDPOINT)
        environment.update(env or {})
        self.process = subprocess.Popen(command, cwd=workdir, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)
        self.out = Stream(self.process.stdout)
        self.err = Stream(self.process.stderr)

    def write(self, data):
        if isinstance(data, str):
            data = data.encode()
        try:
            self.process.stdin.write(data)
            self.process.stdin.flush()
        except BrokenPipeError:
            raise AssertionError(self.ended_text("its console is closed"))

    def ended_text(self, what):
        """What a failure says of a platform that has ended: how, and the end
        of its stderr (read until it is closed, when it is)."""
        status = self.process.poll()
        if status is not None:
            try:
                self.err.wait_closed(timeout=5)
            except AssertionError:
                pass
        return "%s: platform %s, exit status %s; stderr so far:\n%s" % (
            what, self.name, status, self.err.text()[-3000:])

    def command(self, line):
        """Writes one console line and returns the stdout offset before it."""
        mark = self.out.size()
        self.write(line + "\n")
        return mark

    def prompt_count(self):
        return self.out.count(PROMPT)

    def wait_prompt(self, count=None, timeout=DEFAULT_TIMEOUT):
        """Waits for the count-th prompt (the next one by default)."""
        self.out.wait_for(PROMPT, timeout=timeout,
                          count=count if count is not None else self.prompt_count() + 1)

    def run(self, line, timeout=DEFAULT_TIMEOUT):
        """Writes a console line and waits for the prompt that follows it.
        Returns the stdout offset before the line."""
        prompts = self.prompt_count()
        mark = self.command(line)
        self.out.wait_for(PROMPT, timeout=timeout, count=prompts + 1)
        return mark

    def ready(self, timeout=DEFAULT_TIMEOUT):
        try:
            self.out.wait_for(PROMPT, timeout=timeout)
        except AssertionError as failure:
            # Why it did not come up is on stderr, or in its exit status.
            raise AssertionError(self.ended_text("%s\nno prompt" % failure))
        return self

    def fence(self, timeout=DEFAULT_TIMEOUT):
        """Creates FENCE_TYPE and waits for its report on stderr and for the
        prompt after it, so that everything the console thread wrote before
        is in both streams. Returns the stderr offset just after the report."""
        err_mark = self.err.size()
        self.run("create " + FENCE_TYPE, timeout=timeout)
        return self.err.wait_for(FENCE_LINE, start=err_mark, timeout=timeout)

    def errors_since(self, start=0, timeout=DEFAULT_TIMEOUT):
        """Everything the platform wrote on stderr from offset start up to
        now, without the fence's own report. Standard error is read on a
        thread of its own, so a wait on stdout (a prompt) says nothing about
        what stderr holds: a check of stderr reads it through this, or waits
        for the line it expects with err.wait_for."""
        end = self.fence(timeout=timeout)
        return self.err.text()[start:end].replace(FENCE_LINE, "")

    def close_input(self):
        self.process.stdin.close()

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        return self.process.wait(timeout)

    def wait_ended(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the platform has exited and everything it wrote on
        both streams has been read (each is read on a thread of its own, so
        the exit alone does not say so); returns its exit status."""
        status = self.wait_exit(timeout)
        self.out.wait_closed(timeout)
        self.err.wait_closed(timeout)
        return status

    def signal(self, sig):
        self.process.send_signal(sig)

    def resume(self):
        """Continues a platform stopped with SIGSTOP, if it still runs."""
        if self.process.poll() is None:
            self.signal(signal.SIGCONT)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.send_signal(signal.SIGCONT)
                self.process.kill()
            except ProcessLookupError:
                pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        for pipe in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                if pipe is not None:
                    pipe.close()
            except Exception:
                pass


class PlatformTestCase(unittest.TestCase):
    """A test with its own omniNames and working directory; every platform
    started through start_platform is stopped after the test."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavrin-e2e-")
        self.naming = NamingService().start()
        self.platforms = []
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        for platform in self.platforms:
            platform.stop()
        self.naming.cleanup()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start_platform(self, name="localhost", wait=True, **keys):
        keys.setdefault("PLATFORM_NAME", name)
        keys.setdefault("NAMING_SERVICE", self.naming.reference)
        platform = Platform(self.workdir, name, properties(**keys))
        self.platforms.append(platform)
        if wait:
            platform.ready()
        return platform

    def start_raw(self, name, properties_text=None, args=None, env=None, stdin=subprocess.PIPE, wrapper=()):
        platform = Platform(self.workdir, name, properties_text, args=args, env=env, stdin=stdin, wrapper=wrapper)
        self.platforms.append(platform)
        return platform

    def start_hello_world(self, first_keys=None, second_keys=None, first_env=None, second_env=None):
        """The Hello World sample, each platform's file with keys of its own
        and its environment; returns (first, second) once the coordinator
        representative of "second" has registered with the coordinator."""
        first = self.start_raw("first", hello_world_properties("sender.properties", self.naming,
                                                                **(first_keys or {})), env=first_env).ready()
        second = self.start_raw("second", hello_world_properties("second.properties", self.naming,
                                                                  **(second_keys or {})), env=second_env).ready()
        first.out.wait_for(registered("second"))
        return first, second


class SharedPlatformsTestCase(unittest.TestCase):
    """One omniNames and one set of platforms for all tests of a class; every
    process is stopped when the class is done."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="tavrin-e2e-shared-")
        cls.naming = NamingService()
        cls.platforms = []
        cls.addClassCleanup(cls._stop_all)
        cls.naming.start()

    @classmethod
    def _stop_all(cls):
        for platform in cls.platforms:
            platform.stop()
        cls.naming.cleanup()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    @classmethod
    def start(cls, name, properties_text):
        """Starts a platform for the whole class and waits for its prompt."""
        platform = Platform(cls.workdir, name, properties_text)
        cls.platforms.append(platform)
        platform.ready()
        return platform

    @classmethod
    def start_hello_world(cls):
        """Starts the Hello World sample as cls.first and cls.second; returns
        when the coordinator representative of "second" has registered with
        the coordinator on "first"."""
        # "first" holds the coordinator, so it comes up first and the
        # coordinator representative of "second" can register with it.
        cls.first = cls.start("first", hello_world_properties("sender.properties", cls.naming))
        cls.second = cls.start("second", hello_world_properties("second.properties", cls.naming))
        cls.first.out.wait_for(registered("second"))
