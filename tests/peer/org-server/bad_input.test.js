'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startServer } = require('./testing');

// Sends raw request text (fetch refuses targets that are not URLs) and gives
// the status line and the parsed JSON body.
function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(text));
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const answer = Buffer.concat(chunks).toString('utf8');
      const [head, body = ''] = answer.split('\r\n\r\n');
      let json;
      try { json = JSON.parse(body); } catch { json = undefined; }
      resolve({ status: Number(head.split(' ')[1]), body: json });
    });
  });
}

test('the server stays up on bad input', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const { token } = await s.login();
  const stillAnswers = async () => assert.equal((await s.request('GET', '/health')).status, 200);

  await t.test('a request target that is not a valid URL', async () => {
    for (const port of [s.port, s.server.controlPort]) {
      const answer = await rawRequest(port, 'GET http://a:b/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n');
      assert.equal(answer.status, 400);
      assert.equal(answer.body.code, 'INVALID_URL');
      assert.ok(answer.body.message);
    }
    await stillAnswers();
  });

  await t.test('a malformed percent escape in an id', async () => {
    const cases = [
      ['api', 'POST', '/time-entries/%E0%A4%A/stop'],
      ['api', 'DELETE', '/projects/%zz'],
      ['outside', 'GET', '/desktop/updates/files/%E0%A4%A'],
      ['control', 'GET', '/__control/idempotency/%E0%A4%A'],
    ];
    for (const [where, method, path] of cases) {
      const answer = where === 'api' ? await s.api(method, path, { token })
        : await s.request(method, path, where === 'control' ? { base: s.controlOrigin } : {});
      assert.equal(answer.status, 400, `${method} ${path}`);
      if (where !== 'control') assert.equal(answer.body.code, 'INVALID_PATH');
    }
    await stillAnswers();
  });

  await t.test('a deeply nested JSON body under the size limit', async () => {
    const depth = 100000;
    const deep = '['.repeat(depth) + ']'.repeat(depth);
    for (const path of ['/time-entries/start', '/auth/login']) {
      const answer = await s.api('POST', path, { token, raw: deep, headers: { 'Content-Type': 'application/json' } });
      assert.equal(answer.status, 400, path);
      assert.equal(answer.body.code, 'JSON_TOO_DEEP');
    }
    // Brackets inside strings are text, not nesting.
    const flat = JSON.stringify({ description: '["['.repeat(100), source: 'desktop' });
    const started = await s.api('POST', '/time-entries/start', { token, raw: flat, headers: { 'Content-Type': 'application/json' } });
    assert.equal(started.status, 201);
    await s.api('POST', `/time-entries/${started.body.data._id}/stop`, { token });
    await stillAnswers();
  });
});
