"""A platform run by a service manager: it says "ready" on $NOTIFY_SOCKET once
its start-up actors are bound and "stopping" when it ends (never when it
cannot start, which the unit restarts until the Naming Service is up, however
late); it finds its TLS files among the credentials of $CREDENTIALS_DIRECTORY
or, by a relative path, in the properties file's folder; and it works with
the unit's memory that is never both writable and executable."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

import harness
from test_packaging import unit_setting_lines
from harness import PlatformTestCase, properties

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNIT_TEMPLATE = os.path.join(SOURCE_DIR, "packaging", "tavrin@.service.in")
CERTIFICATES = os.path.join(SOURCE_DIR, "scripts", "make-certificates.sh")
TALLY = "uan:TallyActor:svc:1"

# prctl(2): memory that was writable never becomes executable, as under the
# unit's MemoryDenyWriteExecute.
PR_SET_MDWE = 65
PR_MDWE_REFUSE_EXEC_GAIN = 1


def tally_properties(naming, **keys):
    return properties(PLATFORM_NAME="svc", NAMING_SERVICE=naming.reference, COORDINATOR_REPRESENTATIVE="CRFDM",
                      CREATE_COORDINATOR="YES", ROLES="TallyRole", ROLE_REPRESENTATIVES="TallyRRFDM",
                      ACTORS="TallyActor", **keys)


class NotifySocket:
    """The datagram socket a service manager listens on, in a folder of its own."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "notify")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)

    def close(self):
        self.socket.close()

    def wait_for(self, assignment, timeout=harness.DEFAULT_TIMEOUT):
        """Waits for a datagram that holds the line assignment; returns its lines."""
        self.socket.settimeout(timeout)
        while True:
            try:
                lines = self.socket.recv(4096).decode().splitlines()
            except socket.timeout:
                raise AssertionError("no %s on the notify socket within %s s" % (assignment, timeout))
            if assignment in lines:
                return lines

    def pending(self):
        """The datagrams already sent, without waiting."""
        self.socket.setblocking(False)
        datagrams = []
        while True:
            try:
                datagrams.append(self.socket.recv(4096).decode())
            except BlockingIOError:
                return datagrams


def unit_settings():
    """The unit template's settings as (section, key) -> the values of its lines."""
    return unit_setting_lines(UNIT_TEMPLATE)


def seconds(value):
    """A systemd time span of whole seconds ("5", "5s", "2min")."""
    for suffix, factor in (("min", 60), ("s", 1), ("", 1)):
        if value.endswith(suffix) and value[:len(value) - len(suffix)].isdigit():
            return int(value[:len(value) - len(suffix)]) * factor
    raise AssertionError("not a time span of whole seconds: %r" % value)


class ServiceNotificationTest(PlatformTestCase):

    def setUp(self):
        super().setUp()
        self.notify = NotifySocket(self.workdir)
        self.addCleanup(self.notify.close)
        self.env = {"NOTIFY_SOCKET": self.notify.path}

    def test_ready_once_the_start_up_actors_answer_and_stopping_at_exit(self):
        platform = self.start_raw("svc", tally_properties(self.naming), env=self.env)
        self.assertIn("READY=1", self.notify.wait_for("READY=1"))
        # What systemctl start waits for: by now the start-up actor answers.
        listed = harness.run_ctl(["list"], naming=self.naming)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout, r"(?m)^%s\s+svc\s+answers\s" % TALLY)
        platform.ready()
        platform.command("exit")
        self.notify.wait_for("STOPPING=1")
        self.assertEqual(platform.wait_exit(), 0)
        self.assertEqual(self.notify.pending(), [])

    def test_without_a_console_ready_then_stopping_on_sigterm(self):
        path = os.path.join(self.workdir, "svc.properties")
        with open(path, "w") as f:
            f.write(tally_properties(self.naming))
        platform = self.start_raw("svc", args=["--no-console", path], env=self.env, stdin=subprocess.DEVNULL)
        self.notify.wait_for("READY=1")
        platform.out.wait_for("Serving without a console until SIGTERM or SIGINT.\n")
        platform.signal(signal.SIGTERM)
        self.notify.wait_for("STOPPING=1")
        self.assertEqual(platform.wait_exit(), 0)

    def test_a_platform_that_cannot_start_is_never_ready(self):
        absent = "NameService=corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        for case, text, status in (
                ("no Naming Service", properties(PLATFORM_NAME="svc", NAMING_SERVICE=absent), 1),
                ("a broken file", properties(PLATFORM_NAME="svc"), 78)):
            with self.subTest(case):
                platform = self.start_raw("svc", text, env=self.env)
                self.assertEqual(platform.wait_exit(), status)
                platform.err.wait_for(harness.CANNOT_START)
                self.assertEqual(self.notify.pending(), [])


class RestartPolicyTest(unittest.TestCase):
    """A platform whose Naming Service is not up ends with status 1; the unit
    starts it again for as long as that lasts."""

    def test_the_unit_never_gives_up_on_a_late_naming_service(self):
        absent = "corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        workdir = tempfile.mkdtemp(prefix="tavrin-restart-")
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        platform = harness.Platform(workdir, "svc", properties(PLATFORM_NAME="svc"),
                                    args=["--no-console", "-n", absent, os.path.join(workdir, "svc.properties")],
                                    stdin=subprocess.DEVNULL)
        self.addCleanup(platform.stop)
        status = platform.wait_exit()
        self.assertEqual(status, 1)

        settings = unit_settings()
        self.assertEqual(settings[("Service", "Restart")], ["on-failure"])
        self.assertNotIn(str(status), settings[("Service", "RestartPreventExitStatus")][0].split())
        restart = seconds(settings[("Service", "RestartSec")][0])
        self.assertGreater(restart, 0)
        # systemd's defaults: 5 starts within 10 s and the unit fails for good.
        interval = seconds(settings.get(("Unit", "StartLimitIntervalSec"), ["10"])[0])
        burst = int(settings.get(("Unit", "StartLimitBurst"), ["5"])[0])
        # Starts come every restart seconds at most: the limit is never met
        # when the interval is 0 (no limit) or shorter than burst starts take.
        self.assertTrue(interval == 0 or restart * (burst - 1) >= interval,
                        "the unit gives up after %d starts within %d s, %d s apart" % (burst, interval, restart))


class StateDirectoryTest(unittest.TestCase):
    """The unit gives each instance a state directory of its own,
    /var/lib/tavrin/NAME, the platform's alone; the sample names that of its
    instance, and --check-config reads it as the folder to keep state in."""

    def test_the_unit_keeps_a_state_directory_that_the_sample_names(self):
        settings = unit_settings()
        self.assertEqual(settings[("Service", "StateDirectory")], ["tavrin/%i"])
        self.assertEqual(settings[("Service", "StateDirectoryMode")], ["0700"])
        self.assertIn("78", settings[("Service", "RestartPreventExitStatus")][0].split())
        sample = os.path.join(SOURCE_DIR, "packaging", "etc", "example.properties.sample")
        with open(sample) as f:
            words = [word for line in f if not line.lstrip().startswith("#") for word in line.split()]
        keys = dict(zip(words[::2], words[1::2]))
        self.assertEqual(keys["STATE_DIRECTORY"], "/var/lib/tavrin/" + keys["PLATFORM_NAME"])
        existed = os.path.exists(keys["STATE_DIRECTORY"])
        result = subprocess.run([os.path.abspath(harness.TAVRIN), "--check-config", sample],
                                capture_output=True, text=True, timeout=60)
        self.assertIn("STATE_DIRECTORY %s\n" % keys["STATE_DIRECTORY"], result.stdout)
        self.assertEqual(os.path.exists(keys["STATE_DIRECTORY"]), existed, "--check-config made the state directory")


def make_certificates(directory, *names):
    subprocess.run([CERTIFICATES, directory] + list(names), check=True, capture_output=True, timeout=60)


class TlsFilesTest(PlatformTestCase):
    """Where a platform looks for the TLS files its properties name."""

    def setUp(self):
        super().setUp()
        # The deployment's folder with the properties file and its
        # certificates below it; the platform runs elsewhere.
        self.deployment = os.path.join(self.workdir, "deployment")
        self.certs = os.path.join(self.deployment, "certs")
        make_certificates(self.certs, "svc")
        self.credentials = os.path.join(self.workdir, "credentials")
        os.makedirs(self.credentials, mode=0o700)
        for name in ("authority.pem", "svc.pem"):
            shutil.copy(os.path.join(self.certs, name), os.path.join(self.credentials, name))
        self.elsewhere = os.path.join(self.workdir, "elsewhere")
        os.makedirs(self.elsewhere)
        self.file = os.path.join(self.deployment, "svc.properties")

    def check_config(self, env, **keys):
        with open(self.file, "w") as f:
            f.write(tally_properties(self.naming, **keys))
        environment = dict(os.environ)
        environment.pop("CREDENTIALS_DIRECTORY", None)
        environment.update(env)
        return subprocess.run([os.path.abspath(harness.TAVRIN), "--check-config", self.file], cwd=self.elsewhere,
                              capture_output=True, text=True, timeout=60, env=environment)

    def test_relative_names_and_credentials(self):
        in_credentials = {"CREDENTIALS_DIRECTORY": self.credentials}
        cases = (
            ("a relative path, from the file's folder", {},
             {"TLS_CA_FILE": "certs/authority.pem", "TLS_KEY_FILE": "certs/svc.pem"},
             (os.path.join(self.certs, "authority.pem"), os.path.join(self.certs, "svc.pem"))),
            ("credential names", in_credentials,
             {"TLS_CA_FILE": "authority.pem", "TLS_KEY_FILE": "svc.pem"},
             (os.path.join(self.credentials, "authority.pem"), os.path.join(self.credentials, "svc.pem"))),
            ("a path with a folder is never a credential", in_credentials,
             {"TLS_CA_FILE": "certs/authority.pem", "TLS_KEY_FILE": "svc.pem"},
             (os.path.join(self.certs, "authority.pem"), os.path.join(self.credentials, "svc.pem"))),
            ("an absolute path as it stands", in_credentials,
             {"TLS_CA_FILE": os.path.join(self.certs, "authority.pem"), "TLS_KEY_FILE": "svc.pem"},
             (os.path.join(self.certs, "authority.pem"), os.path.join(self.credentials, "svc.pem"))),
        )
        for case, env, keys, (authority, key) in cases:
            with self.subTest(case):
                result = self.check_config(env, **keys)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("\nTLS_CA_FILE %s\n" % authority, result.stdout)
                self.assertIn("\nTLS_KEY_FILE %s\n" % key, result.stdout)

    def test_a_name_that_is_no_credential_is_taken_from_the_file_folder(self):
        result = self.check_config({"CREDENTIALS_DIRECTORY": self.credentials},
                                   TLS_CA_FILE="authority.pem", TLS_KEY_FILE="other.pem")
        self.assertEqual(result.returncode, 78)
        self.assertIn("TLS_KEY_FILE %s cannot be read (No such file or directory)."
                      % os.path.join(self.deployment, "other.pem"), result.stderr)

    def test_a_platform_serves_tls_with_its_credentials(self):
        with open(self.file, "w") as f:
            f.write(tally_properties(self.naming, TLS_CA_FILE="authority.pem", TLS_KEY_FILE="svc.pem"))
        platform = harness.Platform(self.elsewhere, "svc", args=[self.file],
                                    env={"CREDENTIALS_DIRECTORY": self.credentials})
        self.platforms.append(platform)
        platform.ready()
        tls = ["--tls-ca", os.path.join(self.certs, "authority.pem"), "--tls-key", os.path.join(self.certs, "svc.pem")]
        total = harness.run_ctl(tls + ["call", TALLY, "total"], naming=self.naming)
        self.assertEqual((total.returncode, total.stdout), (0, "0\n"), total.stderr)
        # Without a certificate the platform is not reached.
        plain = harness.run_ctl(["call", TALLY, "total"], naming=self.naming)
        self.assertNotEqual(plain.returncode, 0)


# Runs its arguments with memory-deny-write-execute set.
MDWE_LAUNCHER = (
    "import ctypes, os, sys\n"
    "if ctypes.CDLL(None, use_errno=True).prctl(%d, %d, 0, 0, 0) != 0: sys.exit(125)\n"
    "os.execv(sys.argv[1], sys.argv[1:])\n") % (PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN)
# Exits with 0 when a mapping both writable and executable is refused.
WRITABLE_EXECUTABLE_REFUSED = (
    "import mmap, sys\n"
    "try: mmap.mmap(-1, 4096, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)\n"
    "except PermissionError: sys.exit(0)\n"
    "sys.exit(1)\n")


def memory_deny_write_execute_available():
    """Whether this kernel has the setting, and keeps it across execve."""
    probe = subprocess.run([sys.executable, "-c", MDWE_LAUNCHER, sys.executable, "-c", WRITABLE_EXECUTABLE_REFUSED],
                           capture_output=True, timeout=60)
    return probe.returncode == 0


@unittest.skipUnless(memory_deny_write_execute_available(), "the kernel has no PR_SET_MDWE")
class MemoryDenyWriteExecuteTest(PlatformTestCase):

    def start_denied(self, name, text):
        path = os.path.join(self.workdir, name + ".properties")
        with open(path, "w") as f:
            f.write(text)
        platform = harness.Platform(self.workdir, name, program=sys.executable,
                                    args=["-c", MDWE_LAUNCHER, os.path.abspath(harness.TAVRIN), path])
        self.platforms.append(platform)
        return platform.ready()

    def test_the_hello_world_pair_greets_under_it(self):
        first = self.start_denied("first", harness.hello_world_properties("sender.properties", self.naming))
        second = self.start_denied("second", harness.hello_world_properties("second.properties", self.naming))
        first.out.wait_for(harness.registered("second"))
        harness.greet_twice(first, second)
        # The launcher became the platform.
        self.assertEqual(os.path.realpath("/proc/%d/exe" % second.process.pid), os.path.realpath(harness.TAVRIN))


if __name__ == "__main__":
    unittest.main()
