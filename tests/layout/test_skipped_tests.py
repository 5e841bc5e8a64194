"""scripts/skipped-tests.awk: the skipped tests scripts/test lists from a CTest log, each with
the reason it gave, and nothing else."""
import os
import subprocess
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Two GoogleTest processes and a unittest one, as CTest writes them to LastTest.log: a skip
# with a two-line reason followed by a passing case, a skip from a fixture's SetUp between a
# passing and a failing case, the summaries that repeat "[  SKIPPED ]", and a case whose
# output holds the word.
LOG = """\
1/3 Testing: Alpha.*
Output:
----------------------------------------------------------
[==========] Running 3 tests from 1 test suite.
[ RUN      ] Alpha.NeedsTheDevice
/src/tests/AlphaTest.cpp:12: Skipped
needs the device
and its driver

[  SKIPPED ] Alpha.NeedsTheDevice (0 ms)
[ RUN      ] Alpha.Plays
[       OK ] Alpha.Plays (3 ms)
[ RUN      ] Alpha.Logs
[  SKIPPED ] is a word in this case's output
[       OK ] Alpha.Logs (1 ms)
[==========] 3 tests from 1 test suite ran. (4 ms total)
[  PASSED  ] 2 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Alpha.NeedsTheDevice
<end of output>
2/3 Testing: Beta.*
Output:
----------------------------------------------------------
[ RUN      ] Beta.First
[       OK ] Beta.First (0 ms)
[ RUN      ] Beta.Emulated
/src/tests/BetaTest.cpp:40: Skipped
runs the host's Python

[  SKIPPED ] Beta.Emulated (0 ms)
[ RUN      ] Beta.Breaks
/src/tests/BetaTest.cpp:50: Failure
Expected equality
[  FAILED  ] Beta.Breaks (0 ms)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Beta.Emulated
[  FAILED  ] 1 test, listed below:
[  FAILED  ] Beta.Breaks
<end of output>
3/3 Testing: binding.test_device
Output:
----------------------------------------------------------
test_opens (test_device.Device.test_opens) ... ok
test_bus (test_device.Device.test_bus) ... skipped 'no CAN hub'
<end of output>
"""

EXPECTED = [
    "   skipped Alpha.NeedsTheDevice: needs the device and its driver",
    "   skipped Beta.Emulated: runs the host's Python",
    "   skipped test_device.Device.test_bus: 'no CAN hub'",
]


class SkippedTests(unittest.TestCase):
    def test_each_skip_once_with_its_own_reason(self):
        with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as log:
            log.write(LOG)
        try:
            out = subprocess.run(["awk", "-f", os.path.join(TOP, "scripts", "skipped-tests.awk"), log.name],
                                 check=True, capture_output=True, text=True).stdout
        finally:
            os.unlink(log.name)
        self.assertEqual(out.splitlines(), EXPECTED)


if __name__ == "__main__":
    unittest.main()
