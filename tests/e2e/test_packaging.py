"""What `cmake --install` puts where, and the Debian packages that CPack builds
from the same build tree: the programs, the platform's library, the sample
configurations, the systemd unit template that names the installed program,
/etc/tavrin/, the manual pages and the docs in tavrin; the headers and the
CMake package in tavrin-dev. The unit passes systemd-analyze (verify, and a
good security rating); the packages follow Debian's rules, as lintian checks
them."""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD_DIR = os.path.dirname(os.path.abspath(harness.TAVRIN))
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNIT = "lib/systemd/system/tavrin@.service"
# The configuration's README and example: /etc/tavrin/ in the package,
# <prefix>/etc/tavrin/ in any other prefix.
ETC_FILES = ("etc/tavrin/README", "etc/tavrin/example.properties.sample")
# systemd-analyze security's exposure, from 0 (best) to 10: "OK" up to 4.9.
GOOD_EXPOSURE = 4.0


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(tavrin VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


# What an actor author includes, and nothing of the ORB.
# The SDK: exactly the headers an actor author includes, each reviewed.
PUBLIC_HEADERS = ("Actor.h", "ActorName.h", "ActorTypes.h", "Api.h", "CheckRequest.h", "Criteria.h", "Events.h",
                  "Expected.h", "Outcomes.h", "Output.h", "PlainRole.h", "Platform.h", "Plugin.h", "RRBase.h",
                  "RRFDM.h", "Registrant.h", "Representative.h", "Role.h", "RoleBase.h", "RoleState.h", "TestKit.h")


def library_files(version):
    major = version.split(".")[0]
    return {"lib/libtavrin.so.%s" % major, "lib/libtavrin.so.%s" % version}


def package_docs(package):
    """The files Debian asks of every package in its doc folder."""
    return {"share/doc/%s/copyright" % package, "share/doc/%s/changelog.gz" % package}


def dev_files():
    """Every file of the tavrin-dev package under its prefix."""
    return ({"include/tavrin/" + header for header in PUBLIC_HEADERS} |
            {"lib/libtavrin.so", "lib/libtavrin_testkit.a", "lib/cmake/tavrin/tavrinConfig.cmake",
             "lib/cmake/tavrin/tavrinConfigVersion.cmake"} | package_docs("tavrin-dev"))


def expected_files(etc="etc/"):
    """Every file of the tavrin package under its prefix; the configuration
    folder's files under etc."""
    files = {"bin/tavrin", "bin/tavrinctl", UNIT,
             "share/doc/tavrin/README.md", "share/doc/tavrin/writing-actors.md",
             "share/doc/tavrin/protocol.md", "share/man/man1/tavrin.1.gz", "share/man/man1/tavrinctl.1.gz"}
    files |= package_docs("tavrin")
    files |= {etc + name[len("etc/"):] for name in ETC_FILES}
    files |= library_files(project_version())
    config = os.path.join(SOURCE_DIR, "config")
    for folder, _, names in os.walk(config):
        for name in names:
            files.add("share/tavrin/config/" + os.path.relpath(os.path.join(folder, name), config))
    return files


def packaged_files(package):
    """The files and links of a package: under /usr relative to it, the others
    absolute; a link's line ends with its target."""
    names = [line.split()[5] for line in run(["dpkg-deb", "-c", package]).splitlines()]
    return {name[len("./usr/"):] if name.startswith("./usr/") else name[1:]
            for name in names if not name.endswith("/")}


def unit_setting_lines(path):
    """A unit file's settings as (section, key) -> the values of its lines."""
    settings = {}
    section = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line.strip("[]")
            else:
                key, value = line.split("=", 1)
                settings.setdefault((section, key), []).append(value)
    return settings


def unit_settings(path):
    """The unit's settings as (section, key) -> the value in effect (the last)."""
    return {key: values[-1] for key, values in unit_setting_lines(path).items()}


def runpath(program):
    """The RUNPATH (or RPATH) of an ELF program; "" when it has none."""
    for line in run(["readelf", "-d", program]).splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            return line.split("[", 1)[1].rstrip("]")
    return ""


def exposure(unit):
    """systemd-analyze security's overall exposure of a unit file, read as
    systemd would load it."""
    result = subprocess.run(["systemd-analyze", "security", "--offline=true", "--no-pager", unit],
                            capture_output=True, text=True, timeout=60)
    found = re.search(r"Overall exposure level for \S+: ([\d.]+)", result.stdout)
    if found is None:
        raise AssertionError("no exposure level (%d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
    return float(found.group(1))


def run(command, **keys):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **keys)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout


def check_unit(test, path, prefix):
    """Checks the unit installed at path for the program under prefix."""
    settings = unit_settings(path)
    test.assertEqual(settings[("Service", "ExecStart")],
                     "%s/bin/tavrin --no-console /etc/tavrin/%%i.properties" % prefix)
    test.assertEqual(settings[("Service", "Type")], "notify")
    test.assertEqual(settings[("Service", "Restart")], "on-failure")
    test.assertEqual(settings[("Service", "StandardInput")], "null")
    test.assertEqual(settings[("Service", "RestartPreventExitStatus")], "64 66 78")
    test.assertEqual(settings[("Install", "WantedBy")], "multi-user.target")


class PackagingTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavrin-package-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def test_install_into_a_prefix(self):
        prefix = os.path.join(self.workdir, "prefix")
        run(["cmake", "--install", BUILD_DIR, "--prefix", prefix])
        installed = {os.path.relpath(os.path.join(folder, name), prefix)
                     for folder, _, names in os.walk(prefix) for name in names}
        self.assertEqual(installed, expected_files() | dev_files())
        # Outside /usr the programs find the library beside them.
        for program in ("tavrin", "tavrinctl"):
            self.assertEqual(runpath(os.path.join(prefix, "bin", program)), "$ORIGIN/../lib")
        for program in ("tavrin", "tavrinctl"):
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)
        self.assertEqual(run([os.path.join(prefix, "bin", "tavrinctl"), "--version"]),
                         "tavrinctl %s\n" % project_version())
        unit = os.path.join(prefix, UNIT)
        check_unit(self, unit, prefix)
        if shutil.which("systemd-analyze"):
            # An instance of the template, as systemd would load it.
            instance = os.path.join(self.workdir, "tavrin@demo.service")
            shutil.copy(unit, os.path.join(self.workdir, "tavrin@.service"))
            result = subprocess.run(["systemd-analyze", "verify", "--man=no", instance],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertLess(exposure(instance), GOOD_EXPOSURE)



@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack and dpkg-deb are needed")
class DebianPackagesTest(unittest.TestCase):
    """The two packages, built once for the class."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="tavrin-deb-")
        cls.addClassCleanup(shutil.rmtree, cls.workdir, ignore_errors=True)
        run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", "DEB", "-B", cls.workdir])
        architecture = run(["dpkg", "--print-architecture"]).strip()
        cls.package = os.path.join(cls.workdir, "tavrin_%s_%s.deb" % (project_version(), architecture))
        cls.dev_package = os.path.join(cls.workdir, "tavrin-dev_%s_%s.deb" % (project_version(), architecture))

    def test_debian_packages(self):
        package = self.package
        self.assertTrue(os.path.exists(package), os.listdir(self.workdir))

        self.assertEqual(run(["dpkg-deb", "-f", package, "Package", "Version"]),
                         "Package: tavrin\nVersion: %s\n" % project_version())
        depends = [entry.split()[0] for entry in run(["dpkg-deb", "-f", package, "Depends"]).split(",")]
        # The runtime libraries of the ORB and of ACE, as the programs link them.
        for library in (r"libomniorb4-\d+", r"libomnithread\d+", r"libace-[\d.]+", r"libstdc\+\+\d+"):
            self.assertTrue(any(re.fullmatch(library, name) for name in depends), (library, depends))

        self.assertEqual(packaged_files(package), expected_files(etc="/etc/"))

        dev_package = self.dev_package
        self.assertEqual(run(["dpkg-deb", "-f", dev_package, "Package", "Depends"]),
                         "Package: tavrin-dev\nDepends: tavrin (= %s)\n" % project_version())
        self.assertEqual(packaged_files(dev_package), dev_files())

        root = os.path.join(self.workdir, "root")
        run(["dpkg-deb", "-x", package, root])
        check_unit(self, os.path.join(root, "usr", UNIT), "/usr")
        control = os.path.join(self.workdir, "control")
        run(["dpkg-deb", "-e", package, control])
        for script in ("postinst", "postrm"):
            self.assertTrue(os.access(os.path.join(control, script), os.X_OK), script)
        with open(os.path.join(control, "conffiles")) as f:
            self.assertEqual(sorted(f.read().split()), sorted("/" + name for name in ETC_FILES))
        # Under /usr the library is on the system's search path.
        for program in ("tavrin", "tavrinctl"):
            self.assertEqual(runpath(os.path.join(root, "usr", "bin", program)), "")
        with gzip.open(os.path.join(root, "usr", "share", "doc", "tavrin", "changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("tavrin (%s) " % project_version()))

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--allow-root", self.package, self.dev_package],
                                capture_output=True, text=True, timeout=600)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout + result.stderr)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_the_binaries_are_hardened_and_the_licence_is_named(self):
        result = subprocess.run(["lintian", "-I", "--allow-root", self.package, self.dev_package],
                                capture_output=True, text=True, timeout=600)
        hardening = [line for line in result.stdout.splitlines()
                     if "hardening-" in line or "binary-has-unneeded-section" in line]
        self.assertEqual(hardening, [], result.stdout)
        root = os.path.join(self.workdir, "licence")
        run(["dpkg-deb", "-x", self.package, root])
        with open(os.path.join(root, "usr", "share", "doc", "tavrin", "copyright")) as f:
            copyright_text = f.read()
        self.assertIn("License: Apache-2.0\n", copyright_text)
        self.assertNotIn("example.org", copyright_text)


if __name__ == "__main__":
    unittest.main()
