"""Raw line-based JSON-RPC driver of bench/mcp/run.

Speaks MCP over the standard input and output of each server it starts, one message per line,
without an MCP client library, so that the numbers are the servers' own. The servers it measures
(the contenders):

  keld          keld mcp --db-path <copy of the vault>
  keld base     <a second keld binary> mcp --db-path <copy of the vault>     (--base only)
  SDK minimal   node sdk_server.mjs                        (no database)
  SDK + vault   node sdk_server.mjs --db-path <copy of the vault>

Measures, in one run: cold start (spawn to the initialize reply, the servers taking turns),
ping and tools/list latency, secrets_get and secrets_set latency one call at a time and
throughput with 16 calls in flight (secrets_set in flight writing --hot-keys keys, so that
writes of one key meet), and peak resident memory (VmHWM of /proc/<pid>/status, read just before
standard input is closed); and, in the folder of the servers' vault copies, the bare-commit floor
(commit_floor.py), the least one durable commit costs there. The servers run side by side, and
each phase is split into --rounds rounds in which they take turns, in every order in turn, so
that the noise of a shared machine hits all alike: --base measures a second keld binary beside
--keld in the same way, and the ratios new/base show what a change costs. Prints one table with
the ratios against the goals, the floor beside secrets_get, and the load average before and
after. KELDRIS_TOKEN and KELDRIS_DATA_KEY_HEX come from the environment and are passed on.
"""
import argparse
import itertools
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

from commit_floor import measure as measure_commit_floor, percentile

PROTOCOL_VERSION = "2024-11-05"
IN_FLIGHT = 16
WARMUP_GETS = 50
WARMUP_SETS = 20
SECRET_COUNT = 20  # SECRET_01 .. SECRET_20, as make_vault.py stores them
INJECTED = "has been injected to the environment variable"
UPDATED = "has been updated successfully"


class Unavailable(Exception):
    """The server answered a request with an error: the phase has no numbers."""


class Server:
    def __init__(self, name, argv, stderr_path):
        self.name = name
        self.stderr = open(stderr_path, "wb")
        self.stderr_path = stderr_path
        self.started = time.perf_counter()
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                     bufsize=0)
        self.out = os.fdopen(os.dup(self.proc.stdout.fileno()), "rb", buffering=1 << 16)
        self.next_id = 1

    def send(self, method, params=None, notification=False):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        request_id = None
        if not notification:
            request_id = self.next_id
            self.next_id += 1
            message["id"] = request_id
        os.write(self.proc.stdin.fileno(), json.dumps(message, separators=(",", ":")).encode() + b"\n")
        return request_id

    def receive(self):
        """The next reply (a message with an id); notifications are skipped."""
        while True:
            line = self.out.readline()
            if not line:
                raise RuntimeError(f"{self.name}: output ended{self.stderr_tail()}")
            message = json.loads(line)
            if "id" in message:
                return message

    def call(self, method, params=None):
        request_id = self.send(method, params)
        reply = self.receive()
        if reply.get("id") != request_id:
            raise RuntimeError(f"{self.name}: reply to {reply.get('id')} while waiting for {request_id}")
        return reply

    def initialize(self):
        reply = self.call("initialize", {"protocolVersion": PROTOCOL_VERSION, "capabilities": {},
                                         "clientInfo": {"name": "keld-bench", "version": "1.0"}})
        ready = time.perf_counter()
        if "result" not in reply:
            raise RuntimeError(f"{self.name}: initialize failed: {reply.get('error')}{self.stderr_tail()}")
        self.send("notifications/initialized", notification=True)
        return ready - self.started

    def peak_rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError(f"{self.name}: no VmHWM")

    def close(self):
        """Closes standard input and waits for the server to end; returns its exit status."""
        self.proc.stdin.close()
        try:
            status = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self.out.close()
        self.proc.stdout.close()
        self.stderr.close()
        return status

    def stderr_tail(self):
        self.stderr.flush()
        try:
            with open(self.stderr_path, "rb") as f:
                tail = f.read()[-600:].decode(errors="replace").strip()
        except OSError:
            return ""
        return f"\n  standard error: {tail}" if tail else ""


def reply_text(reply, expected):
    """The text of a tool call's reply, which must hold `expected`; otherwise the phase has no numbers."""
    if "error" in reply:
        raise Unavailable(f"{reply['error'].get('code')} {reply['error'].get('message')}")
    result = reply["result"]
    content = result.get("content") or [{}]
    text = content[0].get("text", "")
    if result.get("isError") or expected not in text:
        raise Unavailable(text)
    return text


def sequential(server, method, params_for, count, check):
    samples = []
    for i in range(count):
        start = time.perf_counter()
        reply = server.call(method, params_for(i))
        samples.append(time.perf_counter() - start)
        check(reply)
    return samples


def in_flight(server, method, params_for, count, check):
    """`count` calls with IN_FLIGHT of them outstanding at any time; returns the seconds they took."""
    pending = {}
    sent = 0
    start = time.perf_counter()
    while sent < min(IN_FLIGHT, count):
        pending[server.send(method, params_for(sent))] = None
        sent += 1
    done = 0
    while done < count:
        reply = server.receive()
        if reply.get("id") not in pending:
            raise RuntimeError(f"{server.name}: reply to unknown id {reply.get('id')}")
        del pending[reply["id"]]
        check(reply)
        done += 1
        if sent < count:
            pending[server.send(method, params_for(sent))] = None
            sent += 1
    return time.perf_counter() - start


def expect_result(reply):
    if "result" not in reply:
        raise Unavailable(f"{reply.get('error')}")


class Phase:
    """One measured phase: `count` calls of `method`, one at a time (latency samples) or IN_FLIGHT
    at a time (calls and seconds), spread over the rounds. Call i of a server gets params_for(i),
    i counting on across the rounds."""

    def __init__(self, key, method, params_for, count, check, flight=False):
        self.key, self.method, self.params_for, self.count, self.check, self.flight = \
            key, method, params_for, count, check, flight

    def run(self, server, numbers, calls):
        done = numbers.setdefault(f"{self.key}_calls", 0)
        params_for = lambda i: self.params_for(done + i)  # noqa: E731
        if self.flight:
            seconds = in_flight(server, self.method, params_for, calls, self.check)
            numbers.setdefault(f"{self.key}_rounds", []).append([calls, seconds])
        else:
            samples = sequential(server, self.method, params_for, calls, self.check)
            numbers.setdefault(self.key, []).extend(samples)
            numbers.setdefault(f"{self.key}_rounds", []).append(len(samples))
        numbers[f"{self.key}_calls"] = done + calls


def share(count, rounds, r):
    """Round r's part of `count` calls."""
    return count // rounds + (1 if r < count % rounds else 0)


def vault_phases(args):
    def secret(i):
        return f"SECRET_{i % SECRET_COUNT + 1:02d}"

    def get(i):
        return {"name": "secrets_get", "arguments": {"project_id": args.project, "key": secret(i)}}

    def set_value(i, key):
        # As long as the values the vault starts with; every one different.
        return {"name": "secrets_set",
                "arguments": {"project_id": args.project, "key": key,
                              "value": f"set-{i:07d}-abcdefghijklmnopqrstuvwxyz0123456789"}}

    got = lambda reply: reply_text(reply, INJECTED)  # noqa: E731
    updated = lambda reply: reply_text(reply, UPDATED)  # noqa: E731
    return [
        Phase("secrets_get", "tools/call", get, args.gets, got),
        Phase("throughput", "tools/call", get, args.flight_calls, got, flight=True),
        # One at a time over all the keys; in flight over a few, so that the writes of one key meet.
        Phase("secrets_set", "tools/call", lambda i: set_value(i, secret(i)), args.sets, updated),
        Phase("set_throughput", "tools/call", lambda i: set_value(i, f"SECRET_{i % args.hot_keys + 1:02d}"),
              args.set_flight_calls, updated, flight=True),
    ]


def run_sessions(contenders, args, work, results):
    """Every server in a process of its own, all started at once; each phase in rounds, the
    servers taking turns within a round (the first one changing from round to round), so that
    drift and the noise of a shared machine hit all alike. A server that fails is left out of the
    later turns; one whose tool calls are refused is left out of the later tool calls."""
    servers = {}
    live = []
    vault_live = []

    def each(keys, step, when):
        """Runs step(server, numbers) for every key, in order; drops the keys that fail."""
        for key in list(keys):
            if key not in live:
                continue
            try:
                step(servers[key], results[key])
            except (RuntimeError, Unavailable) as e:
                if isinstance(e, Unavailable) and key in vault_live:
                    results[key]["vault_unavailable"] = f"{when}: {e}"
                    vault_live.remove(key)
                    continue
                print(f"{results[key]['name']} failed: {e}", file=sys.stderr)
                results[key]["failed"] = f"{when}: {e}"
                live.remove(key)
                if key in vault_live:
                    vault_live.remove(key)

    def in_rounds(keys, phases):
        # Each turn takes the next of all the orders of the servers: each goes first, and each
        # follows each other one, equally often (a rotation of one order would always put the
        # same server after the same other one, and whatever that one leaves behind, a busy
        # garbage collector say, would weigh on it alone).
        orders = list(itertools.permutations(keys))
        for r in range(args.rounds):
            for phase in phases:
                calls = share(phase.count, args.rounds, r)
                if calls == 0:
                    continue
                order = [key for key in orders[next(turns) % len(orders)] if key in keys]  # those still in
                each(order, lambda server, numbers: phase.run(server, numbers, calls), phase.key)

    turns = itertools.count()

    try:
        for contender in contenders:
            try:
                servers[contender["key"]] = Server(contender["name"], contender["argv"](work),
                                                   os.path.join(work, f"{contender['key']}-session.err"))
                servers[contender["key"]].initialize()
                live.append(contender["key"])
            except RuntimeError as e:
                print(f"{contender['name']} failed: {e}", file=sys.stderr)
                results[contender["key"]]["failed"] = str(e)

        def warm_basic(server, numbers):
            sequential(server, "ping", lambda i: None, 100, expect_result)
            tools = server.call("tools/list", {})
            expect_result(tools)
            numbers["tools"] = len(tools["result"]["tools"])
            sequential(server, "tools/list", lambda i: {}, 20, expect_result)

        each(live, warm_basic, "warm-up")
        in_rounds(live, [Phase("ping", "ping", lambda i: None, args.pings, expect_result),
                         Phase("tools/list", "tools/list", lambda i: {}, args.lists, expect_result)])
        each(live, lambda server, numbers: numbers.update(rss_basic=server.peak_rss_kib()), "peak RSS")

        vault_live.extend(contender["key"] for contender in contenders
                          if contender["vault"] and contender["key"] in live)
        phases = vault_phases(args)
        get, _, set_one, set_flight = phases

        def warm_vault(server, numbers):
            sequential(server, "tools/call", get.params_for, WARMUP_GETS, get.check)
            sequential(server, "tools/call", set_one.params_for, WARMUP_SETS, set_one.check)

        each(vault_live, warm_vault, "warm-up")
        in_rounds(vault_live, phases)
        for key in vault_live:
            results[key]["rss_vault"] = servers[key].peak_rss_kib()
            results[key]["expected_uses"] = WARMUP_GETS + WARMUP_SETS + sum(phase.count for phase in phases)
            results[key]["expected_versions"] = WARMUP_SETS + set_one.count + set_flight.count
    finally:
        for key, server in servers.items():
            results[key]["exit"] = server.close()
    for contender in contenders:
        if contender["vault"] and contender["key"] in servers:
            results[contender["key"]].update(vault_writes(contender["argv"](work)[-1]))


def vault_writes(path):
    """What the calls wrote to a server's vault copy: proof that it ran its statements. The token's
    use count; the version rows secrets_set kept; the stored values that do not decrypt with the
    data key (all must)."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM

    cipher = AESGCM(bytes.fromhex(os.environ["KELDRIS_DATA_KEY_HEX"].strip()))
    db = sqlite3.connect(path)
    try:
        found = {"use_count": db.execute("SELECT use_count FROM agent_tokens").fetchone()[0],
                 "versions": db.execute("SELECT COUNT(*) FROM secret_versions").fetchone()[0],
                 "undecryptable": 0}
        for (stored,) in db.execute("SELECT encrypted_value FROM secrets"):
            try:
                cipher.decrypt(stored[:12], stored[12:], None).decode("utf-8")
            except Exception:  # noqa: BLE001 (any failure is a value the vault could not give back)
                found["undecryptable"] += 1
    finally:
        db.close()
    return found


def cold_starts(contenders, runs, work, results):
    """Spawn to the initialize reply, the servers taking turns so that drift hits all alike. A
    server that fails to start is marked failed and left out of the later runs."""
    live = list(contenders)
    for _ in range(runs):
        for contender in list(live):
            server = Server(contender["name"], contender["argv"](work),
                            os.path.join(work, f"{contender['key']}-cold.err"))
            try:
                results[contender["key"]].setdefault("cold", []).append(server.initialize())
            except RuntimeError as e:
                print(f"{contender['name']} did not start: {e}", file=sys.stderr)
                results[contender["key"]]["failed"] = str(e)
                live.remove(contender)
            finally:
                server.close()
    return live


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vault", required=True, help="the bench vault; each server works on its own copy")
    parser.add_argument("--project", required=True)
    parser.add_argument("--keld", help="the keld binary (left out: SDK servers only)")
    parser.add_argument("--sdk-server", required=True, help="sdk_server.mjs")
    parser.add_argument("--node", default=shutil.which("node") or "node")
    parser.add_argument("--cold-runs", type=int, default=30)
    parser.add_argument("--pings", type=int, default=2000)
    parser.add_argument("--lists", type=int, default=1000)
    parser.add_argument("--gets", type=int, default=1000)
    parser.add_argument("--flight-calls", type=int, default=4000, help="secrets_get calls with 16 in flight")
    parser.add_argument("--sets", type=int, default=1000, help="secrets_set calls one at a time")
    parser.add_argument("--set-flight-calls", type=int, default=4000, help="secrets_set calls with 16 in flight")
    parser.add_argument("--hot-keys", type=int, default=4, choices=range(1, SECRET_COUNT + 1), metavar="1..20",
                        help="the keys the secrets_set calls in flight write")
    parser.add_argument("--rounds", type=int, default=20,
                        help="rounds each phase is split into, the servers taking turns in each")
    parser.add_argument("--base", help="a second keld binary measured beside --keld (the ratios new/base)")
    parser.add_argument("--floor-commits", type=int, default=3000,
                        help="bare commits timed for the floor (0: not measured)")
    parser.add_argument("--json", help="also write the raw numbers here")
    args = parser.parse_args()
    if args.base and not args.keld:
        parser.error("--base needs --keld")
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")

    # The copies live beside the template: the run script chooses where (memory or disk).
    work = tempfile.mkdtemp(prefix="servers-", dir=os.path.dirname(os.path.abspath(args.vault)))

    def vault_copy(work_dir, key):
        path = os.path.join(work_dir, f"{key}.db")
        if not os.path.exists(path):
            shutil.copyfile(args.vault, path)
        return path

    contenders = []
    if args.keld:
        contenders.append({"key": "keld", "name": "keld", "vault": True,
                           "argv": lambda w: [args.keld, "mcp", "--db-path", vault_copy(w, "keld")]})
    if args.base:
        contenders.append({"key": "base", "name": "keld base", "vault": True,
                           "argv": lambda w: [args.base, "mcp", "--db-path", vault_copy(w, "base")]})
    contenders.append({"key": "sdk", "name": "SDK minimal", "vault": False,
                       "argv": lambda w: [args.node, args.sdk_server]})
    contenders.append({"key": "sdk_vault", "name": "SDK + vault", "vault": True,
                       "argv": lambda w: [args.node, args.sdk_server, "--db-path", vault_copy(w, "sdk_vault")]})

    results = {contender["key"]: {"name": contender["name"]} for contender in contenders}
    results["binaries"] = {"keld": args.keld, "base": args.base}
    results["load_before"] = load_average()
    if args.floor_commits > 0:
        # In the vault's own journal mode, beside the copies the servers work on.
        template = sqlite3.connect(args.vault)
        try:
            journal = template.execute("PRAGMA journal_mode").fetchone()[0]
        finally:
            template.close()
        results["floor"] = measure_commit_floor(work, journal, args.floor_commits)
    contenders = cold_starts(contenders, args.cold_runs, work, results)
    run_sessions(contenders, args, work, results)
    shutil.rmtree(work, ignore_errors=True)
    results["load_after"] = load_average()

    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    report(results)


def load_average():
    """The 1, 5 and 15 minute load averages: the machine may be shared while the bench runs."""
    with open("/proc/loadavg") as f:
        return [float(v) for v in f.read().split()[:3]]


def report(results):
    keld = results.get("keld", {})
    base = results.get("base")
    sdk = results["sdk"]
    sdk_vault = results["sdk_vault"]

    def ms(samples, p):
        return percentile(samples, p) * 1000 if samples else None

    def mib(kib):
        return kib / 1024 if kib else None

    def per_second(rounds):
        """All the rounds' calls over all their time."""
        seconds = sum(spent for _, spent in rounds or [])
        return sum(calls for calls, _ in rounds) / seconds if seconds > 0 else None

    def ratio_of(a, b):
        return a / b if a is not None and b else None

    # (label, keld, base, SDK minimal, SDK + vault, keld/SDK, goal, better, met?, keld/base)
    rows = []

    def row(label, get, against, goal=None, better="lower"):
        k, b, s, v = get(keld), get(base or {}), get(sdk), get(sdk_vault)
        ratio = ratio_of(k, s if against == "sdk" else v)
        met = None
        if goal is not None and ratio is not None:
            met = ratio <= goal if better == "lower" else ratio >= goal
        rows.append((label, k, b, s, v, ratio, goal, better, met, ratio_of(k, b)))

    get_p50 = lambda r: ms(r.get("secrets_get"), 50)  # noqa: E731
    get_rate = lambda r: per_second(r.get("throughput_rounds"))  # noqa: E731
    set_p50 = lambda r: ms(r.get("secrets_set"), 50)  # noqa: E731
    set_rate = lambda r: per_second(r.get("set_throughput_rounds"))  # noqa: E731
    row("cold start p50 (ms)", lambda r: ms(r.get("cold"), 50), "sdk", 1 / 10)
    row("cold start p99 (ms)", lambda r: ms(r.get("cold"), 99), "sdk")
    row("ping p50 (ms)", lambda r: ms(r.get("ping"), 50), "sdk")
    row("ping p99 (ms)", lambda r: ms(r.get("ping"), 99), "sdk")
    row("tools/list p50 (ms)", lambda r: ms(r.get("tools/list"), 50), "sdk")
    row("tools/list p99 (ms)", lambda r: ms(r.get("tools/list"), 99), "sdk")
    row("peak RSS, no tool calls (MiB)", lambda r: mib(r.get("rss_basic")), "sdk", 1 / 5)
    row("secrets_get p50 (ms)", get_p50, "vault", 1 / 3)
    row("secrets_get p90 (ms)", lambda r: ms(r.get("secrets_get"), 90), "vault")
    row("secrets_get p99 (ms)", lambda r: ms(r.get("secrets_get"), 99), "vault", 1 / 3)
    row(f"secrets_get, {IN_FLIGHT} in flight (calls/s)", get_rate, "vault", 3, "higher")
    row("secrets_set p50 (ms)", set_p50, "vault")
    row("secrets_set p90 (ms)", lambda r: ms(r.get("secrets_set"), 90), "vault")
    row("secrets_set p99 (ms)", lambda r: ms(r.get("secrets_set"), 99), "vault")
    row(f"secrets_set, {IN_FLIGHT} in flight (calls/s)", set_rate, "vault")
    row("peak RSS after the tool calls (MiB)", lambda r: mib(r.get("rss_vault")), "vault", 1 / 5)

    def cell(v):
        if v is None:
            return "-"
        return f"{v:.0f}" if v >= 100 else f"{v:.3f}" if v < 1 else f"{v:.2f}"

    with_base = base is not None
    header = ("", "keld") + (("keld base",) if with_base else ()) + ("SDK minimal", "SDK + vault", "keld/SDK", "goal", "")
    header += ("keld/base",) if with_base else ()
    widths = (38, 10) + ((11,) if with_base else ()) + (12, 12, 9, 8, 8) + ((10,) if with_base else ())
    print()
    binaries = results.get("binaries", {})
    if binaries.get("keld"):
        print(f"keld: {binaries['keld']}")
    if with_base:
        print(f"keld base: {binaries['base']}")
    print("".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in enumerate(zip(header, widths))))
    for label, k, b, s, v, ratio, goal, better, met, against_base in rows:
        goal_text = "" if goal is None else (f"<= {goal:.2f}" if better == "lower" else f">= {goal:.0f}")
        verdict = "" if met is None else ("met" if met else "MISSED")
        cells = (label, cell(k)) + ((cell(b),) if with_base else ()) + (
            cell(s), cell(v), "-" if ratio is None else f"{ratio:.3f}", goal_text, verdict)
        cells += (("-" if against_base is None else f"{against_base:.3f}"),) if with_base else ()
        print("".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths))))
    print()
    print("The ratios keld/SDK of the cold start, ping, tools/list and the first peak RSS are against the minimal "
          "SDK server;\nthose of secrets_get, secrets_set and the last peak RSS against the SDK server on the same "
          "vault.")
    if with_base:
        report_against_base(keld, base)
    print()
    for r in (keld, base, sdk, sdk_vault):
        if not r:
            continue
        notes = []
        if "tools" in r:
            notes.append(f"{r['tools']} tools listed")
        if "use_count" in r:
            note = f"token use count {r['use_count']}"
            if "expected_uses" in r and r["use_count"] != r["expected_uses"]:
                note += f" after {r['expected_uses']} granted calls: {r['expected_uses'] - r['use_count']} not counted"
            notes.append(note)
        if "versions" in r:
            note = f"{r['versions']} version rows"
            if "expected_versions" in r and r["versions"] != r["expected_versions"]:
                note += f" after {r['expected_versions']} updates"
            notes.append(note)
        if r.get("undecryptable"):
            notes.append(f"{r['undecryptable']} stored values do not decrypt")
        if r.get("exit") not in (None, 0):
            notes.append(f"exit status {r['exit']} after standard input closed")
        if "vault_unavailable" in r:
            notes.append(f"tool calls gave no numbers after {r['vault_unavailable']}")
        if "failed" in r:
            notes.append(f"failed: {r['failed']}")
        if notes:
            print(f"{r['name']}: " + "; ".join(notes))
    if not keld:
        print("keld: not measured")
    floor = results.get("floor")
    if floor:
        samples = floor["samples"]
        f50, f90 = ms(samples, 50), ms(samples, 90)
        print(f"\nBare-commit floor (BEGIN IMMEDIATE, one UPDATE, COMMIT) on {floor['file_system']}, "
              f"journal {floor['journal_mode']}, synchronous {floor['synchronous']}: "
              f"p50 {f50:.3f} ms, p90 {f90:.3f} ms over {len(samples)} commits")
        for r in (keld, base or {}, sdk_vault):
            if r.get("secrets_get"):
                g50, g90 = ms(r["secrets_get"], 50), ms(r["secrets_get"], 90)
                line = f"{r['name']} secrets_get / floor: p50 {g50 / f50:.2f}x, p90 {g90 / f90:.2f}x"
                if r is keld and floor["file_system"] not in ("tmpfs", "ramfs"):
                    line += f" (goal on a disk: p50 <= 1.3x: {'met' if g50 / f50 <= 1.3 else 'MISSED'})"
                print(line)
    print("Load average (1, 5, 15 min) before: {} after: {}".format(
        " ".join(f"{v:.2f}" for v in results["load_before"]), " ".join(f"{v:.2f}" for v in results["load_after"])))


def by_round(numbers, key):
    """A phase's figure for each round: the p50 of its latencies, or its calls per second."""
    if f"{key}_rounds" not in numbers:
        return []
    if key in numbers:  # one call at a time: the samples, and how many each round took
        figures, at = [], 0
        for count in numbers[f"{key}_rounds"]:
            figures.append(percentile(numbers[key][at:at + count], 50) if count else None)
            at += count
        return figures
    return [calls / seconds if seconds > 0 else None for calls, seconds in numbers[f"{key}_rounds"]]


def report_against_base(keld, base):
    """The ratios new/base of the figures a change to how a tool call runs is judged on: the
    median over the rounds of each round's ratio (keld's and the base's turns of one round ran
    within moments of each other, so a stall of the machine or the disk weighs on both), and the
    ratio of the whole run's figures. A change must keep secrets_get within 10 %."""
    print("\nkeld against the base, in the same run (new/base: the median of the rounds' ratios, and of the "
          "whole run):")
    for label, key, better in (("secrets_get p50", "secrets_get", "lower"),
                               (f"secrets_get, {IN_FLIGHT} in flight", "throughput", "higher"),
                               ("secrets_set p50", "secrets_set", None),
                               (f"secrets_set, {IN_FLIGHT} in flight", "set_throughput", None)):
        pairs = [new / old for new, old in zip(by_round(keld, key), by_round(base, key)) if new and old]
        if not pairs:
            print(f"  {label:<28} -")
            continue
        paired = statistics.median(pairs)
        if key in keld:
            whole = percentile(keld[key], 50) / percentile(base[key], 50)
        else:
            whole = sum(c for c, _ in keld[f"{key}_rounds"]) / sum(t for _, t in keld[f"{key}_rounds"]) / (
                sum(c for c, _ in base[f"{key}_rounds"]) / sum(t for _, t in base[f"{key}_rounds"]))
        verdict = ""
        if better == "lower":
            verdict = "   rule <= 1.10: " + ("met" if paired <= 1.10 else "MISSED")
        elif better == "higher":
            verdict = "   rule >= 0.90: " + ("met" if paired >= 0.90 else "MISSED")
        print(f"  {label:<28} {paired:.3f} over {len(pairs)} rounds, whole run {whole:.3f}{verdict}")


if __name__ == "__main__":
    main()
