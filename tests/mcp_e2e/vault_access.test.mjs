// Who may call the password-vault tools: the read right on passwords in every notation a token
// can hold it, scoped permission texts, and the token gate, through the official SDK client
// against fixture vaults. A file apart from vault_tools.test.mjs so that ctest runs the two side
// by side.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TEST_TOKEN, connectClient } from './harness.mjs';
import { refusal, reply, sqlValue, vaultFixture } from './vault_helpers.mjs';

test('the vault tools need a read right on passwords; generate_password only the gate', async (t) => {
  const denied = (has) => ({ code: -32001, message: `Token does not have 'r' permission for passwords (has: '${has}')` });
  const cases = [
    // permissions, resource_permissions, expected outcome of the reading tools
    ['r', null, denied('r')],
    ['rw', null, denied('rw')],
    ['rwd', null, denied('rwd')],
    ['tooling', null, denied('tooling')],
    ['rw, tooling', null, denied('rw, tooling')],
    ['r, tooling', null, denied('r, tooling')],
    ['keldris:secrets:read', null, denied('keldris:secrets:read')],
    ['keldris:passwords:read', null, null],
    ['keldris:password:r', null, null],
    ['keldris:passwords:rwd keldris:secrets:r', null, null],
    // No legacy code: the default rights, which never hold passwords read.
    ['read,write', null, denied('read,write')],
    ['', null, denied('')],
    ['none', null, denied('none')],
    ['R', null, denied('R')],
    ['read-only', null, denied('read-only')],
    ['r', '{"passwords":"r"}', null],
    ['r', '{"passwords":"read"}', null],
    ['', '{"passwords":"r"}', null],
    ['r', '{"passwords":"w"}', denied('w')],
    ['r', '{"passwords":""}', denied('')],
    ['r', '{"secrets":"rwd"}', denied('r')],
    // An override in the scoped notation with an unknown word grants nothing.
    ['r', '{"passwords":"keldris:passwords:read keldris:passwords:none"}',
      denied('keldris:passwords:read keldris:passwords:none')],
    // A present override decides for passwords, whatever the token's own list holds.
    ['read,write', '{"passwords":""}', denied('')],
    ['keldris:passwords:read', '{"passwords":"w"}', denied('w')],
    // A malformed override refuses.
    ['read,write', 'not json', { code: -32001, message: 'Access denied for this project/resource' }],
    ['r', '{"passwords":7}', { code: -32001, message: 'Access denied for this project/resource' }],
  ];
  for (const [permissions, resource_permissions, expected] of cases) {
    const { client, vault } = await connectClient(t, {
      fixture: vaultFixture({ tokens: [{ token: TEST_TOKEN, project_id: 'p1', permissions, resource_permissions }] }),
    });
    const label = `${permissions} / ${resource_permissions}`;
    const reads = [
      ['get_totp', { credential_id: 'gh' }], ['get_credential', { credential_id: 'gh' }],
      ['list_credentials', {}], ['search_vault', { query: 'g' }],
    ];
    for (const [tool, args] of reads) {
      if (expected) assert.deepEqual(await refusal(client, tool, args), expected, `${tool}: ${label}`);
      else await reply(client, tool, args);
    }
    await reply(client, 'generate_password', {});
    // Every call that passed the gate wrote its audit row, the refused ones too.
    assert.equal(Number(sqlValue(vault, 'SELECT COUNT(*) FROM audit_log')), 5, label);
  }
});

test('a scoped permission text with an unknown word grants nothing at all', async (t) => {
  const texts = [
    'keldris:secrets:read keldris:passwords:none', 'keldris:secrets:read, keldris:schemas:read',
    'keldris:secrets:read keldris:notes:read', 'keldris:secrets:write', 'keldris:passwords:read keldris:vault:read',
  ];
  for (const permissions of texts) {
    const { client, vault } = await connectClient(t, {
      fixture: vaultFixture({ tokens: [{ token: TEST_TOKEN, project_id: 'p1', permissions }] }),
    });
    const none = { code: -32001, message: 'Token has no valid permissions' };
    for (const [tool, args] of [['get_totp', { credential_id: 'gh' }], ['get_credential', { credential_id: 'gh' }],
      ['secrets_list', { project_id: 'p1' }], ['secrets_get', { project_id: 'p1', key: 'API_KEY' }],
      ['projects_list', {}], ['generate_password', {}]]) {
      assert.deepEqual(await refusal(client, tool, args), none, `${tool}: ${permissions}`);
    }
    assert.equal(sqlValue(vault, 'SELECT COUNT(*) FROM audit_log'), '0', permissions);
    assert.equal(sqlValue(vault, 'SELECT COALESCE(use_count, 0) FROM agent_tokens'), '0', permissions);
  }
});

test('the token gate refuses before any audit row', async (t) => {
  const fixture = vaultFixture({ tokens: [{ token: TEST_TOKEN, project_id: 'p1', revoked: 1 }] });
  const { client, vault } = await connectClient(t, { fixture });
  for (const [tool, args] of [['get_totp', { credential_id: 'gh' }], ['generate_password', {}], ['list_credentials', {}]]) {
    assert.deepEqual(await refusal(client, tool, args), { code: -32001, message: 'Invalid or expired token' });
  }
  assert.equal(sqlValue(vault, 'SELECT COUNT(*) FROM audit_log'), '0');
});
