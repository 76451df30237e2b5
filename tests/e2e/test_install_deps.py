"""scripts/install-deps.sh with the package tools replaced by recording
stand-ins: the Naming Service package is installed with its service kept from
starting (a policy that denies only that service for the length of the
install), is disabled and, if running anyway, stopped afterwards, and the user
is told; a policy already in place is left alone; nothing runs when nothing is
missing."""
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                      "scripts", "install-deps.sh"))
NAMESERVER = "omniorb-nameserver"
UNIT = "omniorb-nameserver.service"

# Stand-ins for the commands the script runs; each appends what it was asked
# to $STUB_LOG.
STUBS = {
    "id": 'echo 0\n',
    "dpkg-query": (
        'for word in $STUB_MISSING; do [ "$word" = "${@: -1}" ] && exit 1; done\n'
        'printf "install ok installed"\n'),
    "apt-get": (
        'echo "apt-get $*" >> "$STUB_LOG"\n'
        '[ "$(readlink /proc/self/fd/0)" = /dev/null ] || echo "apt-get reads a terminal or pipe" >> "$STUB_LOG"\n'
        'if [ "$1" = install ]; then\n'
        '  policy="$DPKG_ROOT/usr/sbin/policy-rc.d"\n'
        '  for unit in omniorb-nameserver.service postgresql.service; do\n'
        '    if [ -x "$policy" ]; then "$policy" "$unit" start; echo "policy $unit $?" >> "$STUB_LOG";\n'
        '    else echo "policy $unit none" >> "$STUB_LOG"; fi\n'
        '  done\n'
        '  exit "${STUB_APT_STATUS:-0}"\n'
        'fi\n'),
    "systemctl": (
        'echo "systemctl $*" >> "$STUB_LOG"\n'
        'case " $* " in *" is-active "*) exit "${STUB_ACTIVE:-3}" ;; esac\n'),
}


class InstallDepsTest(unittest.TestCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="tavrin-deps-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.bin = os.path.join(self.workdir, "bin")
        os.makedirs(self.bin)
        for name, body in STUBS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/bash\n" + body)
            os.chmod(path, 0o755)
        self.root = os.path.join(self.workdir, "root")
        os.makedirs(os.path.join(self.root, "usr", "sbin"))
        self.policy = os.path.join(self.root, "usr", "sbin", "policy-rc.d")
        self.log = os.path.join(self.workdir, "log")

    def run_script(self, missing, active=False, apt_status=0):
        """Runs the script with the packages missing; returns its completed
        process and what the stand-ins were asked in this run."""
        if os.path.exists(self.log):
            os.remove(self.log)
        environment = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                           DPKG_ROOT=self.root, STUB_LOG=self.log, STUB_MISSING=" ".join(missing),
                           STUB_ACTIVE="0" if active else "3", STUB_APT_STATUS=str(apt_status))
        result = subprocess.run(["bash", SCRIPT], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60, env=environment)
        log = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                log = f.read().splitlines()
        return result, log

    def test_nothing_missing_runs_nothing(self):
        for active, note in ((False, False), (True, True)):
            with self.subTest(active=active):
                result, log = self.run_script([], active=active)
                self.assertEqual(result.returncode, 0, result.stderr)
                # Only the question whether a system omniNames runs, which is
                # reported and left as it is.
                self.assertEqual([line for line in log if not line.endswith("is-active " + UNIT)], [])
                self.assertEqual("port 2809" in result.stderr, note, result.stderr)

    def test_nameserver_is_kept_from_starting_and_disabled(self):
        for active in (False, True):
            with self.subTest(active=active):
                result, log = self.run_script([NAMESERVER, "cmake"], active=active)
                self.assertEqual(result.returncode, 0, result.stderr)
                install = [line for line in log if line.startswith("apt-get install")]
                self.assertEqual(len(install), 1, log)
                self.assertEqual(set(install[0].split()[-2:]), {NAMESERVER, "cmake"}, install)
                # During the install only the Naming Service is denied.
                self.assertIn("policy %s 101" % UNIT, log)
                self.assertIn("policy postgresql.service 0", log)
                self.assertNotIn("apt-get reads a terminal or pipe", log)
                after = log[log.index(install[0]) + 1:]
                self.assertIn("systemctl --quiet disable " + UNIT, after)
                self.assertEqual("systemctl stop " + UNIT in after, active, after)
                self.assertFalse(os.path.exists(self.policy), "the temporary policy was left behind")
                self.assertIn("port 2809", result.stderr)
                self.assertIn("systemctl enable --now " + UNIT, result.stderr)

    def test_a_policy_in_place_is_left_alone(self):
        with open(self.policy, "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(self.policy, 0o755)
        result, log = self.run_script([NAMESERVER], active=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.policy) as f:
            self.assertEqual(f.read(), "#!/bin/sh\nexit 101\n")
        self.assertIn("policy postgresql.service 101", log)
        self.assertIn("systemctl stop " + UNIT, log)

    def test_other_packages_touch_no_service(self):
        result, log = self.run_script(["cmake", "gnuplot-nox"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("policy %s none" % UNIT, log)
        self.assertEqual([line for line in log if line.startswith("systemctl")], [])
        self.assertNotIn("port 2809", result.stderr)

    def test_a_failed_install_removes_the_temporary_policy(self):
        result, log = self.run_script([NAMESERVER], apt_status=100)
        self.assertEqual(result.returncode, 100)
        self.assertIn("policy %s 101" % UNIT, log)
        self.assertFalse(os.path.exists(self.policy))


if __name__ == "__main__":
    unittest.main()
