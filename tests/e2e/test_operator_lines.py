"""Lines an operator can act on: a start that fails names what was tried and
where it came from, a create or a send that fails says why, the console
lists its commands, and lines can carry a time, a level and the platform's
name."""
import os
import re
import subprocess

import harness
from harness import CANNOT_START, PlatformTestCase, properties

ORB_DOWN = 1
# A line of a platform started with stamped lines: UTC time to the
# millisecond, level, platform name.
STAMPED = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z %s %s: "
UNREACHABLE = "cannot be reached"


def naming_line(path):
    """The number of the line of the file at path that names the Naming Service."""
    with open(path) as f:
        return next(number for number, line in enumerate(f, 1) if line.startswith("NAMING_SERVICE "))


class StartFailureTest(PlatformTestCase):
    def test_each_failed_start_names_what_it_tried_and_where_that_came_from(self):
        nowhere = "corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        in_file = os.path.join(self.workdir, "in-file.properties")
        with open(in_file, "w") as f:
            f.write(properties(PLATFORM_NAME="p1", COORDINATOR_REPRESENTATIVE="CRFDM",
                               NAMING_SERVICE="NameService=" + nowhere))
        # omniNames holds its port, so an endpoint on it cannot be opened.
        taken = "giop:tcp:127.0.0.1:%d" % self.naming.port
        cases = [
            ("option", ["-n", nowhere, in_file], {},
             "the Naming Service %s (from --naming-service) %s" % (nowhere, UNREACHABLE)),
            ("variable", [in_file], {"TAVRIN_NAMING_SERVICE": nowhere},
             "the Naming Service %s (from TAVRIN_NAMING_SERVICE) %s" % (nowhere, UNREACHABLE)),
            ("file", [in_file], {},
             "the Naming Service %s (from NAMING_SERVICE in %s:%d) %s"
             % (nowhere, in_file, naming_line(in_file), UNREACHABLE)),
            ("bad option", ["-n", "garbage", in_file], {},
             "the ORB cannot be initialised with the Naming Service garbage (from --naming-service)"),
            ("taken port", ["-n", self.naming.reference, in_file], {"ORBendPoint": taken},
             "the ORB cannot listen on its endpoint %s (from ORBendPoint" % taken),
        ]
        for label, args, env, reason in cases:
            with self.subTest(label):
                platform = self.start_raw("start-" + label.replace(" ", "-"), args=args, env=env)
                self.assertEqual(platform.wait_exit(), ORB_DOWN)
                platform.err.wait_for(re.compile("^" + re.escape(CANNOT_START + reason), re.M))
                platform.out.wait_closed()
                # The factory that could not start is not reported as created.
                self.assertNotIn("Actor factory created.", platform.out.text())
                self.assertNotIn("NAMING_SERVICE could not", platform.err.text())

    def test_the_operator_tool_names_the_naming_service_it_tried_and_where_that_came_from(self):
        nowhere = "corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        cases = [
            ("option", ["-n", nowhere, "list"], {}, 69,
             "tavrinctl: list failed: the Naming Service %s (from --naming-service) %s" % (nowhere, UNREACHABLE)),
            ("variable", ["send", "uan:PongActor:p1:1", "hi"], {"TAVRIN_NAMING_SERVICE": nowhere}, 69,
             "tavrinctl: send failed: the Naming Service %s (from TAVRIN_NAMING_SERVICE) %s"
             % (nowhere, UNREACHABLE)),
            ("bad variable", ["list"], {"TAVRIN_NAMING_SERVICE": "garbage"}, 70,
             "tavrinctl: the ORB cannot start with the Naming Service garbage (from TAVRIN_NAMING_SERVICE)"),
        ]
        for label, args, env, status, reason in cases:
            with self.subTest(label):
                result = harness.run_ctl(args, env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(reason, result.stderr)


class ServingLinesTest(PlatformTestCase):
    def test_a_create_or_send_without_the_naming_service_says_it_cannot_be_reached(self):
        platform = self.start_platform("p1", COORDINATOR_REPRESENTATIVE="CRFDM")
        self.naming.stop()
        err_mark = platform.err.size()
        platform.run("create HelloWorldSender")
        end = platform.fence()
        errors = platform.err.text()[err_mark:end]
        self.assertIn("HelloWorldSender is not created: the Naming Service corbaloc::127.0.0.1:%d/NameService "
                      "(from NAMING_SERVICE in %s:%d) %s" % (self.naming.port, platform.path, naming_line(platform.path),
                                                UNREACHABLE), errors)
        self.assertNotIn(harness.unknown_type_line("HelloWorldSender"), errors)
        # A message that needs the Naming Service says the same.
        err_mark = platform.err.size()
        platform.run("send uan:PongActor:elsewhere:1 hi")
        end = platform.fence()
        self.assertIn("the Naming Service corbaloc::127.0.0.1:%d/NameService (from NAMING_SERVICE in %s:%d) %s: "
                      "the message to uan:PongActor:elsewhere:1 is dropped.\n"
                      % (self.naming.port, platform.path, naming_line(platform.path), UNREACHABLE),
                      platform.err.text()[err_mark:end])

    def test_a_send_to_an_unbound_name_says_so_after_the_report(self):
        platform = self.start_platform("p1", COORDINATOR_REPRESENTATIVE="CRFDM")
        # What start-up wrote on stderr is in before the mark; the platform's
        # own threads (its coordinator watch) may still write at any time, so
        # the send's report is looked for as one block, not as all there is.
        err_mark = platform.fence()
        mark = platform.run("send uan:PongActor:nowhere:7 hi")
        platform.out.wait_for("Trying to resolve uan:PongActor:nowhere:7\n", start=mark)
        end = platform.fence()
        self.assertIn(
            "MessageManager.action() CORBA exception: User exception: IDL:omg.org/CosNaming/NamingContext/NotFound:1.0\n"
            "No actor is bound under uan:PongActor:nowhere:7 in the Naming Service: the message is dropped.\n",
            platform.err.text()[err_mark:end])

    def test_help_lists_the_commands_and_other_words_stay_silent(self):
        platform = self.start_platform("p1", COORDINATOR_REPRESENTATIVE="CRFDM")
        mark = platform.run("help")
        self.assertRegex(platform.out.text()[mark:],
                         r"^Commands: create <Type> \| send <receiver> <message> \| show \| help \| exit\n"
                         + re.escape(harness.PROMPT_LINE) + "$")
        mark = platform.run("hepl")
        self.assertEqual(platform.out.text()[mark:], harness.PROMPT_LINE)


class StampedLinesTest(PlatformTestCase):
    def test_stamped_lines_carry_time_level_and_name_and_plain_ones_stay(self):
        unknown = dict(PLATFORM_NAME="p1", COORDINATOR_REPRESENTATIVE="CRFDM", COLOR="red")
        for label, keys, args in (("key", dict(unknown, STAMP_LINES="YES"), []),
                                  ("option", dict(unknown, PLATFORM_NAME="p2"), ["--stamp-lines"])):
            with self.subTest(label):
                name = keys["PLATFORM_NAME"]
                path = os.path.join(self.workdir, label + ".properties")
                with open(path, "w") as f:
                    f.write(properties(NAMING_SERVICE=self.naming.reference, **keys))
                platform = self.start_raw(label, args=args + [path]).ready()
                platform.fence()
                platform.close_input()
                self.assertEqual(platform.wait_exit(), 0)
                platform.out.wait_closed()
                platform.err.wait_closed()
                out, err = platform.out.text(), platform.err.text()
                info = re.compile(STAMPED % ("INFO", re.escape(name)))
                # A line that several writes make (" Thread created" and what
                # follows it) is stamped once, at its start.
                for line in out.splitlines():
                    if line:
                        self.assertRegex(line, info)
                        self.assertEqual(len(info.findall(line)), 1, line)
                self.assertRegex(out, "(?m)^" + info.pattern + "Creating the coordinator representative...$")
                for line in err.splitlines():
                    self.assertRegex(line, STAMPED % ("(WARN|ERROR)", name))
                self.assertRegex(err, "(?m)^" + STAMPED % ("WARN", name) + ".*unknown key \"COLOR\"")
                self.assertRegex(err, "(?m)^" + STAMPED % ("ERROR", name) + "Unknown actor type EndOfCase$")

        # Without either, every line is as it always was.
        plain = self.start_platform("p3", COORDINATOR_REPRESENTATIVE="CRFDM")
        plain.fence()
        self.assertNotRegex(plain.out.text() + plain.err.text(), r"\d\d:\d\d:\d\d\.\d{3}Z")
        self.assertTrue(plain.out.text().startswith("0Using platform name: p3\n"), plain.out.text())

    def test_check_config_writes_its_settings_unstamped(self):
        path = os.path.join(self.workdir, "checked.properties")
        with open(path, "w") as f:
            f.write(properties(NAMING_SERVICE=self.naming.reference, COORDINATOR_REPRESENTATIVE="CRFDM",
                               STAMP_LINES="YES"))
        result = subprocess.run([os.path.abspath(harness.TAVRIN), "--check-config", path],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("\nSTAMP_LINES YES\n", result.stdout)


if __name__ == "__main__":
    import unittest
    unittest.main()
