"""A role's name is one for the whole deployment: a platform that lists a
role which another platform's live role bears makes no second one and says so
in one line, and its actors and representatives use the live one, which keeps
its name, its members and its messages when the later platform stops; a hung
role keeps its name too, and a role whose platform is gone is taken over, with
a line."""
import os
import signal
import unittest

import harness
from harness import SENDER, hello_world_properties, registered

ROLES = ["HelloWorldSenderType1Role", "HelloWorldSenderType2Role"]
THIRD_SENDER = "uan:HelloWorldSender:third:1"
KEPT = "A second %s is not made: "
KEPT_BOUND = KEPT + "the %s bound in the Naming Service answers; this platform uses that one.\n"
KEPT_LOCAL = KEPT + "the %s of this platform answers; this platform uses that one.\n"
KEPT_HUNG = KEPT + "the %s bound in the Naming Service does not answer in time (CORBA::TIMEOUT("
REFUSED_COORDINATOR = ("A second Coordinator is refused: the Coordinator bound in the Naming Service "
                       "answers; one serves the whole deployment.\n")
TAKES_OVER = "The %s bound in the Naming Service is gone ("
BOUND = "%s bound in Naming Service.\n"
UPDATING = "Updating role state\n"
WEATHER_SET = "HelloWorldSenderType1RRFDM weather set to good\n"
OK = 0


def rows(listing):
    """The rows of a tavrinctl listing, by UAN: (platform, state, role)."""
    table = {}
    for line in listing.splitlines()[1:]:
        uan, platform, state, role = line.split()
        table[uan] = (platform, state, role)
    return table


class RoleNamesTest(harness.PlatformTestCase):
    """The Hello World deployment on "first" and "second", and "third", a
    copy of the sender's file under another platform name."""

    def setUp(self):
        super().setUp()
        self.first = self.start_raw("first", hello_world_properties("sender.properties", self.naming)).ready()
        self.second = self.start_raw("second", hello_world_properties("second.properties", self.naming)).ready()
        self.first.out.wait_for(registered("second"))

    def start_third(self, **keys):
        return self.start_raw("third", hello_world_properties("sender.properties", self.naming,
                                                              PLATFORM_NAME="third", **keys)).ready()

    def ctl(self, *args, expect=OK):
        result = harness.run_ctl(args, self.naming)
        self.assertEqual(result.returncode, expect, "%s\nstdout:\n%s\nstderr:\n%s"
                         % (args, result.stdout, result.stderr))
        return result

    def errors(self, platform):
        end = platform.fence()
        return platform.err.text()[:end].replace(harness.FENCE_LINE, "")

    def assert_weather_set_at(self, platform):
        """A setWeather sent from the shell to the type 1 role is run by the
        role of platform, which sets it at the representative there."""
        mark = platform.out.size()
        self.ctl("send", ROLES[0], "setWeather|good")
        end = platform.out.wait_for(UPDATING, start=mark)
        platform.out.wait_for(WEATHER_SET, start=end)

    def assert_kept(self, text, roles, kept=None):
        """text says once of each of roles that the platform uses the one that
        bears its name, and binds none of them."""
        for role in roles:
            self.assertEqual(text.count(KEPT % role), 1, text)
            self.assertIn((kept or KEPT_BOUND) % (role, role), text)
            self.assertNotIn(BOUND % role, text)

    def test_a_later_platform_keeps_the_live_roles(self):
        mark = self.first.out.size()
        third = self.start_third()
        self.assert_kept(third.out.text(), ROLES)
        # Nothing failed: the one line on standard error is the coordinator's.
        self.assertEqual(self.errors(third), REFUSED_COORDINATOR)
        # Its representatives register with the live role (which keeps them
        # under their name and platform) and its sender joins it, on "first".
        self.first.out.wait_for("HelloWorldSenderType1RRFDM@third has registered with role %s\n" % ROLES[0],
                                start=mark)
        self.first.out.wait_for("HelloWorldSenderType2RRFDM@third has registered with role %s\n" % ROLES[1],
                                start=mark)
        self.first.out.wait_for("%s joined the %s role.\n" % (THIRD_SENDER, ROLES[0]), start=mark)
        third.close_input()
        self.assertEqual(third.wait_exit(), 0)
        # The stopped platform's names answer no more: list says so (69).
        table = rows(self.ctl("list", expect=69).stdout)
        for role in ROLES + ["Coordinator"]:
            self.assertEqual(table[role][1], "answers", table)
        self.assert_weather_set_at(self.first)
        # Only the stopped platform's own names are removed.
        pruned = self.ctl("prune").stdout
        self.assertEqual(sorted(pruned.splitlines()),
                         ["removed uan:CRFDM:third:1", "removed " + THIRD_SENDER], pruned)
        after = rows(self.ctl("list").stdout)
        self.assertTrue(all(state == "answers" for _, state, _ in after.values()), after)
        self.assertIn(SENDER, after)
        harness.greet_twice(self.first, self.second)

    def test_a_second_role_at_a_console_is_not_made(self):
        third = self.start_third()
        for platform, kept in [(self.first, KEPT_LOCAL), (third, KEPT_BOUND)]:
            with self.subTest(platform=platform.name):
                mark = platform.run("create " + ROLES[0])
                self.assert_kept(platform.out.text()[mark:], ROLES[:1], kept)
        # The role of "first" keeps its representatives.
        self.assert_weather_set_at(self.first)

    def test_a_role_whose_platform_is_gone_is_taken_over(self):
        self.first.signal(signal.SIGKILL)
        self.first.wait_exit()
        third = self.start_third()
        out = third.out.text()
        for role in ROLES:
            self.assertEqual(out.count(TAKES_OVER % role), 1, out)
            self.assertLess(out.find(TAKES_OVER % role), out.find(BOUND % role))
        self.assertNotIn(KEPT % ROLES[0], out)
        self.assert_weather_set_at(third)

    def test_a_hung_role_keeps_its_name(self):
        self.addCleanup(self.first.resume)
        self.first.signal(signal.SIGSTOP)
        harness.wait_stopped(self.first)
        third = self.start_third(CALL_TIMEOUT_MS=500)
        self.assert_kept(third.out.text(), ROLES, KEPT_HUNG)
        # Back from its stop, the first role still serves under its name.
        self.first.resume()
        self.assert_weather_set_at(self.first)


class PluginRoleNameTest(harness.PlatformTestCase):
    """A role registered by a plugin keeps its name as the built-in ones do."""

    def test_a_later_platform_keeps_a_plugins_live_role(self):
        plugin = harness.trusted_plugin(os.path.join(os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
            os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins")), "libplugin_echo.so"))
        keys = dict(COORDINATOR_REPRESENTATIVE="CRFDM", PLUGINS=plugin, ROLES="EchoRole",
                    ROLE_REPRESENTATIVES="EchoRRFDM", ACTORS="EchoActor")
        left = self.start_platform("left", **keys)
        mark = left.out.size()
        right = self.start_platform("right", **keys)
        out = right.out.text()
        self.assertEqual(out.count(KEPT % "EchoRole"), 1, out)
        self.assertIn(KEPT_BOUND % ("EchoRole", "EchoRole"), out)
        self.assertNotIn(BOUND % "EchoRole", out)
        left.out.wait_for("EchoRRFDM@right has registered with role EchoRole\n", start=mark)
        left.out.wait_for("uan:EchoActor:right:1 joined the EchoRole role.\n", start=mark)


if __name__ == "__main__":
    unittest.main()
