#!/bin/sh
# Runs the MCP end-to-end tests: installs the pinned SDK with `npm ci` when it is missing (one
# install at a time, whichever build runs first), then every *.test.mjs with node's test runner.
# Needs KELD_BIN and MCP_FIXTURE_TOOL (CTest sets them).
set -eu
cd "$(dirname "$0")"
if [ ! -d node_modules/@modelcontextprotocol/sdk ]; then
  flock .npm-install.lock sh -c '[ -d node_modules/@modelcontextprotocol/sdk ] || npm ci --no-audit --no-fund --loglevel=error'
fi
exec node --test --test-concurrency=4 ./*.test.mjs
