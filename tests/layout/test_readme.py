"""The README's commands work as written, from a clone whose path holds a space, a quote,
parentheses, a dollar, a backtick, an ampersand and a letter beyond ASCII (a user's folder
may). Every command of an indented block of the README has a way in WAYS: run as written in a
copy of the tree at such a path, or, for the long ones, checked. The copy is configured as the
README says and every custom command of that build runs there (SWIG's: a command the shell
misread on such a path failed the build); the commands that need a build run against the build
under test, which `build/release` in the copy links to.

    SYNTH_BUILD_DIR=BUILD test_readme.py"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SYNTH_BUILD_DIR", "")
FOLDER = "a user's folder (copy) $1 $HOME `id` & Ånd"
# Bounds on the commands: hang detectors, generous and scaled by the slow configurations' factor.
HANG_SECONDS = 300 * float(os.environ.get("SYNTH_TIME_FACTOR") or 1)

# How each command is held to what the README says (comments and spacing left out).
RUN = "run as written"
CONFIGURE = "run as written, then every custom command of the build it made"
BUILD_ONE = "run as written for one target that compiles and links (--target ruv-canhub appended)"
SETUP = "run as written when --check finds nothing missing (it then installs nothing), else its syntax"
SIM_RUN = "run as written until the sim runs, then Ctrl-C"
SYNTAX = "the script's shell syntax"
PROGRAMS = "its program on PATH and the files it names in the tree"
WAYS = {
    "scripts/setup": SETUP,
    "scripts/run": SIM_RUN,
    "scripts/test": SYNTAX,
    "cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release": CONFIGURE,
    "cmake --build build/release": BUILD_ONE,
    "cmake -S . -B build/armhf -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake":
        PROGRAMS,
    "cmake --build build/armhf": PROGRAMS,
    "ctest --test-dir build/armhf": PROGRAMS,
    "/usr/bin/python3 tests/layout/test_unity.py --libraries build/release/tests/layout/unity_libraries.txt --list":
        RUN,
    "scripts/voice-callgrind": SYNTAX,
    "scripts/perf --only voice": SYNTAX,
    "PYTHONPATH=build/release/binding/python /usr/bin/python3 -c 'import tovgui'": RUN,
    "PYTHONPATH=build/release/binding/python /usr/bin/python3 examples/module_page.py": RUN,
    "scripts/run --help": RUN,
    "build/release/programs/synthcore-sim --help": RUN,
}
# Ways in the order they run: the configure step first, then the link to the build under test.
ORDER = [CONFIGURE, BUILD_ONE, SETUP, RUN, SIM_RUN, SYNTAX, PROGRAMS]


def readme_commands(text):
    """The commands of the README's indented blocks (four spaces after a blank line; a line
    ending in a backslash continues on the next), as written."""
    commands = []
    previous_blank, in_block = True, False
    for line in text.splitlines():
        continued = bool(commands) and commands[-1].endswith("\\") and line.startswith("    ")
        if continued:
            commands[-1] = commands[-1][:-1].rstrip() + " " + line.strip()
        else:
            in_block = bool(re.match(r"^    \S", line)) and (previous_blank or in_block)
            if in_block:
                commands.append(line.strip())
        previous_blank = not line.strip()
    return commands


def key(command):
    """A command without its comment and with single spaces."""
    return " ".join(re.sub(r"(^|\s)#.*$", "", command).split())


def tracked_files():
    try:
        listed = subprocess.run(["git", "-C", TOP, "ls-files", "-z"], capture_output=True, check=True).stdout
        return [f for f in listed.decode().split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, dirs, names in os.walk(TOP):
            dirs[:] = [d for d in dirs if not (folder == TOP and d in ("build", ".git"))]
            files += [os.path.relpath(os.path.join(folder, n), TOP) for n in names]
        return files


class ReadmeTest(unittest.TestCase):

    def test_the_block_reader_takes_commands_and_leaves_the_key_map(self):
        text = ("Build:\n\n    scripts/setup   # once\n    cmake -S . -B b \\\n          -DX=1\n\nprose\n"
                "    not after a blank line\n\n      Z S X    MIDI keys (six spaces: a list's block)\n")
        self.assertEqual(readme_commands(text), ["scripts/setup   # once", "cmake -S . -B b -DX=1"])

    @unittest.skipUnless(BUILD, "run by CTest, which names the build under test")
    def test_every_command_runs_as_written_or_is_checked_from_a_folder_with_a_space_a_quote_and_parentheses(self):
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            commands = readme_commands(f.read())
        unknown = [c for c in commands if key(c) not in WAYS]
        self.assertEqual(unknown, [], "a README command without a way in WAYS")
        work = tempfile.mkdtemp(prefix="readme-", dir=BUILD)
        self.addCleanup(shutil.rmtree, work, True)
        self.clone = os.path.join(work, FOLDER)
        for name in tracked_files():
            target = os.path.join(self.clone, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(TOP, name), target, follow_symlinks=False)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        seen = set()
        for way in ORDER:
            if way == SETUP:
                self.link_build()
            for command in commands:
                if WAYS[key(command)] != way or key(command) in seen:
                    continue
                seen.add(key(command))
                with self.subTest(command=command, way=way):
                    started = time.monotonic()
                    getattr(self, "check_" + {
                        RUN: "run", CONFIGURE: "configure", BUILD_ONE: "build_one", SETUP: "setup",
                        SIM_RUN: "sim_run", SYNTAX: "syntax", PROGRAMS: "programs"}[way])(command)
                    print("%5.1f s  %s" % (time.monotonic() - started, command), file=sys.stderr)

    def shell(self, command, timeout=HANG_SECONDS):
        done = subprocess.run(["bash", "-c", command], cwd=self.clone, env=self.env, capture_output=True,
                              text=True, timeout=timeout)
        self.assertEqual(done.returncode, 0, "%s\n%s%s" % (command, done.stdout, done.stderr[-3000:]))
        return done.stdout

    def check_configure(self, command):
        """Every custom command of the build runs as the build runs it (`/bin/sh -c`), alone:
        what it needs is in the tree, nothing compiled."""
        self.shell(command)
        build = os.path.join(self.clone, "build", "release")
        listed = subprocess.run(["ninja", "-C", build, "-t", "targets", "rule", "CUSTOM_COMMAND"],
                                capture_output=True, text=True, check=True).stdout.splitlines()
        outputs = [t for t in listed if not t.endswith(".util") and "CMakeFiles/" not in t]
        self.assertTrue(any(o.endswith("PYTHON_wrap.cxx") for o in outputs), listed)
        ran = set()
        for output in outputs:
            line = subprocess.run(["ninja", "-C", build, "-t", "commands", "-s", output],
                                  capture_output=True, text=True, check=True).stdout.strip()
            if line in ran:
                continue
            ran.add(line)
            done = subprocess.run(["/bin/sh", "-c", line], cwd=build, capture_output=True, text=True,
                                  timeout=HANG_SECONDS)
            self.assertEqual(done.returncode, 0, "%s\n%s%s" % (line, done.stdout, done.stderr[-3000:]))
        for output in outputs:
            self.assertTrue(os.path.exists(os.path.join(build, output)), output)

    def check_build_one(self, command):
        """A compiler run through the build's launcher (ccache's, whose settings expand `$1`)
        and a link, in the odd path: the rest of the build is the build under test's."""
        self.shell(command + " --target ruv-canhub")
        self.assertTrue(os.access(os.path.join(self.clone, "build", "release", "platform", "ruv-canhub"), os.X_OK))

    def link_build(self):
        """The commands that need a build use the one under test."""
        build = os.path.join(self.clone, "build", "release")
        if os.path.isdir(build):
            os.rename(build, build + "-configured")
        os.symlink(os.path.abspath(BUILD), build)

    def check_run(self, command):
        out = self.shell(command)
        if "module_page.py" in command:
            self.assertTrue(os.path.isfile(out.strip().splitlines()[-1]), out)

    def check_setup(self, command):
        if subprocess.run(["bash", "scripts/setup", "--check"], cwd=self.clone, capture_output=True).returncode == 0:
            self.assertIn("all packages present", self.shell(command))
        else:
            self.check_syntax(command)

    def check_syntax(self, command):
        script = os.path.join(self.clone, shlex.split(command)[0])
        self.assertTrue(os.access(script, os.X_OK), script)
        with open(script, encoding="utf-8") as f:
            interpreter = f.readline()
        if "python" in interpreter:
            self.shell("/usr/bin/python3 -m py_compile " + shlex.quote(script))
        else:
            self.assertRegex(interpreter, r"^#!.*\b(ba)?sh\b")
            self.shell("bash -n " + shlex.quote(script))

    def check_programs(self, command):
        words = shlex.split(command, comments=True)
        self.assertIsNotNone(shutil.which(words[0]), words[0])
        for word in words:
            path = word.split("=", 1)[-1]
            if "/" in path and not path.startswith("build/"):
                self.assertTrue(os.path.exists(os.path.join(self.clone, path)), path)

    def check_sim_run(self, command):
        said = os.path.join(self.clone, "said.txt")
        with open(said, "w") as out:
            proc = subprocess.Popen(["bash", "-c", command], cwd=self.clone, env=self.env, stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            # A hang is a run that says nothing new for that long; each line it prints is progress.
            text, deadline = "", time.monotonic() + HANG_SECONDS
            while True:
                with open(said) as f:
                    now = f.read()
                if now != text:
                    text, deadline = now, time.monotonic() + HANG_SECONDS
                if re.search(r"^synthcore-sim: running$", text, re.M) or proc.poll() is not None:
                    break
                self.assertLess(time.monotonic(), deadline, text)
                time.sleep(0.1)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGINT)
            status = proc.wait(HANG_SECONDS)
        with open(said) as f:
            text = f.read()
        self.assertEqual(status, 130, text)
        self.assertLess(text.index("run: synthcore-sim is starting"), text.index("synthcore-sim: running"), text)
        # The sim's own checks at its end (blocking calls on real-time threads, voices left
        # sounding with no key held, events lost) are said on the terminal.
        self.assertNotRegex(text, r"(?m)^(real-time check|sound check): ", text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
