#!/usr/bin/env python3
"""scripts/check-components.py on a fixture project that breaks each of its rules once."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "check-components.py")
FIXTURE = os.path.join(HERE, "fixture")
CMAKE = "cmake"
GENERATOR = []

EXPECTED = [
    "app/tool.cpp:2: #include \"core.h\": the header belongs to core, which tool does not link",
    "lib/core.cpp:5: #include <QWidget>: a Qt Widgets header in core, which is built without widgets",
    "lib/core.cpp:7: #include \"window.h\": the header belongs to window, which core does not link",
    "lib/plain.cpp:4: #include <QString>: a Qt header in plain, which is built without Qt",
    "link cycle among the static libraries ring1, ring2",
]


class CheckComponentsTest(unittest.TestCase):
    def test_reports_every_broken_rule_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as build:
            module = os.path.join(SOURCE, "cmake", "kvtheaders.cmake")
            subprocess.run([CMAKE, "-S", FIXTURE, "-B", build, "-DKVT_HEADERS_MODULE=" + module]
                           + GENERATOR, check=True, capture_output=True)
            # No File API answer yet: the script asks for one and re-runs cmake.
            run = subprocess.run([sys.executable, SCRIPT, "--cmake", CMAKE, build],
                                 capture_output=True, text=True)
        lines = run.stdout.splitlines()
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(lines[-1], "components: %d problems" % len(EXPECTED))
        self.assertEqual(sorted(lines[:-1]), EXPECTED)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--generator", help="the CMake generator of the fixture's build")
    args, rest = parser.parse_known_args()
    CMAKE = args.cmake
    GENERATOR = ["-G", args.generator] if args.generator else []
    unittest.main(argv=[sys.argv[0]] + rest)
