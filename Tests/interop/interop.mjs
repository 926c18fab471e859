// Drives the built quillmere-mcp with the official TypeScript MCP client, the way an assistant
// application does: spawn it on stdio, initialize, list the tools (the client caches get_scene's
// output schema) and call tools; the client validates every result it receives, so a structured
// result that leaves its output schema fails here. The server runs in a private world: HOME, XDG
// folders and CLAUDE_PROJECT_DIR in a temporary folder, the open-in-application action off.
//
// Usage: node interop.mjs <path of quillmere-mcp>
// Tool bodies not in the build yet answer "... is not available yet."; their steps are skipped
// with a line saying so, and run as soon as the tools exist.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const program = process.argv[2];
assert.ok(program, 'usage: node interop.mjs <path of quillmere-mcp>');

const expectedTools = [
  'list_projects', 'get_scene', 'get_outline', 'connect', 'add_nodes', 'update_nodes', 'delete', 'list_icons',
  'list_versions', 'compare_versions', 'new_version', 'suggest_nodes', 'suggest_version', 'list_suggestions',
  'get_comments', 'withdraw_suggestions', 'create_canvas', 'open_canvas',
];

/** Remembers the protocol version the client settled on after initialize. */
class RecordingTransport extends StdioClientTransport {
  setProtocolVersion(version) {
    this.negotiatedVersion = version;
  }
}

const world = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmere-interop-'));
const folders = {
  HOME: path.join(world, 'home'),
  XDG_CONFIG_HOME: path.join(world, 'config'),
  XDG_DATA_HOME: path.join(world, 'data'),
  CLAUDE_PROJECT_DIR: path.join(world, 'repo'),
};
for (const folder of Object.values(folders)) fs.mkdirSync(folder, { recursive: true });
const environment = { ...folders, QUILLMERE_OPEN_COMMAND: '', PATH: process.env.PATH ?? '/usr/bin:/bin' };
for (const name of ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']) {
  if (process.env[name] !== undefined) environment[name] = process.env[name];
}

const transport = new RecordingTransport({
  command: program,
  args: [],
  env: environment,
  cwd: folders.CLAUDE_PROJECT_DIR,
  stderr: 'inherit',
});
const client = new Client({ name: 'quillmere-interop', version: '1.0.0' }, { capabilities: {} });

function text(result) {
  assert.ok(Array.isArray(result.content) && result.content.length === 1, 'one content item');
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

/** Calls a tool; nothing when its body is not in this build yet. */
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  if (result.isError && /is not available yet\.$/.test(text(result))) {
    console.log(`skipped: ${name} is not available yet`);
    return undefined;
  }
  return result;
}

try {
  await client.connect(transport);
  assert.equal(transport.negotiatedVersion, '2025-06-18', 'negotiated protocol version');
  const info = client.getServerVersion();
  assert.deepEqual(info, { name: 'quillmere', title: 'Quillmere', version: '0.6.0' });
  assert.ok(client.getInstructions().startsWith('Quillmere is a brainstorming canvas'));

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), expectedTools);
  assert.ok(tools.find((tool) => tool.name === 'get_scene').outputSchema, 'get_scene has an output schema');

  const { prompts } = await client.listPrompts();
  assert.deepEqual(prompts.map((prompt) => prompt.name), ['comments']);

  const listed = await call('list_projects', {});
  if (listed) {
    assert.equal(text(listed), 'This repo (repo) has no Quillmere files yet.');
    assert.deepEqual(listed.structuredContent, { projects: [], repo: 'repo' });
  }

  const icons = await call('list_icons', { query: 'customer' });
  if (icons) {
    assert.ok(!icons.isError, text(icons));
    assert.ok(icons.structuredContent.icons.includes('user'));
    assert.equal(icons.structuredContent.file, undefined, 'no default project in an empty repository');
  }

  const created = await call('create_canvas', { name: 'launch plan' });
  if (created) {
    assert.ok(!created.isError, text(created));
    const project = created.structuredContent.project;
    assert.equal(project, 'ideas/launch plan.qmere');
    assert.equal(created.structuredContent.file, undefined, 'create_canvas carries no file');

    const added = await call('add_nodes', {
      project,
      nodes: [{ title: 'Launch', category: 'Goal', children: [{ title: 'Pricing' }, { title: 'Channels' }] }],
    });
    if (added) {
      assert.ok(!added.isError, text(added));
      assert.deepEqual(added.structuredContent.created.map((node) => node.handle), ['n1', 'n2', 'n3']);
      assert.deepEqual(added.structuredContent.newCategories, ['Goal']);
      assert.equal(added.structuredContent.connections.length, 2);
      assert.equal(added.structuredContent.file, project);
    }

    const connected = added && !added.isError
      ? await call('connect', { project, connections: [{ from: 'n2', to: 'n3', text: 'shapes' }] })
      : undefined;
    if (connected) {
      assert.ok(!connected.isError, text(connected));
      assert.equal(connected.structuredContent.file, project);
    }

    // Edits and deletions, refused whole or written as one step each.
    if (connected && !connected.isError) {
      const updated = await call('update_nodes', {
        project,
        updates: [{ node: 'n2', title: 'Price', colour: 'green' }, { node: 'n3', icon: 'star' }],
      });
      if (updated) {
        assert.ok(!updated.isError, text(updated));
        assert.deepEqual(updated.structuredContent.updated.map((node) => [node.handle, node.title]),
          [['n2', 'Price'], ['n3', 'Channels']]);
        assert.equal(updated.structuredContent.updated[1].icon, 'star');
        const refused = await call('update_nodes', { project, updates: [{ node: 'n2', size: 3 }] });
        assert.equal(refused.isError, true);
        assert.equal(text(refused),
          'updates[0]: unknown key "size". Allowed keys: node, title, detail, icon, category, colour, format.');
      }
      const orphaning = await call('delete', { project, nodes: ['n1'] });
      if (orphaning) {
        assert.equal(orphaning.isError, true);
        assert.match(text(orphaning), /^deleting n1 also deletes n2 ".*", n3 "Channels", which have no other parent\. /);
        assert.ok(text(orphaning).endsWith('\nNothing was deleted.'));
        const unlinked = await call('delete', { project, connections: [{ from: 'n3', to: 'n2' }] });
        assert.ok(!unlinked.isError, text(unlinked));
        assert.deepEqual(unlinked.structuredContent.deletedNodes, []);
        assert.equal(unlinked.structuredContent.deletedConnections[0].text, 'shapes');
        assert.deepEqual(unlinked.structuredContent.updated.map((node) => node.handle), ['n2', 'n3']);
      }
    }

    // The client checks the structured content against get_scene's output schema on its own;
    // the file and note that every result about a project carries must pass that check.
    const scene = await call('get_scene', { project });
    if (scene) {
      assert.ok(!scene.isError, text(scene));
      assert.equal(scene.structuredContent.format, 'quillmere.scene');
      assert.equal(scene.structuredContent.file, project);
      assert.equal(typeof scene.structuredContent.note, 'string', 'the app shows nothing: a note says so');
      assert.ok(text(scene).startsWith('Note: Quillmere isn\'t showing ideas/launch plan.qmere;'));
      if (added) assert.equal(scene.structuredContent.counts.nodes, 3);
    }

    const outline = await call('get_outline', { project });
    if (outline) {
      assert.ok(!outline.isError, text(outline));
      assert.equal(outline.structuredContent, undefined, 'get_outline is text only');
      assert.match(text(outline), /^Note: .*\nlaunch plan — v1 — /);
    }

    // A copy of the version, read back through its ref: validated against the same schema.
    const copy = await call('new_version', { project, name: 'second try' });
    if (copy) {
      assert.ok(!copy.isError, text(copy));
      assert.equal(copy.structuredContent.ref, 'v2');
      const copied = await call('get_scene', { project, ref: copy.structuredContent.ref });
      if (copied) assert.equal(copied.structuredContent.ref, 'v2');

      const versions = await call('list_versions', { project });
      if (versions) {
        assert.ok(!versions.isError, text(versions));
        const lineage = versions.structuredContent.versions.map((v) => [v.ref, v.name, v.parent ?? null, v.current]);
        assert.deepEqual(lineage, [['v1', '', null, true], ['v2', 'second try', 'v1', false]]);
      }
      const compared = await call('compare_versions', { project, with: 'v2' });
      if (compared) assert.equal(compared.structuredContent.summary, 'v2 holds the same ideas as v1.');
    }

    const comments = await call('get_comments', { project });
    if (comments) {
      assert.ok(!comments.isError, text(comments));
      assert.ok(text(comments).endsWith('\nNo new comments from the user on launch plan.'), text(comments));
      assert.deepEqual(comments.structuredContent.comments, []);
    }

    const prompt = await client.getPrompt({ name: 'comments', arguments: { project } });
    assert.equal(prompt.messages[0].content.text, 'There are no new comments from me on launch plan.');

    const iconsAgain = await call('list_icons', { category: 'security' });
    if (iconsAgain) assert.equal(iconsAgain.structuredContent.file, project, 'the only file is the default');

    // A suggestion with a top-level icon, as the catalogue offers it; listed, then withdrawn.
    const suggested = await call('suggest_nodes', {
      project,
      suggestions: [{ title: 'Referrals', icon: 'star', note: 'Cheap growth' }],
    });
    if (suggested) {
      assert.ok(!suggested.isError, text(suggested));
      const [entry] = suggested.structuredContent.suggestions;
      assert.deepEqual([entry.id, entry.kind, entry.status, entry.note], ['s1', 'nodes', 'new', 'Cheap growth']);
      const library = await call('list_suggestions', { project });
      assert.deepEqual(library.structuredContent.suggestions, suggested.structuredContent.suggestions);
      const withdrawn = await call('withdraw_suggestions', { project, ids: ['s1'] });
      assert.ok(!withdrawn.isError, text(withdrawn));
      assert.deepEqual(withdrawn.structuredContent.suggestions, []);
    }
  }

  // A tool error is a result, never a protocol error.
  const failed = await client.callTool({ name: 'get_scene', arguments: { project: 'nothing-here' } });
  assert.equal(failed.isError, true);
  assert.equal(failed.structuredContent, undefined);

  console.log('interop: ok');
} finally {
  await client.close();
  fs.rmSync(world, { recursive: true, force: true });
}
