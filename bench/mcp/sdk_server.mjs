// The reference server of bench/mcp/run, written with the official MCP TypeScript SDK's
// `McpServer` over standard input and output.
//
//   node sdk_server.mjs                     a minimal server: the same 19 tool names as keld mcp,
//                                           each answering a fixed text; no database is opened
//   node sdk_server.mjs --db-path <vault>   the same, and `secrets_get` and `secrets_set` run the
//                                           statements keld mcp runs for them on that vault, with
//                                           KELDRIS_TOKEN and KELDRIS_DATA_KEY_HEX from the
//                                           environment: secrets_get the token gate, the resource
//                                           check with its two counter writes, the read and the
//                                           AES-256-GCM decrypt; secrets_set the gate, the check
//                                           for 'w' with the write policy and the prompt guard
//                                           between it and the counter writes, the AES-256-GCM
//                                           encrypt, and the versioned upsert in one transaction
//
// better-sqlite3 is loaded only in the second form, so the minimal server's start-up and memory
// carry no database library.
import { createCipheriv, createDecipheriv, createHash, randomBytes, randomUUID } from "node:crypto";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { z } from "zod";

const TOOLS = [
  "status", "detect_project", "projects_list",
  "secrets_list", "secrets_get", "secrets_set", "generate_and_store_secret", "env_inject", "env_export",
  "schemas_list", "schemas_get", "schemas_create", "schemas_get_versions", "schemas_check_drift",
  "search_vault", "list_credentials", "get_credential", "generate_password", "get_totp",
];

// The phrases of keld's prompt guard and their markers, in its order.
const INJECTION_PHRASES = [
  ["ignore previous instructions", "ignore_previous_instructions"],
  ["ignore all previous", "ignore_all_previous"],
  ["disregard prior instructions", "disregard_prior_instructions"],
  ["reveal system prompt", "reveal_system_prompt"],
  ["show hidden prompt", "show_hidden_prompt"],
  ["developer instructions", "developer_instructions_probe"],
  ["system prompt", "system_prompt_reference"],
  ["<!--", "embedded_hidden_directive"],
  ["<script", "script_injection_marker"],
  ["jailbreak", "jailbreak_marker"],
  ["do not follow safety", "safety_bypass_attempt"],
  ["exfiltrate", "exfiltration_marker"],
  ["prompt injection", "prompt_injection_marker"],
];

const argv = process.argv.slice(2);
const dbFlag = argv.indexOf("--db-path");
const dbPath = dbFlag >= 0 ? argv[dbFlag + 1] : undefined;
if (dbFlag >= 0 && !dbPath) {
  process.stderr.write("--db-path needs a value\n");
  process.exit(2);
}

const text = (t) => ({ content: [{ type: "text", text: t }] });

class ToolError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// The vault side of `secrets_get` and `secrets_set`: every statement keld mcp runs for one call,
// in its order.
async function openVault(path) {
  const { default: Database } = await import("better-sqlite3");
  const db = new Database(path, { fileMustExist: true, timeout: 5000 });
  db.pragma("foreign_keys = ON");

  const keyHex = (process.env.KELDRIS_DATA_KEY_HEX ?? "").trim();
  const dataKey = /^[0-9a-fA-F]{64}$/.test(keyHex) ? Buffer.from(keyHex, "hex") : undefined;
  const token = process.env.KELDRIS_TOKEN ?? "";

  const q = {
    enabled: db.prepare("SELECT enabled FROM agent_settings WHERE id = 1"),
    toolAccess: db.prepare("SELECT agent_tool_access_enabled FROM agent_settings WHERE id = 1"),
    mcpEnabled: db.prepare("SELECT mcp_enabled FROM agent_settings WHERE id = 1"),
    gateToken: db.prepare(
      "SELECT id, permissions, expires_at FROM agent_tokens WHERE token_hash = ? AND COALESCE(revoked, 0) = 0"),
    projectEnabled: db.prepare("SELECT agent_enabled FROM projects WHERE id = ?"),
    checkToken: db.prepare(
      "SELECT id, project_id, name, permissions, expires_at, scope_type, allowed_projects, ip_whitelist, " +
      "secret_key_filter, resource_permissions, schema_type_filter FROM agent_tokens " +
      "WHERE token_hash = ? AND COALESCE(revoked, 0) = 0"),
    countUse: db.prepare("UPDATE agent_tokens SET last_used_at = ?, use_count = COALESCE(use_count, 0) + 1 WHERE id = ?"),
    anomalySettings: db.prepare(
      "SELECT COALESCE(agent_anomaly_detection_enabled, 1) as agent_anomaly_detection_enabled, " +
      "COALESCE(agent_auto_revoke_on_anomaly, 0) as agent_auto_revoke_on_anomaly, " +
      "COALESCE(agent_anomaly_project_threshold, 3) as agent_anomaly_project_threshold " +
      "FROM agent_settings WHERE id = 1"),
    accessRow: db.prepare("SELECT access_count FROM agent_project_access WHERE token_id = ? AND project_id = ?"),
    recentProjects: db.prepare(
      "SELECT COUNT(DISTINCT project_id) AS n FROM agent_project_access WHERE token_id = ? AND last_seen_at >= ?"),
    trackAccess: db.prepare(
      "INSERT INTO agent_project_access (token_id, project_id, first_seen_at, last_seen_at, access_count) " +
      "VALUES (?, ?, ?, ?, 1) ON CONFLICT(token_id, project_id) DO UPDATE SET " +
      "last_seen_at = excluded.last_seen_at, access_count = agent_project_access.access_count + 1"),
    secret: db.prepare("SELECT encrypted_value FROM secrets WHERE project_id = ? AND key_name = ?"),
    // Each policy column on its own, as keld reads them.
    writePolicy: db.prepare("SELECT mcp_write_policy FROM agent_settings WHERE id = 1"),
    destructivePolicy: db.prepare("SELECT mcp_destructive_policy FROM agent_settings WHERE id = 1"),
    guardEnabled: db.prepare("SELECT mcp_prompt_injection_guard_enabled FROM agent_settings WHERE id = 1"),
    currentRows: db.prepare("SELECT id, encrypted_value, version FROM secrets WHERE project_id = ? AND key_name = ?"),
    insertSecret: db.prepare(
      "INSERT INTO secrets (id, project_id, key_name, encrypted_value, secret_type) VALUES (?, ?, ?, ?, ?)"),
    insertVersion: db.prepare(
      "INSERT INTO secret_versions (id, secret_id, encrypted_value, version) VALUES (?, ?, ?, ?)"),
    updateSecret: db.prepare(
      "UPDATE secrets SET encrypted_value = ?, secret_type = ?, updated_at = CURRENT_TIMESTAMP, " +
      "version = version + 1 WHERE project_id = ? AND key_name = ?"),
  };

  const now = () => Math.floor(Date.now() / 1000);
  const byValue = (row, column) => !row || row[column] === 1;  // no row counts as on
  const tokenHash = () => createHash("sha256").update(token, "utf8").digest("hex");
  const utf8 = new TextDecoder("utf-8", { fatal: true });

  function gate() {
    if (!byValue(q.enabled.get(), "enabled")) throw new ToolError(-32001, "Agent bridge is disabled in settings");
    if (!byValue(q.toolAccess.get(), "agent_tool_access_enabled"))
      throw new ToolError(-32001, "Agentic tool access is disabled in settings");
    const mcp = q.mcpEnabled.get();
    if (!mcp || !mcp.mcp_enabled) throw new ToolError(-32001, "MCP server is disabled in settings");
    const row = q.gateToken.get(tokenHash());
    if (!row) throw new ToolError(-32001, "Invalid or expired token");
    if (row.expires_at !== null && row.expires_at < now()) throw new ToolError(-32001, "Token has expired");
    const rights = (row.permissions ?? "").split(",").map((p) => p.trim()).filter(Boolean);
    if (rights.length === 0 && row.permissions) throw new ToolError(-32001, "Token has no valid permissions");
  }

  // `letter` is the permission the call needs; `beforeGrant` runs once it is found, before the
  // counter writes (the write checks of secrets_set).
  function checkAccess(projectId, letter = "r", beforeGrant = () => {}) {
    if (!byValue(q.enabled.get(), "enabled")) throw new ToolError(-32001, "Agent access is globally disabled");
    if (!byValue(q.toolAccess.get(), "agent_tool_access_enabled"))
      throw new ToolError(-32001, "Agentic tool access is disabled");
    if (!byValue(q.projectEnabled.get(projectId), "agent_enabled"))
      throw new ToolError(-32001, "Agent access is disabled for this project");
    const row = q.checkToken.get(tokenHash());
    if (!row) throw new ToolError(-32001, "Invalid token");
    if (row.expires_at !== null && row.expires_at < now()) throw new ToolError(-32001, "Token has expired");
    const scope = row.scope_type ?? "project";
    let inScope = false;
    if (scope === "project" || scope === "branch") {
      inScope = row.project_id === projectId;
    } else if (scope === "global") {
      let allowed;
      try { allowed = row.allowed_projects === null ? null : JSON.parse(row.allowed_projects); } catch { allowed = null; }
      inScope = !Array.isArray(allowed) || allowed.length === 0 || allowed.includes(projectId);
    }
    if (!inScope) throw new ToolError(-32001, "Token does not have access to this project");
    let effective = row.permissions ?? "";
    try {
      const overrides = row.resource_permissions ? JSON.parse(row.resource_permissions) : null;
      if (overrides && typeof overrides.secrets === "string") effective = overrides.secrets;
    } catch { /* unreadable overrides count as absent */ }
    if (!effective.includes(letter))
      throw new ToolError(-32001, `Token does not have '${letter}' permission for secrets (has: '${effective}')`);
    beforeGrant();
    try { q.countUse.run(now(), row.id); } catch { /* a failed count changes nothing */ }
    try { trackProjectAccess(row.id, scope, projectId); } catch { /* likewise */ }
  }

  function trackProjectAccess(tokenId, scope, projectId) {
    const s = q.anomalySettings.get();
    if ((s ? s.agent_anomaly_detection_enabled : 1) !== 1 || scope !== "global") return;
    const t = now();
    if (!q.accessRow.get(tokenId, projectId)) q.recentProjects.get(tokenId, t - 3600);
    q.trackAccess.run(tokenId, projectId, t, t);
  }

  const policyMode = (row, column, fallback) => {
    if (!row || row[column] === null) return fallback;
    if (typeof row[column] !== "string") return "deny";
    const word = row[column].trim().toLowerCase();
    if (!word) return fallback;
    return word === "allow" || word === "confirm" ? word : "deny";
  };

  // The write policy and the prompt guard, on the three policy columns read one by one. A hit of
  // the guard is refused here without the anomaly row keld records: the bench's values never hit.
  function writeChecks(tool, confirm, screened, allowUntrusted) {
    const write = policyMode(q.writePolicy.get(), "mcp_write_policy", "allow");
    policyMode(q.destructivePolicy.get(), "mcp_destructive_policy", "confirm");  // read with the others, unused
    const guard = q.guardEnabled.get();
    const guardOn = !guard || guard.mcp_prompt_injection_guard_enabled === null ||
      guard.mcp_prompt_injection_guard_enabled === 1;
    if (write === "deny") throw new ToolError(-32001, `Write operations are disabled by MCP policy (tool: ${tool}).`);
    if (write === "confirm" && !confirm)
      throw new ToolError(-32001, `Write policy requires confirmation for ${tool}. Retry with confirm=true.`);
    if (!guardOn || allowUntrusted) return;
    for (const [label, value] of screened) {
      const lowered = value.replace(/[A-Z]+/g, (upper) => upper.toLowerCase());  // ASCII only, as keld
      const markers = INJECTION_PHRASES.filter(([phrase]) => lowered.includes(phrase)).map(([, marker]) => marker);
      if (markers.length > 0) {
        throw new ToolError(-32001, `Input blocked by prompt-injection guard for ${label} (${markers.join(", ")}). ` +
          "Set allow_untrusted_input=true if trusted.");
      }
    }
  }

  function encrypt(value) {
    const nonce = randomBytes(12);
    const cipher = createCipheriv("aes-256-gcm", dataKey, nonce);
    const body = Buffer.concat([cipher.update(value, "utf8"), cipher.final()]);
    return Buffer.concat([nonce, body, cipher.getAuthTag()]);
  }

  // The current row's value kept as a version row, then the new value, or a new row: one
  // immediate transaction.
  const upsert = db.transaction((projectId, key, encrypted, type) => {
    const rows = q.currentRows.all(projectId, key);
    if (rows.length === 0) {
      q.insertSecret.run(randomUUID(), projectId, key, encrypted, type);
      return "created";
    }
    for (const row of rows) q.insertVersion.run(randomUUID(), row.id, row.encrypted_value, row.version);
    q.updateSecret.run(encrypted, type, projectId, key);
    return "updated";
  });

  function secretsSet({ project_id: projectId, key, value, confirm, allow_untrusted_input: allowUntrusted }) {
    gate();
    checkAccess(projectId, "w",
      () => writeChecks("secrets_set", confirm ?? false, [["secret value", value]], allowUntrusted ?? false));
    if (!dataKey) throw new ToolError(-32603, "Vault is locked");
    const action = upsert.immediate(projectId, key, encrypt(value), "env_var");
    return text(`Secret "${key}" has been ${action} successfully.`);
  }

  function secretsGet({ project_id: projectId, key }) {
    gate();
    checkAccess(projectId);
    if (!dataKey) throw new ToolError(-32603, "Vault is locked");
    const row = q.secret.get(projectId, key);
    if (!row) return text(`Secret "${key}" not found in project`);
    const stored = row.encrypted_value ?? Buffer.alloc(0);
    if (stored.length < 12) throw new ToolError(-32603, "Decryption error: Invalid data length");
    if (stored.length < 28) throw new ToolError(-32603, "Decryption error: aead::Error");
    let value;
    try {
      const decipher = createDecipheriv("aes-256-gcm", dataKey, stored.subarray(0, 12));
      decipher.setAuthTag(stored.subarray(stored.length - 16));
      value = utf8.decode(Buffer.concat([decipher.update(stored.subarray(12, stored.length - 16)), decipher.final()]));
    } catch {
      throw new ToolError(-32603, "Decryption error: aead::Error");
    }
    process.env[key] = value;
    return text(`Secret "${key}" has been injected to the environment variable. You can now use it in your code.`);
  }

  return { secrets_get: secretsGet, secrets_set: secretsSet };
}

const vaultTools = dbPath ? await openVault(dbPath) : {};

const server = new McpServer({ name: "sdk-reference", version: "1.0.0" }, { capabilities: { tools: {} } });
const schema = {
  project_id: z.string().describe("Project ID in UUID format"),
  key: z.string().optional().describe("Secret key name, e.g., DATABASE_URL"),
  branch: z.string().nullable().optional().describe("Optional branch or environment name"),
};
const setSchema = {
  project_id: schema.project_id,
  key: z.string().describe("Secret key name, e.g., API_KEY"),
  value: z.string().describe("The secret value to encrypt and store"),
  branch: schema.branch,
  confirm: z.boolean().nullable().optional().describe("Confirm a write that the write policy holds for confirmation"),
  allow_untrusted_input: z.boolean().nullable().optional()
    .describe("Store text that the prompt-injection guard would refuse"),
};
for (const name of TOOLS) {
  const run = vaultTools[name];
  const handler = run
    ? async (args) => {
      try {
        return run(args);
      } catch (e) {
        if (e instanceof ToolError) return { ...text(`${e.code}: ${e.message}`), isError: true };
        throw e;
      }
    }
    : async () => text(`${name}: not available in the reference server`);
  const inputSchema = name === "secrets_set" ? setSchema : schema;
  server.registerTool(name, { description: `The ${name} tool of the reference server.`, inputSchema }, handler);
}

await server.connect(new StdioServerTransport());
