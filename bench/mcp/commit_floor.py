"""The bare-commit floor of bench/mcp/run: what one durable write transaction costs in a folder.

Each iteration is BEGIN IMMEDIATE, one UPDATE of one row, COMMIT, on a SQLite file of its own in
the given folder, with the journal mode of the bench vault and the library's default synchronous
setting (what both servers run with). A server that commits once per secrets_get cannot answer
faster than this on a disk that syncs; in memory the floor is a few microseconds.

Usage: commit_floor.py <folder> [journal mode] [iterations]    prints p50 and p90 in ms
bench/mcp/driver.py runs it beside the servers' vault copies and prints it next to secrets_get.
"""
import os
import sqlite3
import sys
import tempfile
import time

WARMUP = 50


def percentile(samples, p):
    ordered = sorted(samples)
    rank = max(1, -(-len(ordered) * p // 100))  # nearest rank
    return ordered[int(rank) - 1]


def file_system(folder):
    """The type of the file system that holds `folder` (ext4, tmpfs, ...), from /proc/mounts."""
    folder = os.path.realpath(folder)
    best, kind = "", "unknown"
    try:
        with open("/proc/mounts") as f:
            for line in f:
                fields = line.split()
                if len(fields) < 3:
                    continue
                mount = fields[1].replace("\\040", " ")
                inside = folder == mount or folder.startswith(mount.rstrip("/") + "/")
                if inside and len(mount) >= len(best):
                    best, kind = mount, fields[2]
    except OSError:
        pass
    return kind


def measure(folder, journal="delete", iterations=3000):
    """Times `iterations` bare commits; returns a dict of the samples (seconds) and the settings."""
    fd, path = tempfile.mkstemp(prefix="commit-floor-", suffix=".db", dir=folder)
    os.close(fd)
    db = None
    try:
        db = sqlite3.connect(path, isolation_level=None)  # the statements below, and no others
        mode = db.execute(f"PRAGMA journal_mode = {journal}").fetchone()[0]
        synchronous = db.execute("PRAGMA synchronous").fetchone()[0]
        db.execute("CREATE TABLE counter (id INTEGER PRIMARY KEY, n INTEGER NOT NULL)")
        db.execute("INSERT INTO counter (id, n) VALUES (1, 0)")
        samples = []
        for i in range(WARMUP + iterations):
            start = time.perf_counter()
            db.execute("BEGIN IMMEDIATE")
            db.execute("UPDATE counter SET n = n + 1 WHERE id = 1")
            db.execute("COMMIT")
            if i >= WARMUP:
                samples.append(time.perf_counter() - start)
        return {"samples": samples, "journal_mode": mode, "synchronous": synchronous,
                "file_system": file_system(folder)}
    finally:
        if db is not None:
            db.close()
        for leftover in (path, path + "-journal", path + "-wal", path + "-shm"):
            if os.path.exists(leftover):
                os.remove(leftover)


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    folder = sys.argv[1]
    journal = sys.argv[2] if len(sys.argv) >= 3 else "delete"
    iterations = int(sys.argv[3]) if len(sys.argv) == 4 else 3000
    floor = measure(folder, journal, iterations)
    samples = floor["samples"]
    print(f"bare commit on {floor['file_system']} ({folder}), journal {floor['journal_mode']}, "
          f"synchronous {floor['synchronous']}: p50 {percentile(samples, 50) * 1000:.3f} ms, "
          f"p90 {percentile(samples, 90) * 1000:.3f} ms over {len(samples)} commits")


if __name__ == "__main__":
    main()
