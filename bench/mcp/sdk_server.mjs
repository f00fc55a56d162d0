// The reference server of bench/mcp/run, written with the official MCP TypeScript SDK's
// `McpServer` over standard input and output.
//
//   node sdk_server.mjs                     a minimal server: the same 19 tool names as keld mcp,
//                                           each answering a fixed text; no database is opened
//   node sdk_server.mjs --db-path <vault>   the same, and `secrets_get` runs the statements keld
//                                           mcp runs for it on that vault (token gate, resource
//                                           check with its two counter writes, the read and the
//                                           AES-256-GCM decrypt), with KELDRIS_TOKEN and
//                                           KELDRIS_DATA_KEY_HEX from the environment
//
// better-sqlite3 is loaded only in the second form, so the minimal server's start-up and memory
// carry no database library.
import { createDecipheriv, createHash } from "node:crypto";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { z } from "zod";

const TOOLS = [
  "status", "detect_project", "projects_list",
  "secrets_list", "secrets_get", "secrets_set", "generate_and_store_secret", "env_inject", "env_export",
  "schemas_list", "schemas_get", "schemas_create", "schemas_get_versions", "schemas_check_drift",
  "search_vault", "list_credentials", "get_credential", "generate_password", "get_totp",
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

// The vault side of `secrets_get`: every statement keld mcp runs for one call, in its order.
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

  function checkAccess(projectId) {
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
    if (!effective.includes("r"))
      throw new ToolError(-32001, `Token does not have 'r' permission for secrets (has: '${effective}')`);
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

  return function secretsGet({ project_id: projectId, key }) {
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
  };
}

const secretsGet = dbPath ? await openVault(dbPath) : undefined;

const server = new McpServer({ name: "sdk-reference", version: "1.0.0" }, { capabilities: { tools: {} } });
const schema = {
  project_id: z.string().describe("Project ID in UUID format"),
  key: z.string().optional().describe("Secret key name, e.g., DATABASE_URL"),
  branch: z.string().nullable().optional().describe("Optional branch or environment name"),
};
for (const name of TOOLS) {
  const handler = name === "secrets_get" && secretsGet
    ? async (args) => {
      try {
        return secretsGet(args);
      } catch (e) {
        if (e instanceof ToolError) return { ...text(`${e.code}: ${e.message}`), isError: true };
        throw e;
      }
    }
    : async () => text(`${name}: not available in the reference server`);
  server.registerTool(name, { description: `The ${name} tool of the reference server.`, inputSchema: schema }, handler);
}

await server.connect(new StdioServerTransport());
