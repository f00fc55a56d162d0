// Shared helpers of the MCP end-to-end tests: a fixture vault built by our own fixture builder,
// keld mcp started under the official SDK client, and a raw line-level session for framing tests.
//
// Add a test file as tests/mcp_e2e/<name>.test.mjs; the build copies it into the build folder
// and CTest runs it, as the test mcp_e2e_<name>, with node's built-in test runner against the
// built keld. A tool test looks like:
//
//   test('secrets_list names the keys', async (t) => {
//     const { client } = await connectClient(t, {
//       fixture: { projects: [{ id: 'p1' }], secrets: [{ project_id: 'p1', key_name: 'A', value: 'v' }],
//               tokens: [{ token: TEST_TOKEN, project_id: 'p1' }] },
//     });
//     const reply = await client.callTool({ name: 'secrets_list', arguments: { project_id: 'p1' } });
//     assert.equal(reply.content[0].text, '...');
//   });
//
// `fixture` takes the members of the records in tests/vault/fixture/vault_fixture.hpp (see
// fixture_tool.cpp); `unlocked: false` starts the server without the data key.
//
// Every server is stopped after its test, and a sanitizer's report on its standard error fails
// that test: the sanitizer builds run these tests too (scripts/test tsan with TSAN_OPTIONS, which
// the server is given).

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
}

export const KELD_BIN = required('KELD_BIN');
export const FIXTURE_TOOL = required('MCP_FIXTURE_TOOL');
// The data key of every fixture vault (the same as vault_fixture.hpp's).
export const FIXTURE_KEY_HEX = '6b656c642066697874757265206b65793a206e6f742061207365637265742121';
export const TEST_TOKEN = 'kldr_agt_e2e-test-token-0123456789';

// Builds a vault from a fixture (see fixture_tool.cpp for its members) in a fresh temporary folder,
// removed after the test `t`.
export function makeVault(t, fixture = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'keld-mcp-e2e-'));
  const file = path.join(dir, 'secrets.db');
  execFileSync(FIXTURE_TOOL, [file], { input: JSON.stringify(fixture) });
  t?.after(() => rmSync(dir, { recursive: true, force: true }));
  return { dir, path: file };
}

// The server's whole environment: nothing of the machine's own configuration leaks in.
export function serverEnv({ unlocked = true, extra = {} } = {}) {
  return {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: '/nonexistent-keld-e2e-home',
    ...(process.env.TSAN_OPTIONS ? { TSAN_OPTIONS: process.env.TSAN_OPTIONS } : {}),
    ...(unlocked ? { KELDRIS_DATA_KEY_HEX: FIXTURE_KEY_HEX } : {}),
    ...extra,
  };
}

const SANITIZER_REPORT = /WARNING: ThreadSanitizer:|ERROR: (Thread|Address|Leak)Sanitizer:|: runtime error: /;

// The servers of each test, stopped by one hook after it: every server is stopped before any
// report fails the test (a failing hook skips the hooks after it). The reports are written out
// too: a test that already failed (its server gone) shows no hook's error.
const serversOfTest = new WeakMap();

// `stop` ends one server and gives its whole standard error.
function stopAfterTest(t, stop) {
  if (!t) return;
  let stops = serversOfTest.get(t);
  if (!stops) {
    stops = [];
    serversOfTest.set(t, stops);
    t.after(async () => {
      const reports = [];
      for (const stopOne of stops) {
        const stderr = await stopOne();
        if (SANITIZER_REPORT.test(stderr)) reports.push(stderr);
      }
      if (reports.length === 0) return;
      console.error(`keld mcp reported:\n${reports.join('\n')}`);
      throw new Error('keld mcp reported a sanitizer finding (above)');
    });
  }
  stops.push(stop);
}

// Resolves when `stream` has ended, or after a while in any case.
function ended(stream) {
  return new Promise((resolve) => {
    if (stream.readableEnded) return resolve();
    stream.once('end', resolve);
    stream.once('close', resolve);
    setTimeout(resolve, 10000).unref();
  });
}

function mcpArgs({ vault, token, args }) {
  return ['mcp', '--token', token, '--db-path', vault.path, ...args];
}

// keld mcp under the SDK client, connected (handshake done). Closed after the test.
export async function connectClient(t, { vault, fixture, token = TEST_TOKEN, unlocked = true, env = {}, args = [] } = {}) {
  vault ??= makeVault(t, fixture);
  const transport = new StdioClientTransport({
    command: KELD_BIN,
    args: mcpArgs({ vault, token, args }),
    env: serverEnv({ unlocked, extra: env }),
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const stderrEnded = ended(transport.stderr);
  const client = new Client({ name: 'keld-e2e', version: '1.0.0' });
  await client.connect(transport);
  stopAfterTest(t, async () => {
    await client.close().catch(() => {});
    await stderrEnded;
    return stderr;
  });
  return { client, transport, vault, stderr: () => stderr };
}

// keld mcp as a plain child process, spoken to line by line.
export function startRaw(t, { vault, fixture, token = TEST_TOKEN, unlocked = true, env = {}, args = [] } = {}) {
  vault ??= makeVault(t, fixture);
  const child = spawn(KELD_BIN, mcpArgs({ vault, token, args }), {
    env: serverEnv({ unlocked, extra: env }),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let pending = '';
  let stderr = '';
  const lines = [];
  const waiters = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      const waiter = waiters.shift();
      if (waiter) waiter(line);
      else lines.push(line);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  let closed = false;
  const exited = new Promise((resolve) => child.on('close', (code) => {
    closed = true;
    for (const waiter of waiters.splice(0)) waiter(null);  // no line is coming any more
    resolve(code);
  }));
  child.stdin.on('error', () => {});  // the server may be gone already
  stopAfterTest(t, async () => {
    child.kill();
    await exited;
    return stderr;
  });

  const session = {
    child,
    vault,
    // Writes one message: an object is sent as one JSON line, a string or Buffer as it is.
    send(message) {
      if (typeof message === 'string' || Buffer.isBuffer(message)) child.stdin.write(message);
      else child.stdin.write(JSON.stringify(message) + '\n');
    },
    // The next line of standard output, parsed; fails when the server ended without it.
    async next() {
      let line = lines.shift();
      if (line === undefined && !closed) line = await new Promise((resolve) => waiters.push(resolve));
      if (line === undefined || line === null) throw new Error(`keld mcp ended before the next line; standard error:\n${stderr}`);
      return JSON.parse(line);
    },
    async request(id, method, params) {
      session.send({ jsonrpc: '2.0', id, method, ...(params === undefined ? {} : { params }) });
      return session.next();
    },
    async handshake() {
      const reply = await session.request(0, 'initialize', {
        protocolVersion: '2024-11-05',
        capabilities: {},
        clientInfo: { name: 'raw', version: '1' },
      });
      session.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
      return reply;
    },
    end() {
      child.stdin.end();
    },
    // Ends the input and waits for the exit: { code, lines (the rest of stdout, parsed), stderr }.
    async finish() {
      child.stdin.end();
      const code = await exited;
      if (pending) lines.push(pending);
      return { code, lines: lines.splice(0).map((line) => JSON.parse(line)), stderr };
    },
    stderr: () => stderr,
  };
  return session;
}
