"""Memory of keld mcp under a burst of very large messages: the driver of bench/mcp/memory.

Starts keld mcp on the vault, completes the handshake, then writes COUNT tools/call lines of
16 MiB minus one byte (by default secrets_get of a huge key in the vault's project, answered
"not found" with the key quoted: a reply as large again; --tool secrets_list puts the huge text in
an argument the tool ignores) back to back, without waiting for a reply, while reading the
replies as they come.
Samples the server's resident memory (VmRSS of /proc/<pid>/status) meanwhile and reads its
high-water mark (VmHWM) after the last reply; then waits SETTLE seconds and reads VmRSS again.
Prints both beside the goals, and fails when a call was not answered with its result.
KELDRIS_TOKEN and KELDRIS_DATA_KEY_HEX come from the environment and are passed on.

Usage: memory.py --keld <binary> --vault <path> --project <id> [--count N] [--tool secrets_get|secrets_list]
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time

LINE_BYTES = 16 * 1024 * 1024 - 1  # without its line feed: the longest line keld mcp reads
SETTLE = 2.0
PEAK_GOAL_MIB = 300
SETTLED_GOAL_MIB = 40


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


# The two shapes of call: the huge text is an argument the tool ignores (secrets_list, a short
# reply), or the key it looks up (secrets_get, whose "not found" reply quotes it: as large again).
TOOLS = {
    "secrets_list": ({"pad": ""}, "pad", "SECRET_01"),
    "secrets_get": ({"key": ""}, "key", "not found"),
}


def big_call(request_id, project, tool):
    arguments, huge, _ = TOOLS[tool]
    head = json.dumps({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                       "params": {"name": tool, "arguments": {"project_id": project, **arguments}}},
                      separators=(",", ":")).encode()
    cut = head.index(f'"{huge}":""'.encode()) + len(huge) + 4
    pad = LINE_BYTES - len(head)
    return head[:cut] + b"p" * pad + head[cut:] + b"\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--keld", required=True)
    parser.add_argument("--vault", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--count", type=int, default=64)
    parser.add_argument("--tool", choices=sorted(TOOLS), default="secrets_get")
    args = parser.parse_args()

    proc = subprocess.Popen([args.keld, "mcp", "--db-path", args.vault], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
    out = os.fdopen(os.dup(proc.stdout.fileno()), "rb", buffering=1 << 20)

    def send(message):
        os.write(proc.stdin.fileno(), json.dumps(message, separators=(",", ":")).encode() + b"\n")

    send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
          "params": {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})
    json.loads(out.readline())
    send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    time.sleep(0.2)
    idle_kib = status_kib(proc.pid, "VmRSS")

    samples = []
    done = threading.Event()

    def sample():
        while not done.is_set():
            try:
                samples.append(status_kib(proc.pid, "VmRSS"))
            except (OSError, RuntimeError):
                return
            time.sleep(0.01)

    def write_all():
        for i in range(1, args.count + 1):
            os.write(proc.stdin.fileno(), big_call(i, args.project, args.tool))

    sampler = threading.Thread(target=sample)
    writer = threading.Thread(target=write_all)
    started = time.perf_counter()
    sampler.start()
    writer.start()
    answered, failed = set(), []
    for _ in range(args.count):
        line = out.readline()
        if not line:
            break
        reply = json.loads(line)
        answered.add(reply.get("id"))
        text = reply.get("result", {}).get("content", [{}])[0].get("text", "")
        if "error" in reply or TOOLS[args.tool][2] not in text:
            failed.append(reply)
    last_reply = time.perf_counter()
    writer.join()
    peak_kib = status_kib(proc.pid, "VmHWM")
    time.sleep(SETTLE)
    settled_kib = status_kib(proc.pid, "VmRSS")
    done.set()
    sampler.join()
    proc.stdin.close()
    status = proc.wait(timeout=60)

    mib = lambda kib: kib / 1024
    print(f"{args.count} {args.tool} calls of {LINE_BYTES} bytes, sent at once; answered in {last_reply - started:.1f} s")
    print(f"  RSS before the burst : {mib(idle_kib):7.1f} MiB")
    print(f"  peak RSS (VmHWM)     : {mib(peak_kib):7.1f} MiB   goal <= {PEAK_GOAL_MIB} MiB   "
          f"{'met' if mib(peak_kib) <= PEAK_GOAL_MIB else 'MISSED'}")
    print(f"  RSS {SETTLE:.0f} s after the last reply: {mib(settled_kib):7.1f} MiB   goal <= {SETTLED_GOAL_MIB} MiB   "
          f"{'met' if mib(settled_kib) <= SETTLED_GOAL_MIB else 'MISSED'}")
    print(f"  highest sampled VmRSS: {mib(max(samples, default=0)):7.1f} MiB")
    print(f"  calls answered with their result: {len(answered) - len(failed)} of {args.count}; exit status {status}")
    if len(answered) != args.count or failed or status != 0:
        for reply in failed[:3]:
            print("  failed:", json.dumps(reply)[:300], file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
