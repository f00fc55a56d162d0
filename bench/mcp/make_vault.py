"""Builds the vault of bench/mcp/run: the tables of the test fixture builder, every agent switch
on, one project of 20 secrets and one agent token of global scope (so that a granted check makes
both counter writes: the token's use count and the project-access row) that may read and write.
The MCP write policy is "allow" and the prompt guard on, so that secrets_set passes every write
check and stores without a confirmation.

Usage: make_vault.py <fixture source> <vault path> <project id> [journal mode]
The token comes from KELDRIS_TOKEN and the data key from KELDRIS_DATA_KEY_HEX; the secrets are
SECRET_01 .. SECRET_20. The table definitions are read from the fixture builder's source, so the
bench vault never drifts from the one the tests use.
"""
import hashlib
import os
import re
import sqlite3
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

SECRET_COUNT = 20


def fixture_schema(source_path):
    with open(source_path, encoding="utf-8") as f:
        source = f.read()
    found = re.search(r'R"sql\((.*?)\)sql"', source, re.S)
    if not found:
        sys.exit(f"no table definitions found in {source_path}")
    return found.group(1)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    source_path, vault_path, project_id = sys.argv[1:4]
    journal = sys.argv[4] if len(sys.argv) == 5 else "delete"
    if journal not in ("delete", "wal"):
        sys.exit(f"unknown journal mode {journal}: delete or wal")
    token = os.environ["KELDRIS_TOKEN"]
    cipher = AESGCM(bytes.fromhex(os.environ["KELDRIS_DATA_KEY_HEX"].strip()))

    def encrypt(plaintext):
        nonce = os.urandom(12)
        return nonce + cipher.encrypt(nonce, plaintext.encode(), None)

    if os.path.exists(vault_path):
        os.remove(vault_path)
    db = sqlite3.connect(vault_path)
    db.execute(f"PRAGMA journal_mode = {journal}")  # kept in the file: both servers work in it
    db.executescript(fixture_schema(source_path))
    db.execute(
        "INSERT INTO agent_settings (id, enabled, agent_tool_access_enabled, mcp_enabled, mcp_write_policy, "
        "mcp_destructive_policy, mcp_prompt_injection_guard_enabled) VALUES (1, 1, 1, 1, 'allow', 'confirm', 1)")
    db.execute("INSERT INTO projects (id, name, agent_enabled) VALUES (?, 'bench project', 1)", (project_id,))
    db.execute(
        "INSERT INTO agent_tokens (id, project_id, name, token_hash, permissions, scope_type, revoked, use_count) "
        "VALUES ('bench-token', ?, 'bench token', ?, 'rw', 'global', 0, 0)",
        (project_id, hashlib.sha256(token.encode()).hexdigest()))
    for i in range(1, SECRET_COUNT + 1):
        value = f"value-{i:02d}-" + "abcdefghijklmnopqrstuvwxyz0123456789"
        db.execute(
            "INSERT INTO secrets (id, project_id, key_name, encrypted_value, secret_type, version) "
            "VALUES (?, ?, ?, ?, 'env_var', 1)",
            (f"secret-{i:02d}", project_id, f"SECRET_{i:02d}", encrypt(value)))
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
