'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./testing');

test('idempotent replays', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const { token } = await s.login();
  await s.control('POST', '/clock', { freeze: true });

  await t.test('a replayed stop gets the first answer and stops nothing twice', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    await s.control('POST', '/clock', { advanceSeconds: 90 });
    const key = `stop_${entry._id}_1700000000000`;
    const first = await s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers: { 'X-Idempotency-Key': key } });
    await s.control('POST', '/clock', { advanceSeconds: 500 });
    const replay = await s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers: { 'X-Idempotency-Key': key } });
    assert.equal(first.status, 200);
    assert.equal(replay.status, 200);
    assert.deepEqual(replay.body, first.body);
    assert.equal(replay.headers.get('idempotent-replayed'), 'true');
    assert.equal(replay.body.data.duration, 90);
    const state = await s.control('GET', '/state');
    assert.equal(state.events.filter((e) => e.event === 'timeEntry:stopped' && e.payload.entryId === entry._id).length, 1);
    assert.equal((await s.control('GET', `/idempotency/${key}`)).count, 2);
    assert.equal((await s.control('GET', '/effects')).effects[key], 1); // two requests, one effect
    // Without the key the same command is refused by the entry's state.
    assert.equal((await s.api('POST', `/time-entries/${entry._id}/stop`, { token })).status, 409);
  });

  await t.test('a replayed pause keeps one pause in the history', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const headers = { 'X-Idempotency-Key': `pause_${entry._id}_1` };
    const first = await s.api('POST', `/time-entries/${entry._id}/pause`, { token, headers, body: { reason: 'idle' } });
    const replay = await s.api('POST', `/time-entries/${entry._id}/pause`, { token, headers, body: { reason: 'idle' } });
    assert.deepEqual(replay.body, first.body);
    assert.equal((await s.api('GET', `/time-entries/${entry._id}`, { token })).body.data.pauseHistory.length, 1);
    await s.api('POST', `/time-entries/${entry._id}/stop`, { token });
  });

  await t.test('a key used for another request is refused; keys belong to their user', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const headers = { 'X-Idempotency-Key': 'shared-key' };
    assert.equal((await s.api('POST', `/time-entries/${entry._id}/heartbeat`, { token, headers })).status, 200);
    const reused = await s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers });
    assert.equal(reused.status, 422);
    assert.equal(reused.body.code, 'IDEMPOTENCY_KEY_REUSED');
    await s.api('POST', `/time-entries/${entry._id}/stop`, { token });
  });

  await t.test('a refusal by the route is remembered for its key like any other answer', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    await s.api('POST', `/time-entries/${entry._id}/stop`, { token });
    const headers = { 'X-Idempotency-Key': `resume_${entry._id}_1` };
    const first = await s.api('POST', `/time-entries/${entry._id}/resume`, { token, headers });
    assert.equal(first.status, 409);
    const replay = await s.api('POST', `/time-entries/${entry._id}/resume`, { token, headers });
    assert.equal(replay.status, 409);
    assert.equal((await s.control('GET', '/effects')).effects[headers['X-Idempotency-Key']], undefined); // a refusal is no effect
    assert.equal(replay.headers.get('idempotent-replayed'), 'true');
    assert.deepEqual(replay.body, first.body);
  });

  await t.test('failed answers (5xx) are not remembered, so a retry takes effect', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const headers = { 'X-Idempotency-Key': `stop_${entry._id}_2` };
    await s.control('POST', '/faults', { path: `/api/time-entries/${entry._id}/stop`, action: 'status', status: 503 });
    assert.equal((await s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers })).status, 503);
    assert.equal((await s.api('GET', `/time-entries/${entry._id}`, { token })).body.data.status, 'active');
    const retry = await s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers });
    assert.equal(retry.status, 200);
    assert.equal(retry.body.data.status, 'completed');
  });

  await t.test('an answer lost after the effect: the retry with the key gets the first answer', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const headers = { 'X-Idempotency-Key': `stop_${entry._id}_3` };
    await s.control('POST', '/faults', { path: '/api/time-entries/*/stop', action: 'drop', when: 'after' });
    await assert.rejects(s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers }));
    assert.equal((await s.api('GET', `/time-entries/${entry._id}`, { token })).body.data.status, 'completed');
    const retry = await s.api('POST', `/time-entries/${entry._id}/stop`, { token, headers });
    assert.equal(retry.status, 200);
    assert.equal(retry.body.data.status, 'completed');
    assert.equal((await s.control('GET', `/idempotency/${headers['X-Idempotency-Key']}`)).count, 2);
  });
});

test('fault control', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const { token } = await s.login();

  await t.test('the next N requests to a path fail with the given status and body, then it answers again', async () => {
    await s.control('POST', '/faults', { path: '/api/projects', method: 'GET', count: 2, action: 'status', status: 500, body: { message: 'Database on fire', code: 'DB_DOWN' } });
    for (let i = 0; i < 2; i += 1) {
      const failed = await s.api('GET', '/projects', { token });
      assert.equal(failed.status, 500);
      assert.deepEqual(failed.body, { message: 'Database on fire', code: 'DB_DOWN' });
    }
    assert.equal((await s.api('GET', '/projects', { token })).status, 200);
    assert.equal((await s.control('GET', '/faults')).faults[0].hits, 2);
    await s.control('DELETE', '/faults');
  });

  await t.test('a status answer with headers of its own, or with a text body (a portal\'s redirect, a proxy\'s page)', async () => {
    const portal = 'http://portal.invalid/login';
    await s.control('POST', '/faults', { path: '/api/time-entries/*/stop', action: 'status', status: 302, headers: { Location: portal }, body: {} });
    const redirected = await fetch(`${s.origin}/api/time-entries/x/stop`, { method: 'POST', redirect: 'manual', headers: { Authorization: `Bearer ${token}` } });
    assert.equal(redirected.status, 302);
    assert.equal(redirected.headers.get('location'), portal);
    await s.control('POST', '/faults', { path: '/api/projects', action: 'status', status: 200, text: '<html>Sign in to the network</html>' });
    const page = await s.api('GET', '/projects', { token });
    assert.equal(page.status, 200);
    assert.equal(page.text, '<html>Sign in to the network</html>');
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.equal((await s.api('GET', '/projects', { token })).status, 200);
    for (const rule of [{ headers: { Location: 1 } }, { headers: ['x'] }, { text: 5 }]) {
      assert.equal((await s.request('POST', '/__control/faults', { body: { path: '/x', action: 'status', status: 200, ...rule } })).status, 400, JSON.stringify(rule));
    }
    await s.control('DELETE', '/faults');
  });

  await t.test('health faults, persistent until cleared', async () => {
    await s.control('POST', '/faults', { path: '/health', action: 'status', status: 503, persistent: true });
    for (let i = 0; i < 3; i += 1) assert.equal((await s.request('GET', '/health')).status, 503);
    await s.control('DELETE', '/faults');
    assert.equal((await s.request('GET', '/health')).status, 200);
  });

  await t.test('a dropped connection and a stall that ends without an answer', async () => {
    await s.control('POST', '/faults', { path: '/api/time-entries/active', action: 'drop' });
    await assert.rejects(s.api('GET', '/time-entries/active', { token }));
    await s.control('POST', '/faults', { path: '/api/time-entries/active', action: 'stall', delayMs: 50 });
    await assert.rejects(s.api('GET', '/time-entries/active', { token }));
    assert.equal((await s.api('GET', '/time-entries/active', { token })).status, 200);
  });

  await t.test('a stall holds the request until the client gives up', async () => {
    await s.control('POST', '/faults', { path: '/api/reports/dashboard', action: 'stall' });
    await assert.rejects(fetch(`${s.origin}/api/reports/dashboard`, { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(100) }));
  });

  await t.test('an answer that trickles, and one cut short', async () => {
    await s.control('POST', '/faults', { path: '/api/time-entries/active', action: 'trickle', delayMs: 20, chunkBytes: 4 });
    const started = Date.now();
    const slow = await s.api('GET', '/time-entries/active', { token });
    assert.equal(slow.status, 200);
    assert.deepEqual(slow.body, { success: true, data: null });
    assert.ok(Date.now() - started >= 100); // 28 bytes, 4 at a time, 20 ms apart
    await s.control('POST', '/faults', { path: '/api/time-entries/active', action: 'truncate', bytes: 10 });
    const cut = await fetch(`${s.origin}/api/time-entries/active`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(cut.status, 200);
    assert.equal(await cut.text(), '{"success"');
    await assert.rejects(s.control('POST', '/faults', { path: '/api/x', action: 'truncate', when: 'before' }));
  });

  await t.test('a delayed answer arrives late but whole', async () => {
    await s.control('POST', '/faults', { path: '/api/projects', action: 'delay', delayMs: 30 });
    const started = Date.now();
    assert.equal((await s.api('GET', '/projects', { token })).status, 200);
    assert.ok(Date.now() - started >= 25);
  });

  await t.test('down refuses every API request until up; the control path keeps answering', async () => {
    await s.control('POST', '/down');
    await assert.rejects(s.request('GET', '/health'));
    await assert.rejects(s.api('GET', '/projects', { token }));
    assert.equal((await s.control('GET', '/state')).down, true);
    await s.control('POST', '/up');
    assert.equal((await s.request('GET', '/health')).status, 200);
  });

  await t.test('down with refuse closes the main port; the control port brings it back', async () => {
    await s.control('POST', '/down', { refuse: true });
    await assert.rejects(s.request('GET', '/health'), (error) => error.cause && error.cause.code === 'ECONNREFUSED');
    await assert.rejects(s.request('GET', '/__control/state'));
    assert.equal((await s.control('GET', '/state')).refusing, true);
    await s.control('POST', '/up');
    assert.equal((await s.request('GET', '/health')).status, 200);
    await s.control('POST', '/down', { refuse: true });
    await s.control('POST', '/reset');
    assert.equal((await s.request('GET', '/health')).status, 200);
  });

  await t.test('the control port serves the control path only', async () => {
    assert.equal((await s.request('GET', '/health', { base: s.controlOrigin })).status, 404);
    assert.equal((await s.request('GET', '/__control/faults')).status, 200);
  });

  await t.test('bad fault rules are refused', async () => {
    const bad = [{ path: 'projects', action: 'drop' }, { path: '/x', action: 'explode' }, { path: '/x', action: 'status' }, { path: '/x', action: 'drop', count: 0 }];
    for (const rule of bad) assert.equal((await s.request('POST', '/__control/faults', { body: rule })).status, 400, JSON.stringify(rule));
  });

  await t.test('requests are recorded without secrets', async () => {
    await s.control('DELETE', '/requests');
    const { token: fresh } = await s.login();
    await s.api('POST', '/time-entries/start', { token: fresh, headers: { 'X-Device-Id': 'dev-9', 'User-Agent': 'TalvoRododav/2.1.11 (windows)' }, body: { source: 'desktop' } });
    const { requests } = await s.control('GET', '/requests');
    const [login, start] = requests;
    assert.equal(login.json.password, '[redacted]');
    assert.equal(login.auth, 'none');
    assert.equal(start.auth, 'valid');
    assert.equal(start.headers['x-device-id'], 'dev-9');
    assert.equal(start.headers['user-agent'], 'TalvoRododav/2.1.11 (windows)');
    assert.deepEqual(start.json, { source: 'desktop' });
    assert.equal(start.status, 201);
  });
});
