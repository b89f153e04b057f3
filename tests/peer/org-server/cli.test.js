'use strict';

// The server as C++ suites and scripts/run start it: a child process whose
// first line of output is the port.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const net = require('node:net');
const { spawn } = require('node:child_process');

const SERVER = path.join(__dirname, 'server.js');

function launch(args, env = {}) {
  const child = spawn(process.execPath, [SERVER, ...args], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const firstLine = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const newline = output.indexOf('\n');
      if (newline >= 0) resolve(output.slice(0, newline));
    });
    child.once('exit', (code) => reject(new Error(`exited with ${code}: ${errors}`)));
  });
  firstLine.catch(() => {}); // awaited only by the tests that expect a start
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve({ code, errors })));
  const secondLine = new Promise((resolve) => {
    const check = () => { const lines = output.split('\n'); if (lines.length > 2) resolve(lines[1]); else child.stdout.once('data', check); };
    check();
  });
  const output_ = () => output;
  return { child, firstLine, secondLine, exited, output: output_ };
}

test('port 0 picks a free port and prints it first; SIGTERM stops the server', async () => {
  const { child, firstLine, secondLine, exited } = launch(['--port', '0'], { RODODAV_DEMO_PASSWORD: 'set-by-env' });
  const line = await firstLine;
  assert.match(line, /^\d+$/);
  const origin = `http://127.0.0.1:${line}`;
  assert.equal((await fetch(`${origin}/health`)).status, 200);
  const control = (await secondLine).match(/^control (\d+)$/);
  assert.ok(control);
  assert.equal((await fetch(`http://127.0.0.1:${control[1]}/__control/faults`)).status, 200);
  const login = await fetch(`${origin}/api/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: 'demo@rododav.test', password: 'set-by-env' }) });
  assert.equal(login.status, 200);
  child.kill('SIGTERM');
  assert.equal((await exited).code, 0);
});

test('the port and token lifetime come from the environment', async () => {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  const { child, firstLine, exited } = launch([], { RODODAV_ORG_SERVER_PORT: String(port), RODODAV_ACCESS_TOKEN_TTL: '1' });
  assert.equal(await firstLine, String(port));
  const login = await (await fetch(`http://127.0.0.1:${port}/api/auth/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: 'demo@rododav.test', password: 'rododav-demo' }) })).json();
  assert.equal(login.data.expiresIn, 1);
  child.kill('SIGTERM');
  await exited;
});

test('a port in use ends the server with a clear message', async () => {
  const blocker = net.createServer();
  await new Promise((resolve) => blocker.listen(0, '127.0.0.1', resolve));
  const { exited } = launch(['--port', String(blocker.address().port)]);
  const { code, errors } = await exited;
  blocker.close();
  assert.equal(code, 1);
  assert.match(errors, /already in use/);
});

test('bad arguments are refused', async () => {
  for (const args of [['--port', 'x'], ['--access-token-ttl', '0'], ['--what'], ['--update-tls-cert', 'c.pem'], ['--update-port', '70000']]) {
    const { code } = await launch(args).exited;
    assert.equal(code, 2, args.join(' '));
  }
});

test('--exit-with-stdin ends the server when its parent closes stdin', async () => {
  const { child, firstLine, exited } = launch(['--port', '0', '--exit-with-stdin']);
  await firstLine;
  child.stdin.end();
  assert.equal((await exited).code, 0);
});

test('with an update certificate the third line names the HTTPS update port', async (t) => {
  const fs = require('node:fs');
  const os = require('node:os');
  const { execFileSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'org-server-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const { child, firstLine, exited, output } = launch(['--port', '0', '--update-tls-cert', cert, '--update-tls-key', key]);
  await firstLine;
  while (output().split('\n').length < 4) await new Promise((resolve) => child.stdout.once('data', resolve));
  const [port, , third] = output().split('\n');
  assert.match(third, /^updates \d+$/);
  // Answering, so its signal handlers are in place before the SIGTERM.
  assert.equal((await fetch(`http://127.0.0.1:${port}/health`)).status, 200);
  child.kill('SIGTERM');
  assert.equal((await exited).code, 0);
});
