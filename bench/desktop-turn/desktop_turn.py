"""Driver of bench/desktop-turn/run: the desktop application's writes beside keld mcp under load.

Loads: every combination of --servers (keld mcp processes on the one vault) x --in-flight (calls
each server has outstanding at any time, over its own standard input and output, one JSON-RPC
message a line) x --mix (`get`: secrets_get alone; `half-set`: every other call a secrets_set,
which writes a new value to one of the project's 20 keys). For each load, after --warmup seconds
of load, a desktop process writes --writes times, one write every --period seconds on its own
clock, through Python's sqlite3 with a 5 s time-out (SQLite's default busy handler, as the
desktop application uses): BEGIN IMMEDIATE; UPDATE projects; COMMIT. Its wait is the time from
BEGIN IMMEDIATE to the end of COMMIT; a write that fails ("database is locked") is counted apart.
keld's calls per second (all servers together) are counted over the desktop's writes. The
desktop runs in a process of its own and the servers are driven from one thread, so that the
desktop's wait is not the client's.

Then, with no desktop, one server answers --sequential secrets_get calls one at a time: calls per
second, p50 and p99 latency.

With --base, the base binary is measured the same way: each load runs for one binary and then
for the other (the first of the two alternating from load to load), and the sequential calls are
split into --rounds rounds in which the two servers take turns; the report adds the ratios
new/base. Ratios taken in one run, not absolute times, are what to compare across machines.
KELDRIS_TOKEN and KELDRIS_DATA_KEY_HEX come from the environment.

The desktop's goal (printed beside the figures): no failure, p99 <= 500 ms, max <= 1 s. With
--writes 25, p99 is close to the max: raise --writes for a sharper p99.
"""
import argparse
import itertools
import json
import os
import selectors
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
import driver  # noqa: E402  (bench/mcp/driver.py: the line-based JSON-RPC client)
from commit_floor import file_system  # noqa: E402

SECRET_COUNT = driver.SECRET_COUNT
MIXES = ("get", "half-set")
GOAL_P99, GOAL_MAX = 0.5, 1.0
DESKTOP_TIMEOUT = 5.0


# ---------------------------------------------------------------------------------------------
# The desktop: a process of its own (this script with `desktop` as its first argument).

def desktop_main(argv):
    """desktop <vault> <project> <writes> <period>: writes, then prints one JSON line of results.
    Prints "ready" once connected, so that the caller counts keld's calls over the writes only."""
    vault, project, writes, period = argv[0], argv[1], int(argv[2]), float(argv[3])
    db = sqlite3.connect(vault, timeout=DESKTOP_TIMEOUT, isolation_level=None)
    waits, failures = [], []
    print("ready", flush=True)
    next_write = time.perf_counter() + period
    for i in range(writes):
        delay = next_write - time.perf_counter()
        if delay > 0:
            time.sleep(delay)
        began = time.perf_counter()
        try:
            db.execute("BEGIN IMMEDIATE")
            updated = db.execute("UPDATE projects SET name = ? WHERE id = ?", (f"bench project {i}", project))
            if updated.rowcount != 1:
                sys.exit(f"desktop: the UPDATE changed {updated.rowcount} rows of project {project}, not 1")
            db.execute("COMMIT")
            waits.append(time.perf_counter() - began)
        except sqlite3.OperationalError as e:
            failures.append(str(e))
            try:
                db.execute("ROLLBACK")
            except sqlite3.OperationalError:
                pass
        # One write every `period` on the desktop's clock; a late write does not bring a burst.
        next_write = max(next_write + period, time.perf_counter())
    db.close()
    print(json.dumps({"waits": waits, "failures": failures}), flush=True)


# ---------------------------------------------------------------------------------------------
# keld under load, driven from one thread.

def get_call(project, i):
    return {"name": "secrets_get", "arguments": {"project_id": project, "key": f"SECRET_{i % SECRET_COUNT + 1:02d}"}}


def set_call(project, i):
    # As long as the values the vault starts with; every one different.
    return {"name": "secrets_set",
            "arguments": {"project_id": project, "key": f"SECRET_{i % SECRET_COUNT + 1:02d}",
                          "value": f"set-{i:07d}-abcdefghijklmnopqrstuvwxyz0123456789"}}


def check_reply(reply, kind):
    """None when the call did what it was asked (the reply's text says so), else what went wrong."""
    try:
        driver.reply_text(reply, driver.INJECTED if kind == "get" else driver.UPDATED)
        return None
    except driver.Unavailable as e:
        return f"{kind}: {str(e)[:200]}"


class Loaded:
    """One server under load: keeps `in_flight` calls outstanding, reading its replies raw from
    its standard output (the selector loop of loaded_phase)."""

    def __init__(self, server, project, mix, in_flight):
        self.server, self.project, self.mix, self.in_flight = server, project, mix, in_flight
        self.fd = server.proc.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.buffer = b""
        self.pending = {}
        self.sent = 0
        self.ended = False

    def send_one(self):
        i = self.sent
        kind = "set" if self.mix == "half-set" and i % 2 else "get"
        call = (set_call if kind == "set" else get_call)(self.project, i // 2 if self.mix == "half-set" else i)
        self.pending[self.server.send("tools/call", call)] = kind
        self.sent += 1

    def fill(self, sending):
        while sending and len(self.pending) < self.in_flight:
            self.send_one()

    def replies(self):
        """The replies that have arrived, as (kind, reply); raises when the server's output ended."""
        chunk = os.read(self.fd, 1 << 16)
        if not chunk:
            raise RuntimeError(f"{self.server.name}: output ended{self.server.stderr_tail()}")
        self.buffer += chunk
        *lines, self.buffer = self.buffer.split(b"\n")
        out = []
        for line in lines:
            if not line.strip():
                continue
            message = json.loads(line)
            if "id" not in message:
                continue
            kind = self.pending.pop(message["id"], None)
            if kind is None:
                raise RuntimeError(f"{self.server.name}: reply to unknown id {message['id']}")
            out.append((kind, message))
        return out


def start_servers(keld, args, count, logs, label):
    servers = []
    try:
        for n in range(count):
            servers.append(driver.Server(f"keld {label} #{n}", [keld, "mcp", "--db-path", args.vault],
                                         f"{logs}/{label}-server-{n}.log"))
        for s in servers:
            s.initialize()
    except Exception:
        for s in servers:
            s.close()
        raise
    return servers


def loaded_phase(keld, label, args, load, logs):
    servers_count, in_flight, mix = load
    servers = start_servers(keld, args, servers_count, logs, label)
    loaded = [Loaded(s, args.project, mix, in_flight) for s in servers]
    selector = selectors.DefaultSelector()
    for one in loaded:
        selector.register(one.fd, selectors.EVENT_READ, one)
    counted = {"get": 0, "set": 0}
    errors = []
    desktop = None
    desktop_buffer = b""
    result = None
    counting = False
    began = ended = None
    sending = True
    started = time.perf_counter()
    try:
        for one in loaded:
            one.fill(sending)
        while True:
            if desktop is None and time.perf_counter() - started >= args.warmup:
                desktop = subprocess.Popen(
                    [sys.executable, os.path.abspath(__file__), "desktop", args.vault, args.project,
                     str(args.writes), str(args.period)],
                    stdout=subprocess.PIPE, bufsize=0)
                os.set_blocking(desktop.stdout.fileno(), False)
                selector.register(desktop.stdout.fileno(), selectors.EVENT_READ, None)
            if not sending and all(not one.pending for one in loaded):
                break
            timeout = None if desktop is not None else max(0.0, args.warmup - (time.perf_counter() - started))
            for key, _ in selector.select(timeout):
                if key.data is None:  # the desktop
                    chunk = os.read(key.fd, 1 << 16)
                    if not chunk:
                        selector.unregister(key.fd)
                        if result is None:
                            raise RuntimeError("the desktop process ended without its results")
                        continue
                    desktop_buffer += chunk
                    *lines, desktop_buffer = desktop_buffer.split(b"\n")
                    for line in lines:
                        if line == b"ready":
                            counting, began = True, time.perf_counter()
                        elif line.strip():
                            counting, ended = False, time.perf_counter()
                            result = json.loads(line)
                            sending = False
                    continue
                one = key.data
                for kind, reply in one.replies():
                    problem = check_reply(reply, kind)
                    if problem:
                        errors.append(problem)
                    elif counting:
                        counted[kind] += 1
                one.fill(sending)
    finally:
        selector.close()
        if desktop is not None:
            desktop.wait()
            desktop.stdout.close()
        for one in loaded:
            os.set_blocking(one.fd, True)
            one.server.close()
    elapsed = ended - began
    return {"waits": result["waits"], "failures": result["failures"],
            "calls_per_s": (counted["get"] + counted["set"]) / elapsed,
            "sets_per_s": counted["set"] / elapsed, "errors": errors}


# ---------------------------------------------------------------------------------------------
# Calls one at a time, no desktop.

def sequential_phase(binaries, args, logs):
    servers = {}
    numbers = {name: {"samples": [], "seconds": 0.0, "rounds": []} for name, _ in binaries}
    try:
        for name, keld in binaries:
            servers[name] = start_servers(keld, args, 1, logs, f"{name}-sequential")[0]
        for name, _ in binaries:
            driver.sequential(servers[name], "tools/call", lambda i: get_call(args.project, i), 50, expect_got)
        orders = list(itertools.permutations([name for name, _ in binaries]))
        done = 0
        for r in range(args.rounds):
            calls = driver.share(args.sequential, args.rounds, r)
            for name in orders[r % len(orders)]:
                began = time.perf_counter()
                samples = driver.sequential(servers[name], "tools/call",
                                            lambda i: get_call(args.project, done + i), calls, expect_got)
                seconds = time.perf_counter() - began
                numbers[name]["seconds"] += seconds
                numbers[name]["samples"].extend(samples)
                numbers[name]["rounds"].append({"calls_per_s": calls / seconds, "p50": percentile(samples, 50),
                                                "p99": percentile(samples, 99)})
            done += calls
    finally:
        for server in servers.values():
            server.close()
    return {name: {"calls_per_s": len(n["samples"]) / n["seconds"],
                   "p50": percentile(n["samples"], 50), "p99": percentile(n["samples"], 99), "rounds": n["rounds"]}
            for name, n in numbers.items()}


def expect_got(reply):
    problem = check_reply(reply, "get")
    if problem:
        raise RuntimeError(f"a call one at a time failed: {problem}")


# ---------------------------------------------------------------------------------------------
# The report.

def percentile(values, p):
    if not values:
        return float("nan")
    return driver.percentile(values, p)


def ms(seconds, width=7):
    return f"{seconds * 1000:{width}.1f}" if seconds == seconds else f"{'-':>{width}}"


def ratio(new, base):
    return new / base if base else float("nan")


def goal_met(r):
    waits = r["waits"]
    return (not r["failures"] and waits and percentile(waits, 99) <= GOAL_P99 and max(waits) <= GOAL_MAX)


def report(args, binaries, loads, results, seq):
    names = [name for name, _ in binaries]
    with_base = len(names) == 2
    print(f"vault on {file_system(os.path.dirname(os.path.abspath(args.vault)))} "
          f"({os.path.dirname(os.path.abspath(args.vault))})")
    for name, keld in binaries:
        print(f"{name}: {keld}")
    print()
    print(f"desktop writes beside keld mcp ({args.writes} writes per load, one every {args.period * 1000:.0f} ms, "
          f"BEGIN IMMEDIATE; UPDATE; COMMIT, SQLite's default busy handler, {DESKTOP_TIMEOUT:.0f} s time-out)")
    print(f"desktop wait in ms; keld calls/s over the writes, all servers; goal: no failure, "
          f"p99 <= {GOAL_P99 * 1000:.0f} ms, max <= {GOAL_MAX * 1000:.0f} ms")
    block = f"{'p50':>7}{'p99':>7}{'max':>7}{'fail':>5}{'calls/s':>8}{'goal':>7}"
    head1 = f"{'srv':>3}{'flight':>7} {'mix':<9}" + "".join(f" | {name:<{len(block) - 1}}" for name in names)
    head2 = f"{'':>3}{'':>7} {'':<9}" + "".join(f" |{block}" for _ in names)
    if with_base:
        head1 += f" | {'new/base':>8}"
        head2 += f" | {'calls/s':>8}"
    print(head1)
    print(head2)
    for load in loads:
        servers_count, in_flight, mix = load
        line = f"{servers_count:>3}{in_flight:>7} {mix:<9}"
        for name in names:
            r = results[name][load]
            waits = r["waits"]
            line += (f" |{ms(percentile(waits, 50))}{ms(percentile(waits, 99))}"
                     f"{ms(max(waits) if waits else float('nan'))}{len(r['failures']):>5}"
                     f"{r['calls_per_s']:>8.0f}{'met' if goal_met(r) else 'MISSED':>7}")
        if with_base:
            line += f" | {ratio(results['new'][load]['calls_per_s'], results['base'][load]['calls_per_s']):>8.2f}"
        print(line)
    print()
    print(f"calls one at a time (secrets_get, one server, no desktop, {args.sequential} calls"
          f"{f' in {args.rounds} rounds taken in turn' if with_base else ''})")
    print(f"{'':<9}{'calls/s':>9}{'p50 ms':>9}{'p99 ms':>9}")
    for name in names:
        s = seq[name]
        print(f"{name:<9}{s['calls_per_s']:>9.0f}{s['p50'] * 1000:>9.3f}{s['p99'] * 1000:>9.3f}")
    if with_base:
        n, b = seq["new"], seq["base"]
        print(f"{'new/base':<9}{ratio(n['calls_per_s'], b['calls_per_s']):>9.2f}"
              f"{ratio(n['p50'], b['p50']):>9.2f}{ratio(n['p99'], b['p99']):>9.2f}   whole run")

        def paired(key):
            # The two servers' turns of one round ran moments apart: a stall of the disk weighs on both.
            return statistics.median(ratio(x[key], y[key]) for x, y in zip(n["rounds"], b["rounds"]))
        print(f"{'new/base':<9}{paired('calls_per_s'):>9.2f}{paired('p50'):>9.2f}{paired('p99'):>9.2f}"
              f"   median of the {len(n['rounds'])} rounds' ratios")
    notes = []
    for name in names:
        kinds = sorted({f for load in loads for f in results[name][load]["failures"]})
        if kinds:
            notes.append(f"{name}: desktop failures: {kinds}")
        errors = [(load, e) for load in loads for e in results[name][load]["errors"]]
        if errors:
            (s, f, m), first = errors[0]
            notes.append(f"{name}: {len(errors)} keld calls failed under load; first ({s} x {f}, {m}): {first}")
    if notes:
        print()
        print("\n".join(notes))


# ---------------------------------------------------------------------------------------------

def numbers(text):
    try:
        values = [int(v) for v in text.split(",") if v.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a list of numbers: {text}")
    if not values or any(v < 1 for v in values):
        raise argparse.ArgumentTypeError(f"not a list of positive numbers: {text}")
    return values


def mixes(text):
    values = [v.strip() for v in text.split(",") if v.strip()]
    unknown = [v for v in values if v not in MIXES]
    if not values or unknown:
        raise argparse.ArgumentTypeError(f"mixes are {', '.join(MIXES)}: {text}")
    return values


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "desktop":
        desktop_main(sys.argv[2:])
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vault", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--keld", required=True)
    parser.add_argument("--base", help="a second keld binary, measured the same way")
    parser.add_argument("--servers", type=numbers, default=[1, 2, 4, 8], help="servers per load (default 1,2,4,8)")
    parser.add_argument("--in-flight", type=numbers, default=[1, 4, 16],
                        help="calls in flight per server (default 1,4,16)")
    parser.add_argument("--mix", type=mixes, default=list(MIXES),
                        help="get (secrets_get alone), half-set (every other call a secrets_set); default both")
    parser.add_argument("--writes", type=int, default=25, help="desktop writes per load (default 25)")
    parser.add_argument("--period", type=float, default=0.2, help="seconds between desktop writes (default 0.2)")
    parser.add_argument("--warmup", type=float, default=1.0, help="seconds of load before the desktop writes")
    parser.add_argument("--sequential", type=int, default=2000, help="calls one at a time (default 2000)")
    parser.add_argument("--rounds", type=int, default=10, help="rounds of the calls one at a time (with --base)")
    args = parser.parse_args()
    if args.writes < 1 or args.sequential < 1 or args.rounds < 1:
        parser.error("--writes, --sequential and --rounds must be at least 1")
    logs = os.path.dirname(os.path.abspath(args.vault))
    binaries = [("new", args.keld)] + ([("base", args.base)] if args.base else [])
    if not args.base:
        args.rounds = 1

    loads = list(itertools.product(args.servers, args.in_flight, args.mix))
    results = {name: {} for name, _ in binaries}
    for i, load in enumerate(loads):
        # Each binary in turn, the first alternating, so that drift weighs on both alike.
        for name, keld in (binaries if i % 2 == 0 else binaries[::-1]):
            print(f"load {i + 1}/{len(loads)}: {name}, {load[0]} servers x {load[1]} in flight, {load[2]}",
                  file=sys.stderr, flush=True)
            results[name][load] = loaded_phase(keld, name, args, load, logs)
    print("calls one at a time", file=sys.stderr, flush=True)
    seq = sequential_phase(binaries, args, logs)
    report(args, binaries, loads, results, seq)


if __name__ == "__main__":
    main()
