// The password-vault tools (get_totp, get_credential, list_credentials, search_vault,
// generate_password) through the official SDK client against fixture vaults. Every password and
// TOTP seed of the fixtures carries a sentinel marker that no reply may show.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

import { TEST_TOKEN, connectClient, makeVault } from './harness.mjs';
import { callText } from './secret_helpers.mjs';
import { assertNoSecret, auditRows, checkedTotp, refusal, reply, sqlValue, vaultFixture } from './vault_helpers.mjs';

test('get_totp: the code oathtool gives at the instant of the call, and the seconds left', async (t) => {
  const { client, vault } = await connectClient(t, { fixture: vaultFixture() });
  for (let attempt = 0; attempt < 3; ++attempt) await checkedTotp(client);
  assert.equal(auditRows(vault, 'get_totp'), 3);
  assert.equal(sqlValue(vault, "SELECT DISTINCT resource_id || ' ' || substr(details, 1, 7) FROM audit_log"), 'gh client=');
});

test('get_totp: entries without a code and its failures', async (t) => {
  const { client } = await connectClient(t, { fixture: vaultFixture() });
  assert.equal(await reply(client, 'get_totp', { credential_id: 'mail' }), 'No TOTP configured for credential "mail account".');
  // A seed of blanks, hyphens and padding names no key.
  assert.equal(await reply(client, 'get_totp', { credential_id: 'bank' }), 'No TOTP configured for credential "bank".');
  assert.equal(await reply(client, 'get_totp', { credential_id: 'nope' }), 'Credential "nope" not found.');
  assert.deepEqual(await refusal(client, 'get_totp', { credential_id: 'odd' }),
    { code: -32603, message: 'TOTP generation error: Invalid TOTP secret: Invalid base32 character: 1' });
  assert.deepEqual(await refusal(client, 'get_totp', {}),
    { code: -32602, message: 'failed to deserialize parameters: missing field `credential_id`' });
});

test('get_credential: the reply names the variable, never the password', async (t) => {
  const { client, vault } = await connectClient(t, { fixture: vaultFixture() });
  assert.equal(await reply(client, 'get_credential', { credential_id: 'gh' }),
    'Credential: GitHub\nID: gh\nPassword injected to env: KELDRIS_CRED_GITHUB\nUsername: octo\nURL: https://github.com');
  assert.equal(await reply(client, 'get_credential', { credential_id: 'mail' }),
    'Credential: mail account\nID: mail\nPassword injected to env: KELDRIS_CRED_MAIL_ACCOUNT\nUsername: me@example.org');
  assert.equal(await reply(client, 'get_credential', { credential_id: 'bank' }),
    'Credential: bank\nID: bank\nPassword injected to env: KELDRIS_CRED_BANK\nURL: https://bank.example');
  assert.equal(await reply(client, 'get_credential', { credential_id: 'zzz' }), 'Credential "zzz" not found.');
  // A name the environment cannot hold fails this call alone.
  const refused = await refusal(client, 'get_credential', { credential_id: 'odd' });
  assert.equal(refused.code, -32603);
  assert.match(refused.message, /KELDRIS_CRED_X=Y/);
  assert.equal((await reply(client, 'get_credential', { credential_id: 'gh' })).split('\n')[0], 'Credential: GitHub');
  assert.equal(auditRows(vault, 'get_credential'), 6);
});

test('list_credentials: pages by name, metadata only', async (t) => {
  const { client } = await connectClient(t, { fixture: vaultFixture() });
  assert.equal(await reply(client, 'list_credentials', {}),
    'Credentials (4 results, offset 0):\n\n- **GitHub** (gh) | octo | https://github.com\n- **bank** (bank) | https://bank.example\n' +
    '- **mail account** (mail) | me@example.org\n- **x=y** (odd)');
  assert.equal(await reply(client, 'list_credentials', { folder_id: 'personal', limit: 1, offset: 1 }),
    'Credentials (1 results, offset 1):\n\n- **mail account** (mail) | me@example.org');
  assert.equal(await reply(client, 'list_credentials', { limit: 0 }), 'No credentials found.');
  assert.equal(await reply(client, 'list_credentials', { offset: 4 }), 'No credentials found.');
  assert.equal((await refusal(client, 'list_credentials', { offset: -1 })).code, -32602);
});

test('search_vault: LIKE over name, URL and user name', async (t) => {
  const { client, vault } = await connectClient(t, { fixture: vaultFixture() });
  assert.equal(await reply(client, 'search_vault', { query: 'GITHUB' }),
    'Found 1 credentials matching "GITHUB":\n\n- **GitHub** (ID: gh)\n  Username: octo\n  URL: https://github.com');
  assert.equal(await reply(client, 'search_vault', { query: 'example' }),
    'Found 2 credentials matching "example":\n\n- **bank** (ID: bank)\n  URL: https://bank.example\n\n' +
    '- **mail account** (ID: mail)\n  Username: me@example.org');
  assert.equal(await reply(client, 'search_vault', { query: 'a_c' }),
    'Found 1 credentials matching "a_c":\n\n- **mail account** (ID: mail)\n  Username: me@example.org');
  assert.equal(await reply(client, 'search_vault', { query: 'nothing' }), 'No credentials found matching "nothing".');
  assert.equal(sqlValue(vault, "SELECT group_concat(resource_id, ',') FROM audit_log WHERE action = 'mcp:search_vault'"),
    'GITHUB,example,a_c,nothing');
  assert.deepEqual(await refusal(client, 'search_vault', {}),
    { code: -32602, message: 'failed to deserialize parameters: missing field `query`' });
});

test('list_credentials and search_vault work while the vault is locked; the secret tools do not', async (t) => {
  const { client } = await connectClient(t, { fixture: vaultFixture(), unlocked: false });
  assert.match(await reply(client, 'list_credentials', {}), /^Credentials \(4 results, offset 0\):/);
  assert.match(await reply(client, 'search_vault', { query: 'bank' }), /^Found 1 credentials/);
  for (const tool of ['get_totp', 'get_credential']) {
    for (const id of ['gh', 'no-such-entry']) {
      assert.deepEqual(await refusal(client, tool, { credential_id: id }), { code: -32603, message: 'Vault is locked' });
    }
  }
});

test('generate_password: defaults, clamped lengths, the classes chosen', async (t) => {
  const { client, vault } = await connectClient(t, { fixture: vaultFixture() });
  const all = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{}|;:,.<>?';
  const cases = [
    [{}, 20, 'uppercase=true, lowercase=true, numbers=true, symbols=true', all],
    [{ length: 4 }, 8, 'uppercase=true, lowercase=true, numbers=true, symbols=true', all],
    [{ length: 1000, uppercase: null }, 128, 'uppercase=true, lowercase=true, numbers=true, symbols=true', all],
    [{ uppercase: false, lowercase: false, symbols: false }, 20, 'uppercase=false, lowercase=false, numbers=true, symbols=false',
      '0123456789'],
  ];
  for (const [args, length, flags, alphabet] of cases) {
    const body = await callText(client, 'generate_password', args);
    const match = /^Generated password \((\d+) characters, (.*)\):\n\n(.*)$/s.exec(body);
    assert.ok(match, body);
    assert.equal(Number(match[1]), length);
    assert.equal(match[2], flags);
    assert.equal(match[3].length, length);
    for (const c of match[3]) assert.ok(alphabet.includes(c), `${c} in ${body}`);
  }
  assert.deepEqual(
    await refusal(client, 'generate_password', { uppercase: false, lowercase: false, numbers: false, symbols: false }),
    { code: -32602, message: 'At least one character type must be enabled' });
  // The refused call still left its audit row.
  assert.equal(auditRows(vault, 'generate_password'), cases.length + 1);
  assert.equal(sqlValue(vault, "SELECT DISTINCT resource_id FROM audit_log"), 'generate');
});

test('a database failure is reported, and the server goes on', async (t) => {
  const { client } = await connectClient(t, { fixture: vaultFixture({ sql: ['DROP TABLE passwords'] }) });
  for (const [tool, args] of [['list_credentials', {}], ['search_vault', { query: 'x' }], ['get_totp', { credential_id: 'gh' }]]) {
    assert.deepEqual(await refusal(client, tool, args),
      { code: -32603, message: 'Database error: no such table: passwords' }, tool);
  }
  await reply(client, 'generate_password', {});
});

test('rate limit: of 20 concurrent get_totp calls exactly 10 pass; every call is audited', async (t) => {
  const { client, vault } = await connectClient(t, { fixture: vaultFixture() });
  const outcomes = await Promise.allSettled(
    Array.from({ length: 20 }, () => client.callTool({ name: 'get_totp', arguments: { credential_id: 'gh' } })));
  const passed = outcomes.filter((o) => o.status === 'fulfilled');
  const refused = outcomes.filter((o) => o.status === 'rejected');
  assert.equal(passed.length, 10);
  for (const o of passed) assert.match(assertNoSecret(o.value.content[0].text), /^TOTP for "GitHub":\nCode: \d{6}\n/);
  for (const o of refused) {
    assert.ok(o.reason instanceof McpError);
    assert.equal(o.reason.code, -32001);
    assert.equal(o.reason.message, 'MCP error -32001: Rate limit exceeded: max 10 get_totp calls per minute');
  }
  assert.equal(auditRows(vault, 'get_totp'), 20);
  // The 21st is refused too; get_credential is counted apart.
  assert.equal((await refusal(client, 'get_totp', { credential_id: 'nope' })).code, -32001);
  await reply(client, 'get_credential', { credential_id: 'gh' });
});

test('rate limit: the refused call is refused before the entry is looked up', async (t) => {
  const vault = makeVault(t, vaultFixture());
  const { client } = await connectClient(t, { vault });
  for (let i = 0; i < 10; ++i) await reply(client, 'get_credential', { credential_id: 'gh' });
  // The 11th would fail on the missing table if it read anything.
  sqlValue(vault, 'DROP TABLE passwords');
  assert.deepEqual(await refusal(client, 'get_credential', { credential_id: 'gh' }),
    { code: -32001, message: 'Rate limit exceeded: max 10 get_credential calls per minute' });
  assert.equal(auditRows(vault, 'get_credential'), 11);
});

test('every vault tool: unreadable arguments, gate refusal, database and decryption failures', async (t) => {
  const broken = vaultFixture({
    sql: ["INSERT INTO passwords (password_id, name, encrypted_data) VALUES ('short', 's', x'0102'), " +
      "('forged', 'f', x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d')"],
  });
  const { client } = await connectClient(t, { fixture: broken });
  const unreadable = [
    ['get_totp', { credential_id: 7 }, 'invalid type: integer `7`, expected a string'],
    ['get_credential', { credential_id: null }, 'invalid type: null, expected a string'],
    ['list_credentials', { limit: 4294967296 }, 'invalid value: integer `4294967296`, expected u32'],
    ['search_vault', { query: ['a'] }, 'invalid type: sequence, expected a string'],
    ['generate_password', { length: '16' }, 'invalid type: string "16", expected u32'],
    ['generate_password', { symbols: 1 }, 'invalid type: integer `1`, expected a boolean'],
  ];
  for (const [tool, args, message] of unreadable) {
    assert.deepEqual(await refusal(client, tool, args),
      { code: -32602, message: `failed to deserialize parameters: ${message}` }, tool);
  }
  for (const tool of ['get_totp', 'get_credential']) {
    assert.deepEqual(await refusal(client, tool, { credential_id: 'short' }),
      { code: -32603, message: 'Decryption error: Invalid data length' }, tool);
    const forged = await refusal(client, tool, { credential_id: 'forged' });
    assert.equal(forged.code, -32603);
    assert.match(forged.message, /^Decryption error: /);
  }

  const revoked = vaultFixture({ tokens: [{ token: TEST_TOKEN, project_id: 'p1', revoked: 1 }] });
  const gate = await connectClient(t, { fixture: revoked });
  const dropped = await connectClient(t, { fixture: vaultFixture({ sql: ['DROP TABLE passwords'] }) });
  const calls = [
    ['get_totp', { credential_id: 'gh' }], ['get_credential', { credential_id: 'gh' }], ['list_credentials', {}],
    ['search_vault', { query: 'x' }],
  ];
  for (const [tool, args] of [...calls, ['generate_password', {}]]) {
    assert.deepEqual(await refusal(gate.client, tool, args), { code: -32001, message: 'Invalid or expired token' }, tool);
  }
  assert.equal(sqlValue(gate.vault, 'SELECT COUNT(*) FROM audit_log'), '0');
  for (const [tool, args] of calls) {
    assert.deepEqual(await refusal(dropped.client, tool, args),
      { code: -32603, message: 'Database error: no such table: passwords' }, tool);
  }
});
