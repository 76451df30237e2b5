"""Plugins named by PLUGINS are loaded before the first actor is made: what
each registered is listed by --check-config, a type name that is taken is
refused with a line, a role that another plugin or module defined is not
defined again, and a plugin that cannot be loaded, has no entry point, was
built for another plugin interface, or that others than root and the
platform's user could have planted stops the start with a line that names
the file and the reason, and status 78.

The fixtures are loaded from copies in a folder of the tests' own, so that
where the tree stands (a shared folder, a permissive umask) does not decide
whether they are trusted."""
import os
import subprocess
import tempfile
import shutil
import unittest

import harness

BUILT_PLUGINS = os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
    os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins"))
CONFIG_STATUS = 78
NOBODY = 65534
# The fixtures' copies: a fresh folder, mode 0700, made by setUpModule.
fixtures = None


def setUpModule():
    global fixtures
    fixtures = tempfile.mkdtemp(prefix="tavrin-plugin-fixtures-")
    for name in os.listdir(BUILT_PLUGINS):
        if name.startswith("libplugin_") and name.endswith(".so"):
            install(os.path.join(BUILT_PLUGINS, name), os.path.join(fixtures, name))


def tearDownModule():
    shutil.rmtree(fixtures, ignore_errors=True)


def install(source, target, mode=0o755):
    shutil.copyfile(source, target)
    os.chmod(target, mode)
    return target


def plugin(name):
    return os.path.join(fixtures, "libplugin_%s.so" % name)


def refusal(path, reason):
    return "The platform cannot start: the plugin %s cannot be loaded: %s\n" % (path, reason)


class PluginCase(unittest.TestCase):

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


class PluginLoadingTest(PluginCase):

    def test_check_config_lists_what_each_plugin_registered(self):
        result = self.run_tavrin([plugin("echo")], "--check-config")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("PLUGINS %s\n" % plugin("echo"), result.stdout)
        self.assertIn("# Plugin %s registered actor types: EchoActor, EchoRole, EchoRRFDM; "
                      "role definitions: EchoRole\n" % plugin("echo"), result.stdout)
        # EchoActor is known once the plugin is loaded; nothing else is said,
        # of the samples' repeated role definitions neither.
        self.assertNotIn("no actor type", result.stderr)
        self.assertNotIn("role definition", result.stderr)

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

    def test_a_role_another_source_defined_is_refused_with_its_type(self):
        rival = plugin("rival")
        result = self.run_tavrin([plugin("echo"), rival], "--check-config")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [
            # A role of the echo plugin and one of the samples, each with its type.
            'registers the actor type "EchoRole", which the plugin %s registered already' % plugin("echo"),
            'registers the role definition "EchoRole", which the plugin %s registered already' % plugin("echo"),
            'registers the actor type "TallyRole", which the module samples registered already',
            'registers the role definition "TallyRole", which the module samples registered already',
            # A role of the samples whose name no type of theirs has.
            'registers the actor type "dummyRole", which names the role the module samples defined',
            'registers the role definition "dummyRole", which the module samples registered already',
            # The type refused after its definition, and before it.
            'registered the role definition "PongActor", whose role type was refused; it is dropped',
            'registers the role definition "PingActor", whose role type was refused',
        ]
        for line in lines:
            self.assertIn("The plugin %s %s" % (rival, line), result.stderr)
        # Its own role, defined twice, stands; the echo plugin's is untouched.
        self.assertIn("# Plugin %s registered actor types: RivalEchoActor, RivalActor, RivalRole; "
                      "role definitions: RivalRole, RivalRole\n" % rival, result.stdout)
        self.assertIn("role definitions: EchoRole\n", result.stdout)


class PluginTrustTest(PluginCase):
    """A plugin runs as the platform's user: it is loaded only when no one
    else could have planted it, its file and every folder on its resolved
    path being owned by root or that user and writable by no one else (a
    sticky shared folder passes as a folder on the path)."""

    def placed(self, fixture, folder_mode=None, file_mode=0o755, folder="lib"):
        """A copy of the fixture in a new folder of the work folder, with the
        modes given; returns its path, links resolved."""
        where = os.path.join(self.workdir, folder)
        os.mkdir(where)
        if folder_mode is not None:
            os.chmod(where, folder_mode)
        return install(plugin(fixture), os.path.realpath(os.path.join(where, "libplanted.so")), file_mode)

    def assert_refused(self, path, reason, named=None):
        # The exiting fixture ends the process with status 0 if any of its
        # code runs.
        named = named or path
        for options in ((), ("--check-config",)):
            with self.subTest(options=options):
                result = self.run_tavrin([plugin("echo"), named], *options)
                self.assertEqual(result.returncode, CONFIG_STATUS, result.stderr)
                self.assertIn(refusal(named, reason), result.stderr)
                self.assertNotIn("Actor factory created.", result.stdout)

    def test_a_plugin_others_may_write_is_refused(self):
        cases = [
            ("group-writable folder", dict(folder_mode=0o775), "the folder %s on its path is writable by "
             "others than its owner and root and has no sticky bit (mode 0775)", os.path.dirname),
            ("world-writable folder", dict(folder_mode=0o777), "the folder %s on its path is writable by "
             "others than its owner and root and has no sticky bit (mode 0777)", os.path.dirname),
            ("world-writable file", dict(file_mode=0o666), "its file %s is writable by others than its owner "
             "and root (mode 0666)", lambda path: path),
            ("group-writable file", dict(file_mode=0o775), "its file %s is writable by others than its owner "
             "and root (mode 0775)", lambda path: path),
            ("world-writable file in a sticky folder", dict(folder_mode=0o1777, file_mode=0o666),
             "its file %s is writable by others than its owner and root (mode 0666)", lambda path: path),
        ]
        for number, (name, modes, reason, culprit) in enumerate(cases):
            with self.subTest(case=name):
                path = self.placed("exiting", folder="case%d" % number, **modes)
                self.assert_refused(path, reason % culprit(path))

    def test_a_link_is_followed_and_its_target_judged(self):
        good = self.placed("echo", folder="good")
        planted = self.placed("exiting", folder="shared", folder_mode=0o777)
        cases = [("to a trusted plugin", good, None),
                 ("to a plugin in a world-writable folder", planted,
                  "the folder %s on its path is writable by others than its owner and root and has no "
                  "sticky bit (mode 0777)" % os.path.dirname(planted))]
        for name, target, reason in cases:
            with self.subTest(case=name):
                # The link itself may stand where anyone writes: only what it
                # leads to is opened.
                link = os.path.join(self.workdir, "shared", "link-%d.so" % len(name))
                os.symlink(target, link)
                if reason:
                    self.assert_refused(target, reason, named=link)
                else:
                    result = self.run_tavrin([link], "--check-config")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("# Plugin %s registered actor types: EchoActor" % link, result.stdout)

    def test_a_sticky_shared_folder_passes_as_a_folder_on_the_path(self):
        path = self.placed("echo", folder_mode=0o1777)
        result = self.run_tavrin([path], "--check-config")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("# Plugin %s registered actor types: EchoActor" % path, result.stdout)

    @unittest.skipUnless(os.geteuid() == 0, "giving a file to another user needs root")
    def test_a_plugin_of_another_user_is_refused(self):
        # As a relative name beside a properties file in a sticky shared
        # folder, where anyone may have put it.
        shared = os.path.join(self.workdir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        mine = os.path.join(self.workdir, "mine")
        os.mkdir(mine)
        cases = [("file", install(plugin("exiting"), os.path.join(shared, "libplanted.so")),
                  "its file %s is owned by uid 65534, who is neither root nor the platform's user (uid 0)"),
                 ("folder", install(plugin("exiting"), os.path.join(mine, "libplanted.so")),
                  "the folder %s on its path is owned by uid 65534, who is neither root nor the platform's "
                  "user (uid 0)")]
        os.chown(cases[0][1], NOBODY, NOBODY)
        os.chown(mine, NOBODY, NOBODY)
        for name, path, reason in cases:
            with self.subTest(owned=name):
                properties = os.path.join(os.path.dirname(path), "planted.properties")
                with open(properties, "w") as f:
                    f.write(harness.properties(PLATFORM_NAME="plugged", PLUGINS="libplanted.so",
                                               NAMING_SERVICE="NameService=corbaloc::127.0.0.1:1/NameService"))
                result = subprocess.run([harness.TAVRIN, "--check-config", properties], capture_output=True,
                                        text=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, CONFIG_STATUS, result.stderr)
                culprit = os.path.realpath(path if name == "file" else mine)
                self.assertIn(refusal(os.path.join(os.path.dirname(path), "libplanted.so"), reason % culprit),
                              result.stderr)


class RoleDefinitionTest(harness.PlatformTestCase):
    """A second plugin's actors do not join the first plugin's role through
    a definition of its own under the same name."""

    def test_actors_join_only_the_roles_their_own_source_defined(self):
        platform = self.start_platform("rivals", COORDINATOR_REPRESENTATIVE="CRFDM",
                                       PLUGINS=plugin("echo") + "," + plugin("rival"), ROLES="EchoRole",
                                       ACTORS="RivalEchoActor,RivalActor")
        answers = {}
        for actor in ("RivalEchoActor", "RivalActor"):
            result = harness.run_ctl(["call", "uan:%s:rivals:1" % actor, "role"], self.naming)
            self.assertEqual(result.returncode, 0, result.stderr)
            answers[actor] = result.stdout
        # The refused definition of EchoRole recruits no one into the echo
        # plugin's role; the plugin's own RivalRole still recruits.
        self.assertEqual(answers["RivalEchoActor"].strip(), "", answers)
        self.assertEqual(answers["RivalActor"].strip(), "RivalRole", answers)
        self.assertNotIn("joined the EchoRole role", platform.out.text())


if __name__ == "__main__":
    unittest.main()
