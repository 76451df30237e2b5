"""Running tavrin as an operator does: the command line and its exit
statuses, warnings about the properties file with their line numbers, the
service mode that reads no console and ends on SIGTERM, and a platform name
that a live platform already bears."""
import glob
import os
import re
import signal
import subprocess
import time
import unittest

import harness
from harness import CANNOT_START, PROMPT, PlatformTestCase, properties

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

USAGE, NO_INPUT, NAME_TAKEN, CONFIG = 64, 66, 69, 78


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(tavrin VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


def run_tavrin(args, cwd, env=None, timeout=10):
    """Runs tavrin to its end with no input; returns (status, stdout, stderr)."""
    environment = dict(os.environ)
    environment.pop("TAVRIN_NAMING_SERVICE", None)
    environment.update(env or {})
    result = subprocess.run([os.path.abspath(harness.TAVRIN)] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout, env=environment)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def old_pairs(text):
    """The key/value pairs as every word is read in pairs, the way files were
    read before comment lines and remarks."""
    words = text.split()
    return [(words[i], words[i + 1]) for i in range(0, len(words) - 1, 2)]


class CommandLineTest(PlatformTestCase):
    """Nothing here starts a platform: a reference to a port where nothing
    listens shows that --check-config never reaches for the Naming Service."""

    def setUp(self):
        super().setUp()
        self.nowhere = "corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        self.good = self.write("good.properties", properties(
            PLATFORM_NAME="p1", NAMING_SERVICE="NameService=" + self.nowhere, COORDINATOR_REPRESENTATIVE="CRFDM"))
        self.unnamed = self.write("unnamed.properties", properties(PLATFORM_NAME="p2",
                                                                   COORDINATOR_REPRESENTATIVE="CRFDM"))
        self.unknown = self.write("unknown.properties", properties(
            NAMING_SERVICE="NameService=" + self.nowhere, COORDINATOR_REPRESENTATIVE="CRFDM",
            ROLES="PongRole,NoRole", ACTORS="PongActor,,NoActor"))

    def write(self, name, text):
        path = os.path.join(self.workdir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_options_and_their_statuses(self):
        missing = os.path.join(self.workdir, "missing.properties")
        version_line = "tavrin %s\n" % project_version()
        # args, environment, status, text on stdout, text on stderr ("" for none at all)
        cases = [
            (["--help"], {}, 0, "Usage: tavrin [options] [PROPERTIES_FILE]\n", ""),
            (["-h", "--bogus-after-help"], {}, USAGE, "", "tavrin: unknown option --bogus-after-help\n"),
            (["-h"], {}, 0, "--no-console", ""),
            (["--version"], {}, 0, version_line, ""),
            (["-V"], {}, 0, version_line, ""),
            (["--bogus"], {}, USAGE, "", "tavrin: unknown option --bogus\n"),
            (["-x", self.good], {}, USAGE, "", "tavrin: unknown option -x\n"),
            (["-n"], {}, USAGE, "", "tavrin: the option -n needs a value\n"),
            (["--naming-service=", self.good], {}, USAGE, "", "the option --naming-service needs a value, not an empty"),
            (["-n", "", self.good], {}, USAGE, "", "the option --naming-service needs a value, not an empty"),
            ([self.good, "extra"], {}, USAGE, "", "\"extra\" is one too many"),
            (["--check-config", self.good], {}, 0, "PLATFORM_NAME p1\n", ""),
            # A listed type that no platform knows fails the check.
            (["--check-config", self.unknown], {}, CONFIG, "ACTORS PongActor,,NoActor\n",
             "%s: warning: no actor type is named \"NoRole\"; the platform says \"Unknown actor type\" for it\n"
             "%s: warning: no actor type is named \"NoActor\"" % (self.unknown, self.unknown)),
            (["--check-config", missing], {}, NO_INPUT, "",
             CANNOT_START + "the properties file \"%s\" cannot be read: No such file or directory\n" % missing),
            (["--check-config", self.workdir], {}, NO_INPUT, "", "cannot be read: Is a directory\n"),
            (["--check-config", self.unnamed], {}, CONFIG, "PLATFORM_NAME p2\n",
             CANNOT_START + "no Naming Service is named"),
            (["--check-config", "-n", self.nowhere, self.unnamed], {}, 0,
             "# NAMING_SERVICE from --naming-service\nNAMING_SERVICE NameService=%s\n" % self.nowhere, ""),
            (["--check-config", self.unnamed], {"TAVRIN_NAMING_SERVICE": self.nowhere}, 0,
             "# NAMING_SERVICE from TAVRIN_NAMING_SERVICE\nNAMING_SERVICE NameService=%s\n" % self.nowhere, ""),
            # The option wins over the variable, and both over the file.
            (["--check-config", "--naming-service=NameService=corbaloc::127.0.0.1:1/NameService", self.good],
             {"TAVRIN_NAMING_SERVICE": self.nowhere}, 0,
             "NAMING_SERVICE NameService=corbaloc::127.0.0.1:1/NameService\n", ""),
        ]
        for args, env, status, out, err in cases:
            with self.subTest(args=args, env=env):
                started = time.monotonic()
                code, stdout, stderr = run_tavrin(args, self.workdir, env)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(code, status, stdout + stderr)
                self.assertIn(out, stdout)
                if err:
                    self.assertIn(err, stderr)
                else:
                    self.assertEqual(stderr, "")
                if status == USAGE:
                    self.assertEqual(stdout, "")
                    self.assertIn("try \"tavrin --help\"", stderr)
                self.assertNotIn(PROMPT, stdout)

    def test_a_run_that_cannot_start_says_why_before_the_orb_starts(self):
        missing = os.path.join(self.workdir, "missing.properties")
        cases = [
            ([missing], NO_INPUT, "the properties file \"%s\" cannot be read: No such file or directory" % missing),
            ([self.workdir], NO_INPUT, "the properties file \"%s\" cannot be read: Is a directory" % self.workdir),
            ([], NO_INPUT, "the properties file \"properties.txt\" cannot be read"),
            ([self.unnamed], CONFIG, "no Naming Service is named: give NAMING_SERVICE in %s" % self.unnamed),
        ]
        for args, status, reason in cases:
            with self.subTest(args=args):
                code, stdout, stderr = run_tavrin(args, self.workdir)
                self.assertEqual(code, status, stderr)
                self.assertIn(CANNOT_START + reason, stderr)
                self.assertNotIn("ORB", stderr)
                self.assertEqual(stdout, "")

    def test_the_override_reaches_the_naming_service_that_the_file_does_not_name(self):
        # The file names a port where nothing listens.
        for label, args, env in (("option", ["-n", self.naming.reference, self.good], {}),
                                 ("bare option", ["--naming-service", self.naming.reference[len("NameService="):],
                                                  self.good], {}),
                                 ("variable", [self.good], {"TAVRIN_NAMING_SERVICE": self.naming.reference})):
            with self.subTest(label):
                platform = self.start_raw("override-" + label.replace(" ", "-"), args=args, env=env).ready()
                self.assertIn("uan:CRFDM:p1:1 bound in Naming Service.", platform.out.text())
                platform.close_input()
                self.assertEqual(platform.wait_exit(), 0)


class ConfigurationWarningsTest(PlatformTestCase):
    def test_each_fault_is_reported_with_its_line_and_the_platform_starts(self):
        lines = [
            "# A comment line: MODE PDM here is no setting",   # 1
            "PLATFORM_NAM x",                                   # 2
            "PLATFORM_NAME=wrong",                              # 3
            "   # an indented comment",                         # 4
            "PLATFORM_NAME warned",                             # 5
            "NAMING_SERVICE %s" % self.naming.reference,        # 6
            "CALL_TIMEOUT_MS soon",                             # 7
            "ACTORS",                                           # 8: no value, the next line's key is no value
            "COORDINATOR_REPRESENTATIVE CRFDM",                 # 9
            "ROLES PongRole",                                   # 10
            "ACTORS PongActor",                                 # 11
            "ROLE_REPRESENTATIVES",                             # 12: no value at the end of the file
        ]
        path = os.path.join(self.workdir, "warned.properties")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        expected = [
            (2, "unknown key \"PLATFORM_NAM\"; it and its value \"x\" are ignored"),
            (3, "\"PLATFORM_NAME=wrong\" is not read: a key and its value are separated by white space"),
            (7, "CALL_TIMEOUT_MS must be a whole number of milliseconds"),
            (8, "the key \"ACTORS\" has no value and is ignored"),
            (12, "the key \"ROLE_REPRESENTATIVES\" has no value and is ignored"),
        ]
        platform = self.start_raw("warned", args=[path]).ready()
        out = platform.out.text()
        err = platform.errors_since()
        self.assertIn("Using platform name: warned\n", out)
        for uan in ("uan:CRFDM:warned:1", "PongRole", "uan:PongActor:warned:1"):
            self.assertIn(uan + " bound in Naming Service.", out)
        warnings = [line for line in err.splitlines() if ": warning: " in line]
        self.assertEqual(len(warnings), len(expected), err)
        for (line, text), warning in zip(expected, warnings):
            self.assertTrue(warning.startswith("%s:%d: warning: %s" % (path, line, text)), warning)
        self.assertNotIn("MODE", err)

        # --check-config says the same and shows what is in effect.
        code, stdout, stderr = run_tavrin(["--check-config", path], self.workdir)
        self.assertEqual(code, 0, stderr)
        self.assertEqual([line for line in stderr.splitlines() if ": warning: " in line], warnings)
        for setting in ("MODE FDM", "PLATFORM_NAME warned", "CALL_TIMEOUT_MS 5000", "ACTORS PongActor",
                        "# ROLE_REPRESENTATIVES is not set"):
            self.assertIn(setting + "\n", stdout)

    def test_modes_without_representatives_and_a_missing_coordinator_representative_are_reported(self):
        cases = [
            ("PDM", "MODE PDM has no representatives (only FDM ones exist)"),
            ("FCM", "MODE FCM has no representatives (only FDM ones exist)"),
            ("fdm", "MODE \"fdm\" is none of FDM, PDM and FCM"),
        ]
        for number, (mode, text) in enumerate(cases, 1):
            with self.subTest(MODE=mode):
                platform = self.start_platform("mode%d" % number, MODE=mode, ACTORS="PongActor")
                path = platform.path
                # The keys given are written first, MODE on line 1.
                platform.err.wait_for("%s:1: warning: %s" % (path, text))
                platform.err.wait_for("%s: warning: no COORDINATOR_REPRESENTATIVE is set" % path)
                platform.fence()
                self.assertNotIn(harness.unknown_type_line(""), platform.err.text())
                self.assertEqual(platform.err.text().count(": warning: "), 2, platform.err.text())
                self.assertIn("uan:PongActor:mode%d:1 bound in Naming Service." % number, platform.out.text())

    def test_shipped_files_read_as_before_without_a_warning(self):
        files = sorted(glob.glob(os.path.join(harness.CONFIG_DIR, "**", "*.properties"), recursive=True))
        self.assertGreater(len(files), 5)
        for path in files:
            with self.subTest(os.path.relpath(path, harness.CONFIG_DIR)):
                code, stdout, stderr = run_tavrin(["--check-config", path], self.workdir)
                self.assertEqual((code, stderr), (0, ""))
                settings = dict(line.split(" ", 1) for line in stdout.splitlines() if not line.startswith("#"))
                with open(path) as f:
                    for key, value in old_pairs(f.read()):
                        self.assertEqual(settings[key], value, key)


class ServiceModeTest(PlatformTestCase):
    # A role prints each message that it does not handle, with its sender.
    ECHO = "HelloWorldSenderType1Role"

    def message_arrives(self, platform, text):
        mark = platform.out.size()
        result = harness.run_send_tool(["async %s tester |%s" % (self.ECHO, text)], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr)
        platform.out.wait_for(harness.unhandled_line(text, "tester"), start=mark)

    def test_without_a_console_it_serves_until_sigterm_and_ends_flushed_with_zero(self):
        path = os.path.join(self.workdir, "svc.properties")
        with open(path, "w") as f:
            f.write(properties(PLATFORM_NAME="svc", COORDINATOR_REPRESENTATIVE="CRFDM", ROLES=self.ECHO))
        platform = self.start_raw("svc", args=["--no-console", "-n", self.naming.reference, path],
                                  stdin=subprocess.DEVNULL)
        platform.out.wait_for("Serving without a console until SIGTERM or SIGINT.\n")
        started, count = time.monotonic(), 0
        while time.monotonic() - started < 10:
            count += 1
            self.message_arrives(platform, "tick%d" % count)
        self.assertIsNone(platform.process.poll())
        self.assertNotIn(PROMPT, platform.out.text())

        platform.signal(signal.SIGTERM)
        self.assertEqual(platform.wait_exit(), 0)
        platform.out.wait_closed()
        out = platform.out.text()
        self.assertTrue(out.endswith("SIGTERM received: the platform ends.\n"), out[-500:])
        self.assertIn(harness.unhandled_line("tick%d" % count, "tester"), out)
        # Nothing was unbound: the name is still there, its object is gone.
        result = harness.run_send_tool(["sync %s - role" % self.ECHO], self.naming)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("not bound", result.stderr.decode())

    def test_sigint_and_sigterm_end_a_console_platform_with_zero(self):
        for number, sig in enumerate((signal.SIGINT, signal.SIGTERM), 1):
            with self.subTest(signal=sig.name):
                platform = self.start_platform("console%d" % number, COORDINATOR_REPRESENTATIVE="CRFDM")
                platform.signal(sig)
                self.assertEqual(platform.wait_exit(), 0)
                platform.out.wait_closed()
                self.assertTrue(platform.out.text().endswith("%s received: the platform ends.\n" % sig.name))


class TakenNameTest(PlatformTestCase):
    KEYS = dict(COORDINATOR_REPRESENTATIVE="CRFDM", CREATE_COORDINATOR="YES", ACTORS="PongActor")

    def answers(self, uan):
        result = harness.run_send_tool(["sync %s - role" % uan], self.naming)
        return result.returncode == 0

    def test_a_live_platform_keeps_its_name_and_a_killed_one_gives_it_back(self):
        first = self.start_platform("twin", **self.KEYS)
        second = self.start_platform("twin", wait=False, **self.KEYS)
        self.assertEqual(second.wait_exit(), NAME_TAKEN)
        second.err.wait_for(CANNOT_START + "the platform name \"twin\" is taken: the uan:CRFDM:twin:1 bound in "
                            "the Naming Service answers.\n")
        second.out.wait_closed()
        self.assertNotIn("bound in Naming Service.", second.out.text())
        self.assertNotIn(PROMPT, second.out.text())

        # The first one still serves its names, its console and its coordinator.
        for uan in ("uan:CRFDM:twin:1", "uan:PongActor:twin:1", "Coordinator"):
            self.assertTrue(self.answers(uan), uan)
        mark = first.run("create PongActor")
        self.assertIn("uan:PongActor:twin:2 bound in Naming Service.", first.out.text()[mark:])
        other = self.start_platform("other", COORDINATOR_REPRESENTATIVE="CRFDM")
        first.out.wait_for(harness.registered("other"))
        self.assertIsNone(other.process.poll())

        first.signal(signal.SIGKILL)
        first.wait_exit()
        third = self.start_platform("twin", **self.KEYS)
        out = third.out.text()
        for uan in ("uan:CRFDM:twin:1", "uan:PongActor:twin:1"):
            self.assertRegex(out, re.escape("The %s bound in the Naming Service is gone (" % uan) +
                             r"[^\n]*\); the new one takes its name\.\n")
            self.assertIn(uan + " bound in Naming Service.", out)
            self.assertTrue(self.answers(uan), uan)

    def test_a_stopped_predecessor_that_does_not_answer_in_time_gives_its_names_up(self):
        # The probe waits at most the call timeout when that is under 2 s.
        keys = dict(COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor", CALL_TIMEOUT_MS="300")
        first = self.start_platform("paused", **keys)
        first.signal(signal.SIGSTOP)
        self.addCleanup(first.resume)
        harness.wait_stopped(first)
        second = self.start_platform("paused", **keys)
        out = second.out.text()
        for uan in ("uan:CRFDM:paused:1", "uan:PongActor:paused:1"):
            self.assertEqual(out.count("The %s bound in the Naming Service does not answer in time (" % uan), 1, out)
            self.assertIn(uan + " bound in Naming Service.", out)
            self.assertTrue(self.answers(uan), uan)

    def test_a_refused_platform_binds_nothing_not_even_the_roles_it_would_share(self):
        # Roles come before the actors at start, and every platform binds them
        # under the same names: the refusal comes before the first of them.
        keys = dict(ROLES="PongRole", ACTORS="PongActor")
        self.start_platform("roles", **keys)
        second = self.start_platform("roles", wait=False, **keys)
        self.assertEqual(second.wait_exit(), NAME_TAKEN)
        second.err.wait_for("the platform name \"roles\" is taken: the uan:PongActor:roles:1 bound in the Naming "
                            "Service answers.\n")
        second.out.wait_closed()
        self.assertNotIn("Creating role PongRole...", second.out.text())
        self.assertNotIn("bound in Naming Service.", second.out.text())
        for uan in ("PongRole", "uan:PongActor:roles:1"):
            self.assertTrue(self.answers(uan), uan)

    def test_a_serving_platform_refuses_a_create_under_a_name_that_answers(self):
        self.start_platform("shared", ACTORS="PongActor")
        # Nothing this one binds at start bears the first one's names.
        second = self.start_platform("shared")
        err_mark = second.err.size()
        mark = second.run("create PongActor")
        second.err.wait_for("uan:PongActor:shared:1 is not created: the platform name \"shared\" is taken: "
                            "the uan:PongActor:shared:1 bound in the Naming Service answers.\n", start=err_mark)
        self.assertNotIn("bound in Naming Service", second.out.text()[mark:])
        mark = second.run("show")
        self.assertEqual(second.out.text()[mark:], harness.show_text([]) + harness.PROMPT_LINE)
        # The next number is free.
        mark = second.run("create PongActor")
        self.assertIn("uan:PongActor:shared:2 bound in Naming Service.", second.out.text()[mark:])
        self.assertTrue(self.answers("uan:PongActor:shared:1"))


if __name__ == "__main__":
    unittest.main()
