"""What `cmake --install` puts where, and the Debian packages that CPack builds
from the same build tree: the programs, the platform's library, the sample
configurations, the systemd unit template that names the installed program and
the docs in tavrin; the headers and the CMake package in tavrin-dev."""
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


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(tavrin VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


# What an actor author includes, and nothing of the ORB.
PUBLIC_HEADERS = ("Actor.h", "ActorName.h", "ActorTypes.h", "Criteria.h", "Events.h", "Output.h",
                  "PlainRole.h", "Plugin.h", "RRBase.h", "RRFDM.h", "Registrations.h", "RoleBase.h",
                  "StateLock.h")


def library_files(version):
    major = version.split(".")[0]
    return {"lib/libtavrin.so.%s" % major, "lib/libtavrin.so.%s" % version}


def dev_files():
    """Every file of the tavrin-dev package under its prefix."""
    return ({"include/tavrin/" + header for header in PUBLIC_HEADERS} |
            {"lib/libtavrin.so", "lib/cmake/tavrin/tavrinConfig.cmake",
             "lib/cmake/tavrin/tavrinConfigVersion.cmake"})


def expected_files():
    """Every file of the tavrin package under its prefix."""
    files = {"bin/tavrin", "bin/tavrinctl", UNIT,
             "share/doc/tavrin/README.md", "share/doc/tavrin/writing-actors.md",
             "share/doc/tavrin/protocol.md"}
    files |= library_files(project_version())
    config = os.path.join(SOURCE_DIR, "config")
    for folder, _, names in os.walk(config):
        for name in names:
            files.add("share/tavrin/config/" + os.path.relpath(os.path.join(folder, name), config))
    return files


def packaged_files(package):
    """The files and links of a package, under /usr; a link's line ends with its target."""
    names = [line.split()[5] for line in run(["dpkg-deb", "-c", package]).splitlines()]
    return {name[len("./usr/"):] for name in names if not name.endswith("/")}


def unit_settings(path):
    """The unit's settings as (section, key) -> value."""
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
                settings[(section, key)] = value
    return settings


def run(command, **keys):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **keys)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout


class PackagingTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavrin-package-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def check_unit(self, path, prefix):
        settings = unit_settings(path)
        self.assertEqual(settings[("Service", "ExecStart")],
                         "%s/bin/tavrin --no-console /etc/tavrin/%%i.properties" % prefix)
        self.assertEqual(settings[("Service", "Restart")], "on-failure")
        self.assertEqual(settings[("Service", "StandardInput")], "null")
        self.assertEqual(settings[("Service", "RestartPreventExitStatus")], "64 66 78")
        self.assertEqual(settings[("Install", "WantedBy")], "multi-user.target")

    def test_install_into_a_prefix(self):
        prefix = os.path.join(self.workdir, "prefix")
        run(["cmake", "--install", BUILD_DIR, "--prefix", prefix])
        installed = {os.path.relpath(os.path.join(folder, name), prefix)
                     for folder, _, names in os.walk(prefix) for name in names}
        self.assertEqual(installed, expected_files() | dev_files())
        for program in ("tavrin", "tavrinctl"):
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)
        self.assertEqual(run([os.path.join(prefix, "bin", "tavrinctl"), "--version"]),
                         "tavrinctl %s\n" % project_version())
        unit = os.path.join(prefix, UNIT)
        self.check_unit(unit, prefix)
        if shutil.which("systemd-analyze"):
            # An instance of the template, as systemd would load it.
            instance = os.path.join(self.workdir, "tavrin@demo.service")
            shutil.copy(unit, os.path.join(self.workdir, "tavrin@.service"))
            result = subprocess.run(["systemd-analyze", "verify", "--man=no", instance],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr), (0, ""))

    @unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack and dpkg-deb are needed")
    def test_debian_packages(self):
        run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-G", "DEB", "-B", self.workdir])
        architecture = run(["dpkg", "--print-architecture"]).strip()
        package = os.path.join(self.workdir, "tavrin_%s_%s.deb" % (project_version(), architecture))
        self.assertTrue(os.path.exists(package), os.listdir(self.workdir))

        self.assertEqual(run(["dpkg-deb", "-f", package, "Package", "Version"]),
                         "Package: tavrin\nVersion: %s\n" % project_version())
        depends = [entry.split()[0] for entry in run(["dpkg-deb", "-f", package, "Depends"]).split(",")]
        # The runtime libraries of the ORB and of ACE, as the programs link them.
        for library in (r"libomniorb4-\d+", r"libomnithread\d+", r"libace-[\d.]+", r"libstdc\+\+\d+"):
            self.assertTrue(any(re.fullmatch(library, name) for name in depends), (library, depends))

        self.assertEqual(packaged_files(package), expected_files())

        dev_package = os.path.join(self.workdir, "tavrin-dev_%s_%s.deb" % (project_version(), architecture))
        self.assertEqual(run(["dpkg-deb", "-f", dev_package, "Package", "Depends"]),
                         "Package: tavrin-dev\nDepends: tavrin (= %s)\n" % project_version())
        self.assertEqual(packaged_files(dev_package), dev_files())

        root = os.path.join(self.workdir, "root")
        run(["dpkg-deb", "-x", package, root])
        self.check_unit(os.path.join(root, "usr", UNIT), "/usr")
        control = os.path.join(self.workdir, "control")
        run(["dpkg-deb", "-e", package, control])
        for script in ("postinst", "postrm"):
            self.assertTrue(os.access(os.path.join(control, script), os.X_OK), script)


if __name__ == "__main__":
    unittest.main()
