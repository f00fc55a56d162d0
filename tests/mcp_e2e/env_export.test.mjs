// env_export through the official SDK client: every format read back exactly by its own reader
// (python3-dotenv, JSON, bash sourcing the file), and nothing stored in a value ever runs.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { connectClient, makeVault, TEST_TOKEN } from './harness.mjs';
import { baseFixture, callError, callReply, callText, FOREIGN_VALUE_SQL } from './secret_helpers.mjs';

const PYTHON = '/usr/bin/python3';

function scratch(t) {
  const dir = mkdtempSync(path.join(tmpdir(), 'keld-export-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Values a careless format lets a reader expand, run or split.
function hostile(markerDir) {
  return {
    PLAIN: 'value',
    EMPTY: '',
    SPACES: '  two  words  ',
    HASH: 'a # not a comment',
    DOUBLE_QUOTES: 'say "hi" "',
    SINGLE_QUOTES: "it's 'quoted''",
    COMMAND: `$(touch ${path.join(markerDir, 'command')})`,
    BACKTICK: `\`touch ${path.join(markerDir, 'backtick')}\``,
    EXPANSION: '${HOME} $HOME $$ !! ~ *',
    MULTI_LINE: 'line one\nline two\n',
    CARRIAGE: 'before\rafter',
    EQUALS: 'a=b=c',
    UNICODE: 'grüße ☃ \u2028',
  };
}

function vaultOf(t, values) {
  return makeVault(t, baseFixture({
    secrets: Object.entries(values).map(([key_name, value]) => ({ project_id: 'p1', key_name, value })),
  }));
}

test('dotenv is read back exactly by python3-dotenv', async (t) => {
  const dir = scratch(t);
  // Dotenv readers decode backslash escapes inside double quotes, so backslashes are escaped.
  // (python-dotenv 0.21 cannot read a quoted value that ends with a backslash at all.)
  const values = { ...hostile(dir), BACKSLASH: 'C:\\new\\table\\ x', ESCAPED_QUOTE: '\\"' };
  const { client } = await connectClient(t, { vault: vaultOf(t, values) });
  for (const format of ['dotenv', 'ENV']) {
    const text = await callText(client, 'env_export', { project_id: 'p1', format });
    const script = 'import io, json, sys\nfrom dotenv import dotenv_values\n'
      + "print(json.dumps(dotenv_values(stream=io.StringIO(sys.stdin.buffer.read().decode('utf-8')), interpolate=False)))";
    assert.deepEqual(JSON.parse(execFileSync(PYTHON, ['-c', script], { input: text, encoding: 'utf8' })), values);
  }
  assert.ok(!existsSync(path.join(dir, 'command')) && !existsSync(path.join(dir, 'backtick')));
});

test('json is read back exactly, backslashes and controls included', async (t) => {
  const values = { ...hostile(scratch(t)), BACKSLASH: 'C:\\new\\table\\', CONTROL: '\u0001\u007f/' };
  const { client } = await connectClient(t, { vault: vaultOf(t, values) });
  const text = await callText(client, 'env_export', { project_id: 'p1', format: 'JSON' });
  assert.deepEqual(JSON.parse(text), values);
  assert.match(text, /^\{\n {2}"/);
});

test('the shell form sourced by bash sets exact values and runs nothing', async (t) => {
  const dir = scratch(t);
  const values = { ...hostile(dir), BACKSLASH: 'C:\\new\\table\\', TRAILING_QUOTE: "end'" };
  const { client } = await connectClient(t, { vault: vaultOf(t, values) });
  for (const format of ['shell', 'Bash']) {
    const text = await callText(client, 'env_export', { project_id: 'p1', format });
    const file = path.join(dir, 'exports.sh');
    writeFileSync(file, text);
    const dump = "import json, os, sys; print(json.dumps({k: os.environ.get(k) for k in sys.argv[1:]}))";
    const out = execFileSync('/bin/bash', ['-c', `set -a; . "$1"; shift; exec ${PYTHON} -c '${dump}' "$@"`, 'bash', file, ...Object.keys(values)],
      { encoding: 'utf8', env: { PATH: process.env.PATH, HOME: dir } });
    assert.deepEqual(JSON.parse(out), values);
  }
  assert.ok(!existsSync(path.join(dir, 'command')), 'a $( ) in a value ran');
  assert.ok(!existsSync(path.join(dir, 'backtick')), 'a backtick in a value ran');
});

test('line forms keep the query order and both rows of a repeated key; json keeps the later', async (t) => {
  const vault = makeVault(t, baseFixture({
    projects: [{ id: 'p1' }, { id: 'empty' }],
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'r' }],
    secrets: [
      { project_id: 'p1', key_name: 'B', value: '2' },
      { project_id: 'p1', key_name: 'A', value: '1' },
      { project_id: 'p1', key_name: 'A', value: 'again' },
    ],
    sql: [`INSERT INTO secrets (id, project_id, key_name, encrypted_value) VALUES ('f', 'p1', 'LOST', ${FOREIGN_VALUE_SQL})`],
  }));
  const { client } = await connectClient(t, { vault });
  assert.equal(await callText(client, 'env_export', { project_id: 'p1', format: 'dotenv', branch: null }), 'A="1"\nA="again"\nB="2"');
  assert.equal(await callText(client, 'env_export', { project_id: 'p1', format: 'shell' }), "export A='1'\nexport A='again'\nexport B='2'");
  assert.deepEqual(JSON.parse(await callText(client, 'env_export', { project_id: 'p1', format: 'json' })), { A: 'again', B: '2' });
  for (const [format, empty] of [['dotenv', ''], ['shell', ''], ['json', '{}']]) {
    assert.equal(await callText(client, 'env_export', { project_id: 'empty', format }), empty);
  }
});

test('env_export refusals', async (t) => {
  const vault = makeVault(t, baseFixture({
    projects: [{ id: 'p1' }, { id: 'keys' }],
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'r' }],
    secrets: [
      { project_id: 'p1', key_name: 'A', value: 'secret-a' },
      { project_id: 'keys', key_name: 'HAS=EQUALS', value: 'secret-b' },
      { project_id: 'keys', key_name: '1NOT_A_NAME', value: 'secret-c' },
    ],
  }));
  const { client } = await connectClient(t, { vault });
  const invalid = { code: -32602, message: 'Invalid format. Use: dotenv, json, shell' };
  for (const format of ['yaml', 'yml', ' json', 'json ', '']) {
    assert.deepEqual(await callError(client, 'env_export', { project_id: 'p1', format }), invalid, format);
  }
  const dotenv = await callError(client, 'env_export', { project_id: 'keys', format: 'dotenv' });
  assert.equal(dotenv.code, -32602);
  assert.ok(dotenv.message.includes('"HAS=EQUALS"') && !dotenv.message.includes('secret-'), dotenv.message);
  const shell = await callError(client, 'env_export', { project_id: 'keys', format: 'shell' });
  assert.equal(shell.code, -32602);
  assert.ok(shell.message.includes('"1NOT_A_NAME"') && !shell.message.includes('secret-'), shell.message);
  assert.deepEqual(await callError(client, 'env_export', { project_id: 'p1', format: 'json', branch: 1 }),
    { code: -32602, message: 'failed to deserialize parameters: invalid type: integer `1`, expected a string' });

  const locked = await connectClient(t, { vault, unlocked: false });
  assert.deepEqual(await callError(locked.client, 'env_export', { project_id: 'p1', format: 'yaml' }), { code: -32603, message: 'Vault is locked' });
});

// Each shape sits in a project of its own between two neighbours (AAA_PRE before it, zz_post after
// it, in the query's key order), and is exported in each form. A form either reads back exactly
// what the json form holds, neighbours included, or refuses the call with -32602 naming the key;
// the table says which.
const OK = 'reads back';
const REFUSED = 'refused';

function shapes(marker) {
  const run = `$(touch ${marker})`;
  // [what, key, value, dotenv, shell]
  return [
    ['a trailing backslash after a blank', 'BS_BLANK', 'x y\\', OK, OK],
    ['two trailing backslashes', 'BS_TWO', 'x y\\\\', OK, OK],
    ['a backslash alone', 'BS_ALONE', '\\', OK, OK],
    ['a Windows folder', 'BS_FOLDER', 'C:\\Program Files\\', OK, OK],
    ['a trailing backslash after a quote', 'BS_QUOTE', 'say "hi\\', OK, OK],
    ['a trailing backslash after an apostrophe', 'BS_APOSTROPHE', "it's\\", OK, OK],
    ['a trailing backslash after a tab', 'BS_TAB', 'a\tb\\', OK, OK],
    ['a trailing backslash after #', 'BS_HASH', 'a#b\\', OK, OK],
    ['a trailing backslash after ${X}', 'BS_DOLLAR', '${X} $(id)\\', OK, OK],
    ['a trailing backslash after a blank and #', 'BS_COMMENT', 'a #b\\', REFUSED, OK],
    ['a trailing backslash after a line feed', 'BS_LINE_FEED', 'a\nb\\', REFUSED, OK],
    ['a trailing backslash after a carriage return', 'BS_CARRIAGE_RETURN', 'a\rb\\', REFUSED, OK],
    ['a trailing backslash after a leading quote', 'BS_LEADING_QUOTE', '"x y\\', REFUSED, OK],
    ['a trailing backslash after a leading tab', 'BS_LEADING_TAB', '\tx\\', REFUSED, OK],
    ['an empty key', '', 'empty key', REFUSED, REFUSED],
    ['NUL in a value', 'NUL_VALUE', 'a\u0000b', REFUSED, REFUSED],
    ['the key _', '_', 'mine', OK, REFUSED],
    ['PWD', 'PWD', '/srv/app', OK, REFUSED],
    ['RANDOM', 'RANDOM', 'fixed', OK, REFUSED],
    ['SHLVL', 'SHLVL', 'deep', OK, REFUSED],
    ['PROMPT_COMMAND', 'PROMPT_COMMAND', run, OK, REFUSED],
    ['BASH_ENV', 'BASH_ENV', run, OK, REFUSED],
    ['quotes and blanks', 'QUOTES', ' say "hi" it\'s  ', OK, OK],
    ['expansions', 'EXPANSIONS', `$HOME \${X} ${run} \`touch ${marker}\` $$ !!`, OK, OK],
    ['line breaks', 'LINE_BREAKS', 'one\ntwo\r\nthree\r', OK, OK],
    ['controls', 'CONTROLS', '\u0001\u001b[31m\u007f\u0085\u2028\t"\'$(id)', OK, OK],
    ['escape lookalikes', 'ESCAPES', '\\" \\n \\r \\\\ x', OK, OK],
  ];
}

const DOTENV_READER = 'import json, sys\nfrom dotenv import dotenv_values\n'
  + 'print(json.dumps(dotenv_values(sys.argv[1], interpolate=False)))';
const ENV_DUMP = "import json, os, sys; print(json.dumps({k: os.environ[k] for k in sys.argv[1:] if k in os.environ}))";

test('every shape reads back with its neighbours in each form, or is refused by its key', async (t) => {
  const dir = scratch(t);
  const marker = path.join(dir, 'ran');
  const table = shapes(marker);
  const vault = makeVault(t, baseFixture({
    settings: { agent_anomaly_detection_enabled: 0, agent_auto_revoke_on_anomaly: 0 },
    projects: table.map((_, i) => ({ id: `s${i}` })),
    tokens: [{ token: TEST_TOKEN, scope_type: 'global', permissions: 'r' }],
    secrets: table.flatMap(([, key, value], i) => [
      { project_id: `s${i}`, key_name: 'AAA_PRE', value: 'before' },
      { project_id: `s${i}`, key_name: key, value },
      { project_id: `s${i}`, key_name: 'zz_post', value: 'p q' },
    ]),
  }));
  const { client } = await connectClient(t, { vault });
  const readers = {
    dotenv: (file) => execFileSync(PYTHON, ['-c', DOTENV_READER, file], { encoding: 'utf8' }),
    shell: (file, keys) => execFileSync('/bin/bash', ['-c', `set -a; . "$1"; shift; exec ${PYTHON} -c '${ENV_DUMP}' "$@"`, 'bash', file, ...keys],
      { encoding: 'utf8', env: { PATH: process.env.PATH, HOME: dir } }),
  };
  // Every shape is tried, and what went wrong is listed for all of them at once.
  const wrong = [];
  const check = (label, fn) => {
    try {
      fn();
    } catch (error) {
      wrong.push(`${label}: ${error.message.split('\n')[0]}`);
    }
  };
  for (const [i, [what, key, value, ...expected]] of table.entries()) {
    const project_id = `s${i}`;
    const stored = { AAA_PRE: 'before', [key]: value, zz_post: 'p q' };
    const json = JSON.parse(await callText(client, 'env_export', { project_id, format: 'json' }));
    check(`${what}: json`, () => assert.deepEqual(json, stored));
    for (const [format, outcome] of [['dotenv', expected[0]], ['shell', expected[1]]]) {
      const reply = await callReply(client, 'env_export', { project_id, format });
      check(`${what}: ${format}`, () => {
        if (outcome === REFUSED) {
          assert.ok(reply.error, 'answered ok');
          assert.equal(reply.error.code, -32602);
          assert.ok(reply.error.message.startsWith(`Key ${JSON.stringify(key)} cannot be written in ${format} format: `), reply.error.message);
          assert.ok(!reply.error.message.includes(value), 'the message shows the value');
          return;
        }
        assert.ok(!reply.error, `refused: ${reply.error?.message}`);
        const file = path.join(dir, `${project_id}.${format}`);
        writeFileSync(file, reply.text);
        assert.deepEqual(JSON.parse(readers[format](file, Object.keys(stored))), json);
      });
    }
  }
  assert.deepEqual(wrong, []);
  assert.ok(!existsSync(marker), 'a value ran');
});
