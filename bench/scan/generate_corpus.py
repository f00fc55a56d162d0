#!/usr/bin/python3
"""Writes a deterministic source tree for the scanner benchmark.

About 50 MB: source-like text in several languages with planted credentials, some long minified
lines, binary files, and folders that a scan skips (dependencies, build output, VCS data).
Usage: generate_corpus.py OUT_DIR [SIZE_MB]
"""
import os
import random
import string
import sys

WORDS = ("user account config value result handler request response client server token "
         "session cache index record buffer stream parse render update delete create fetch "
         "store load save build check valid error status message count total offset limit "
         "name path file line column entry item list map set queue node tree graph edge").split()

B64 = string.ascii_letters + string.digits + "+/"
ALNUM = string.ascii_letters + string.digits


def rand(rng, alphabet, n):
    return "".join(rng.choice(alphabet) for _ in range(n))


def planted(rng):
    """One credential line of a known format (never a placeholder)."""
    kind = rng.randrange(12)
    if kind == 0:
        return f'aws_key = "AKIA{rand(rng, string.ascii_uppercase + string.digits, 16)}"'
    if kind == 1:
        return f"aws_secret_access_key={rand(rng, ALNUM + '/+', 40)}"
    if kind == 2:
        return f'const GH = "ghp_{rand(rng, ALNUM, 36)}";'
    if kind == 3:
        return f"STRIPE=sk_live_{rand(rng, ALNUM, 28)}"
    if kind == 4:
        return f"token: xoxb-{rand(rng, string.digits, 12)}-{rand(rng, ALNUM, 24)}"
    if kind == 5:
        return "-----BEGIN RSA PRIVATE KEY-----"
    if kind == 6:
        return f"DATABASE_URL=postgres://app:{rand(rng, ALNUM, 12)}@db.internal:5432/app"
    if kind == 7:
        return f"jwt = eyJ{rand(rng, ALNUM, 20)}.eyJ{rand(rng, ALNUM, 30)}.{rand(rng, ALNUM, 43)}"
    if kind == 8:
        return f"api_key={rand(rng, ALNUM, 32)}"
    if kind == 9:
        return f"password: {rand(rng, ALNUM, 14)}"
    if kind == 10:
        return f"sid = AC{rand(rng, string.ascii_lowercase + string.digits, 32)}"
    return f"key = {rand(rng, B64, 44)}"


def code_line(rng, lang):
    w = lambda: rng.choice(WORDS)
    r = rng.random()
    if r < 0.25:
        return f"    {w()}_{w()} = {w()}.{w()}({w()}, {rng.randrange(1000)})"
    if r < 0.40:
        return f"    # {w()} the {w()} before {w()} so {w()} stays {w()}"
    if r < 0.55:
        return f"    if {w()}.{w()} > {rng.randrange(100)}: return {w()}_{w()}({w()})"
    if r < 0.65:
        return f'    log("{w()} {w()} {w()}: %s", {w()})'
    if r < 0.70:
        return f'    checksum = "{rand(rng, "0123456789abcdef", 40)}"'
    if r < 0.704:
        return f'    blob = "{rand(rng, B64, rng.randrange(20, 80))}"'
    if r < 0.80:
        return ""
    if r < 0.90:
        return f"def {w()}_{w()}({w()}, {w()}={rng.randrange(10)}):"
    return f"    return {{'{w()}': {w()}, '{w()}': [{w()}, {w()}]}}"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)
    return len(data.encode() if isinstance(data, str) else data)


def main():
    out = sys.argv[1]
    target = int(float(sys.argv[2]) * 1_000_000) if len(sys.argv) > 2 else 50_000_000
    rng = random.Random(20261212)
    total = 0
    exts = ["py", "js", "go", "rs", "java", "ts", "yaml", "env", "json", "md"]
    n = 0
    while total < target * 0.80:
        ext = rng.choice(exts)
        folder = f"src/{rng.choice(WORDS)}/{rng.choice(WORDS)}"
        lines = [code_line(rng, ext) for _ in range(rng.randrange(100, 600))]
        for _ in range(rng.randrange(0, 3)):
            lines.insert(rng.randrange(len(lines)), planted(rng))
        if rng.random() < 0.05:
            lines.insert(rng.randrange(len(lines)), "  /* naïve café — ünïcödé: 日本語テキスト */")
        total += write(f"{out}/{folder}/f{n}.{ext}", "\n".join(lines) + "\n")
        n += 1
    # Minified bundles: lines far longer than the matcher takes.
    for i in range(10):
        body = ";".join(f"var {rand(rng, string.ascii_lowercase, 3)}={rng.randrange(10**6)}" for _ in range(40000))
        total += write(f"{out}/web/bundle{i}.min.js", body + "\n")
    # Binary files: images by extension, and data that is not UTF-8.
    for i in range(20):
        total += write(f"{out}/assets/img{i}.png", rng.randbytes(100_000))
        total += write(f"{out}/data/blob{i}.bin", rng.randbytes(100_000))
    # Folders a scan never enters.
    i = 0
    while total < target:
        skipped = rng.choice(["node_modules/pkg", "build/out", ".git/objects", "vendor/lib", "target/debug"])
        lines = [code_line(rng, "js") for _ in range(500)] + [planted(rng)]
        total += write(f"{out}/{skipped}/m{i}.js", "\n".join(lines) + "\n")
        i += 1
    print(total)


if __name__ == "__main__":
    main()
