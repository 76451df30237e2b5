"""Plugins named by PLUGINS are loaded before the first actor is made: what
each registered is listed by --check-config, a type name that is taken is
refused with a line, and a plugin that cannot be loaded, has no entry point
or was built for another plugin interface stops the start with a line that
names the file and the reason, and status 78."""
import os
import subprocess
import tempfile
import shutil
import unittest

import harness

PLUGINS = os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
    os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins"))
CONFIG_STATUS = 78


def plugin(name):
    return os.path.join(PLUGINS, "libplugin_%s.so" % name)


class PluginLoadingTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavrin-plugins-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def run_tavrin(self, plugins, *options, actors="EchoActor", **keys):
        path = os.path.join(self.workdir, "plugins.properties")
        with open(path, "w") as f:
            f.write(harness.properties(
                PLATFORM_NAME="plugged", COORDINATOR_REPRESENTATIVE="CRFDM",
                NAMING_SERVICE="NameService=corbaloc::127.0.0.1:1/NameService",
                PLUGINS=",".join(plugins), ACTORS=actors, **keys))
        return subprocess.run([harness.TAVRIN] + list(options) + [path], capture_output=True,
                              text=True, timeout=60, stdin=subprocess.DEVNULL)

    def test_check_config_lists_what_each_plugin_registered(self):
        result = self.run_tavrin([plugin("echo")], "--check-config")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("PLUGINS %s\n" % plugin("echo"), result.stdout)
        self.assertIn("# Plugin %s registered actor types: EchoActor, EchoRole, EchoRRFDM; "
                      "role definitions: EchoRole\n" % plugin("echo"), result.stdout)
        # EchoActor is known once the plugin is loaded; nothing else is said.
        self.assertNotIn("no actor type", result.stderr)

    def test_a_taken_type_name_is_refused_with_a_line(self):
        result = self.run_tavrin([plugin("echo"), plugin("duplicate")], "--check-config")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('The plugin %s registers the actor type "PingActor", which the module samples '
                      'registered already; it is refused.\n' % plugin("duplicate"), result.stderr)
        self.assertIn('The plugin %s registers the actor type "Coordinator", which is the platform\'s own; '
                      'it is refused.\n' % plugin("duplicate"), result.stderr)
        self.assertIn('The plugin %s registers the actor type "EchoActor", which the plugin %s '
                      'registered already; it is refused.\n' % (plugin("duplicate"), plugin("echo")),
                      result.stderr)
        self.assertIn("# Plugin %s registered actor types: QuietActor, QuietRRFDM; role definitions: none\n"
                      % plugin("duplicate"), result.stdout)
        # Names no UAN can carry are refused, and a long one is cut in the line.
        for unfit in ("A:B", "bar|x", "two words", "\\xff\\xfe"):
            self.assertIn('registers the actor type "%s", which is no word of 1 to 64 letters, digits and '
                          "'_' that starts with a letter; it is refused.\n" % unfit, result.stderr)
        self.assertIn('registers the role definition "Role:X", which is no word', result.stderr)
        self.assertIn("... (5000 bytes)", result.stderr)
        self.assertNotIn("L" * 300, result.stderr)

    def test_a_representative_under_a_name_the_platform_never_looks_up_is_refused(self):
        # The samples' own representatives keep their older names unchecked.
        result = self.run_tavrin([plugin("duplicate")], "--check-config")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, role, derived in (("QuietRoleRRFDM", "QuietRole", "QuietRRFDM"),
                                    ("QuietRepresentative", "QuietRole", "QuietRRFDM"),
                                    ("Quiet", "Q", "QRRFDM")):
            with self.subTest(name=name):
                self.assertIn('The plugin %s registers the representative "%s" of the role %s, which the '
                              'platform looks up as "%s"; it is refused.\n' % (plugin("duplicate"), name, role,
                                                                                 derived), result.stderr)
        # The one under the name the platform derives is taken.
        self.assertEqual(result.stderr.count("registers the representative"), 3, result.stderr)
        self.assertIn("QuietActor, QuietRRFDM;", result.stdout)

    def test_without_the_samples_a_plugin_may_take_their_names(self):
        result = self.run_tavrin([plugin("echo"), plugin("duplicate")], "--check-config", SAMPLES="NO")
        self.assertNotIn('"PingActor"', result.stderr)
        self.assertIn("# Plugin %s registered actor types: PingActor, QuietActor, QuietRRFDM; "
                      "role definitions: none\n"
                      % plugin("duplicate"), result.stdout)
        self.assertIn("SAMPLES NO\n", result.stdout)
        # The platform's own names stay its own.
        self.assertNotIn('"CRFDM"', result.stderr)

    def test_a_plugin_that_ends_the_process_as_it_loads_is_named(self):
        result = self.run_tavrin([plugin("echo"), plugin("exiting")], "--check-config")
        self.assertTrue(result.stderr.endswith("Loading the plugin %s.\n" % plugin("exiting")), result.stderr)
        self.assertIn("Loading the plugin %s.\n" % plugin("echo"), result.stderr)

    def test_type_names_unknown_after_the_plugins_are_reported_as_before(self):
        result = self.run_tavrin([plugin("echo")], "--check-config", actors="EchoActor,NoSuchActor")
        self.assertIn('no actor type is named "NoSuchActor"', result.stderr)
        self.assertNotIn('"EchoActor"', result.stderr)

    def test_a_plugin_that_cannot_be_used_stops_the_start(self):
        missing = os.path.join(self.workdir, "libmissing.so")
        cases = [
            ("missing", missing, "cannot be loaded: %s: cannot open shared object file: "
                                 "No such file or directory" % missing),
            ("no entry point", plugin("no_entry"),
             "cannot be loaded: it has no entry point tavrin_plugin_register"),
            ("another interface", plugin("other_version"),
             "cannot be loaded: it was built for plugin interface 1003, and this platform has plugin "
             "interface 5; build it against this platform's headers"),
        ]
        for name, path, reason in cases:
            for options in ((), ("--check-config",)):
                with self.subTest(case=name, options=options):
                    result = self.run_tavrin([plugin("echo"), path], *options)
                    self.assertEqual(result.returncode, CONFIG_STATUS, result.stderr)
                    self.assertIn("The platform cannot start: the plugin %s %s" % (path, reason),
                                  result.stderr)
                    # Nothing was made: the start ended before the ORB.
                    self.assertNotIn("Actor factory created.", result.stdout)

    def test_a_relative_path_is_taken_from_the_properties_files_folder(self):
        folder = os.path.join(self.workdir, "deployment")
        os.makedirs(os.path.join(folder, "lib"))
        shutil.copy(plugin("echo"), os.path.join(folder, "lib", "libecho.so"))
        path = os.path.join(folder, "echo.properties")
        with open(path, "w") as f:
            f.write(harness.properties(PLATFORM_NAME="plugged", PLUGINS="lib/libecho.so",
                                       NAMING_SERVICE="NameService=corbaloc::127.0.0.1:1/NameService"))
        result = subprocess.run([harness.TAVRIN, "--check-config", path], capture_output=True, text=True,
                                timeout=60, cwd=self.workdir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("# Plugin %s/lib/libecho.so registered actor types: EchoActor" % folder, result.stdout)


if __name__ == "__main__":
    unittest.main()
