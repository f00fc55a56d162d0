// Helpers of the end-to-end tests of the secret, environment, project and status tools: tool
// calls that give the reply text or the JSON-RPC error, the vault read back with sqlite3, and
// stored values decrypted with node's own AES-GCM as an independent check of the cipher.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createDecipheriv } from 'node:crypto';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { FIXTURE_KEY_HEX, TEST_TOKEN } from './harness.mjs';

// A project and a token that may read and write it.
export function baseFixture(extra = {}) {
  return {
    projects: [{ id: 'p1', name: 'one' }],
    tokens: [{ token: TEST_TOKEN, project_id: 'p1', permissions: 'rw' }],
    ...extra,
  };
}

// The one reply text of a successful call.
export async function callText(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name} flagged its reply as an error`);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// The code and message of a JSON-RPC error as the client reports it.
function rpcError(error) {
  assert.ok(error instanceof McpError, `expected an McpError, got ${error}`);
  return { code: error.code, message: error.message.replace(/^MCP error -?\d+: /, '') };
}

// The JSON-RPC error of a call that must fail.
export async function callError(client, name, args) {
  try {
    await client.callTool({ name, arguments: args });
  } catch (error) {
    return rpcError(error);
  }
  assert.fail(`${name} succeeded`);
}

// The reply text of a call ({ text }), or its JSON-RPC error ({ error: { code, message } }).
export async function callReply(client, name, args) {
  let result;
  try {
    result = await client.callTool({ name, arguments: args });
  } catch (error) {
    return { error: rpcError(error) };
  }
  assert.equal(result.isError, false, `${name} flagged its reply as an error`);
  assert.equal(result.content.length, 1);
  return { text: result.content[0].text };
}

// Rows of a query on the vault file, as objects.
export function sql(vault, query) {
  const out = execFileSync('sqlite3', ['-json', vault.path, query], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

// The plain text of a stored value given as hexadecimal (nonce, ciphertext, tag).
export function decryptHex(hex) {
  const bytes = Buffer.from(hex, 'hex');
  const decipher = createDecipheriv('aes-256-gcm', Buffer.from(FIXTURE_KEY_HEX, 'hex'), bytes.subarray(0, 12));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString('utf8');
}

// Rows of a query, grouped by their column `k` (in row order), each made into `make(row)`.
function byKey(rows, make) {
  const groups = new Map();
  for (const row of rows) {
    if (!groups.has(row.k)) groups.set(row.k, []);
    groups.get(row.k).push(make(row));
  }
  return groups;
}

const quoted = (text) => `'${text.replaceAll("'", "''")}'`;

// The current rows of the secrets of a project (of one key, when given), by key: value
// (decrypted), type and version, in row order.
export function storedSecrets(vault, projectId, key) {
  const rows = sql(vault, `SELECT key_name AS k, hex(encrypted_value) AS v, secret_type, version FROM secrets
                           WHERE project_id = ${quoted(projectId)} ${key === undefined ? '' : `AND key_name = ${quoted(key)}`}
                           ORDER BY rowid`);
  return byKey(rows, (row) => ({ value: decryptHex(row.v), type: row.secret_type, version: row.version }));
}

// The current rows of one secret.
export function storedSecret(vault, projectId, key) {
  return storedSecrets(vault, projectId, key).get(key) ?? [];
}

// The history of every key (of one key, when given), by key: { version, value } by version.
export function histories(vault, key) {
  const rows = sql(vault, `SELECT s.key_name AS k, v.version, hex(v.encrypted_value) AS v FROM secret_versions v
                           JOIN secrets s ON s.id = v.secret_id ${key === undefined ? '' : `WHERE s.key_name = ${quoted(key)}`}
                           ORDER BY v.version`);
  return byKey(rows, (row) => ({ version: row.version, value: decryptHex(row.v) }));
}

// The history of one key.
export function history(vault, key) {
  return histories(vault, key).get(key) ?? [];
}

// A stored value that fails authentication under the fixture key (12-byte nonce, 4 bytes, tag).
export const FOREIGN_VALUE_SQL = "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";
