"""What careless starts and hostile peers cannot do to a platform."""
import os
import subprocess
import unittest

import harness
from harness import PlatformTestCase, properties


class ClosedStandardStreamsTest(PlatformTestCase):
    """A platform started with standard streams closed (a service manager, a
    careless shell) neither spins nor writes into the ORB's own pipes: a
    closed input is the end of input, a closed output discards."""

    def run_closed(self, redirections, console_input=None, timeout=15):
        path = os.path.join(self.workdir, "closed.properties")
        with open(path, "w") as f:
            f.write(properties(PLATFORM_NAME="closed", NAMING_SERVICE=self.naming.reference,
                               COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor"))
        environment = dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT)
        # The shell closes the descriptors, then becomes the platform.
        command = ["sh", "-c", 'exec "$0" "$1" ' + redirections, os.path.abspath(harness.TAVRIN), path]
        process = subprocess.Popen(command, cwd=self.workdir, env=environment,
                                   stdin=subprocess.PIPE if console_input is not None else None,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        try:
            _, err = process.communicate(console_input, timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the platform with %s did not end within %d s" % (redirections, timeout))
        return process.returncode, err.decode(errors="replace")

    def test_each_closed_stream_ends_or_serves_and_never_spins(self):
        for redirections, console_input in [("0<&-", None), ("0<&- 1>&-", None),
                                            ("1>&-", b"show\nexit\n"), ("0<&- 2>&-", None)]:
            with self.subTest(redirections=redirections):
                status, err = self.run_closed(redirections, console_input)
                self.assertEqual(status, 0, err)
                self.assertNotIn("Unknown actor type", err)


if __name__ == "__main__":
    unittest.main()
