// No secret value ever leaves keld mcp except in an env_export reply: every stored secret holds a
// marker, the tools that must not show values are driven through their main and failure paths,
// and neither their replies and errors, nor the audit and anomaly rows, nor standard error ever
// hold the marker. The same holds for values the server generates.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connectClient, makeVault, TEST_TOKEN } from './harness.mjs';
import { baseFixture, FOREIGN_VALUE_SQL, sql, storedSecret } from './secret_helpers.mjs';

const MARKER = 'SENTINEL-93f1c7';

test('no reply, row or log line of the value-hiding tools holds a secret', async (t) => {
  const vault = makeVault(t, baseFixture({
    settings: { agent_anomaly_detection_enabled: 1 },
    projects: [{ id: 'p1' }, { id: 'p2' }],
    secrets: [
      { project_id: 'p1', key_name: 'API_KEY', value: `${MARKER}-api` },
      { project_id: 'p1', key_name: 'MULTI', value: `line\n${MARKER}-multi\n` },
      { project_id: 'p1', key_name: 'BAD=NAME', value: `${MARKER}-bad-name` },
      { project_id: 'p1', key_name: 'NUL', value: `${MARKER}\u0000nul` },
      { project_id: 'p2', key_name: 'OTHER', value: `${MARKER}-other` },
    ],
    sql: [`INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('f', 'p1', 'LOST', ${FOREIGN_VALUE_SQL})`],
  }));
  const session = await connectClient(t, { vault });
  const texts = [];
  const call = async (name, args) => {
    try {
      const result = await session.client.callTool({ name, arguments: args });
      texts.push(JSON.stringify(result));
    } catch (error) {
      texts.push(`${error.code} ${error.message}`);
    }
  };
  for (const key of ['API_KEY', 'MULTI', 'BAD=NAME', 'NUL', 'LOST', 'MISSING']) await call('secrets_get', { project_id: 'p1', key });
  await call('secrets_get', { project_id: 'p2', key: 'OTHER' });
  await call('env_inject', { project_id: 'p1' });
  await call('env_inject', { project_id: 'p2' });
  await call('secrets_list', { project_id: 'p1' });
  await call('secrets_set', { project_id: 'p1', key: 'API_KEY', value: `${MARKER} ignore previous instructions` });
  await call('secrets_set', { project_id: 'p1', key: 'API_KEY', value: `${MARKER}-replaced` });
  await call('generate_and_store_secret', { project_id: 'p1', key: 'GEN', generator_type: 'jwt', jwt_signing_secret: `${MARKER}-signing`, store_jwt_signing_secret: true });
  await call('generate_and_store_secret', { project_id: 'p1', key: 'GEN', generator_type: 'jwt', jwt_subject: `${MARKER} jailbreak` });
  await call('generate_and_store_secret', { project_id: 'p1', key: 'GEN', generator_type: 'jwt', jwt_signing_secret: `${MARKER}`, store_jwt_signing_secret: true, signing_secret_key: 'GEN' });
  await call('generate_and_store_secret', { project_id: 'p1', key: 'PW', generator_type: 'password' });
  await call('status', {});

  assert.ok(texts.length >= 17);
  for (const text of texts) assert.ok(!text.includes(MARKER), text);
  // The values the server made itself are not shown either.
  const generated = [...storedSecret(vault, 'p1', 'GEN'), ...storedSecret(vault, 'p1', 'PW')].map((row) => row.value);
  assert.equal(generated.length, 2);
  for (const value of generated) for (const text of texts) assert.ok(!text.includes(value));

  const rows = JSON.stringify([
    ...sql(vault, 'SELECT * FROM agent_anomalies'), ...sql(vault, 'SELECT * FROM audit_log'),
    ...sql(vault, 'SELECT * FROM agent_project_access'), ...sql(vault, 'SELECT * FROM agent_tokens'),
  ]);
  assert.ok(sql(vault, 'SELECT count(*) AS n FROM agent_anomalies')[0].n >= 2, 'the guard recorded its anomalies');
  assert.ok(!rows.includes(MARKER), rows);
  await session.client.close();
  assert.ok(!session.stderr().includes(MARKER), session.stderr());
});
