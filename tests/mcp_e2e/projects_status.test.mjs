// projects_list, detect_project and status through the official SDK client.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { connectClient, makeVault, TEST_TOKEN } from './harness.mjs';
import { callError, callText, sql } from './secret_helpers.mjs';

const HINT = '\n\nTo associate this directory with a project:\n1. Open Keldris\n2. Go to project settings\n'
  + "3. Set the 'Root Path' to this directory";

function scratch(t) {
  const dir = realpathSync(mkdtempSync(path.join(tmpdir(), 'keld-detect-')));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('projects_list shows the projects in scope by name and records nothing', async (t) => {
  const projects = [{ id: 'id-b', name: 'b' }, { id: 'id-a', name: 'a' }, { id: 'id-c', name: 'c' }, { id: 'id-B', name: 'B' }];
  const global = makeVault(t, {
    projects,
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'r', allowed_projects: '["id-a","id-b","id-c"]' }],
  });
  const { client } = await connectClient(t, { vault: global });
  const listing = 'Available projects (3):\n- a (ID: id-a)\n- b (ID: id-b)\n- c (ID: id-c)';
  assert.equal(await callText(client, 'projects_list', {}), listing);
  assert.equal(await callText(client, 'projects_list', { anything: [1, 2] }), listing);
  assert.deepEqual(sql(global, 'SELECT use_count FROM agent_tokens'), [{ use_count: 6 }]);

  // A project token with automatic revocation on: the foreign projects are left out quietly.
  const scoped = makeVault(t, {
    settings: { agent_anomaly_detection_enabled: 1, agent_auto_revoke_on_anomaly: 1 },
    projects,
    tokens: [{ token: TEST_TOKEN, project_id: 'id-c', permissions: 'r' }],
  });
  const own = await connectClient(t, { vault: scoped });
  assert.equal(await callText(own.client, 'projects_list', {}), 'Available projects (1):\n- c (ID: id-c)');
  assert.deepEqual(sql(scoped, 'SELECT count(*) AS n FROM agent_anomalies'), [{ n: 0 }]);
  assert.deepEqual(sql(scoped, 'SELECT count(*) AS n FROM agent_project_access'), [{ n: 0 }]);
  assert.deepEqual(sql(scoped, 'SELECT revoked FROM agent_tokens'), [{ revoked: 0 }]);

  const none = makeVault(t, { projects, tokens: [{ token: TEST_TOKEN, project_id: 'elsewhere', permissions: 'r' }] });
  const nobody = await connectClient(t, { vault: none });
  assert.equal(await callText(nobody.client, 'projects_list', {}), 'No accessible projects found for this token.');

  const broken = makeVault(t, { tokens: [{ token: TEST_TOKEN, permissions: 'r' }], sql: ['DROP TABLE projects'] });
  const failing = await connectClient(t, { vault: broken });
  assert.deepEqual(await callError(failing.client, 'projects_list', {}), { code: -32603, message: 'Database error: no such table: projects' });

  // A project switch the access check cannot read fails the whole listing.
  const unreadable = makeVault(t, {
    projects: [{ id: 'id-a', name: 'a' }, { id: 'id-b', name: 'b' }],
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'r' }],
    sql: ["UPDATE projects SET agent_enabled = 'yes' WHERE id = 'id-b'"],
  });
  const checking = await connectClient(t, { vault: unreadable });
  const error = await callError(checking.client, 'projects_list', {});
  assert.equal(error.code, -32603);
  assert.match(error.message, /^Access check failed: /);
});

test('detect_project picks the longest canonical root that holds the path', async (t) => {
  const dir = scratch(t);
  for (const folder of ['work/api/src', 'work/other', 'project/src', 'elsewhere']) mkdirSync(path.join(dir, folder), { recursive: true });
  writeFileSync(path.join(dir, 'work/api/src/main.cpp'), '');
  symlinkSync(path.join(dir, 'work'), path.join(dir, 'link'));
  execFileSync('mkfifo', [path.join(dir, 'work/pipe')]);
  const vault = makeVault(t, {
    projects: [
      { id: 'work', name: 'Work', root_path: path.join(dir, 'work') },
      { id: 'api', name: 'API', root_path: path.join(dir, 'link/api/') },
      { id: 'twin', name: 'Twin', root_path: path.join(dir, 'work/api') },
      { id: 'proj', name: 'Proj', root_path: path.join(dir, 'proj') },
      { id: 'gone', name: 'Gone', root_path: path.join(dir, 'gone') },
      { id: 'none', name: 'None', root_path: null },
      { id: 'foreign', name: 'Foreign', root_path: path.join(dir, 'elsewhere') },
      { id: 'here', name: 'Here', root_path: process.cwd() },
    ],
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'r', allowed_projects: '["work","api","twin","proj","gone","none","here"]' }],
  });
  const { client } = await connectClient(t, { vault });
  const detected = (id, name) => `Detected project: ${name} (ID: ${id})\n\nYou can now use this project ID with other MCP tools.`;
  const cases = [
    [path.join(dir, 'work/api/src/main.cpp'), detected('api', 'API')],
    [path.join(dir, 'link/api'), detected('api', 'API')],
    [path.join(dir, 'work/other'), detected('work', 'Work')],
    [path.join(dir, 'work/pipe'), detected('work', 'Work')],
    [path.join(dir, 'project/src'), `No project found for path: ${path.join(dir, 'project/src')}${HINT}`],
    [path.join(dir, 'elsewhere'), `No project found for path: ${path.join(dir, 'elsewhere')}${HINT}`],
    [path.join(dir, 'missing'), `Could not resolve path '${path.join(dir, 'missing')}': No such file or directory (os error 2)`],
    ['', "Could not resolve path '': No such file or directory (os error 2)"],
    ['.', detected('here', 'Here')],  // the server's own folder, which it inherited from this test
  ];
  for (const [target, expected] of cases) assert.equal(await callText(client, 'detect_project', { path: target }), expected, target);
  assert.deepEqual(await callError(client, 'detect_project', { path: null }),
    { code: -32602, message: 'failed to deserialize parameters: invalid type: null, expected a string' });
  assert.deepEqual(sql(vault, 'SELECT count(*) AS n FROM agent_anomalies'), [{ n: 0 }]);

  sql(vault, 'DROP TABLE projects');
  assert.deepEqual(await callError(client, 'detect_project', { path: dir }), { code: -32603, message: 'Database error: no such table: projects' });
});

test('status reports database, vault, token and policies without any access check', async (t) => {
  const now = Math.floor(Date.now() / 1000);
  const vault = makeVault(t, {
    settings: { mcp_write_policy: '  DENY ', mcp_prompt_injection_guard_enabled: 0 },
    tokens: [
      { token: TEST_TOKEN, permissions: 'rw', expires_at: now + 30 * 86400 + 43200 },
      { token: 'kldr_agt_revoked-token', permissions: null, expires_at: now + 86400 * 9, revoked: 1 },
      { token: 'kldr_agt_expired-token', permissions: 'r', expires_at: now - 100 },
      { token: 'kldr_agt_forever-token', permissions: 'r', expires_at: null, revoked: null },
    ],
  });
  const head = (vaultLine) => `MCP Server: keldris v2.2.0\nDatabase: Connected\n${vaultLine}\n`;
  const policy = '\nWrite Policy: deny\nDestructive Policy: confirm\nPrompt Guard: disabled';
  const cases = [
    [TEST_TOKEN, true, 'Token: Found (permissions: rw)\nToken Status: VALID (30 days left)'],
    ['kldr_agt_revoked-token', true, 'Token: Found (permissions: )\nToken Status: REVOKED'],
    ['kldr_agt_expired-token', true, 'Token: Found (permissions: r)\nToken Status: EXPIRED'],
    ['kldr_agt_forever-token', false, 'Token: Found (permissions: r)\nToken Status: VALID (no expiry)'],
    ['kldr_agt_unknown-token', true, 'Token: Invalid or not found'],
  ];
  for (const [token, unlocked, tokenLines] of cases) {
    const { client } = await connectClient(t, { vault, token, unlocked });
    // Switched off by the desktop application while the server runs: the gate refuses, status answers.
    sql(vault, 'UPDATE agent_settings SET enabled = 0');
    assert.deepEqual(await callError(client, 'projects_list', {}), { code: -32001, message: 'Agent bridge is disabled in settings' });
    const vaultLine = unlocked ? 'Vault: Unlocked' : 'Vault: Locked (start Keldris app to unlock)';
    assert.equal(await callText(client, 'status', { ignored: true }), head(vaultLine) + tokenLines + policy, token);
    sql(vault, 'UPDATE agent_settings SET enabled = 1');
  }
  assert.deepEqual(sql(vault, 'SELECT sum(use_count) AS n FROM agent_tokens'), [{ n: 0 }]);
});
