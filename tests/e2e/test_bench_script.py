"""scripts/bench.sh in a copy of the tree whose build tool, package script and
benchmark runner are recording stand-ins: the build's own output stays in
build-bench/build.log, each step says when it starts, and a failing step
shows the end of the log and stops."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "bench.sh")
CHATTER = "[ 42%] Building CXX object"

CMAKE = """#!/bin/bash
echo "cmake $*" >> "$STUB_LOG"
case " $* " in *" help "*) echo "... caf_pingpong"; exit 0 ;; esac
for i in $(seq 300); do echo "%s $i"; done
echo "warning from the compiler" >&2
case " $* " in *" --build "*) exit "${STUB_BUILD_STATUS:-0}" ;; esac
""" % CHATTER


class BenchScriptTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="tavrin-bench-script-")
        self.addCleanup(shutil.rmtree, self.tree, ignore_errors=True)
        for folder in ("scripts", "bench", "bin"):
            os.makedirs(os.path.join(self.tree, folder))
        shutil.copy(SCRIPT, os.path.join(self.tree, "scripts", "bench.sh"))
        self.log = os.path.join(self.tree, "calls")
        self.stub("bin/cmake", CMAKE)
        self.stub("scripts/install-deps.sh", '#!/bin/bash\necho "install-deps $*" >> "$STUB_LOG"\n')
        self.stub("bench/run_bench.py", 'import sys\nprint("section table (1 of 1) starts", file=sys.stderr)\n'
                                        'open(__import__("os").environ["STUB_LOG"], "a").write("run_bench\\n")\n')

    def stub(self, relative, body):
        path = os.path.join(self.tree, relative)
        with open(path, "w") as f:
            f.write(body)
        os.chmod(path, 0o755)

    def run_script(self, build_status=0):
        environment = dict(os.environ, STUB_LOG=self.log, STUB_BUILD_STATUS=str(build_status),
                           PATH=os.path.join(self.tree, "bin") + os.pathsep + os.environ["PATH"])
        return subprocess.run(["bash", os.path.join(self.tree, "scripts", "bench.sh"), "--quick"],
                              capture_output=True, text=True, timeout=60, env=environment)

    def calls(self):
        with open(self.log) as f:
            return f.read()

    def test_the_build_is_quiet_and_each_step_is_reported(self):
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        output = result.stdout + result.stderr
        self.assertNotIn(CHATTER, output)
        self.assertNotIn("warning from the compiler", output)
        steps = [line for line in result.stderr.splitlines() if line.startswith("bench: [")]
        self.assertEqual([line[len("bench: "):len("bench: [1/4]")] for line in steps],
                         ["[1/4]", "[2/4]", "[3/4]", "[4/4]"])
        self.assertIn("section table (1 of 1) starts", result.stderr)
        with open(os.path.join(self.tree, "build-bench", "build.log")) as f:
            self.assertIn(CHATTER, f.read())
        self.assertIn("cmake --build build-bench", self.calls())
        self.assertTrue(self.calls().endswith("run_bench\n"))

    def test_a_failed_build_shows_the_end_of_its_log_and_stops(self):
        result = self.run_script(build_status=2)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("bench: failed: cmake --build", result.stderr)
        self.assertIn("warning from the compiler", result.stderr)
        self.assertLess(result.stderr.count(CHATTER), 60)
        self.assertNotIn("run_bench", self.calls())


if __name__ == "__main__":
    unittest.main()
