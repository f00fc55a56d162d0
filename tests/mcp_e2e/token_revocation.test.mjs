// Automatic revocation seen from an agent: a global token whose anomaly threshold is 3 may list
// its projects as often as it likes, but the fourth new project it reads within the hour is
// refused without a value, and the token is revoked.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connectClient, makeVault, TEST_TOKEN } from './harness.mjs';
import { callError, callText, sql } from './secret_helpers.mjs';

test('the fourth new project within the hour revokes a global token and returns nothing', async (t) => {
  const projects = ['p1', 'p2', 'p3', 'p4', 'p5'];
  const vault = makeVault(t, {
    settings: { agent_anomaly_detection_enabled: 1, agent_auto_revoke_on_anomaly: 1, agent_anomaly_project_threshold: 3 },
    projects: projects.map((id) => ({ id, name: `project ${id}` })),
    secrets: projects.map((id) => ({ project_id: id, key_name: 'VALUE', value: `value of ${id}` })),
    tokens: [{ token: TEST_TOKEN, id: 'global-token', scope_type: 'global', permissions: 'rw' }],
  });
  const { client } = await connectClient(t, { vault });
  const listing = `Available projects (5):\n${projects.map((id) => `- project ${id} (ID: ${id})`).join('\n')}`;
  for (let i = 0; i < 2; i++) assert.equal(await callText(client, 'projects_list', {}), listing);
  assert.deepEqual(sql(vault, 'SELECT revoked FROM agent_tokens'), [{ revoked: 0 }]);

  for (const id of ['p1', 'p2', 'p3']) {
    assert.equal(await callText(client, 'secrets_list', { project_id: id }), 'Found 1 secrets in project:\n- VALUE (env_var)');
  }
  assert.equal(await callText(client, 'env_export', { project_id: 'p1', format: 'json' }), '{\n  "VALUE": "value of p1"\n}');

  const refused = await callError(client, 'env_export', { project_id: 'p4', format: 'json' });
  assert.deepEqual(refused, { code: -32001, message: 'Invalid token' });
  const [token] = sql(vault, 'SELECT revoked, revoked_at FROM agent_tokens');
  assert.equal(token.revoked, 1);
  assert.ok(token.revoked_at > 0);
  assert.deepEqual(sql(vault, "SELECT action_taken FROM agent_anomalies WHERE token_id = 'global-token'"), [{ action_taken: 'token_revoked' }]);

  // From now on the gate itself refuses, even for the projects read before.
  assert.deepEqual(await callError(client, 'secrets_list', { project_id: 'p1' }), { code: -32001, message: 'Invalid or expired token' });
  assert.deepEqual(await callError(client, 'projects_list', {}), { code: -32001, message: 'Invalid or expired token' });
});
