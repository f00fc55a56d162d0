"""Driver of bench/desktop-turn/run: the desktop application's writes beside keld mcp under load.

For each load (1 to --servers servers, each keeping 16 secrets_get calls in flight over its own
standard input and output, one JSON-RPC message a line), a desktop thread writes --writes times,
a random 50 to 150 ms apart, through Python's sqlite3 with a 5 s time-out (SQLite's default busy
handler, as the desktop application uses): BEGIN IMMEDIATE; UPDATE agent_settings; COMMIT. Its
wait is the time from BEGIN IMMEDIATE to the end of COMMIT. keld's calls per second are counted
over the same window. Then one server answers --sequential calls one at a time, with no desktop.
With --base, the base binary runs every phase right after the new one, and the report adds the
ratios new/base. KELDRIS_TOKEN and KELDRIS_DATA_KEY_HEX come from the environment.
"""
import argparse
import json
import os
import random
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mcp"))
import driver  # noqa: E402  (bench/mcp/driver.py: the line-based JSON-RPC client)

IN_FLIGHT = 16


class Server(driver.Server):
    """keld mcp over its standard input and output (bench/mcp/driver.py), answering secrets_get."""

    def __init__(self, keld, vault, log):
        super().__init__("keld", [keld, "mcp", "--db-path", vault], log)

    def receive(self):
        message = super().receive()
        if "result" not in message or message["result"].get("isError"):
            raise RuntimeError(f"keld mcp answered an error: {json.dumps(message)[:300]}{self.stderr_tail()}")
        return message

    def get(self, project, i):
        """Sends one secrets_get; its reply is read with receive()."""
        self.send("tools/call", {"name": "secrets_get",
                                 "arguments": {"project_id": project, "key": f"SECRET_{i % 20 + 1:02d}"}})


def desktop(vault, writes, waits, failures):
    db = sqlite3.connect(vault, timeout=5.0, isolation_level=None)
    for i in range(writes):
        time.sleep(random.uniform(0.05, 0.15))
        began = time.perf_counter()
        try:
            db.execute("BEGIN IMMEDIATE")
            db.execute("UPDATE agent_settings SET mcp_destructive_policy = ? WHERE id = 1",
                       ("confirm" if i % 2 else "Confirm",))
            db.execute("COMMIT")
            waits.append(time.perf_counter() - began)
        except sqlite3.OperationalError as e:
            failures.append(str(e))
            try:
                db.execute("ROLLBACK")
            except sqlite3.OperationalError:
                pass
    db.close()


def loaded_phase(keld, args, servers, logs):
    started = [Server(keld, args.vault, f"{logs}/server-{n}.log") for n in range(servers)]
    for s in started:
        s.initialize()
    stop, counted = threading.Event(), threading.Event()
    counts = [0] * servers
    sent = [0] * servers
    received = [0] * servers

    def run(n):
        s = started[n]
        for _ in range(IN_FLIGHT):
            s.get(args.project, sent[n])
            sent[n] += 1
        while not stop.is_set():
            s.receive()
            received[n] += 1
            if counted.is_set():
                counts[n] += 1
            s.get(args.project, sent[n])
            sent[n] += 1
        for _ in range(sent[n] - received[n]):
            s.receive()

    threads = [threading.Thread(target=run, args=(n,)) for n in range(servers)]
    for t in threads:
        t.start()
    time.sleep(args.warmup)
    waits, failures = [], []
    counted.set()
    began = time.perf_counter()
    desktop(args.vault, args.writes, waits, failures)
    elapsed = time.perf_counter() - began
    counted.clear()
    stop.set()
    for t in threads:
        t.join()
    for s in started:
        s.close()
    return {"waits": waits, "failures": failures, "calls_per_s": sum(counts) / elapsed}


def sequential_phase(keld, args, logs):
    s = Server(keld, args.vault, f"{logs}/sequential.log")
    s.initialize()
    for i in range(50):
        s.get(args.project, i)
        s.receive()
    began = time.perf_counter()
    for i in range(args.sequential):
        s.get(args.project, i)
        s.receive()
    elapsed = time.perf_counter() - began
    s.close()
    return args.sequential / elapsed


def ms(seconds):
    return f"{seconds * 1000:8.1f}"


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vault", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--keld", required=True)
    parser.add_argument("--base", help="a second keld binary, measured the same way")
    parser.add_argument("--servers", type=int, default=4, help="the largest load (1..N servers)")
    parser.add_argument("--writes", type=int, default=60, help="desktop writes per load")
    parser.add_argument("--warmup", type=float, default=1.0, help="seconds of load before the desktop writes")
    parser.add_argument("--sequential", type=int, default=2000, help="calls one at a time")
    args = parser.parse_args()
    logs = os.path.dirname(os.path.abspath(args.vault))
    binaries = [("new", args.keld)] + ([("base", args.base)] if args.base else [])

    results = {name: {} for name, _ in binaries}
    for servers in range(1, args.servers + 1):
        for name, keld in binaries:
            results[name][servers] = loaded_phase(keld, args, servers, logs)
    seq = {name: sequential_phase(keld, args, logs) for name, keld in binaries}

    print(f"desktop writes under load ({args.writes} writes per load, SQLite's default busy handler, 5 s time-out)")
    print(f"{'servers':>7} {'keld':>5} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'failed':>7} {'keld calls/s':>13}")
    for servers in range(1, args.servers + 1):
        for name, _ in binaries:
            r = results[name][servers]
            print(f"{servers:>7} {name:>5} {ms(percentile(r['waits'], 50))} {ms(percentile(r['waits'], 99))} "
                  f"{ms(max(r['waits'], default=float('nan')))} {len(r['failures']):>7} {r['calls_per_s']:>13.0f}")
        if args.base:
            new, base = results["new"][servers], results["base"][servers]
            print(f"{'':>7} {'ratio':>5} {'':>8} {'':>8} {'':>8} {'':>7} {new['calls_per_s'] / base['calls_per_s']:>13.2f}")
    print()
    print("calls one at a time (one server, no desktop)")
    for name, _ in binaries:
        print(f"{name:>5} {seq[name]:10.0f} calls/s")
    if args.base:
        print(f"ratio {seq['new'] / seq['base']:10.2f}")
    for name, _ in binaries:
        failed = sum(len(results[name][s]["failures"]) for s in results[name])
        if failed:
            kinds = {f for s in results[name] for f in results[name][s]["failures"]}
            print(f"{name}: desktop failures: {sorted(kinds)}")


if __name__ == "__main__":
    main()
