// keld mcp under the official MCP TypeScript SDK client: the handshake, the catalogue, the
// housekeeping requests, refusals and concurrency.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EmptyResultSchema, ErrorCode, McpError } from '@modelcontextprotocol/sdk/types.js';

import { connectClient, startRaw } from './harness.mjs';

const TOOL_NAMES = [
  'secrets_get', 'secrets_list', 'secrets_set', 'generate_and_store_secret', 'env_inject', 'env_export',
  'projects_list', 'status', 'detect_project', 'schemas_list', 'schemas_get', 'schemas_create',
  'schemas_get_versions', 'schemas_check_drift', 'search_vault', 'get_credential', 'list_credentials',
  'generate_password', 'get_totp',
];

async function rpcFailure(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof McpError, `expected an McpError, got ${error}`);
    return error;
  }
  assert.fail('the request succeeded');
}

test('the handshake names the server, its version, its one capability and its instructions', async (t) => {
  const { client } = await connectClient(t);
  assert.deepEqual(client.getServerVersion(), { name: 'keldris', version: '2.2.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.match(client.getInstructions(), /^Keldris MCP Server - Securely access secrets/);
  assert.match(client.getInstructions(), /Rate limit: 10 credential reads per minute\.$/);
});

test('tools/list gives the nineteen tools once each, with schemas the SDK accepts', async (t) => {
  const { client } = await connectClient(t);
  const { tools, nextCursor } = await client.listTools();
  assert.equal(nextCursor, undefined);
  assert.deepEqual(tools.map((tool) => tool.name).sort(), [...TOOL_NAMES].sort());
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object');
    assert.equal(tool.inputSchema.$schema, 'http://json-schema.org/draft-07/schema#');
    assert.ok(tool.description.length > 0);
  }
  const secretsGet = tools.find((tool) => tool.name === 'secrets_get');
  assert.deepEqual(secretsGet.inputSchema, {
    $schema: 'http://json-schema.org/draft-07/schema#',
    description: 'Request to get a single secret',
    properties: {
      branch: { description: 'Optional branch or environment name', nullable: true, type: 'string' },
      key: { description: 'Secret key name, e.g., DATABASE_URL', type: 'string' },
      project_id: { description: 'Project ID in UUID format', type: 'string' },
    },
    required: ['project_id', 'key'],
    title: 'GetSecretRequest',
    type: 'object',
  });
  const generate = tools.find((tool) => tool.name === 'generate_and_store_secret');
  assert.equal(Object.keys(generate.inputSchema.properties).length, 19);
  assert.deepEqual(generate.inputSchema.required, ['project_id', 'key', 'generator_type']);
  assert.deepEqual(generate.inputSchema.properties.length, {
    description: 'Optional length for password/pin generation', format: 'uint8', maximum: 255, minimum: 0,
    nullable: true, type: 'integer',
  });
  assert.deepEqual(generate.inputSchema.properties.jwt_custom_claims, { description: 'JWT custom claims JSON object' });
  const status = tools.find((tool) => tool.name === 'status');
  assert.equal(status.inputSchema.properties, undefined);
  assert.equal(status.inputSchema.required, undefined);
});

test('ping and the empty prompt and resource lists', async (t) => {
  const { client } = await connectClient(t);
  assert.deepEqual(await client.ping(), {});
  assert.deepEqual(await client.listPrompts({ cursor: 'ignored' }), { prompts: [] });
  assert.deepEqual(await client.listResources(), { resources: [] });
  assert.deepEqual(await client.listResourceTemplates(), { resourceTemplates: [] });
});

test('the methods the server does not serve are refused with -32601 and their name', async (t) => {
  const { client } = await connectClient(t);
  const cases = [
    ['resources/read', () => client.readResource({ uri: 'file:///x' })],
    ['resources/subscribe', () => client.subscribeResource({ uri: 'file:///x' })],
    ['resources/unsubscribe', () => client.unsubscribeResource({ uri: 'file:///x' })],
    ['prompts/get', () => client.getPrompt({ name: 'x' })],
    ['logging/setLevel', () => client.setLoggingLevel('info')],
    ['completion/complete', () => client.complete({ ref: { type: 'ref/prompt', name: 'x' }, argument: { name: 'a', value: 'b' } })],
  ];
  for (const [method, call] of cases) {
    const error = await rpcFailure(call());
    assert.equal(error.code, ErrorCode.MethodNotFound, method);
    assert.match(error.message, new RegExp(method.replace('/', '\\/') + '$'), method);
  }
  const unknown = await rpcFailure(client.request({ method: 'sampling/nothing', params: {} }, EmptyResultSchema));
  assert.equal(unknown.code, ErrorCode.MethodNotFound);
});

test('tools/call refuses unknown tools and unreadable arguments with -32602', async (t) => {
  const { client } = await connectClient(t);
  const cases = [
    [{ name: 'SECRETS_GET', arguments: {} }, 'tool not found'],
    [{ name: 'no_such_tool' }, 'tool not found'],
    [{ name: 'secrets_get' }, 'failed to deserialize parameters: missing field `project_id`'],
    [{ name: 'secrets_get', arguments: { key: 'K' } }, 'failed to deserialize parameters: missing field `project_id`'],
    [{ name: 'secrets_get', arguments: { project_id: 'p' } }, 'failed to deserialize parameters: missing field `key`'],
    [{ name: 'secrets_get', arguments: { project_id: 1, key: 2 } },
      'failed to deserialize parameters: invalid type: integer `2`, expected a string'],
    [{ name: 'generate_and_store_secret', arguments: { project_id: 'p', key: 'k', generator_type: 'pin', length: 300 } },
      'failed to deserialize parameters: invalid value: integer `300`, expected u8'],
    [{ name: 'search_vault', arguments: { query: 'q', limit: -1 } },
      'failed to deserialize parameters: invalid value: integer `-1`, expected u32'],
    [{ name: 'list_credentials', arguments: { limit: 20.5 } },
      'failed to deserialize parameters: invalid type: floating point `20.5`, expected u32'],
    [{ name: 'generate_password', arguments: { uppercase: 1, length: '12' } },
      'failed to deserialize parameters: invalid type: string "12", expected u32'],
    [{ name: 'get_totp', arguments: { credential_id: null } },
      'failed to deserialize parameters: invalid type: null, expected a string'],
  ];
  for (const [params, message] of cases) {
    const error = await rpcFailure(client.callTool(params));
    assert.equal(error.code, ErrorCode.InvalidParams, JSON.stringify(params));
    assert.ok(error.message.endsWith(message), `${JSON.stringify(params)}: ${error.message}`);
  }
});

test('25 concurrent calls are each answered under their own id', async (t) => {
  const { client } = await connectClient(t);
  // Each call carries a different wrong value, and its error names that value: a reply matched
  // to another request's id would name another number.
  const calls = Array.from({ length: 25 }, (_, i) =>
    rpcFailure(client.callTool({ name: 'secrets_get', arguments: { project_id: 'p', key: 1000 + i } })));
  const errors = await Promise.all(calls);
  errors.forEach((error, i) => {
    assert.equal(error.code, ErrorCode.InvalidParams);
    assert.ok(error.message.endsWith(`invalid type: integer \`${1000 + i}\`, expected a string`), error.message);
  });
});

test('the end of input with requests in flight: every reply written, then status 0', async (t) => {
  const session = startRaw(t);
  const initialize = await session.handshake();
  assert.equal(initialize.result.protocolVersion, '2024-11-05');
  const ids = Array.from({ length: 25 }, (_, i) => i + 1);
  for (const id of ids) {
    session.send({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'get_totp', arguments: {} } });
  }
  session.send({ jsonrpc: '2.0', id: 'last', method: 'tools/list' });
  const { code, lines } = await session.finish();
  assert.equal(code, 0);
  assert.deepEqual(lines.map((line) => line.id).sort(), [...ids, 'last'].sort());
  for (const line of lines.filter((l) => l.id !== 'last')) {
    assert.deepEqual(line, {
      jsonrpc: '2.0', id: line.id,
      error: { code: -32602, message: 'failed to deserialize parameters: missing field `credential_id`' },
    });
  }
});
