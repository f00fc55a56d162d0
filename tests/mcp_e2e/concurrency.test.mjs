// Sixteen callers at once through the official SDK client: on one server (its worker threads
// share the state, the pool and the access checks) and as sixteen servers on one vault file.
// The ThreadSanitizer build runs these too (scripts/test tsan).

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connectClient, makeVault } from './harness.mjs';
import { baseFixture, callText, histories, storedSecrets } from './secret_helpers.mjs';

const CALLERS = 16;
const ROUNDS = 3;
const INJECTED = (key) => `Secret "${key}" has been injected to the environment variable. You can now use it in your code.`;
const LISTING = 'Available projects (1):\n- one (ID: p1)';

// One caller's rounds: its own key written and read back, the project list, the shared key.
async function caller(client, id) {
  const own = `KEY_${id}`;
  for (let round = 1; round <= ROUNDS; round++) {
    const [written, listing, shared] = await Promise.all([
      callText(client, 'secrets_set', { project_id: 'p1', key: own, value: `${own} round ${round}` }),
      callText(client, 'projects_list', {}),
      callText(client, 'secrets_set', { project_id: 'p1', key: 'SHARED', value: `${own} round ${round}` }),
    ]);
    assert.equal(written, `Secret "${own}" has been ${round === 1 ? 'created' : 'updated'} successfully.`);
    assert.equal(listing, LISTING);
    assert.match(shared, /^Secret "SHARED" has been (created|updated) successfully\.$/);
    assert.equal(await callText(client, 'secrets_get', { project_id: 'p1', key: own }), INJECTED(own));
  }
}

// Every caller's own key holds its last round with the earlier ones as versions; the shared key
// was written CALLERS * ROUNDS times and no version was lost.
function assertEveryWriteKept(vault) {
  const current = storedSecrets(vault, 'p1');
  const past = histories(vault);
  assert.equal(current.size, CALLERS + 1);
  for (let id = 0; id < CALLERS; id++) {
    const own = `KEY_${id}`;
    assert.deepEqual(current.get(own), [{ value: `${own} round ${ROUNDS}`, type: 'env_var', version: ROUNDS }]);
    assert.deepEqual((past.get(own) ?? []).map((v) => v.value),
      Array.from({ length: ROUNDS - 1 }, (_, i) => `${own} round ${i + 1}`));
  }
  const [shared] = current.get('SHARED');
  assert.equal(shared.version, CALLERS * ROUNDS);
  const versions = past.get('SHARED');
  assert.deepEqual(versions.map((v) => v.version), Array.from({ length: CALLERS * ROUNDS - 1 }, (_, i) => i + 1));
  assert.equal(new Set([shared.value, ...versions.map((v) => v.value)]).size, CALLERS * ROUNDS);
}

test('sixteen concurrent callers on one server: every reply right, every write kept', async (t) => {
  const vault = makeVault(t, baseFixture());
  const { client } = await connectClient(t, { vault });
  await Promise.all(Array.from({ length: CALLERS }, (_, id) => caller(client, id)));
  assertEveryWriteKept(vault);
});

test('sixteen servers on one vault file, each with its own client, all at once', async (t) => {
  const vault = makeVault(t, baseFixture());
  const clients = await Promise.all(Array.from({ length: CALLERS }, () => connectClient(t, { vault })));
  await Promise.all(clients.map(({ client }, id) => caller(client, id)));
  assertEveryWriteKept(vault);
});
