// What the tests of the password-vault tools share: the fixture entries, whose passwords and TOTP
// seeds carry sentinel markers that no reply may show, and checked calls.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { TEST_TOKEN } from './harness.mjs';
import { callError, callText, sql } from './secret_helpers.mjs';

export const PASSWORD_MARK = 'PWSENTINEL';
// A valid base32 seed whose letters spell a marker of their own.
export const SEED = 'JBSWY3DPEHPK3PXPSEEDSENTINELAAAA';
export const SEED_MARK = 'SEEDSENTINEL';

export const ENTRIES = [
  { id: 'gh', name: 'GitHub', url: 'https://github.com', username: 'octo', password: `${PASSWORD_MARK}-gh`, totp_secret: SEED },
  { id: 'mail', name: 'mail account', url: null, username: 'me@example.org', password: `${PASSWORD_MARK}-mail`,
    folder_id: 'personal' },
  { id: 'bank', name: 'bank', url: 'https://bank.example', username: null, password: `${PASSWORD_MARK}-bank`,
    totp_secret: ' -= \t', folder_id: 'personal' },
  { id: 'odd', name: 'x=y', password: `${PASSWORD_MARK}-odd`, totp_secret: 'JBSW1Y3DP' },
];

// The token may read the password vault: a right only a text that names passwords grants.
export function vaultFixture(extra = {}) {
  return {
    tokens: [{ token: TEST_TOKEN, project_id: 'p1', permissions: 'keldris:passwords:read keldris:secrets:rw' }],
    passwords: ENTRIES, ...extra,
  };
}

// A text that must hold no password and no seed of the fixtures.
export function assertNoSecret(text) {
  assert.ok(!text.includes(PASSWORD_MARK), `a password reached a reply: ${text}`);
  assert.ok(!text.includes(SEED_MARK), `a TOTP seed reached a reply: ${text}`);
  return text;
}

// A call's reply text, which must hold no password and no seed.
export async function reply(client, name, args) {
  return assertNoSecret(await callText(client, name, args));
}

// A call's error, which must hold no password and no seed either.
export async function refusal(client, name, args) {
  const error = await callError(client, name, args);
  assertNoSecret(error.message);
  return error;
}

// The first column of the first row of a query on the vault file, as text.
export function sqlValue(vault, query) {
  const rows = sql(vault, query);
  return rows.length ? String(Object.values(rows[0])[0] ?? '') : '';
}

export function auditRows(vault, tool) {
  return Number(sqlValue(vault, `SELECT COUNT(*) FROM audit_log WHERE action = 'mcp:${tool}'`));
}

export function oathtool(seed, unixSeconds) {
  return execFileSync('oathtool', ['--totp', '-b', `--now=@${unixSeconds}`, '-'], { input: `${seed}\n`, encoding: 'utf8' })
    .trim();
}

// Calls get_totp and checks its code against oathtool at the one second the call can have run
// in; gives that second and the seconds left. `aheadMs`: how far the server's clock runs ahead of
// this one (see totp_step.test.mjs).
export async function checkedTotp(client, aheadMs = 0) {
  const before = Math.floor((Date.now() + aheadMs) / 1000);
  const body = await reply(client, 'get_totp', { credential_id: 'gh' });
  const after = Math.floor((Date.now() + aheadMs) / 1000);
  const match = /^TOTP for "GitHub":\nCode: (\d{6})\nExpires in: (\d+) seconds$/.exec(body);
  assert.ok(match, body);
  const left = Number(match[2]);
  assert.ok(left >= 1 && left <= 30, body);
  const instants = [];
  for (let s = before; s <= after; ++s) if (30 - (s % 30) === left) instants.push(s);
  assert.equal(instants.length, 1, `${body} between ${before} and ${after}`);
  assert.equal(match[1], oathtool(SEED, instants[0]), `at ${instants[0]}`);
  return { at: instants[0], left, code: match[1] };
}
