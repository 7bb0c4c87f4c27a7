"""The systemd unit that `cmake --install` puts beside the binary and dist/.

systemd is not the init process here, so the unit is checked with
systemd-analyze, and the working directory it sets up is built the way
systemd would build it and served from.
"""
import asyncio
import json
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest
import urllib.request

import websockets

import harness

BUILD_DIR = os.environ.get("W10_BUILD_DIR", "")
CMAKE = os.environ.get("W10_CMAKE", "cmake")
REPO_DIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist")
HIGHEST_EXPOSURE = 20  # systemd-analyze's 2.0 of 10, "OK"

# Checks of `systemd-analyze security` that the unit leaves open, and why.
# Any other check must pass.
OPEN_CHECKS = {
    "AmbientCapabilities": "port 80 needs CAP_NET_BIND_SERVICE",
    "CapabilityBoundingSet_CAP_NET_BIND_SERVICE_BROADCAST_RAW)": "the same capability",
    "RestrictAddressFamilies_AF_INET_INET6": "it serves TCP",
    "PrivateNetwork": "it serves the host's network",
    "IPAddressDeny": "any address may be a client",
    "PrivateUsers": "a user namespace of its own would take away the port 80 capability",
    "RootDirectoryOrRootImage": "it runs from the installed tree",
    "DeviceAllow": "ProtectClock leaves the clock readable",
}


def unit_settings(path):
    """Each key of the unit with its values in order."""
    settings = {}
    with open(path) as unit:
        for line in unit:
            key, equals, value = line.strip().partition("=")
            if equals and not key.startswith("#"):
                settings.setdefault(key, []).append(value)
    return settings


class InstalledUnit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="w10-install-")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix],
                       check=True, capture_output=True, timeout=120)
        cls.unit = os.path.join(cls.prefix, "lib", "systemd", "system", "writejson10.service")
        cls.settings = unit_settings(cls.unit)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def analyze(self, *args):
        return subprocess.run(["systemd-analyze", *args, self.unit], capture_output=True, text=True, timeout=120)

    def test_unit_verifies_cleanly(self):
        run = self.analyze("verify")
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))

    def test_every_hardening_check_passes_but_the_ones_a_port_80_server_needs(self):
        run = self.analyze("security", "--offline=yes", f"--threshold={HIGHEST_EXPOSURE}", "--json=short")
        self.assertEqual(run.returncode, 0, run.stderr)
        open_checks = {check["json_field"] for check in json.loads(run.stdout) if not check["set"]}
        self.assertEqual(open_checks, set(OPEN_CHECKS))

    def test_runs_unprivileged_with_port_80_only_and_restarts_on_failure(self):
        for key, value in (("DynamicUser", ["yes"]), ("AmbientCapabilities", ["CAP_NET_BIND_SERVICE"]),
                           ("CapabilityBoundingSet", ["CAP_NET_BIND_SERVICE"]), ("Restart", ["on-failure"])):
            with self.subTest(key=key):
                self.assertEqual(self.settings.get(key), value)

    def test_working_directory_it_builds_serves_the_page_and_keeps_plans(self):
        """Lays out the state directory as systemd would, runs the unit's
        commands there, then loads the page and saves a plan."""
        state = tempfile.mkdtemp(prefix="w10-state-")
        self.addCleanup(shutil.rmtree, state, True)
        here = lambda text: text.replace("%S", state)
        for directory in self.settings["StateDirectory"][0].split():
            os.makedirs(os.path.join(state, directory), exist_ok=True)
        workdir = here(self.settings["WorkingDirectory"][0])
        for command in self.settings["ExecStartPre"]:
            subprocess.run(shlex.split(here(command)), cwd=workdir, check=True, timeout=30)

        server = subprocess.Popen(harness.ONE_CPU + shlex.split(here(self.settings["ExecStart"][0])), cwd=workdir,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        harness.wait_for_port()

        with urllib.request.urlopen("http://127.0.0.1/", timeout=10) as answer, \
                open(os.path.join(REPO_DIST, "index.html"), "rb") as index:
            self.assertEqual(answer.read(), index.read())
        asyncio.run(save_and_load("service day"))
        with open(os.path.join(workdir, "variety-diets", "service day.txt"), "rb") as plan:
            self.assertEqual(plan.read(), b"breakfast\npear:80.00\nmorning\nlunch\nafternoon\ndinner\n")


async def save_and_load(name):
    async with websockets.connect("ws://127.0.0.1/socket") as save:
        for message in ({"Menu": "v"}, {"Greeting": name}, [{"ItemKey": "pear", "GmWt_1": 80}], [], [], [], []):
            await save.send(json.dumps(message))
    async with websockets.connect("ws://127.0.0.1/socket2") as load:
        await load.send(json.dumps({"Greeting": name}))
        assert json.loads(await load.recv())[:2] == ["breakfast", "pear:80.00"]


if __name__ == "__main__":
    unittest.main(verbosity=2)
