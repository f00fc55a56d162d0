// secrets_get, secrets_list and env_inject through the official SDK client: replies that never
// hold a value, and each row of their failure tables.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connectClient, makeVault, TEST_TOKEN } from './harness.mjs';
import { baseFixture, callError, callText, FOREIGN_VALUE_SQL } from './secret_helpers.mjs';

const INJECTED = (key) => `Secret "${key}" has been injected to the environment variable. You can now use it in your code.`;

test('secrets_get injects a stored secret and names a missing one, whatever the branch', async (t) => {
  const { client } = await connectClient(t, {
    fixture: baseFixture({ secrets: [{ project_id: 'p1', key_name: 'DATABASE_URL', value: 'postgres://value-1' }] }),
  });
  for (const branch of [undefined, null, 'staging']) {
    const args = { project_id: 'p1', key: 'DATABASE_URL', ...(branch === undefined ? {} : { branch }) };
    assert.equal(await callText(client, 'secrets_get', args), INJECTED('DATABASE_URL'));
  }
  assert.equal(await callText(client, 'secrets_get', { project_id: 'p1', key: 'MISSING' }),
    'Secret "MISSING" not found in project');
  assert.deepEqual(await callError(client, 'secrets_get', { project_id: 'p1', key: 'DATABASE_URL', branch: 5 }), {
    code: -32602, message: 'failed to deserialize parameters: invalid type: integer `5`, expected a string',
  });
});

test('secrets_get failures: locked vault, bad ciphertext, variables the platform refuses', async (t) => {
  const fixture = baseFixture({
    secrets: [
      { project_id: 'p1', key_name: 'GOOD', value: 'fine' },
      { project_id: 'p1', key_name: 'BAD=KEY', value: 'value-behind-bad-key' },
      { project_id: 'p1', key_name: 'NUL_VALUE', value: 'a\u0000b' },
    ],
    sql: [`INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('f', 'p1', 'FOREIGN', ${FOREIGN_VALUE_SQL})`],
  });
  const locked = await connectClient(t, { fixture, unlocked: false });
  for (const key of ['GOOD', 'MISSING']) {
    assert.deepEqual(await callError(locked.client, 'secrets_get', { project_id: 'p1', key }),
      { code: -32603, message: 'Vault is locked' });
  }

  const { client } = await connectClient(t, { fixture });
  assert.deepEqual(await callError(client, 'secrets_get', { project_id: 'p1', key: 'FOREIGN' }),
    { code: -32603, message: 'Decryption error: authenticated cipher failure' });
  for (const key of ['BAD=KEY', 'NUL_VALUE']) {
    const error = await callError(client, 'secrets_get', { project_id: 'p1', key });
    assert.equal(error.code, -32603);
    assert.ok(error.message.includes(JSON.stringify(key)), error.message);
    assert.ok(!error.message.includes('value-behind-bad-key'));
  }
  // The server goes on serving.
  assert.equal(await callText(client, 'secrets_get', { project_id: 'p1', key: 'GOOD' }), INJECTED('GOOD'));
});

test('the secret tools pass the gate and the validator first', async (t) => {
  const fixture = baseFixture({
    projects: [{ id: 'p1' }, { id: 'p2' }, { id: 'off', agent_enabled: 0 }],
    tokens: [{ token: TEST_TOKEN, project_id: 'p1', permissions: 'rw' }, { token: 'kldr_agt_write-only', project_id: 'p1', permissions: 'w' }],
  });
  const vault = makeVault(t, fixture);
  const { client } = await connectClient(t, { vault });
  for (const tool of ['secrets_get', 'secrets_list', 'env_inject', 'env_export']) {
    const args = { project_id: 'p2', key: 'K', format: 'json' };
    assert.deepEqual(await callError(client, tool, args), { code: -32001, message: 'Token does not have access to this project' }, tool);
    assert.deepEqual(await callError(client, tool, { ...args, project_id: 'off' }),
      { code: -32001, message: 'Agent access is disabled for this project' }, tool);
  }
  const unknown = await connectClient(t, { vault, token: 'kldr_agt_not-in-the-vault' });
  assert.deepEqual(await callError(unknown.client, 'secrets_list', { project_id: 'p1' }),
    { code: -32001, message: 'Invalid or expired token' });
  const writeOnly = await connectClient(t, { vault, token: 'kldr_agt_write-only' });
  assert.deepEqual(await callError(writeOnly.client, 'secrets_get', { project_id: 'p1', key: 'K' }),
    { code: -32001, message: "Token does not have 'r' permission for secrets (has: 'w')" });
});

test('secrets_list names keys by byte order with their types, also with the vault locked', async (t) => {
  const fixture = baseFixture({
    projects: [{ id: 'p1' }, { id: 'empty' }, { id: 'single' }],
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'rw' }],
    secrets: [
      { project_id: 'p1', key_name: 'b_lower', value: '1', secret_type: null },
      { project_id: 'p1', key_name: 'A_UPPER', value: '2', secret_type: 'generated_hex' },
      { project_id: 'p1', key_name: 'Z', value: '3' },
      { project_id: 'single', key_name: 'ONLY', value: '4' },
    ],
  });
  const { client } = await connectClient(t, { fixture, unlocked: false });
  assert.equal(await callText(client, 'secrets_list', { project_id: 'p1', branch: null }),
    'Found 3 secrets in project:\n- A_UPPER (generated_hex)\n- Z (env_var)\n- b_lower');
  assert.equal(await callText(client, 'secrets_list', { project_id: 'single' }), 'Found 1 secrets in project:\n- ONLY (env_var)');
  assert.equal(await callText(client, 'secrets_list', { project_id: 'empty' }), 'No secrets found in this project.');
});

test('a broken secrets table is a database error', async (t) => {
  const { client } = await connectClient(t, {
    fixture: baseFixture({ sql: ["INSERT INTO secrets (id, project_id, key_name) VALUES ('x', 'p1', x'01')"] }),
  });
  const error = await callError(client, 'secrets_list', { project_id: 'p1' });
  assert.equal(error.code, -32603);
  assert.match(error.message, /^Database error: mismatched types/);

  const dropped = await connectClient(t, { fixture: baseFixture({ sql: ['DROP TABLE secrets'] }) });
  for (const [tool, args] of [['secrets_get', { key: 'K' }], ['secrets_list', {}], ['env_inject', {}], ['env_export', { format: 'json' }]]) {
    assert.deepEqual(await callError(dropped.client, tool, { project_id: 'p1', ...args }),
      { code: -32603, message: 'Database error: no such table: secrets' }, tool);
  }
});

test('env_inject sets every secret and names the ones that do not decrypt', async (t) => {
  const fixture = baseFixture({
    projects: [{ id: 'p1' }, { id: 'mixed' }, { id: 'empty' }, { id: 'bad' }],
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'rw' }],
    secrets: [
      { project_id: 'p1', key_name: 'A', value: '1' },
      { project_id: 'p1', key_name: 'B', value: '2' },
      { project_id: 'p1', key_name: 'C', value: '3' },
      { project_id: 'mixed', key_name: 'FINE', value: 'x' },
      { project_id: 'bad', key_name: 'BEFORE', value: 'x' },
      { project_id: 'bad', key_name: 'HAS=EQUALS', value: 'x' },
    ],
    sql: [
      `INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('f1', 'mixed', 'LOST_1', ${FOREIGN_VALUE_SQL})`,
      `INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('f2', 'mixed', 'LOST_2', ${FOREIGN_VALUE_SQL})`,
    ],
  });
  const vault = makeVault(t, fixture);
  const { client } = await connectClient(t, { vault });
  assert.equal(await callText(client, 'env_inject', { project_id: 'p1' }), 'Successfully injected 3 secrets to environment variables.');
  assert.equal(await callText(client, 'env_inject', { project_id: 'empty', branch: 'main' }),
    'Successfully injected 0 secrets to environment variables.');
  assert.equal(await callText(client, 'env_inject', { project_id: 'mixed' }), 'Injected 1 secrets. Failed to decrypt: LOST_1, LOST_2');
  const refused = await callError(client, 'env_inject', { project_id: 'bad' });
  assert.equal(refused.code, -32603);
  assert.ok(refused.message.includes('"HAS=EQUALS"'), refused.message);
  assert.equal(await callText(client, 'env_inject', { project_id: 'p1' }), 'Successfully injected 3 secrets to environment variables.');

  const locked = await connectClient(t, { vault, unlocked: false });
  assert.deepEqual(await callError(locked.client, 'env_inject', { project_id: 'p1' }), { code: -32603, message: 'Vault is locked' });
});
