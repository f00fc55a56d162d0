"""Raw line-based JSON-RPC driver of bench/mcp/run.

Speaks MCP over the standard input and output of each server it starts, one message per line,
without an MCP client library, so that the numbers are the servers' own. Servers:

  keld          keld mcp --db-path <copy of the vault>
  SDK minimal   node sdk_server.mjs                        (no database)
  SDK + vault   node sdk_server.mjs --db-path <copy of the vault>

Measures, in one run: cold start (spawn to the initialize reply, the servers taking turns),
ping and tools/list latency, secrets_get latency one call at a time and throughput with 16 calls
in flight, and peak resident memory (VmHWM of /proc/<pid>/status, read just before standard
input is closed); and, in the folder of the servers' vault copies, the bare-commit floor
(commit_floor.py), the least one durable commit costs there. Prints one table with the ratios
against the goals, the floor beside keld's secrets_get, and the load average before and after.
KELDRIS_TOKEN and KELDRIS_DATA_KEY_HEX come from the environment and are passed on.
"""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from commit_floor import measure as measure_commit_floor, percentile

PROTOCOL_VERSION = "2024-11-05"
IN_FLIGHT = 16
WARMUP_GETS = 50
INJECTED = "has been injected to the environment variable"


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


def result_text(reply):
    if "error" in reply:
        raise Unavailable(f"{reply['error'].get('code')} {reply['error'].get('message')}")
    result = reply["result"]
    content = result.get("content") or [{}]
    text = content[0].get("text", "")
    if result.get("isError") or INJECTED not in text:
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
    """`count` calls with IN_FLIGHT of them outstanding at any time; returns calls per second."""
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
    return count / (time.perf_counter() - start)


def expect_result(reply):
    if "result" not in reply:
        raise Unavailable(f"{reply.get('error')}")


def run_session(spec, args, work):
    """One server process through every phase; returns the numbers it gave."""
    numbers = {}
    server = Server(spec["name"], spec["argv"](work), os.path.join(work, f"{spec['key']}-session.err"))
    try:
        server.initialize()
        sequential(server, "ping", lambda i: None, 100, expect_result)
        numbers["ping"] = sequential(server, "ping", lambda i: None, args.pings, expect_result)
        tools = server.call("tools/list", {})
        expect_result(tools)
        numbers["tools"] = len(tools["result"]["tools"])
        sequential(server, "tools/list", lambda i: {}, 20, expect_result)
        numbers["tools/list"] = sequential(server, "tools/list", lambda i: {}, args.lists, expect_result)
        numbers["rss_basic"] = server.peak_rss_kib()
        if spec["vault"]:
            def get(i):
                return {"name": "secrets_get",
                        "arguments": {"project_id": args.project, "key": f"SECRET_{i % 20 + 1:02d}"}}
            try:
                sequential(server, "tools/call", get, WARMUP_GETS, result_text)
                numbers["secrets_get"] = sequential(server, "tools/call", get, args.gets, result_text)
                numbers["throughput"] = in_flight(server, "tools/call", get, args.flight_calls, result_text)
                numbers["rss_vault"] = server.peak_rss_kib()
                numbers["expected_uses"] = WARMUP_GETS + args.gets + args.flight_calls
            except Unavailable as e:
                numbers["secrets_get_unavailable"] = str(e)
    finally:
        numbers["exit"] = server.close()
    if spec["vault"]:
        # The counter writes that the calls made: proof that each server ran its statements.
        db = sqlite3.connect(spec["argv"](work)[-1])
        try:
            numbers["use_count"] = db.execute("SELECT use_count FROM agent_tokens").fetchone()[0]
        finally:
            db.close()
    return numbers


def cold_starts(specs, runs, work, results):
    """Spawn to the initialize reply, the servers taking turns so that drift hits all alike. A
    server that fails to start is marked failed and left out of the later runs."""
    live = list(specs)
    for _ in range(runs):
        for spec in list(live):
            server = Server(spec["name"], spec["argv"](work), os.path.join(work, f"{spec['key']}-cold.err"))
            try:
                results[spec["key"]].setdefault("cold", []).append(server.initialize())
            except RuntimeError as e:
                print(f"{spec['name']} did not start: {e}", file=sys.stderr)
                results[spec["key"]]["failed"] = str(e)
                live.remove(spec)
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
    parser.add_argument("--flight-calls", type=int, default=4000)
    parser.add_argument("--floor-commits", type=int, default=3000,
                        help="bare commits timed for the floor (0: not measured)")
    parser.add_argument("--json", help="also write the raw numbers here")
    args = parser.parse_args()

    # The copies live beside the template: the run script chooses where (memory or disk).
    work = tempfile.mkdtemp(prefix="servers-", dir=os.path.dirname(os.path.abspath(args.vault)))

    def vault_copy(work_dir, key):
        path = os.path.join(work_dir, f"{key}.db")
        if not os.path.exists(path):
            shutil.copyfile(args.vault, path)
        return path

    specs = []
    if args.keld:
        specs.append({"key": "keld", "name": "keld", "vault": True,
                      "argv": lambda w: [args.keld, "mcp", "--db-path", vault_copy(w, "keld")]})
    specs.append({"key": "sdk", "name": "SDK minimal", "vault": False,
                  "argv": lambda w: [args.node, args.sdk_server]})
    specs.append({"key": "sdk_vault", "name": "SDK + vault", "vault": True,
                  "argv": lambda w: [args.node, args.sdk_server, "--db-path", vault_copy(w, "sdk_vault")]})

    results = {spec["key"]: {"name": spec["name"]} for spec in specs}
    results["load_before"] = load_average()
    if args.floor_commits > 0:
        # In the vault's own journal mode, beside the copies the servers work on.
        template = sqlite3.connect(args.vault)
        try:
            journal = template.execute("PRAGMA journal_mode").fetchone()[0]
        finally:
            template.close()
        results["floor"] = measure_commit_floor(work, journal, args.floor_commits)
    specs = cold_starts(specs, args.cold_runs, work, results)
    for spec in specs:
        try:
            results[spec["key"]].update(run_session(spec, args, work))
        except (RuntimeError, Unavailable) as e:
            print(f"{spec['name']} failed: {e}", file=sys.stderr)
            results[spec["key"]]["failed"] = str(e)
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
    sdk = results["sdk"]
    sdk_vault = results["sdk_vault"]

    def ms(samples, p):
        return percentile(samples, p) * 1000 if samples else None

    def mib(kib):
        return kib / 1024 if kib else None

    rows = []  # (label, keld, SDK minimal, SDK + vault, reference for the ratio, goal text, met?)

    def row(label, get, against, goal=None, better="lower"):
        k, s, v = get(keld), get(sdk), get(sdk_vault)
        ref = s if against == "sdk" else v
        ratio = None
        if k is not None and ref:
            ratio = k / ref
        met = None
        if goal is not None and ratio is not None:
            met = ratio <= goal if better == "lower" else ratio >= goal
        rows.append((label, k, s, v, ratio, goal, better, met))

    row("cold start p50 (ms)", lambda r: ms(r.get("cold"), 50), "sdk", 1 / 10)
    row("cold start p99 (ms)", lambda r: ms(r.get("cold"), 99), "sdk")
    row("ping p50 (ms)", lambda r: ms(r.get("ping"), 50), "sdk")
    row("ping p99 (ms)", lambda r: ms(r.get("ping"), 99), "sdk")
    row("tools/list p50 (ms)", lambda r: ms(r.get("tools/list"), 50), "sdk")
    row("tools/list p99 (ms)", lambda r: ms(r.get("tools/list"), 99), "sdk")
    row("peak RSS, no tool calls (MiB)", lambda r: mib(r.get("rss_basic")), "sdk", 1 / 5)
    row("secrets_get p50 (ms)", lambda r: ms(r.get("secrets_get"), 50), "vault", 1 / 3)
    row("secrets_get p90 (ms)", lambda r: ms(r.get("secrets_get"), 90), "vault")
    row("secrets_get p99 (ms)", lambda r: ms(r.get("secrets_get"), 99), "vault", 1 / 3)
    row(f"secrets_get, {IN_FLIGHT} in flight (calls/s)", lambda r: r.get("throughput"), "vault", 3, "higher")
    row("peak RSS after secrets_get (MiB)", lambda r: mib(r.get("rss_vault")), "vault", 1 / 5)

    def cell(v):
        if v is None:
            return "-"
        return f"{v:.0f}" if v >= 100 else f"{v:.3f}" if v < 1 else f"{v:.2f}"

    header = ("", "keld", "SDK minimal", "SDK + vault", "keld/SDK", "goal", "")
    widths = (36, 10, 12, 12, 9, 8, 8)
    print()
    print("".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in enumerate(zip(header, widths))))
    for label, k, s, v, ratio, goal, better, met in rows:
        goal_text = "" if goal is None else (f"<= {goal:.2f}" if better == "lower" else f">= {goal:.0f}")
        verdict = "" if met is None else ("met" if met else "MISSED")
        cells = (label, cell(k), cell(s), cell(v), "-" if ratio is None else f"{ratio:.3f}", goal_text, verdict)
        print("".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(cells, widths))))
    print()
    print("The ratios of the cold start, ping, tools/list and the first peak RSS are against the minimal "
          "SDK server;\nthose of secrets_get and the last peak RSS against the SDK server on the same vault.")
    for r in (keld, sdk, sdk_vault):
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
        if r.get("exit") not in (None, 0):
            notes.append(f"exit status {r['exit']} after standard input closed")
        if "secrets_get_unavailable" in r:
            notes.append(f"secrets_get gave no numbers: {r['secrets_get_unavailable']}")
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
        for r in (keld, sdk_vault):
            if r.get("secrets_get"):
                g50, g90 = ms(r["secrets_get"], 50), ms(r["secrets_get"], 90)
                line = f"{r['name']} secrets_get / floor: p50 {g50 / f50:.2f}x, p90 {g90 / f90:.2f}x"
                if r is keld and floor["file_system"] not in ("tmpfs", "ramfs"):
                    line += f" (goal on a disk: p50 <= 1.3x: {'met' if g50 / f50 <= 1.3 else 'MISSED'})"
                print(line)
    print("Load average (1, 5, 15 min) before: {} after: {}".format(
        " ".join(f"{v:.2f}" for v in results["load_before"]), " ".join(f"{v:.2f}" for v in results["load_after"])))


if __name__ == "__main__":
    main()
