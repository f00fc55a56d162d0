// get_totp against the real clock across the end of a 30-second step. A file of its own: it waits
// for the next step to come near, and runs beside the other files meanwhile.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connectClient } from './harness.mjs';
import { checkedTotp, vaultSpec } from './vault_helpers.mjs';

const STEP_MS = 30000;

test('get_totp across a step boundary: the last second of a step, then the next step', async (t) => {
  const { client } = await connectClient(t, { spec: vaultSpec() });
  // Early in the last second of a step, then every 250 ms until a reply comes from the next step
  // (at most 10 calls a minute pass the rate limit); every reply is checked against oathtool at
  // the second it came in.
  const start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, (STEP_MS - (start % STEP_MS) + STEP_MS - 900) % STEP_MS));
  const boundary = Math.ceil(Date.now() / STEP_MS) * (STEP_MS / 1000);
  const seen = [];
  do {
    if (seen.length) await new Promise((resolve) => setTimeout(resolve, 250));
    seen.push(await checkedTotp(client));
  } while (seen.at(-1).at < boundary && seen.length < 10);
  const last = seen.findLast((s) => s.at < boundary);
  const next = seen.at(-1);
  const lefts = `seconds left seen: ${seen.map((s) => s.left)}`;
  assert.equal(last?.left, 1, lefts);
  assert.ok(next.at >= boundary, lefts);
  assert.notEqual(next.code, last.code);
});
