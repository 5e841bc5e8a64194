"""The deliverables build without the tests: building `synthcore`, `tovgui` or `tarrow` alone
runs no command of a test's (a test's module or tool failing to build would fail the shipped
one, and a user who builds only it pays for the tests).

    test_shipped.py --build BUILD --tests-source DIR --targets NAME..."""
import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None


class ShippedTargets(unittest.TestCase):

    def test_no_shipped_target_builds_anything_of_the_tests(self):
        tests_build = os.path.join(ARGS.build, "tests") + os.sep
        tests_source = os.path.join(ARGS.tests_source, "")
        for target in ARGS.targets:
            with self.subTest(target=target):
                commands = subprocess.run(["ninja", "-C", ARGS.build, "-t", "commands", target],
                                          capture_output=True, text=True, check=True).stdout.splitlines()
                self.assertTrue(commands, target)
                # Relative paths are the build folder's: ninja runs every command from there.
                of_tests = [c for c in commands
                            if tests_build in c or tests_source in c or re.search(r"(^|[\s=])tests/", c)]
                self.assertEqual(of_tests, [], "%s builds what the tests use" % target)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--tests-source", required=True)
    parser.add_argument("--targets", nargs="+", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=sys.argv[:1] + rest)
