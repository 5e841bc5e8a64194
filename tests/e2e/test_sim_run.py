"""synthcore-sim as a person meets it on a PC: from any folder, without privileges, with a
quiet start, the host link on this machine only, and a capture that keeps every period when
it is stopped."""

import math
import os
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import types
import unittest

import harness

SIM = os.environ["SYNTHCORE_SIM"]
FACTORY_BANK = os.environ.get("FACTORY_BANK")
HUB = os.environ.get("RUV_CANHUB")
NOBODY = 65534
# How far a round's chord may stray from the first round's, in dB of its power (a fresh
# engine's first chord and the later ones lie within 0.5 dB of each other).
CHORD_ROUND_DB = 1.5


def own_lines(sim):
    return [l for l in sim.lines if l.startswith("synthcore-sim: ")]


class FirstRun(unittest.TestCase):

    def test_under_a_long_path_it_plays_and_the_capture_keeps_every_period_at_ctrl_c(self):
        tree = harness.DataTree(length=200)
        self.addCleanup(tree.cleanup)
        self.assertGreaterEqual(len(tree.root), 200)
        capture = tree.path("/tmp/capture.raw")
        sim = harness.Sim(SIM, tree, capture=capture, splash_echo=False)
        self.addCleanup(sim.stop)
        sim.wait_ready()
        harness.Capture(capture, sim).wait_frames(24000)
        self.assertEqual(sim.interrupt(), 0, sim.text()[-3000:])
        periods = int(re.search(r"^synthcore-sim: stopped after (\d+) audio periods$", sim.text(), re.M).group(1))
        self.assertGreater(periods, 0)
        self.assertEqual(os.path.getsize(capture), periods * 128 * 2 * 4)

    def test_a_device_that_cannot_open_is_one_line_naming_it_and_why(self):
        cases = [
            # (arguments relative to the tree, the line)
            (["--pcm", "no_such_pcm_device"],
             r'^synthcore-sim: the audio device "no_such_pcm_device" cannot open: .*Unknown PCM no_such_pcm_device'),
            (["--capture", "{root}/missing/capture.raw"],
             r'^synthcore-sim: the capture file "{root}/missing/capture.raw" cannot be written: No such file'),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                tree = harness.DataTree(length=120)
                self.addCleanup(tree.cleanup)
                sim = harness.Sim(SIM, tree, [a.format(root=tree.root) for a in args], splash_echo=False)
                self.addCleanup(sim.stop)
                self.assertEqual(sim.wait(60 * harness.TIME_FACTOR), 251, sim.text())
                self.assertEqual(len(own_lines(sim)), 1, sim.text())
                self.assertRegex(own_lines(sim)[0], line.format(root=re.escape(tree.root)))
                self.assertNotIn("ALSA lib", sim.text())

    def test_help_says_what_each_option_does_and_what_a_data_tree_needs(self):
        shown = subprocess.run(harness.command(SIM) + ["--help"], capture_output=True, text=True, check=True).stdout
        usage, _, explained = shown.partition("\n\n")
        options = re.findall(r"(--[a-z-]+)", usage)
        self.assertIn("--no-deadline-guard", options)
        for option in options:
            with self.subTest(option=option):
                self.assertRegex(explained, r"(?m)^  %s\b[^\n]*\w+ \w+" % re.escape(option))
        for needed in ("DIR/dev/mem", "16 MiB", "DIR/run/can", "DIR/var/lib/ruv/working", "factory-bank DIR"):
            self.assertIn(needed, explained)

    def test_what_the_sim_does_unasked_and_when_asked(self):
        cases = [
            # (arguments, listening address, self-test lines, profiling dump)
            ([], "127.0.0.1", False, False),
            (["--host-address", "0.0.0.0", "--self-test", "--profiling"], "0.0.0.0", True, True),
        ]
        for args, address, self_test, dump in cases:
            with self.subTest(args=args):
                tree = harness.DataTree()
                self.addCleanup(tree.cleanup)
                sim = harness.Sim(SIM, tree, args, splash_echo=False)
                self.addCleanup(sim.stop)
                sim.wait_ready()
                self.assertEqual(harness.listening_addresses(sim.host_port), [address])
                client = harness.HostClient(sim.host_port)
                self.assertEqual(client.receive()[0], 16)
                client.close()
                self.assertEqual(any(l.startswith("fastAtan(") for l in sim.lines), self_test)
                time.sleep(0.1)
                self.assertEqual(os.path.exists(tree.path("/tmp/profiling2.data")), dump)
                sim.stop()

    @unittest.skipUnless(shutil.which("setpriv"), "needs setpriv")
    def test_an_ordinary_user_without_capabilities_runs_it(self):
        if os.geteuid() != 0:
            self.skipTest("changing user needs root")
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        for top, dirs, files in os.walk(tree.root):
            for name in dirs + files:
                os.lchown(os.path.join(top, name), NOBODY, NOBODY)
        os.chown(tree.root, NOBODY, NOBODY)
        capture = tree.path("/tmp/capture.raw")
        sim = harness.Sim(SIM, tree, capture=capture, splash_echo=False, prefix=[
            "setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
            "--inh-caps=-all", "--bounding-set=-all", "--"])
        self.addCleanup(sim.stop)
        try:
            sim.wait_ready()
        except AssertionError:
            if "Permission denied" in sim.text() and "synthcore-sim" not in sim.text():
                self.skipTest("the build folder is not reachable for uid %d" % NOBODY)
            raise
        if resource.getrlimit(resource.RLIMIT_RTPRIO)[0] == 0:
            self.assertEqual(own_lines(sim)[0],
                             "synthcore-sim: real-time scheduling is not granted here; running with normal scheduling")
            # Said once: the audio thread's fall-back is the same news.
            self.assertNotIn("Couldn't set high priority scheduling", sim.text())
        self.assertNotIn("Missing cpability", sim.text())
        os.kill(sim.pid, signal.SIGINT)
        self.assertEqual(sim.wait(60 * harness.TIME_FACTOR), 0)
        self.assertGreater(os.path.getsize(capture), 0)


class RunScript(unittest.TestCase):
    """scripts/run answers a request for help, or an option it does not know, with its usage,
    before it checks, builds or makes anything; scripts/setup run by a user without root's
    rights or sudo says what to do."""

    RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run")

    def test_setup_by_a_user_without_root_says_what_to_do_or_installs_through_sudo(self):
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            self.skipTest("changing user needs setpriv")
        refuses = 'echo "Sorry, user nobody may not run sudo on this host." >&2; exit 1'
        cases = [
            # (sudo's stand-in, or None for none; exit status, said on stderr, calls through sudo)
            (None, 1, "sudo is not installed here; run scripts/setup as root", []),
            # A sudo that refuses this user: said at once, not as apt-get's failure.
            (refuses, 1, "may not run sudo on this host. setup: installing the packages needs root's rights", []),
            # A sudo that grants it: the packages are installed through it.
            ('[ "$1" = -v ] || echo "$*" >> calls; exit 0', 1, "still not installed after apt-get",
             ["apt-get update -qq", "apt-get install -y -qq --no-install-recommends build-essential"]),
        ]
        for sudo, status, said, calls in cases:
            with self.subTest(sudo=sudo):
                done, folder = self.run_setup_as_nobody(sudo)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertNotIn("not found", done.stderr)
                self.assertNotIn("apt-get update reported errors", done.stdout)
                self.assertIn(said, " ".join(done.stderr.split()))
                made = []
                if os.path.exists(os.path.join(folder, "calls")):
                    with open(os.path.join(folder, "calls")) as f:
                        made = f.read().splitlines()
                self.assertEqual([c[:len(w)] for c, w in zip(made, calls)], calls, made)

    def test_setup_asks_dpkg_and_apt_once_for_all_packages(self):
        # One question per package cost several processes each: some 320 in all, half a minute
        # on a loaded machine before it said anything.
        done, folder = self.run_setup_as_nobody('[ "$1" = -v ] || "$@"; exit 0')
        self.assertIn("still not installed after apt-get", done.stderr)
        with open(os.path.join(folder, "ran")) as f:
            ran = f.read().split()
        self.assertEqual(ran.count("apt-cache"), 1, ran)
        self.assertLessEqual(ran.count("dpkg-query"), 2, ran)  # before the install and after it
        self.assertLess(len(ran), 20, ran)

    def run_setup_as_nobody(self, sudo):
        """scripts/setup by uid 65534 (or this user) on a machine where nothing is installed yet:
        stand-ins for dpkg find nothing, apt offers every package, and PATH holds only what the
        script needs besides (and `sudo` where it is not None). Every program it runs but
        bash writes its name to the file "ran"."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o777)
        ran = shlex.quote(os.path.join(folder, "ran"))
        stand_ins = [("dpkg-query", "exit 1"),
                     ("dpkg", 'case "$1" in --print-architecture) echo amd64;; *) echo armhf;; esac'),
                     ("apt-get", "exit 0"),
                     # A block per package, headed by its name as asked ("name:" for the host's).
                     ("apt-cache", 'shift; for p; do echo "${p%:amd64}:"; echo "  Candidate: 1.0"; done')]
        if sudo is not None:
            stand_ins.append(("sudo", sudo))
        for tool in ("grep", "id", "env", "awk", "sh"):
            if shutil.which(tool):
                stand_ins.append((tool, 'exec %s "$@"' % shlex.quote(shutil.which(tool))))
        for name, body in stand_ins:
            with open(os.path.join(folder, name), "w") as f:
                f.write("#!/bin/sh\necho %s >> %s\n%s\n" % (name, ran, body))
            os.chmod(os.path.join(folder, name), 0o755)
        if shutil.which("bash"):
            os.symlink(shutil.which("bash"), os.path.join(folder, "bash"))
        setup = os.path.join(folder, "setup")
        shutil.copy(os.path.join(os.path.dirname(self.RUN), "setup"), setup)
        prefix = [shutil.which("setpriv"), "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"] \
            if os.geteuid() == 0 else []
        # A hang detector: setup alone takes a second or two.
        return subprocess.run(prefix + [os.path.join(folder, "bash"), setup], capture_output=True, text=True,
                              env={"PATH": folder}, cwd=folder, timeout=300 * harness.TIME_FACTOR), folder

    def test_help_and_unknown_options_get_the_usage(self):
        cases = [
            # (argument, exit status, where the usage goes)
            ("--help", 0, "stdout"),
            ("-h", 0, "stdout"),
            ("--no-such-option", 2, "stderr"),
        ]
        for argument, status, stream in cases:
            with self.subTest(argument=argument):
                folder = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, folder)
                done = subprocess.run(["bash", self.RUN, argument], cwd=folder, capture_output=True, text=True,
                                      timeout=60 * harness.TIME_FACTOR)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn("usage: scripts/run [DATA_DIR]", getattr(done, stream))
                self.assertEqual(os.listdir(folder), [])
                self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.RUN), "..", argument)))


class RunCopy:
    """scripts/run in a folder of its own laid out like a built clone, whose path holds a space, a
    quote and parentheses as a user's folder may: the built programs linked
    where a Release build puts them, stand-ins for `cmake` and `scripts/setup` (which note their
    calls and do nothing) and for `aplay` (no sound card), and no display, so a run starts at
    once and records its sound."""

    def __init__(self, test):
        self.top = tempfile.mkdtemp(prefix="synthcore run's (copy) ")
        test.addCleanup(shutil.rmtree, self.top, True)
        self.build = os.path.join(self.top, "build", "release")
        for folder in ("scripts", "bin", "tests", "programs", "platform", "tools/factory"):
            os.makedirs(os.path.join(self.build if "/" in folder or folder in ("programs", "platform") else self.top,
                                     folder), exist_ok=True)
        shutil.copy(RunScript.RUN, os.path.join(self.top, "scripts", "run"))
        os.symlink(os.path.dirname(os.path.abspath(__file__)), os.path.join(self.top, "tests", "e2e"))
        open(os.path.join(self.build, "build.ninja"), "w").close()
        self.calls = os.path.join(self.top, "calls")
        self.script("scripts/setup", 'echo "setup $*" >> %s' % shlex.quote(self.calls))
        self.script("bin/cmake", 'echo "cmake $*" >> %s' % shlex.quote(self.calls))
        self.script("bin/aplay", "exit 0")
        os.symlink(os.path.abspath(SIM), os.path.join(self.build, "programs", "synthcore-sim"))
        os.symlink(os.path.abspath(HUB), os.path.join(self.build, "platform", "ruv-canhub"))
        self.use_factory(os.path.abspath(FACTORY_BANK))
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env["PATH"] = os.path.join(self.top, "bin") + os.pathsep + os.environ.get("PATH", "")
        self.runs = []
        self.checked = set()
        test.addCleanup(self.stop_all)

    def script(self, name, body):
        path = os.path.join(self.top, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)
        return path

    def use_factory(self, program):
        link = os.path.join(self.build, "tools", "factory", "factory-bank")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(program, link)

    def built(self):
        """Whether scripts/run asked for a build."""
        if not os.path.exists(self.calls):
            return False
        with open(self.calls) as f:
            return any(l.startswith("cmake ") for l in f)

    def start(self, data, cwd=None, prefix=()):
        """scripts/run DATA in a session of its own (as a terminal runs it), from the folder
        `cwd`, under the command `prefix` (setpriv, ...); its output in a file."""
        out = open(os.path.join(self.top, "out-%d" % len(self.runs)), "w+")
        proc = subprocess.Popen([*prefix, "bash", os.path.join(self.top, "scripts", "run"), data], stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=self.env,
                                start_new_session=True, cwd=cwd)
        self.runs.append((proc, out))
        return proc

    def output(self, proc):
        out = dict(self.runs)[proc]
        out.flush()
        with open(out.name) as f:
            return f.read()

    def run(self, data, timeout=120 * harness.TIME_FACTOR, cwd=None, prefix=()):
        proc = self.start(data, cwd, prefix)
        proc.wait(timeout)
        self.check_realtime(proc)
        return proc.returncode, self.output(proc)

    def check_realtime(self, proc):
        """Raises once the run has ended and its sim's checks at the end reported a blocking
        call on a real-time thread, a voice left sounding with no key held or an event lost (the
        sim says them on the terminal, which the run passes on)."""
        if proc.poll() is None or proc in self.checked:
            return
        self.checked.add(proc)
        said = self.output(proc)
        at = said.find(harness.Sim.REALTIME_LINE)
        if at >= 0:
            raise AssertionError("the sim's real-time threads blocked:\n" + said[at:at + 20000])
        sound = [line for line in said.split("\n") if line.startswith(harness.Sim.SOUND_LINE)]
        if sound:
            raise AssertionError("the sim ended with notes stuck or events lost:\n" + "\n".join(sound)[:20000])

    def wait_said(self, proc, pattern, timeout=harness.STATE_SAFETY_SECONDS):
        """The match of `pattern` in what `proc` printed, once printed; the wait ends early
        when the script ends without it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = re.search(pattern, self.output(proc), re.M)
            if found:
                return found
            if proc.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError("no %r; scripts/run said:\n%s" % (pattern, self.output(proc)))

    def wait_running(self, proc, timeout=harness.STATE_SAFETY_SECONDS):
        """Waits for the sim that `proc` started to say it runs (on the terminal)."""
        self.wait_said(proc, r"^synthcore-sim: running$", timeout)

    def interrupt(self, proc, timeout=60 * harness.TIME_FACTOR):
        """Ctrl-C at the terminal: SIGINT to the script's process group."""
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGINT)
        status = proc.wait(timeout)
        self.check_realtime(proc)
        return status

    def stop_all(self):
        reports = []
        for proc, out in self.runs:
            try:
                self.interrupt(proc)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait(30 * harness.TIME_FACTOR)
            except AssertionError as e:
                reports.append(str(e))
            out.close()
        if reports:
            raise AssertionError("\n".join(reports))


@unittest.skipUnless(FACTORY_BANK and HUB, "needs the factory-bank tool and the bus hub")
class RunScriptOnATree(unittest.TestCase):
    """scripts/run on its data tree: a tree it cannot make stops it before any build, a first run
    stopped during its factory step is completed at the next start, and a tree runs one
    instance at a time while two trees run side by side."""

    WORKING = "var/lib/ruv/working"

    def test_a_data_tree_that_cannot_be_made_is_one_line_before_any_build(self):
        rig = RunCopy(self)
        elsewhere = tempfile.mkdtemp(prefix="synthcore-user-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        for folder in (rig.top, elsewhere):
            open(os.path.join(folder, "a-file"), "w").close()
        # A tree with a file where a folder of the layout goes, and one made by root whose
        # folders another user cannot write.
        for name in ("taken", "roots"):
            os.makedirs(os.path.join(rig.top, name, "var"))
        open(os.path.join(rig.top, "taken", "tmp"), "w").close()
        os.chmod(rig.top, 0o755)
        os.chown(os.path.join(rig.top, "roots"), NOBODY, NOBODY)
        nobody = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
        cases = [
            # (DATA_DIR, folder it is given from, command prefix, the cause the line names)
            (os.path.join(rig.top, "a-file", "data"), None, (), "Not a directory"),
            # A relative DATA_DIR is taken from the folder the user is in, not from the clone.
            ("a-file/data", elsewhere, (), "Not a directory"),
            (os.path.join(rig.top, "taken"), None, (), "%s/taken/tmp: File exists" % rig.top),
        ]
        if os.geteuid() == 0 and shutil.which("setpriv"):
            cases.append((os.path.join(rig.top, "roots"), None, nobody,
                          "%s/roots/var/lib/ruv/working: Permission denied" % rig.top))
        for data, cwd, prefix, cause in cases:
            with self.subTest(data=data, cwd=cwd, prefix=prefix):
                status, said = rig.run(data, cwd=cwd, prefix=prefix)
                self.assertEqual(status, 1, said)
                shown = os.path.join(cwd, data) if cwd else data
                self.assertEqual(said.splitlines(), [
                    "run: the data tree %s cannot be made or written (%s); give scripts/run a DATA_DIR"
                    " in a folder you can write" % (shown, cause)], said)
                self.assertFalse(rig.built())

    def test_a_first_run_stopped_in_its_factory_step_is_completed_at_the_next_start(self):
        rig = RunCopy(self)
        data = os.path.join(rig.top, "data")
        # The factory step stopped after the arrangement, before the pictures, the demo song and
        # the reverb presets: a stand-in writes the arrangement, says so, and waits for Ctrl-C.
        reached = os.path.join(rig.top, "factory-reached")
        rig.use_factory(rig.script("slow-factory", '\n'.join([
            'mkdir -p "$1/%s/arrangments"' % self.WORKING,
            'echo partial > "$1/%s/arrangments/[default].arr"' % self.WORKING,
            ': > %s' % shlex.quote(reached),
            'exec sleep 600'])))
        first = rig.start(data)
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while not os.path.exists(reached) and first.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(reached), rig.output(first))
        self.assertNotEqual(rig.interrupt(first), 0)

        rig.use_factory(os.path.abspath(FACTORY_BANK))
        second = rig.start(data)
        rig.wait_running(second)
        working = os.path.join(data, self.WORKING)
        with open(os.path.join(working, "arrangments", "[default].arr"), errors="replace") as f:
            self.assertNotEqual(f.read(), "partial\n")
        self.assertGreaterEqual(len(os.listdir(os.path.join(data, "usr/share/ruv/gui"))), 39)
        self.assertTrue(os.path.isfile(os.path.join(working, "clips", "[default].launch")))
        self.assertEqual(len(os.listdir(os.path.join(working, "effects"))), 5)
        rig.interrupt(second)

        # A finished tree is the user's from then on: the next start keeps its arrangement.
        with open(os.path.join(working, "arrangments", "[default].arr"), "a") as f:
            f.write("<!-- the user's -->")
        third = rig.start(data)
        rig.wait_running(third)
        rig.interrupt(third)
        with open(os.path.join(working, "arrangments", "[default].arr"), errors="replace") as f:
            self.assertTrue(f.read().endswith("<!-- the user's -->"))

    def test_a_tree_runs_one_instance_and_two_trees_run_side_by_side(self):
        rig = RunCopy(self)
        trees = [os.path.join(rig.top, "one"), os.path.join(rig.top, "two")]
        # Started together, as two terminals may: neither may take the other's host port.
        first, second = rig.start(trees[0]), rig.start(trees[1])
        rig.wait_running(first)

        status, said = rig.run(trees[0])
        self.assertEqual(status, 1, said)
        self.assertIn("run: synthcore-sim already runs on the data tree %s; stop it first" % trees[0], said)
        # The sim itself, started by hand on that tree, refuses too.
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        tree.root = trees[0]
        by_hand = harness.Sim(SIM, tree, splash_echo=False)
        self.addCleanup(by_hand.stop)
        self.assertEqual(by_hand.wait(60 * harness.TIME_FACTOR), 1, by_hand.text())
        self.assertEqual(own_lines(by_hand), ['synthcore-sim: another instance runs on the data tree "%s"; each needs'
                                              ' a tree of its own' % trees[0]])

        ports = []
        for proc, data in zip((first, second), trees):
            port = int(rig.wait_said(proc, r"host link +TCP 127\.0\.0\.1:(\d+) ").group(1))
            # The banner shows the port the sim itself holds.
            log = rig.wait_said(proc, r"^  log +(.+) \(the instrument's own lines\)$").group(1)
            with open(log, encoding="latin-1") as f:
                self.assertIn("synthcore-sim: host link on 127.0.0.1:%d\n" % port, f.read())
            # The banner first, then what the sim says on the terminal (the second tree's sim may
            # still be starting: only the first was waited for).
            rig.wait_running(proc)
            said = rig.output(proc)
            self.assertLess(said.index("run: synthcore-sim is starting"), said.index("synthcore-sim: running"), said)
            ports.append(port)
        self.assertNotEqual(ports[0], ports[1])
        for port in ports:
            with self.subTest(port=port):
                self.assertEqual(harness.listening_addresses(port), ["127.0.0.1"])
                client = harness.HostClient(port)
                self.assertEqual(client.receive()[0], 16)
                client.close()

        # A sim killed outright: the run says so in its own words, not bash's job report.
        sim_pid = int(rig.wait_said(second, r"^run: synthcore-sim is starting \(pid (\d+)\)").group(1))
        os.kill(sim_pid, signal.SIGKILL)
        self.assertEqual(second.wait(60 * harness.TIME_FACTOR), 128 + signal.SIGKILL)
        said = rig.output(second)
        self.assertIn("run: synthcore-sim was ended by signal KILL\n", said)
        self.assertNotIn("Killed", said)
        self.assertNotIn(" line ", said)

    def test_runs_on_two_trees_of_one_clone_build_one_at_a_time(self):
        rig = RunCopy(self)
        busy, go = os.path.join(rig.top, "busy"), os.path.join(rig.top, "go")
        # A build stand-in that notes a second build beside it, and holds the build folder
        # until the test lets it go.
        rig.script("bin/cmake", 'echo "cmake $*" >> %s\n'
                                'case "$*" in *--build*)\n'
                                '  mkdir %s 2> /dev/null || echo "two builds at once" >> %s\n'
                                '  while [ ! -e %s ]; do sleep 0.02; done\n'
                                '  rmdir %s 2> /dev/null || true;;\n'
                                'esac' % tuple(map(shlex.quote, (rig.calls, busy, rig.calls, go, busy))))
        runs = [rig.start(os.path.join(rig.top, tree)) for tree in ("one", "two")]

        def calls():
            if not os.path.exists(rig.calls):
                return ""
            with open(rig.calls) as f:
                return f.read()

        # Both runs have come to the build: one builds, the other waits or builds beside it.
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while not ("two builds at once" in calls()
                   or any("another run is building" in rig.output(proc) for proc in runs)):
            self.assertLess(time.monotonic(), deadline, [rig.output(proc) for proc in runs])
            self.assertTrue(all(proc.poll() is None for proc in runs), [rig.output(proc) for proc in runs])
            time.sleep(0.05)
        open(go, "w").close()
        for proc in runs:
            rig.wait_running(proc)
        self.assertNotIn("two builds at once", calls())
        self.assertEqual(calls().count("--build"), 2, calls())


def formula_hz(note, coarse=-24, octave_keys=36):
    """The engine's pitch of a MIDI note on a part: the key three octaves up (the parts'
    default octave), 103.6 Hz at octave 4 semitone 8, the factory presets' coarse tuning."""
    key = note + octave_keys
    return 103.6 * 2 ** ((key % 12 + coarse - 8) / 12 + key // 12 - 4)


class PlayedSim(unittest.TestCase):
    """A class's one sim on its prepared `tree`, played through MIDI and heard in its capture:
    a subclass's setUpClass fills the tree, then calls start_sim."""

    @classmethod
    def start_sim(cls, screen=None):
        cls.midi = harness.MidiWriter(cls.tree)
        cls.capture = cls.tree.path("/tmp/capture.raw")
        cls.screen = screen
        cls.launch_sim()

    @classmethod
    def launch_sim(cls):
        cls.sim = harness.Sim(SIM, cls.tree, capture=cls.capture, screen=cls.screen, splash_echo=False)
        try:
            cls.sim.wait_ready()
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def restart_sim(cls):
        """A fresh engine on the same tree and MIDI line: every voice silent, as at start."""
        cls.sim.stop()
        cls.launch_sim()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.midi.close()
        cls.tree.cleanup()


class NoteDating(unittest.TestCase):
    """A played note is dated where it sounds in the capture, not where the harness found the
    capture when it next ran: a loaded machine wakes the harness late, after the audio thread
    has rendered the note's first frames (the hat's 0.1 s was mostly gone by its "start")."""

    class LateReader:
        """The sim's side, running behind: when the note's bytes go out, the capture grows in one
        burst by `before` frames at the level `tail`, then a second of the note at `level`."""

        def __init__(self, capture, before, tail, level):
            self.capture, self.before, self.tail, self.level = capture, before, tail, level

        def send(self, data):
            with open(self.capture, "ab") as f:
                f.write(struct.pack("<%df" % (2 * self.before), *[self.tail] * (2 * self.before)))
                f.write(struct.pack("<%df" % (2 * 48000), *[self.level] * (2 * 48000)))

        def wait_read(self):
            pass

        def poll(self):
            """The sim's process, asked while a wait for frames goes on: it renders on."""
            with open(self.capture, "ab") as f:
                f.write(struct.pack("<%df" % (2 * 4800), *[self.level] * (2 * 4800)))

    def test_a_note_starts_at_its_onset_in_the_capture(self):
        cases = [
            # (level before the note, the note's, frames rendered before it, start expected)
            (0.0, 0.5, 2400, 4800 + 2400),          # out of silence
            (0.2, 0.9, 1200, 4800 + 1200),          # over a tail still sounding
            (0.0, 0.0, 2400, 4800 + 2400 + 48000),  # a note that sounds nothing: where it was read
        ]
        for tail, level, before, expected in cases:
            with self.subTest(tail=tail, level=level):
                folder = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, folder)
                capture = os.path.join(folder, "capture.raw")
                with open(capture, "wb") as f:
                    f.write(struct.pack("<%df" % (2 * 4800), *[tail] * (2 * 4800)))
                midi = self.LateReader(capture, before, tail, level)
                sim = types.SimpleNamespace(deadline_guard=False, capture=capture, proc=midi)
                start, end = harness.play_notes(sim, midi, 1, [60], 100)
                self.assertEqual((start, end), (expected, None))

    def test_held_notes_end_their_length_after_their_onset_however_late_the_harness_looks(self):
        # The harness finds the note read only once the sim rendered a second of it: the span
        # is still 0.6 s of frames from the onset, not the second a late let-go holds it for.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        capture = os.path.join(folder, "capture.raw")
        with open(capture, "wb") as f:
            f.write(struct.pack("<%df" % (2 * 4800), *[0.0] * (2 * 4800)))
        midi = self.LateReader(capture, 2400, 0.0, 0.5)
        sim = types.SimpleNamespace(deadline_guard=False, capture=capture, proc=midi)
        start, end = harness.play_notes(sim, midi, 1, [60], 100, seconds=0.6)
        self.assertEqual((start, end), (4800 + 2400, 4800 + 2400 + 28800))


    class Sounding:
        """The sim's side for sounds that overlap: its process, asked while a wait for frames
        goes on, renders the next of `later` (lists of mono samples), then silence."""

        def __init__(self, capture, later):
            self.capture, self.later = capture, list(later)

        def write(self, samples):
            with open(self.capture, "ab") as f:
                f.write(struct.pack("<%df" % (2 * len(samples)), *[x for x in samples for _ in (0, 1)]))

        def poll(self):
            self.write(self.later.pop(0) if self.later else [0.0] * 4800)

    @staticmethod
    def tone(hz, level, frames, attack=0, offset=0):
        """A sine at `level`, rising linearly over `attack` frames."""
        return [level * (min(1.0, (n + 1) / attack) if attack else 1.0) * math.sin(2 * math.pi * hz * n / 48000)
                for n in range(offset, offset + frames)]

    @staticmethod
    def hit(level, frames, seed=1):
        """Noise decaying 0.39 dB a millisecond: a hat."""
        rng, out = seed, []
        for i in range(frames):
            rng = (rng * 1103515245 + 12345) & 0x7FFFFFFF
            out.append(level * (rng / 0x3FFFFFFF - 1) * 10 ** (-0.39 * i / 48 / 20))
        return out

    def test_notes_over_other_sounds_are_dated_at_their_own_start_or_refused_aloud(self):
        # 4800 frames sound before the notes go out; they start 2400 frames after; the sim
        # read them by 48000 frames after (a start taken from there is 45600 frames late).
        mix = lambda *parts: [sum(x) for x in zip(*parts)]
        quiet = lambda frames: [0.0] * frames
        n, at = 48000, 2400
        held = lambda level, hz: self.tone(hz, level, 4800 + n + 48000)
        note = lambda sound: quiet(at) + sound[: n - at]
        chord = mix(held(0.2, 220), held(0.2, 277))
        rising = self.tone(220, 0.5, 4800 + n, attack=9600)
        cases = [
            # (what, the capture to the read point, what the sim renders after it, the start
            # expected in frames after the send: "read" where nothing new sounds, None where
            # the onset cannot be told and the harness must say so)
            ("slow pad out of silence", quiet(4800) + note(self.tone(330, 0.4, n, attack=48000)), [], at),
            ("hat in silence", quiet(4800) + note(self.hit(0.5, n)), [], at),
            ("note beside a held one as loud",
             mix(held(0.3, 220), quiet(4800) + note(self.tone(330, 0.3, n)) + quiet(48000))[: 4800 + n], [], None),
            ("hat over a held chord", mix(chord, quiet(4800) + note(self.hit(0.3, n)) + quiet(48000))[: 4800 + n],
             [], None),
            ("a pad still rising, nothing new", rising, [], None),
            # Refused, or hidden by the bass: a level cannot tell.
            ("a 30 Hz bass held, nothing new", held(0.4, 30)[: 4800 + n],
             [held(0.4, 30)[4800 + n + 4800 * k:][:4800] for k in range(6)], None),
            ("refused in silence", quiet(4800 + n), [], "read"),
            # The sim's MIDI thread held back after it read the bytes: the note sounds late.
            ("sounding 0.2 s after it was read", quiet(4800 + n),
             [quiet(4800), quiet(4800), self.tone(330, 0.5, 4800)], n + 9600),
        ]
        for what, capture_so_far, later, expected in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, folder)
                path = os.path.join(folder, "capture.raw")
                sim = types.SimpleNamespace(proc=self.Sounding(path, later))
                sim.proc.write(capture_so_far)
                audio = harness.Capture(path, sim)
                if expected is None:
                    with self.assertRaisesRegex(AssertionError, "onset"):
                        audio.onset(4800, 4800 + n)
                    continue
                start = audio.onset(4800, 4800 + n) - 4800
                if expected == "read":
                    self.assertEqual(start, n)
                else:
                    self.assertLess(abs(start - expected), 480, start)


    class LateLetGo:
        """The sim's side with a MIDI thread held back: a note sounds at once, but its let-go
        takes effect only `late` frames after it was sent, then dies away over 0.1 s."""

        def __init__(self, capture, late):
            self.capture, self.late = capture, late
            self.level, self.release_in, self.rendered, self.starts = 0.0, None, 0, []

        def send(self, data):
            if data[0] & 0xF0 == 0x90:
                self.level, self.release_in = 0.4, None
                self.starts.append(self.rendered)
            else:
                self.release_in = self.late

        def wait_read(self):
            pass

        def poll(self):
            out = []
            for _ in range(4800):
                if self.release_in is not None:
                    if self.release_in > 0:
                        self.release_in -= 1
                    else:
                        self.level *= 0.999
                out.append(self.level * math.sin(2 * math.pi * 330 * self.rendered / 48000))
                self.rendered += 1
            with open(self.capture, "ab") as f:
                f.write(struct.pack("<%df" % (2 * len(out)), *[x for x in out for _ in (0, 1)]))

    def test_notes_after_a_let_go_taken_late_are_dated_at_their_own_start(self):
        # A loaded machine's MIDI thread handed a let-go on 0.8 s after the harness sent it,
        # past the 0.5 s of release a check waits: the next round's note went out over the
        # first one still held, and no onset could be told.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        capture = os.path.join(folder, "capture.raw")
        midi = self.LateLetGo(capture, late=38400)
        midi.poll()
        sim = types.SimpleNamespace(deadline_guard=False, capture=capture, proc=midi)
        for _ in range(2):
            start, end = harness.play_notes(sim, midi, 1, [69], 100, seconds=0.3, release=0.5)
            self.assertLess(abs(start - midi.starts[-1]), 480, (start, midi.starts))


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class FactoryBankSim(PlayedSim):
    """A fresh tree with the factory bank: a note on each of channels 1-4 sounds at once, at
    the formula's pitch, four notes stay below full scale, and the kit plays on channel 10.
    Two classes below, each with a sim of its own, run side by side."""

    @classmethod
    def setUpClass(cls):
        cls.tree = harness.DataTree()
        made = subprocess.run([FACTORY_BANK, cls.tree.root], capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        cls.start_sim()

    def play(self, channel, notes, seconds, velocity=127):
        """The capture's frames while `notes` sound on `channel` (1-16), their release after."""
        return harness.play_notes(self.sim, self.midi, channel, notes, velocity, seconds, release=0.5)

    # (channel, preset, octaves from the formula's pitch)
    PARTS = [
        (1, "Saw Lead", 0),
        (2, "Glass Pad", 0),
        (3, "Resonator Pluck", 0),
        (4, "Sample Bass", -1),
    ]



class FactoryBankLevels(FactoryBankSim):
    """Levels heard on engines started afresh for them."""

    def test_each_part_sounds_at_the_formula_pitch_without_clipping_round_after_round(self):
        # A part's sound must not depend on what it played before: the same round, played
        # five times from a fresh start, peaks alike every time.
        self.restart_sim()
        for channel, preset, octave in self.PARTS:
            with self.subTest(channel=channel, preset=preset):
                self.assertTrue(os.path.isfile(self.tree.path("/var/lib/ruv/working/presets/%s.preset" % preset)))
                rounds = self.play_rounds(channel, octave)
                for note_db, chord_db in rounds[1:]:
                    self.assertLess(abs(note_db - rounds[0][0]), 3.0, rounds)
                    self.assertLess(abs(chord_db - rounds[0][1]), CHORD_ROUND_DB, rounds)

    def play_rounds(self, channel, octave):
        """Five rounds of a note and a chord: each round's note peak and chord power in dB."""
        rounds = []
        for _ in range(5):
            start, end = self.play(channel, [69], 0.8)
            # The middle of the note: past the attack, before the release.
            left = harness.capture_frames(self.capture, start + (end - start) // 3, end - (end - start) // 6)
            peak = max(abs(x) for x in left)
            self.assertGreater(peak, 0.03)
            self.assertLess(peak, 0.5)
            hz = formula_hz(69) * 2 ** octave
            self.assertAlmostEqual(harness.fundamental(left[:4800], hz), hz, delta=1.0)
            start, end = self.play(channel, [57, 60, 64, 67], 0.8)
            chord = harness.capture_frames(self.capture, start, end)
            chord_peak = max(abs(x) for x in chord)
            self.assertGreater(chord_peak, peak)
            # Full scale, where the codec clips: the peak is where the four notes' phases meet
            # (0.955 seen).
            self.assertLess(chord_peak, 1.0)
            # The chord's peak depends on where the notes' phases meet; its power, strike
            # included, does not, so that is what the rounds compare.
            chord_rms = math.sqrt(sum(x * x for x in chord) / len(chord))
            rounds.append((20 * math.log10(peak), 20 * math.log10(chord_rms)))
        return rounds

    def test_at_velocity_100_the_parts_and_the_drums_peak_within_6_db(self):
        self.restart_sim()
        peaks = {}
        for channel, note, what in [(1, 60, "A"), (2, 60, "B"), (3, 60, "C"), (4, 48, "D"), (10, 36, "kick"),
                                    (10, 38, "snare"), (10, 39, "clap"), (10, 42, "hat")]:
            start, end = self.play(channel, [note], 1.0, velocity=100)
            end = harness.Capture(self.capture, self.sim).wait_frames(int(0.3 * 48000))  # a pad's release
            frames = harness.capture_frames(self.capture, start, end)
            peaks[what] = 20 * math.log10(max(max(abs(x) for x in frames), 1e-6))
        self.assertLess(max(peaks.values()) - min(peaks.values()), 6.0, peaks)


class FactoryBank(FactoryBankSim):

    def test_each_part_plays_in_tune_over_four_octaves(self):
        for channel, preset, octave in self.PARTS:
            for note in (45, 57, 69, 81):
                with self.subTest(preset=preset, note=note):
                    start, end = self.play(channel, [note], 0.6)
                    left = harness.capture_frames(self.capture, start + (end - start) // 3, end)
                    hz = formula_hz(note) * 2 ** octave
                    cents = 1200 * math.log2(harness.fundamental(left[:4800], hz) / hz)
                    self.assertLess(abs(cents), 5.0)

    def test_the_kits_drum_notes_play_on_channel_10(self):
        for note in (36, 38, 42, 39):  # kick, snare, hat, clap
            with self.subTest(note=note):
                start, end = self.play(10, [note], 0.4)
                hit = harness.capture_frames(self.capture, start, end)
                self.assertGreater(max(abs(x) for x in hit), 0.1)

    def test_a_fresh_start_finds_every_document_and_folder_it_reads(self):
        self.assertEqual([l for l in self.sim.lines if "ERROR" in l or l.startswith("Error opening")], [])


def goertzel_power(samples, hz, rate=48000):
    """The power of `samples` at `hz`, under a Hann window (the notes' edges leak less)."""
    w = 2 * math.cos(2 * math.pi * hz / rate)
    n = len(samples)
    s1 = s2 = 0.0
    for i, x in enumerate(samples):
        s1, s2 = x * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) + w * s1 - s2, s1
    return s1 * s1 + s2 * s2 - w * s1 * s2


@unittest.skipUnless(FACTORY_BANK and HUB, "needs the factory-bank tool and the CAN hub")
class DemoSong(unittest.TestCase):
    """The factory's demo song launched on the clip launcher sounds where its keys say."""

    CLIP_KEY = (150, [134])        # the panel key that shows the clip launcher
    CHORD_SLOT = (155, 116)        # track 2 (part B), scene 1: the "Chords" clip
    CHORD_KEYS = (53, 55, 57, 59, 60, 62, 64)  # every key of its four chords

    def test_the_chord_clip_plays_its_keys_at_their_octave(self):
        heard = self.launch_the_chord_clip()
        for key in self.CHORD_KEYS:
            with self.subTest(key=key):
                hz = formula_hz(key)
                # Three octaves down is where the keys of the file sounded unmoved.
                self.assertGreater(goertzel_power(heard, hz), 10 * goertzel_power(heard, hz / 8))

    def launch_the_chord_clip(self):
        """On a fresh tree and sim: the capture of the chord clip's four bars."""
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        made = subprocess.run([FACTORY_BANK, tree.root], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        hub = harness.Hub(HUB, tree.can_dir)
        self.addCleanup(hub.stop)
        panel = harness.Panel(hub.path)
        self.addCleanup(panel.close)
        capture = tree.path("/tmp/capture.raw")
        sim = harness.Sim(SIM, tree, capture=capture, splash_echo=False)
        self.addCleanup(sim.stop)
        sim.wait_ready(panel)
        touch = harness.TouchWriter(tree)
        self.addCleanup(touch.close)
        sim.send_panel(panel, self.CLIP_KEY)  # the clip launcher on screen
        sim.tap(touch, self.CHORD_SLOT)
        # Until the clip sounds (it may wait for the next bar), then its four bars: both in the
        # sim's frames, which a loaded machine delays but does not shorten.
        audio = harness.Capture(capture, sim)
        origin = audio.frames()
        start = None
        while start is None and audio.frames() - origin < 15 * 48000:
            end = audio.wait_frames(9600)
            if max(abs(x) for x in harness.capture_frames(capture, end - 9600, end)) > 0.01:
                start = end - 9600
        self.assertIsNotNone(start, "the chord clip stayed silent")
        audio.wait_frames(9 * 48000, start)
        heard = harness.capture_frames(capture, start, start + 9 * 48000)
        sim.stop()
        return heard


def strace_works():
    """strace can follow a program here (a container may forbid ptrace)."""
    if not shutil.which("strace"):
        return False
    return subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", os.devnull, "true"],
                          capture_output=True).returncode == 0


@unittest.skipUnless(FACTORY_BANK and strace_works(), "needs the factory-bank tool and strace")
class FactoryPictures(unittest.TestCase):

    def test_the_running_instrument_finds_every_picture_its_pages_load(self):
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        made = subprocess.run([FACTORY_BANK, tree.root], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        log = tree.path("/tmp/openat")
        # A file per thread: in one shared file a call that another thread's output interrupts
        # is split over two lines ("<unfinished ...>", "<... openat resumed>").
        sim = harness.Sim(SIM, tree, splash_echo=False,
                          prefix=["strace", "-ff", "-qq", "-e", "trace=openat", "-o", log])
        self.addCleanup(sim.stop)
        sim.wait_ready()  # every page, and so every picture, is made by then
        sim.stop()
        opened = []
        for name in os.listdir(os.path.dirname(log)):
            if name.startswith("openat."):
                with open(os.path.join(os.path.dirname(log), name), encoding="utf-8", errors="replace") as f:
                    opened += re.findall(r'"[^"]*/usr/share/ruv/gui/([^"/]+)"[^\n]*= (-?\d+)', f.read())
        loaded = {name for name, result in opened if int(result) >= 0}
        missing = {name for name, result in opened if int(result) < 0} - loaded
        self.assertEqual(sorted(missing), [])
        self.assertGreaterEqual(len(loaded), 39, sorted(loaded))


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class EarlyNotes(unittest.TestCase):
    """A player does not wait for the start to finish: a note sent the moment the sim starts
    sounds once it runs."""

    def test_a_note_sent_at_once_after_start_is_heard(self):
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        made = subprocess.run([FACTORY_BANK, tree.root], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        midi = harness.MidiWriter(tree)
        self.addCleanup(midi.close)
        capture = tree.path("/tmp/capture.raw")
        sim = harness.Sim(SIM, tree, capture=capture, splash_echo=False)
        self.addCleanup(sim.stop)
        midi.send([0x90, 69, 127])
        sim.wait_line(r"^Open MIDI \[OK\]$")
        midi.send([0x90, 69, 100])  # the line is open, the parts not yet loaded
        sim.wait_ready()
        frames = harness.Capture(capture, sim).wait_frames(48000)
        held = harness.capture_frames(capture, frames - 24000, frames)
        self.assertGreater(max(abs(x) for x in held), 0.03, "the early notes are silent")
        self.assertAlmostEqual(harness.fundamental(held[:4800], 440.0), formula_hz(69), delta=1.0)
        self.assertNotIn("received during start-up were dropped", sim.text())


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class NoteFloods(unittest.TestCase):
    """Note pairs sent faster than the voices take them (4 to 64 a burst, one key and many):
    once the flood ends no voice sounds with no key held, and no event was dropped; the sim's
    own sound check at its end says so."""

    def test_every_note_of_a_flood_ends(self):
        tree = harness.DataTree()
        self.addCleanup(tree.cleanup)
        made = subprocess.run([FACTORY_BANK, tree.root], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        midi = harness.MidiWriter(tree)
        self.addCleanup(midi.close)
        capture = tree.path("/tmp/capture.raw")
        sim = harness.Sim(SIM, tree, capture=capture, splash_echo=False)
        self.addCleanup(sim.stop)
        sim.wait_ready()
        for pairs in (4, 8, 16, 64):
            for round in range(10):
                data = []
                for k in range(pairs):
                    note = 60 if round % 2 == 0 else 36 + (round * pairs + k) % 48
                    data += [0x90, note, 100, 0x80, note, 0]
                midi.send(data)
        midi.wait_read()
        frames = harness.Capture(capture, sim).wait_frames(48000)
        self.assertGreater(frames, 0)
        sim.stop()
        self.assertIsNone(sim.sound_report())


class MidiOutLosses(unittest.TestCase):
    """Notes on the external track's channel go out again on the serial line. A line whose peer
    stopped reading loses what it cannot take: the sim's own sound check at its end says so
    (the whole-program checks fail on it); a line that is read loses nothing."""

    ET1 = 10  # the external track's default input and output channel (11), on the serial port

    def test_a_line_that_takes_nothing_more_is_reported(self):
        for read in (True, False):
            with self.subTest(read=read):
                tree = harness.DataTree()
                self.addCleanup(tree.cleanup)
                midi = harness.MidiWriter(tree)
                self.addCleanup(midi.close)
                sim = harness.Sim(SIM, tree, splash_echo=False)
                self.addCleanup(sim.stop)
                sim.wait_ready()
                got = bytearray()
                reading = threading.Event()
                if read:
                    # The peer of a line that is read: what the sim sends is taken as it comes.
                    # The line is bound now: a closure would read whatever `midi` names later.
                    def reader(master=midi.master):
                        while not reading.is_set():
                            ready, _, _ = select.select([master], [], [], 0.05)
                            if ready:
                                got.extend(os.read(master, 65536))
                    thread = threading.Thread(target=reader, daemon=True)
                    thread.start()
                    self.addCleanup(thread.join)
                    self.addCleanup(reading.set)
                # Far past what a terminal holds unread (some 64 kB).
                pairs, chunk = 30000, 100
                for at in range(0, pairs, chunk):
                    midi.send([b for n in range(at, at + chunk) for b in (0x90 | self.ET1, 36 + n % 48, 100,
                                                                           0x80 | self.ET1, 36 + n % 48, 0)])
                    if read:
                        # A peer that reads is one that keeps up: the next hundred go once these
                        # came back, however long a loaded machine holds the reader back (a peer
                        # far behind is the other case's), and never more than the period's
                        # send queue holds are in flight.
                        harness.wait_progress(lambda: len(got), (at + chunk) * 6)
                midi.wait_read()
                if read:
                    sim.stop()
                    reading.set()
                    thread.join()
                    self.assertEqual(len(got), pairs * 6)
                    self.assertIsNone(sim.sound_report())
                else:
                    # The stop every whole-program check ends with fails on it.
                    with self.assertRaisesRegex(AssertionError, r"sound check: \d+ MIDI out events dropped"):
                        sim.stop()


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class DeadlineGuard(unittest.TestCase):
    """The guard's own check, whole: on a machine that stalls every render past its deadline
    (--fault late-render, 100 ms each), the sim's default guard switches off the slot a held
    note plays in, and --no-deadline-guard keeps it playing."""

    def test_a_stalled_render_loses_its_slot_only_with_the_guard_on(self):
        for guard in (True, False):
            with self.subTest(guard=guard):
                tree = harness.DataTree()
                self.addCleanup(tree.cleanup)
                made = subprocess.run([FACTORY_BANK, tree.root], capture_output=True, text=True)
                self.assertEqual(made.returncode, 0, made.stderr)
                midi = harness.MidiWriter(tree)
                self.addCleanup(midi.close)
                capture = tree.path("/tmp/capture.raw")
                sim = harness.Sim(SIM, tree, args=["--fault", "late-render"], capture=capture,
                                  splash_echo=False, deadline_guard=guard)
                self.addCleanup(sim.stop)
                sim.wait_ready()
                # Not through play_notes: this check is the one that wants the guard on.
                midi.send([0x90, 69, 127])
                midi.wait_read()
                audio = harness.Capture(capture, sim)
                start = audio.frames()
                end = audio.wait_frames(24000, start)
                if guard:
                    sim.wait_line(r"^Disable Voice \d+ \(\d+ us after deadline\)$")
                else:
                    held = harness.capture_frames(capture, start + 12000, end)
                    self.assertGreater(max(abs(x) for x in held), 0.03, "the held note is silent")
                    self.assertNotIn("Disable Voice", sim.text())
                midi.send([0x80, 69, 0])
                midi.wait_read()
                sim.stop()


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class PedalFollow(PlayedSim):
    """A PC has no expression pedal: the sim's stands at full travel, so a part set to follow
    the pedal on the Master page still plays."""

    EXPEDAL_A = (100, 295)

    @classmethod
    def setUpClass(cls):
        cls.tree = harness.DataTree()
        made = subprocess.run([FACTORY_BANK, cls.tree.root], capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        cls.start_sim(screen=cls.tree.path("/tmp/screen.fb"))

    def test_a_part_following_the_pedal_plays(self):
        touch = harness.TouchWriter(self.tree)
        self.addCleanup(touch.close)
        screen = self.tree.path("/tmp/screen.fb")
        before = harness.screen_pixel(screen, *self.EXPEDAL_A)
        touch.tap(*self.EXPEDAL_A)
        deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
        while harness.screen_pixel(screen, *self.EXPEDAL_A) == before and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertNotEqual(harness.screen_pixel(screen, *self.EXPEDAL_A), before, "EXPedal-A is not on")
        self.sim.wait_gui_passes(self.sim.TAP_PASSES)
        start, end = harness.play_notes(self.sim, self.midi, 1, [69], seconds=0.8)
        held = harness.capture_frames(self.capture, start + (end - start) // 3, end)
        self.assertGreater(max(abs(x) for x in held), 0.03, "the part following the pedal is silent")
        self.assertLess(max(abs(x) for x in held), 0.5)


@unittest.skipUnless(FACTORY_BANK, "needs the factory-bank tool")
class ProgramChanges(PlayedSim):
    """Program changes on part A's channel: after each, a note plays the preset the program map
    names, told apart by pitch; a program whose preset file is missing keeps the sound."""

    PRESETS = "/var/lib/ruv/working/presets/%s.preset"
    # (program, preset, coarse tuning): copies of the factory's algorithmic preset an octave apart,
    # within the coarse tuning's range (the factory's sits at its floor).
    MAP = [(0, "Saw Lead", -24), (5, "Octave Up", -12), (6, "Two Octaves Up", 0), (7, "Not There", None)]

    @classmethod
    def setUpClass(cls):
        cls.tree = harness.DataTree()
        made = subprocess.run([FACTORY_BANK, cls.tree.root], capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        with open(cls.tree.path(cls.PRESETS % "Saw Lead"), encoding="utf-8") as f:
            base = f.read()
        line = '<Parameter Name="ALGOSC1 Coarse" index="0" Value="-24.000">'
        assert base.count(line) == 1
        entries = ""
        for program, preset, coarse in cls.MAP:
            if coarse is not None and coarse != -24:
                with open(cls.tree.path(cls.PRESETS % preset), "w", encoding="utf-8") as f:
                    f.write(base.replace(line, line.replace("-24.000", "%d.000" % coarse)))
            if program != 0:
                entries += '\t\t<PROGRAM Nr="%d" Preset="%s">\n\t\t</PROGRAM>\n' % (program, preset)
        arrangement = cls.tree.path("/var/lib/ruv/working/arrangments/[default].arr")
        with open(arrangement, encoding="utf-8") as f:
            text = f.read()
        assert text.count("\t</PGM-MAP>") == 1
        with open(arrangement, "w", encoding="utf-8") as f:
            f.write(text.replace("\t</PGM-MAP>", entries + "\t</PGM-MAP>"))
        cls.start_sim()

    def loads_done(self):
        """Program loads finished: the engine filled (the swap follows within a few periods)
        or the preset refused."""
        return sum(1 for l in list(self.sim.lines) if "TIME: Load Engine" in l or "ERROR preset load" in l)

    def pitch_of_a_note(self, near_hz):
        start, end = harness.play_notes(self.sim, self.midi, 1, [69], seconds=0.6, release=0.5)
        held = harness.capture_frames(self.capture, start + (end - start) // 3, end)
        self.assertGreater(max(abs(x) for x in held), 0.03)
        return harness.fundamental(held[:4800], near_hz)

    def test_the_note_after_each_program_change_plays_the_mapped_preset(self):
        coarse = {program: c for program, _, c in self.MAP}
        sounding = -24
        self.assertAlmostEqual(self.pitch_of_a_note(formula_hz(69, sounding)), formula_hz(69, sounding), delta=1.0)
        for program in (5, 6, 0, 5, 7, 6, 6):
            with self.subTest(program=program):
                loads = self.loads_done()
                self.midi.send([0xC0, program])
                # The load ends in a line either way; a sanitizer build beside other suites took
                # longer than the ten seconds once waited here, and the note met the swap.
                deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
                while self.loads_done() == loads and time.monotonic() < deadline:
                    time.sleep(0.05)
                # The swap comes within a few audio periods of the load and the tick after it
                # within GUI passes: half a second of the instrument's audio, then a tap's passes.
                harness.Capture(self.capture, self.sim).wait_frames(24000)
                self.sim.wait_gui_passes(self.sim.TAP_PASSES)
                if coarse[program] is not None:
                    sounding = coarse[program]
                # Searched near the requested pitch, whose octave neighbours lie outside the window.
                self.assertAlmostEqual(self.pitch_of_a_note(formula_hz(69, sounding)), formula_hz(69, sounding),
                                       delta=1.5)


@unittest.skipUnless(shutil.which("Xvfb") and FACTORY_BANK and HUB, "needs Xvfb, the factory bank and the bus hub")
class Window(unittest.TestCase):
    """The sim on a display: its window shows the framebuffer, takes the mouse as the touch
    screen and the keyboard as the panel's keys and a MIDI keyboard, and lights its level."""

    GRID = [(x, y) for x in range(5, 800, 95) for y in range(5, 480, 79)]
    LEVEL_METER = (645, 500)  # the start of the meter in the strip under the screen
    METER_OFF = 0x202020
    PEDAL = (550, 496)  # the low end of the pedal's bar, above its percentage
    PEDAL_ON = 0x3060C0
    TITLES = (0, 482, 800, 490)  # the row of the strip's group names
    TITLE = 0xC0C0C0

    @classmethod
    def setUpClass(cls):
        cls.x = harness.XServer()
        cls.tree = harness.DataTree()
        subprocess.run([FACTORY_BANK, cls.tree.root], check=True, capture_output=True)
        cls.hub = harness.Hub(HUB, cls.tree.can_dir)
        cls.capture = cls.tree.path("/tmp/capture.raw")
        cls.screen = cls.tree.path("/tmp/screen.fb")
        cls.sim = harness.Sim(SIM, cls.tree, capture=cls.capture, screen=cls.screen, splash_echo=False,
                              window=True, env=cls.x.environment())
        try:
            cls.sim.wait_ready()
            cls.sim.wait_line(r"^synthcore-sim: the screen is in a window")
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.hub.stop()
        cls.tree.cleanup()
        cls.x.stop()

    def wait_pixel(self, point, colour, timeout=harness.STATE_SAFETY_SECONDS):
        deadline = time.monotonic() + timeout
        while self.x.pixel(*point) != colour and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.x.pixel(*point)

    def wait_pixel_changed(self, point, colour, rounds=50):
        """The window's pixel once it is no longer `colour`, or after `rounds` rounds of the
        sim's main loop, which draws the window and then answers the report asked of it."""
        for _ in range(rounds):
            if self.x.pixel(*point) != colour:
                break
            self.sim.gui_passes()
        return self.x.pixel(*point)

    def wait_window_shows_screen(self, timeout=harness.STATE_SAFETY_SECONDS):
        deadline = time.monotonic() + timeout
        while True:
            differ = [(x, y) for x, y in self.GRID if self.x.pixel(x, y) != harness.screen_pixel(self.screen, x, y)]
            if not differ:
                return
            if time.monotonic() > deadline:
                self.fail("window and framebuffer differ at %s" % differ[:5])
            time.sleep(0.1)

    def test_touch_and_panel_key_change_the_window_as_the_framebuffer(self):
        cases = [
            # (what, the act, a point of the screen it changes)
            ("a click on the DIAG tab", lambda: self.x.click(730, 20), (730, 20)),
            ("the panel's first key (A)", lambda: (self.x.key("a", True), self.x.key("a", False)), (405, 20)),
        ]
        for what, act, (px, py) in cases:
            with self.subTest(what):
                self.wait_window_shows_screen()
                before = self.x.pixel(px, py)
                act()
                deadline = time.monotonic() + harness.STATE_SAFETY_SECONDS
                while self.x.pixel(px, py) == before and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertNotEqual(self.x.pixel(px, py), before)
                self.wait_window_shows_screen()

    def test_the_strip_names_its_lamps_and_the_pedal_keys_move_the_pedal(self):
        self.wait_window_shows_screen()
        self.assertEqual(self.wait_pixel(self.PEDAL, self.PEDAL_ON), self.PEDAL_ON, "the pedal starts at full travel")
        x0, y0, x1, y1 = self.TITLES
        lettered = [x for x in range(x0, x1) if any(self.x.pixel(x, y) == self.TITLE for y in range(y0, y1))]
        self.assertGreater(len(lettered), 100, "the strip's groups carry no names")
        for key, colour in (("minus", self.METER_OFF), ("equal", self.PEDAL_ON)):
            for _ in range(10):
                self.x.key(key, True)
                time.sleep(0.02)
                self.x.key(key, False)
                time.sleep(0.02)  # a press at the moment of a release would be taken for the key's repeat
            self.assertEqual(self.wait_pixel(self.PEDAL, colour), colour, key)

    def test_a_computer_key_plays_a_note_and_lights_the_level(self):
        self.wait_window_shows_screen()
        self.assertEqual(self.wait_pixel(self.LEVEL_METER, self.METER_OFF), self.METER_OFF)
        audio = harness.Capture(self.capture, self.sim)
        origin = audio.frames()
        self.x.key("z", True)  # C3 on channel 1, part A
        # The key reaches the sim through the X server and its window, neither of which says
        # when: the note is looked for in the sim's frames, then held for 0.6 s of them.
        start = None
        while start is None and audio.frames() - origin < 15 * 48000:
            end = audio.wait_frames(4800)
            if max(abs(v) for v in harness.capture_frames(self.capture, end - 4800, end)) > 0.03:
                start = end - 4800
        self.assertIsNotNone(start, "the key played no note")
        end = audio.wait_frames(28800, start)
        lit = self.wait_pixel_changed(self.LEVEL_METER, self.METER_OFF)
        self.x.key("z", False)
        held = harness.capture_frames(self.capture, start + (end - start) // 2, end)
        self.assertGreater(max(abs(v) for v in held), 0.03)
        self.assertNotEqual(lit, self.METER_OFF)
        self.assertAlmostEqual(harness.fundamental(held[:4800], 130.0), formula_hz(48), delta=0.5)


if __name__ == "__main__":
    unittest.main()
