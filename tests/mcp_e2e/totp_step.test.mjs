// get_totp across the end of a 30-second step. When the build found libfaketime
// (KELD_FAKETIME_LIB), the server runs with its clock a whole number of seconds ahead of ours, so
// that a step ends a few seconds after it starts; the server still reads its clock the way it
// always does. Without the library the test waits for the real clock, up to a whole step.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { connectClient } from './harness.mjs';
import { checkedTotp, oathtool, SEED, vaultFixture } from './vault_helpers.mjs';

const STEP_MS = 30000;
// How many seconds before the end of a step the server's clock starts: time enough to start it.
const LEAD_SECONDS = 3;

// The server's environment and how far its clock runs ahead of ours.
function serverClock() {
  const library = process.env.KELD_FAKETIME_LIB;
  if (!library) return { env: {}, aheadMs: 0 };
  const now = Math.floor(Date.now() / 1000);
  const ahead = (((30 - LEAD_SECONDS - (now % 30)) % 30) + 30) % 30;
  return {
    env: {
      LD_PRELOAD: library,
      FAKETIME: `+${ahead}`,
      FAKETIME_DONT_FAKE_MONOTONIC: '1',
      // The sanitizer builds: their runtime need not come first when libfaketime is preloaded.
      ASAN_OPTIONS: 'verify_asan_link_order=0',
    },
    aheadMs: ahead * 1000,
  };
}

test('get_totp across a step boundary: the last second of a step, then the next step', async (t) => {
  // A server that took so long to start that its step is already in its last second is left
  // for another one (a few tries), rather than waiting for the step after.
  let client, aheadMs;
  for (let tries = 0; ; ++tries) {
    const clock = serverClock();
    ({ client } = await connectClient(t, { fixture: vaultFixture(), env: clock.env }));
    aheadMs = clock.aheadMs;
    if (!aheadMs || tries === 4 || STEP_MS - ((Date.now() + aheadMs) % STEP_MS) > 1000) break;
  }
  const now = () => Date.now() + aheadMs;
  // Early in the last second of a step (by the server's clock), then every 250 ms until a reply
  // comes from the next step (at most 10 calls a minute pass the rate limit); every reply is
  // checked against oathtool at the second it came in.
  const start = now();
  await new Promise((resolve) => setTimeout(resolve, (STEP_MS - (start % STEP_MS) + STEP_MS - 900) % STEP_MS));
  const boundary = Math.ceil(now() / STEP_MS) * (STEP_MS / 1000);
  const seen = [];
  do {
    if (seen.length) await new Promise((resolve) => setTimeout(resolve, 250));
    seen.push(await checkedTotp(client, aheadMs));
  } while (seen.at(-1).at < boundary && seen.length < 10);
  const last = seen.findLast((s) => s.at < boundary);
  const next = seen.at(-1);
  const lefts = `seconds left seen: ${seen.map((s) => s.left)}`;
  assert.equal(last?.left, 1, lefts);
  assert.ok(next.at >= boundary, lefts);
  // The code changes with the step, unless the two steps' codes happen to be the same (once in a
  // million): each was checked against oathtool at its own second above.
  if (oathtool(SEED, last.at) !== oathtool(SEED, next.at)) assert.notEqual(next.code, last.code);
});
