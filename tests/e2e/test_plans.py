"""The plan channels of the real binary: saves over /socket, loads over /socket2.

The save channel never answers, so a test knows a round was handled when the
server answers something it reads only afterwards: the close frame that ends
the connection, or a ping sent after the round.
"""
import asyncio
import json
import os
import random
import re
import stat
import subprocess
import time
import unittest

import websockets
from websockets.exceptions import ConnectionClosed, ConnectionClosedError, WebSocketException

import harness

SAVE_URL = "ws://127.0.0.1/socket"
LOAD_URL = "ws://127.0.0.1/socket2"
HEADERS_ONLY = b"breakfast\nmorning\nlunch\nafternoon\ndinner\n"


def is_replacement(name):
    """A name a save gives its file before the file becomes the plan "race": on
    Linux one of its own, made at random; on Windows the plan's one such name."""
    if harness.ON_WINE:
        return name == "race.new"
    return re.fullmatch(r"\.plan-replace-[0-9a-f]{16}\.tmp", name) is not None


def connect(url):
    return websockets.connect(url, compression=None, max_size=None, ping_interval=None)


def plan_round(name, meals=(None,) * 5, menu="v"):
    """The seven messages of one round; a name of None sends a name message without Greeting."""
    return [json.dumps({"Menu": menu}), "{}" if name is None else json.dumps({"Greeting": name}),
            *(json.dumps(meal) for meal in meals)]


def numbered_plan(tag, count):
    """A round's five meal lists of `count` items in all, and the plan text they make."""
    meals = [[{"ItemKey": f"{tag}-{i}", "GmWt_1": i} for i in range(m, count, 5)] for m in range(5)]
    text = b"".join(header.encode() + b"\n" + b"".join(f"{tag}-{i}:{i}.00\n".encode() for i in range(m, count, 5))
                    for m, header in enumerate(("breakfast", "morning", "lunch", "afternoon", "dinner")))
    return meals, text


async def sync(ws):
    """Returns once the server has handled every message sent before: it answers a
    ping only when it reads the message after them."""
    await (await ws.ping())


async def save(*messages):
    """Sends the messages on one save connection and closes it. The server reads
    the close only after it has saved every complete round."""
    async with connect(SAVE_URL) as ws:
        for message in messages:
            await ws.send(message)
    if ws.close_code != 1000:
        raise AssertionError(f"the save connection ended with {ws.close_code}, not a close reply")
    await assert_no_reply(ws)


async def assert_no_reply(ws):
    try:
        message = await ws.recv()
    except ConnectionClosed:
        return
    raise AssertionError(f"the save channel sent {message!r}")


async def load_raw(*requests):
    """One load connection: the raw replies, one per request, in order."""
    async with connect(LOAD_URL) as ws:
        for request in requests:
            await ws.send(request)
        return [await ws.recv() for _ in requests]


async def load(name):
    (reply,) = await load_raw(json.dumps({"Greeting": name}))
    return json.loads(reply)


def snapshot(root):
    """Every file and directory below root: path to bytes, or None for a directory."""
    found = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(directory, name), root)] = None
        for name in files:
            with open(os.path.join(directory, name), "rb") as f:
                found[os.path.relpath(os.path.join(directory, name), root)] = f.read()
    return found


def plan_version(path):
    try:
        status = os.stat(path)
    except FileNotFoundError:
        return None
    return status.st_ino, status.st_mtime_ns


def stop(server):
    server.kill()
    if server.stderr:
        raise AssertionError(f"the server wrote to standard error:\n{server.stderr.decode(errors='replace')}")


class SharedServer(unittest.IsolatedAsyncioTestCase):
    """One server for tests that never send the menu "n", each with plan names of its own."""

    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server().start()

    @classmethod
    def tearDownClass(cls):
        try:
            stop(cls.server)
        finally:
            cls.server.__exit__()

    def read(self, *parts):
        with open(self.server.path(*parts), "rb") as f:
            return f.read()

    async def test_round_is_saved_as_exact_plan_text_and_loads_back(self):
        await save('{"Menu":"v"}',
                   '{"Greeting":"day one"}',
                   '[{"ItemKey":"apple","GmWt_1":150},{"ItemKey":"tea: green","GmWt_1":2.675}]',
                   'null',
                   b'[{"itemkey":"rice <&>","GMWT_1":0.125},null,{}]',  # binary reads like text
                   '[]',
                   '[{"ItemKey":"two\\nlines","GmWt_1":-0},{"ItemKey":"\\u00e9","GmWt_1":1e2}]')
        self.assertEqual(self.read("variety-diets", "day one.txt"),
                         b"breakfast\napple:150.00\ntea: green:2.67\nmorning\nlunch\nrice <&>:0.12\n:0.00\n"
                         b":0.00\nafternoon\ndinner\ntwo\nlines:-0.00\n\xc3\xa9:100.00\n")
        if not harness.ON_WINE:  # Windows has no permission bits
            umask = os.umask(0)
            os.umask(umask)
            self.assertEqual(os.stat(self.server.path("variety-diets", "day one.txt")).st_mode & 0o777,
                             0o755 & ~umask)
        self.assertEqual(await load_raw('{"Greeting":"day one"}'),
                         ['["breakfast","apple:150.00","tea: green:2.67","morning","lunch",'
                          '"rice \\u003c\\u0026\\u003e:0.12",":0.00",":0.00","afternoon","dinner",'
                          '"two","lines:-0.00","é:100.00"]\n'])

    async def test_fourteen_messages_save_two_plans(self):
        meals, text = numbered_plan("first", 700)  # more than one 4,096-byte write
        await save(*plan_round("two-a", meals), *plan_round("two-b"))
        self.assertEqual(self.read("variety-diets", "two-a.txt"), text)
        self.assertEqual(self.read("variety-diets", "two-b.txt"), HEADERS_ONLY)
        self.assertEqual(len(HEADERS_ONLY), 41)

    async def test_round_without_name_keeps_the_previous_name_and_replaces_its_plan(self):
        long_meals, _ = numbered_plan("long", 700)
        short_meals, short_text = numbered_plan("short", 3)
        plan = self.server.path("variety-diets", "carried.txt")
        async with connect(SAVE_URL) as ws:
            for message in plan_round("carried", long_meals):
                await ws.send(message)
            await sync(ws)
            if not harness.ON_WINE:
                os.chmod(plan, 0o600)  # a replaced plan keeps its mode
            for message in plan_round(None, short_meals):
                await ws.send(message)
        await assert_no_reply(ws)
        self.assertEqual(self.read("variety-diets", "carried.txt"), short_text)
        if not harness.ON_WINE:
            self.assertEqual(os.stat(plan).st_mode & 0o777, 0o600)

    async def test_empty_name_is_the_plan_dot_txt(self):
        # The first round of a connection without a name, then the empty name said outright.
        first_meals, first_text = numbered_plan("unnamed", 2)
        await save(*plan_round(None, first_meals))
        self.assertEqual(self.read("variety-diets", ".txt"), first_text)
        self.assertEqual(await load_raw("{}", "null"), [json.dumps(first_text.decode().splitlines(),
                                                                   separators=(",", ":")) + "\n"] * 2)
        await save(*plan_round(""))
        self.assertEqual(self.read("variety-diets", ".txt"), HEADERS_ONLY)

    async def test_broken_round_writes_nothing_and_keeps_earlier_plans(self):
        kept_meals, kept_text = numbered_plan("kept", 4)
        second = plan_round(None, [[{"ItemKey": "later", "GmWt_1": 1}]] * 5)  # would replace the kept plan
        cases = [  # (what breaks, messages of the second round to send, does the client close)
            ("closes after the sixth message", second[:6], True),
            ("name of the wrong type", [second[0], '{"Greeting":5}'], False),
            ("meal list as an object", second[:4] + ['{"ItemKey":"x","GmWt_1":1}'], False),
            ("empty message", second[:2] + [""], False),
            ("last message is not JSON", second[:6] + ['[{"ItemKey":"x",'], False),
        ]
        before = set(os.listdir(self.server.path("variety-diets")))
        for number, (what, messages, client_closes) in enumerate(cases):
            with self.subTest(what):
                async with connect(SAVE_URL) as ws:
                    for message in plan_round(f"kept{number}", kept_meals) + messages:
                        await ws.send(message)
                    if not client_closes:
                        await ws.wait_closed()
                        self.assertEqual(ws.close_code, 1006)  # dropped without a close frame
                await assert_no_reply(ws)
                self.assertEqual(self.read("variety-diets", f"kept{number}.txt"), kept_text)
        self.assertEqual(set(os.listdir(self.server.path("variety-diets"))) - before,
                         {f"kept{number}.txt" for number in range(len(cases))})

    async def test_refused_names_and_unopenable_paths_touch_nothing(self):
        # Each name reaches an existing file if it were not refused; "dir" is a directory.
        cases = [("../escaped", "escaped.txt"),
                 ("sub/inner", "variety-diets/sub/inner.txt"),
                 ("..\\escaped", "variety-diets/..\\escaped.txt"),
                 ("a\x00b", "variety-diets/a"),
                 ("dir", "variety-diets/dir.txt/.keep")]
        for _, target in cases:
            self.server.write(target, "already here\n")
        await self.assert_saved_nothing([name for name, _ in cases], "after")

    # Saves each name, then a round of its own after it, in one connection:
    # only the rounds after were written, nothing else changed, and each name
    # loads nothing.
    async def assert_saved_nothing(self, names, after_prefix):
        before = snapshot(self.server.workdir)
        messages = []
        for number, name in enumerate(names):
            messages += plan_round(name) + plan_round(f"{after_prefix}{number}")
        await save(*messages)

        after = snapshot(self.server.workdir)
        for number in range(len(names)):
            self.assertEqual(after.pop(f"variety-diets/{after_prefix}{number}.txt"), HEADERS_ONLY)
        self.assertEqual(after, before)
        for name in names:
            with self.subTest(name=name):
                self.assertEqual(await load(name), [])

    @unittest.skipUnless(harness.ON_WINE, "names that only Windows reserves")
    async def test_reserved_windows_names_save_nothing(self):
        names = ["CON", "nul", "Aux.backup", "com1", "LPT9 ", "NUL.", "a:b"]
        await self.assert_saved_nothing(names, "reserved-after")

    async def test_names_that_end_in_a_dot_or_a_blank_and_the_longest_names_save_and_load(self):
        # ".txt" follows every name, so Windows trims no dot or blank; a plan
        # file's name may take all 255 characters of a name component.
        names = ["Dr.", "plan ", "..", "l" * 244, "l" * 251]
        await save(*(message for name in names for message in plan_round(name)))
        for name in names:
            with self.subTest(name=name[:10], length=len(name)):
                self.assertEqual(self.read("variety-diets", name + ".txt"), HEADERS_ONLY)
                self.assertEqual(await load(name), HEADERS_ONLY.decode().splitlines())

    async def test_load_answers_each_request_in_order(self):
        self.server.write("variety-diets/crlf.txt", "x\r\ny\n")
        self.server.write("variety-diets/no end.txt", "\nlast")
        requests = ['{"Greeting":"crlf"}', '{"Greeting":"missing"}', '{"Greeting":"no end"}',
                    "{}", "null", '{"Greeting":"crlf"}']
        async with connect(LOAD_URL) as ws:
            for request in requests + ['{"Greeting":']:  # the last one ends the channel
                await ws.send(request)
            replies = [await ws.recv() for _ in requests]
            with self.assertRaises(ConnectionClosedError):
                await ws.recv()
        self.assertEqual(replies, ['["x","y"]\n', "[]\n", '["","last"]\n', '["","last"]\n', '["","last"]\n',
                                   '["x","y"]\n'])


class PlanDirectorySwitch(unittest.IsolatedAsyncioTestCase):
    """The move to normal-diets lasts for the process, so each test has a server of its own."""

    def setUp(self):
        self.server = harness.Server()
        self.server.write("variety-diets/probe.txt", "variety\n")
        self.server.write("normal-diets/probe.txt", "normal\n")
        self.server.start()

    def tearDown(self):
        try:
            stop(self.server)
        finally:
            self.server.__exit__()

    def plans(self, directory):
        return sorted(os.listdir(self.server.path(directory)))

    async def test_check_after_a_round_judges_the_last_menu_of_any_connection(self):
        await save(*plan_round("upper", menu="N"), *plan_round("blank", menu="n "),
                   *plan_round("word", menu="no"))
        async with connect(SAVE_URL) as a:
            pending = plan_round("from a", menu="n")
            for message in pending[:2]:
                await a.send(message)
            await sync(a)  # "n" is merged, the round is still open
            await save(*plan_round("from b", menu="x"))  # merges "x" over it before any check
            for message in pending[2:]:
                await a.send(message)
            await sync(a)
            self.assertEqual(await load("probe"), ["variety"])
            for message in plan_round("switch", menu="n"):
                await a.send(message)
        await save(*plan_round("later", menu="v"))  # one-way: "v" does not move it back
        self.assertEqual(await load("probe"), ["normal"])
        self.assertEqual(self.plans("variety-diets"),
                         ["blank.txt", "from a.txt", "from b.txt", "probe.txt", "upper.txt", "word.txt"])
        self.assertEqual(self.plans("normal-diets"), ["later.txt", "probe.txt", "switch.txt"])

    async def test_menu_n_of_a_broken_round_moves_plans_at_the_next_load(self):
        async with connect(SAVE_URL) as ws:
            for message in plan_round("before") + ['{"Menu":"n","Menu":5}']:  # gives "n", then fails
                await ws.send(message)
            await ws.wait_closed()
        self.assertEqual(ws.close_code, 1006)
        self.assertEqual(self.plans("normal-diets"), ["probe.txt"])
        self.assertEqual(await load("probe"), ["normal"])  # this load's own check moved it
        await save(*plan_round("later", menu="x"))
        self.assertEqual(await load("probe"), ["normal"])
        self.assertEqual(self.plans("variety-diets"), ["before.txt", "probe.txt"])
        self.assertEqual(self.plans("normal-diets"), ["later.txt", "probe.txt"])


class MissingPlanDirectories(unittest.IsolatedAsyncioTestCase):
    async def test_rounds_write_nothing_and_the_channel_stays_open(self):
        server = harness.Server(dirs=("dist",)).start()
        try:
            async with connect(SAVE_URL) as ws:
                for message in plan_round("p") + plan_round("q", menu="n"):
                    await ws.send(message)
                await sync(ws)
                for message in plan_round("r"):
                    await ws.send(message)
            self.assertEqual(ws.close_code, 1000)
            self.assertEqual(await load_raw(*(json.dumps({"Greeting": n}) for n in "pqr")), ["[]\n"] * 3)
            self.assertEqual(snapshot(server.workdir), {"dist": None})
        finally:
            try:
                stop(server)
            finally:
                server.__exit__()


class KilledDuringSaves(unittest.IsolatedAsyncioTestCase):
    """SIGKILL while many connections save one plan name at once."""

    WRITERS = 8
    TEXTS_PER_WRITER = 6
    KILLS = 3

    async def test_plan_is_absent_or_one_whole_text_after_a_kill(self):
        rounds = {}  # writer -> list of (messages, text)
        for writer in range(self.WRITERS):
            rounds[writer] = []
            for number in range(self.TEXTS_PER_WRITER):
                meals, text = numbered_plan(f"w{writer}r{number}", 50 + 400 * ((writer + number) % 5))
                rounds[writer].append((plan_round("race", meals), text))
        texts = {text for plans in rounds.values() for _, text in plans}
        line_lists = [text.decode().splitlines() for text in texts]
        seen_loads = []

        async def keep_saving(writer):
            try:
                async with connect(SAVE_URL) as ws:
                    while True:
                        for messages, _ in rounds[writer]:
                            for message in messages:
                                await ws.send(message)
            except (WebSocketException, OSError):  # the kill, at any point
                pass

        async def keep_loading():
            try:
                async with connect(LOAD_URL) as ws:
                    while True:
                        await ws.send('{"Greeting":"race"}')
                        seen_loads.append(json.loads(await ws.recv()))
            except (WebSocketException, OSError):  # the kill, at any point
                pass

        server = harness.Server()
        plan = server.path("variety-diets", "race.txt")
        stray_names = set()
        try:
            for kill in range(self.KILLS):
                server.start()
                before, loads_before = plan_version(plan), len(seen_loads)
                tasks = [asyncio.create_task(keep_saving(w)) for w in range(self.WRITERS)]
                tasks.append(asyncio.create_task(keep_loading()))
                # Kill only once this run has saved a plan and loaded a few.
                give_up = time.monotonic() + 120  # against a hang, not a speed limit
                while plan_version(plan) in (None, before) or len(seen_loads) < loads_before + 5:
                    if all(task.done() for task in tasks) or time.monotonic() > give_up:
                        server.process.kill()
                        await asyncio.gather(*tasks)
                        self.fail(f"kill {kill}: no save of the plan seen; {len(seen_loads) - loads_before} loads")
                    await asyncio.sleep(0.01)
                await asyncio.sleep(random.uniform(0, 0.2))
                server.process.kill()
                await asyncio.gather(*tasks)
                await asyncio.to_thread(server.kill)

                directory = server.path("variety-diets")
                names = os.listdir(directory)
                if "race.txt" in names:
                    with open(plan, "rb") as f:
                        content = f.read()
                    self.assertTrue(content in texts, f"kill {kill}: a plan of {len(content)} bytes that was "
                                    f"never sent whole: {content[:60]!r}...{content[-60:]!r}")
                # A kill may leave the file of the one save of the plan under
                # way, which the next process's first save removes; nothing else.
                strays = set(names) - {"race.txt"}
                self.assertLessEqual(len(strays), 1, f"kill {kill}: {strays}")
                self.assertTrue(all(is_replacement(name) for name in strays), f"kill {kill}: {strays}")
                stray_names.update(strays)
            bad_loads = [lines for lines in seen_loads if lines and lines not in line_lists]
            self.assertEqual(len(bad_loads), 0, "loads saw a plan that was not whole")

            # Whatever the kills left behind, a load finds only whole plans.
            server.start()
            expected = []
            if os.path.exists(plan):
                with open(plan, "rb") as f:
                    expected = f.read().decode().splitlines()
            self.assertEqual(await load("race"), expected)
            # No plan name reaches a leftover ("race" is the plan itself).
            for name in stray_names:
                if os.path.splitext(name)[0] != "race":
                    self.assertEqual(await load(os.path.splitext(name)[0]), [], name)
            meals, text = numbered_plan("after", 3)
            await save(*plan_round("race", meals))
            self.assertEqual(os.listdir(server.path("variety-diets")), ["race.txt"])
            with open(plan, "rb") as f:
                self.assertEqual(f.read(), text)
            stop(server)
        finally:
            server.kill()
            server.__exit__()


@unittest.skipIf(harness.ON_WINE, "Windows opens no Unix named pipe or device as a file")
class NoPlanFiles(unittest.IsolatedAsyncioTestCase):
    """Only a regular file is a plan: a named pipe without a writer, a device
    that never ends or never answers, loads as no plan at once, and a save over
    one writes nothing."""

    async def test_pipes_and_devices_at_plan_paths_are_no_plans(self):
        server = harness.Server()
        os.mkfifo(server.path("variety-diets", "pipe.txt"))
        for name, device in (("zero", "/dev/zero"), ("random", "/dev/urandom")):
            os.symlink(device, server.path("variety-diets", f"{name}.txt"))
        server.start()
        try:
            names = ["pipe", "zero", "random"] * 3  # more than the plan work has slots
            replies = await asyncio.wait_for(asyncio.gather(*(load(name) for name in names)), 20)
            self.assertEqual(replies, [[]] * len(names))
            await save(*plan_round("pipe"))
            self.assertTrue(stat.S_ISFIFO(os.stat(server.path("variety-diets", "pipe.txt")).st_mode))
            stop(server)
        finally:
            server.kill()
            server.__exit__()


def file_system_magic(path):
    """The f_type of the file system holding `path`, as a number."""
    return int(subprocess.run(["stat", "-f", "-c", "%t", path], capture_output=True, text=True,
                              check=True).stdout, 16)


# Local disks' file systems, whose pages a file may drop: ext2/3/4, XFS, Btrfs.
DISK_FILE_SYSTEMS = {0xEF53, 0x58465342, 0x9123683E}


@unittest.skipIf(harness.ON_WINE, "Windows loads every plan on a plan worker")
class CachedLoads(unittest.IsolatedAsyncioTestCase):
    """A plan in the page cache is read on the connection's own loop, and one
    that is not on a plan worker, which then brings it back."""

    def plan_workers_switches(self):
        """Context switches of the plan workers so far: each job wakes one."""
        total = 0
        task_dir = f"/proc/{self.server.process.pid}/task"
        for tid in os.listdir(task_dir):
            try:
                with open(f"{task_dir}/{tid}/comm") as f:
                    if f.read().strip() != "plan-disk":
                        continue
                with open(f"{task_dir}/{tid}/status") as f:
                    total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
            except FileNotFoundError:
                pass
        return total

    async def settled_plan_workers_switches(self):
        """The count once the workers are all asleep: the one that ran the job
        and the spare it started switch once more after the reply is out."""
        last = self.plan_workers_switches()
        steady = 0
        deadline = time.monotonic() + 10
        while steady < 3 and time.monotonic() < deadline:
            await asyncio.sleep(0.1)
            now = self.plan_workers_switches()
            steady = steady + 1 if now == last else 0
            last = now
        return last

    async def test_a_cached_plan_is_read_on_its_loop_and_an_uncached_one_on_a_worker(self):
        self.server = harness.Server()
        if file_system_magic(self.server.workdir) not in DISK_FILE_SYSTEMS:
            self.server.__exit__()
            self.skipTest("the scratch directory is on no local disk")
        plan = self.server.path("variety-diets", "cached.txt")
        self.server.write("variety-diets/cached.txt", "breakfast\napple:1.00\n")
        self.server.start()
        try:
            async with connect(LOAD_URL) as ws:
                async def load_here():
                    await ws.send('{"Greeting":"cached"}')
                    self.assertEqual(json.loads(await ws.recv()), ["breakfast", "apple:1.00"])

                await load_here()  # the first load, on a worker, learns the file system
                before = await self.settled_plan_workers_switches()
                for _ in range(20):
                    await load_here()
                self.assertEqual(self.plan_workers_switches(), before, "a cached plan went to a plan worker")

                fd = os.open(plan, os.O_RDONLY)
                os.fdatasync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                os.close(fd)
                await load_here()
                self.assertGreater(self.plan_workers_switches(), before, "a plan out of the cache was read on a loop")
            stop(self.server)
        finally:
            self.server.kill()
            self.server.__exit__()


NOBODY = 65534


@unittest.skipUnless(os.geteuid() == 0 and not harness.ON_WINE,
                     "runs the server as another user (Wine's prefix is root's)")
class ReadOnlyPlanDirectory(unittest.IsolatedAsyncioTestCase):
    """A server without root whose plan directory takes no new files."""

    def setUp(self):
        self.server = harness.Server(prefix=["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                             "--inh-caps=+net_bind_service", "--ambient-caps=+net_bind_service"])
        os.chmod(self.server.workdir, 0o755)
        self.plan = self.server.path("variety-diets", "kept.txt")
        self.server.write("variety-diets/kept.txt", "an older and longer plan\n" * 100)
        os.chown(self.plan, NOBODY, NOBODY)
        os.chmod(self.plan, 0o640)
        os.chmod(self.server.path("variety-diets"), 0o555)
        self.server.start()

    def tearDown(self):
        try:
            stop(self.server)
        finally:
            self.server.__exit__()

    def saved(self):
        with open(self.plan, "rb") as f:
            return f.read()

    async def test_a_plan_that_may_be_written_is_saved_in_place(self):
        meals, text = numbered_plan("in place", 3)
        await save(*plan_round("kept", meals), *plan_round("new"))
        self.assertEqual(self.saved(), text)
        status = os.stat(self.plan)
        self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o777), (NOBODY, NOBODY, 0o640))
        self.assertEqual(os.listdir(self.server.path("variety-diets")), ["kept.txt"])
        self.assertEqual(await load("kept"), text.decode().splitlines())

    async def test_saves_of_one_plan_in_place_take_turns(self):
        # A short and a long plan saved at once from several connections, while
        # others load it: at rest it holds one of them whole, and every load
        # saw one of them whole.
        short_meals, short = numbered_plan("short", 1)
        long_meals, long = numbered_plan("long", 3000)
        texts = {short, long}
        seen = []

        async def keep_loading(until):
            async with connect(LOAD_URL) as ws:
                while not until.done():
                    await ws.send('{"Greeting":"kept"}')
                    seen.append(await ws.recv())

        async def save_on(ws, meals):
            for message in plan_round("kept", meals):
                await ws.send(message)
            await sync(ws)

        for burst in range(10):
            done = asyncio.get_running_loop().create_future()
            loaders = [asyncio.create_task(keep_loading(done)) for _ in range(2)]
            savers = [await connect(SAVE_URL) for _ in range(8)]
            await asyncio.gather(*(save_on(ws, meals) for ws, meals in zip(savers, [short_meals, long_meals] * 4)))
            for ws in savers:
                await ws.close()
            done.set_result(None)
            await asyncio.gather(*loaders)
            self.assertIn(self.saved(), texts, f"burst {burst}")
        older = "an older and longer plan\n" * 100  # what the first loads may find
        whole = {json.dumps(text.splitlines(), separators=(",", ":")) + "\n"
                 for text in [older, short.decode(), long.decode()]}
        self.assertEqual([reply for reply in seen if reply not in whole], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
