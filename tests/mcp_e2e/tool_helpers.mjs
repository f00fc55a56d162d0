// Helpers of the tool tests: calling a tool, taking its one text item or its JSON-RPC error, and
// reading the vault file beside the running server with the sqlite3 program.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { McpError } from '@modelcontextprotocol/sdk/types.js';

export function call(client, name, args) {
  return client.callTool({ name, arguments: args });
}

// The one text item of a successful call.
export function replyText(reply) {
  assert.equal(reply.isError ?? false, false);
  assert.equal(reply.content.length, 1);
  assert.equal(reply.content[0].type, 'text');
  return reply.content[0].text;
}

// The JSON-RPC error of a call that must fail: { code, message } as the server sent them.
export async function rpcFailure(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof McpError, `expected an McpError, got ${error}`);
    const prefix = `MCP error ${error.code}: `;
    assert.ok(error.message.startsWith(prefix), error.message);
    return { code: error.code, message: error.message.slice(prefix.length) };
  }
  assert.fail('the call succeeded');
}

// One query on the vault file, its output trimmed.
export function sql(vault, query) {
  return execFileSync('sqlite3', [vault.path, query], { encoding: 'utf8' }).trim();
}
