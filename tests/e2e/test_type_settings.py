"""Settings of a plugin's actor types: the plugin declares each with a
default and a description, a properties line "<TypeName>.<setting> <value>"
sets it, --check-config lists every declared setting with the value in
effect and warns about a line that no registered type declares, and the
type's actors read the value in effect."""
import os
import subprocess
import unittest

import harness

PLUGINS = os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
    os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins"))
TIMER = os.path.join(PLUGINS, "libplugin_timer.so")
ACTOR = "uan:TimerActor:set:1"
# The lines of the file below that set the type's settings, and its keys.
SETTINGS = {"TimerActor.greeting": "Good   morning, all", "TimerActor.gretting": "hi", "Gateway.rateLimit": "5"}


class TypeSettingsTest(harness.PlatformTestCase):

    def write(self, **keys):
        path = os.path.join(self.workdir, "set.properties")
        with open(path, "w") as f:
            f.write(harness.properties(PLATFORM_NAME="set", COORDINATOR_REPRESENTATIVE="CRFDM",
                                       NAMING_SERVICE=self.naming.reference, PLUGINS=TIMER,
                                       ACTORS="TimerActor", **keys))
        return path

    def test_check_config_lists_the_declared_settings_and_warns_about_the_rest(self):
        path = self.write(**SETTINGS)
        result = subprocess.run([harness.TAVRIN, "--check-config", path], capture_output=True, text=True,
                                timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("# Plugin %s registered actor types: TimerActor, ChimingActor, TimerRole, TimerRRFDM; "
                      "role definitions: TimerRole\n"
                      "# Setting TimerActor.greeting (default hello): what it says when greeted\n"
                      "TimerActor.greeting Good   morning, all\n"
                      "# Setting TimerActor.pace (default 20): milliseconds between its beats\n"
                      "TimerActor.pace 20\n" % TIMER, result.stdout)
        # The file's lines: 1 to 5 are the platform's keys, then SETTINGS.
        self.assertIn('%s:7: warning: TimerActor declares no setting "gretting" (its settings: greeting, '
                      'pace), so TimerActor.gretting is ignored\n' % path, result.stderr)
        self.assertIn('%s:8: warning: no actor type is named "Gateway", so its setting Gateway.rateLimit '
                      'is ignored\n' % path, result.stderr)
        self.assertNotIn("greeting is ignored", result.stderr)

    def test_the_actor_reads_the_value_in_effect(self):
        platform = self.start_raw("set", args=[self.write(**SETTINGS)]).ready()
        mark = platform.run("send %s greet" % ACTOR)
        platform.out.wait_for("%s says Good   morning, all\n" % ACTOR, start=mark)
        # pace is not in the file: its default.
        platform.run("send %s pace" % ACTOR)
        platform.out.wait_for("%s paces at 20\n" % ACTOR, start=mark)
        # The start warns about what no type declares, as the check does.
        platform.err.wait_for("so TimerActor.gretting is ignored\n")

    def test_a_value_that_is_no_number_is_a_failure_that_names_it(self):
        platform = self.start_raw("set", args=[self.write(**{"TimerActor.pace": "fast"})]).ready()
        mark = platform.run("send %s pace" % ACTOR)
        platform.out.wait_for('%s has no pace: TimerActor.pace is "fast", which is no whole number\n' % ACTOR,
                              start=mark)
        platform.run("send %s greet" % ACTOR)
        platform.out.wait_for("%s says hello\n" % ACTOR, start=mark)


if __name__ == "__main__":
    unittest.main()
