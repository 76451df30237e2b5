"""A platform at its descriptor limit: connections beyond it wait, without
the ORB's connection watcher spinning a core on the refused accepts, with one
line as the episode starts and one as it ends; once descriptors are free,
the platform serves new connections again."""
import os
import socket
import subprocess
import time

import harness

# The descriptors the platform may hold: enough to start and serve, few
# enough that a test's connections take the rest.
LIMIT = 128
WARNING = ("The process has no descriptor free (EMFILE): new connections wait, and are accepted again "
           "as soon as one is free.\n")
NOTICE = "Connections are accepted again: a descriptor is free.\n"


def listening_port(pid):
    """The TCP port the process listens on (its ORB's endpoint)."""
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if "pid=%d," % pid in line:
            return int(line.split()[3].rsplit(":", 1)[1])
    raise AssertionError("the platform listens on no TCP port:\n" + out)


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class DescriptorLimitTest(harness.PlatformTestCase):

    def test_a_platform_out_of_descriptors_waits_without_spinning(self):
        platform = self.start_raw("tight", harness.properties(
            PLATFORM_NAME="tight", NAMING_SERVICE=self.naming.reference, COORDINATOR_REPRESENTATIVE="CRFDM"),
            wrapper=["prlimit", "--nofile=%d:%d" % (LIMIT, LIMIT), "--"])
        platform.ready()
        port = listening_port(platform.process.pid)
        connections = []
        self.addCleanup(lambda: [connection.close() for connection in connections])
        # The kernel queues connections the platform does not accept, so
        # they all succeed; those beyond its limit wait in the queue.
        for _ in range(2 * LIMIT):
            connections.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        platform.err.wait_for(WARNING)
        before = cpu_seconds(platform.process.pid)
        started = time.monotonic()
        # Two seconds of the episode: the pauses keep the watcher's polls
        # to a few a second.
        while time.monotonic() - started < 2:
            time.sleep(0.1)
        share = (cpu_seconds(platform.process.pid) - before) / (time.monotonic() - started)
        self.assertLess(share, 0.25, "the platform spent %.0f%% of a core out of descriptors" % (share * 100))
        self.assertEqual(platform.err.count(WARNING), 1)

        for connection in connections:
            connection.close()
        connections.clear()
        # Served again: the operator's tool reaches the platform's status.
        harness.wait_until(lambda: harness.run_ctl(["status", "tight"], self.naming).returncode == 0,
                           what="the platform's status")
        platform.err.wait_for(NOTICE)
