'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, ENTRY_KEYS } = require('./testing');

const pad = (n) => String(n).padStart(2, '0');
const localDate = (ms) => { const d = new Date(ms); return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`; };
const localText = (d) => `${localDate(d.getTime())}T${pad(d.getHours())}:${pad(d.getMinutes())}:00.000`;

test('projects and tasks', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  let { token } = await s.login();

  await t.test('active projects with the pagination total; archived ones only on request', async () => {
    const answer = (await s.api('GET', '/projects?limit=100&status=active', { token })).body;
    assert.deepEqual(answer.data.map((p) => p.name), ['Internal Tools', 'Mobile App', 'Website Redesign']);
    assert.equal(answer.pagination.total, 3);
    assert.deepEqual(Object.keys(answer.data[0]).slice(0, 8), ['_id', 'name', 'description', 'color', 'status', 'clientId', 'clientName', 'organizationId']);
    const archived = (await s.api('GET', '/projects?status=archived', { token })).body.data;
    assert.deepEqual(archived.map((p) => p.name), ['Legacy Migration']);
  });

  await t.test('many projects come in pages of the limit asked for, each with the total', async () => {
    assert.deepEqual(await s.control('POST', '/projects', { count: 250 }), { added: 250 });
    const pages = [];
    for (let page = 1; page <= 3; page += 1) pages.push((await s.api('GET', `/projects?limit=100&status=active&page=${page}`, { token })).body);
    assert.deepEqual(pages.map((p) => p.data.length), [100, 100, 53]);
    assert.ok(pages.every((p) => p.pagination.total === 253));
    assert.equal(pages[0].data[0].name, 'Account 00001');
    assert.deepEqual(pages[2].data.slice(-3).map((p) => p.name), ['Internal Tools', 'Mobile App', 'Website Redesign']);
    await s.control('POST', '/reset');
    ({ token } = await s.login());
  });

  await t.test('tasks by project, and a created task answered under "task"', async () => {
    const tasks = (await s.api('GET', '/tasks?projectId=proj_mobile&limit=100', { token })).body;
    assert.deepEqual(tasks.data.map((x) => x.title), ['Login flow', 'Offline sync', 'Push notifications']);
    assert.ok(tasks.data.every((x) => x.projectId === 'proj_mobile' && typeof x.status === 'string'));
    const created = await s.api('POST', '/tasks', { token, body: { projectId: 'proj_mobile', title: '  Crash fixes ' } });
    assert.equal(created.status, 201);
    assert.equal(created.body.data.task.title, 'Crash fixes');
    assert.equal((await s.api('GET', '/tasks?projectId=proj_mobile', { token })).body.pagination.total, 4);
  });

  await t.test('task creation is validated', async () => {
    const cases = [
      [{ projectId: 'proj_missing', title: 'x' }, 404, 'PROJECT_NOT_FOUND'],
      [{ projectId: 'proj_mobile' }, 400, 'VALIDATION_ERROR'],
      [{ projectId: 'proj_mobile', title: '   ' }, 400, 'VALIDATION_ERROR'],
      [{ projectId: 'proj_mobile', title: 7 }, 400, 'VALIDATION_ERROR'],
    ];
    for (const [body, status, code] of cases) {
      const answer = await s.api('POST', '/tasks', { token, body });
      assert.equal(answer.status, status, JSON.stringify(body));
      assert.equal(answer.body.code, code);
    }
  });

  await t.test('unknown routes and methods', async () => {
    assert.equal((await s.api('GET', '/nothing-here', { token })).status, 404);
    assert.equal((await s.api('PATCH', '/projects', { token, body: {} })).status, 405);
  });
});

test('time entries: the server computes durations and pauses', async (t) => {
  // The server's clock moves to 10:00 today, which may lie hours after the
  // sign-in: the token must outlive that jump.
  const s = await startServer({ accessTokenTtlSeconds: 86400 });
  t.after(() => s.stop());
  const { token } = await s.login();
  const start = new Date();
  start.setHours(10, 0, 0, 0);
  await s.control('POST', '/clock', { set: start.getTime() });
  const advance = (seconds) => s.control('POST', '/clock', { advanceSeconds: seconds });
  let id;

  await t.test('start answers a full entry; nothing is active before', async () => {
    assert.equal((await s.api('GET', '/time-entries/active', { token })).body.data, null);
    const answer = await s.api('POST', '/time-entries/start', {
      token, body: { projectId: 'proj_website', taskId: 'task_wireframes', description: 'Hero', source: 'desktop', timezoneOffset: 180, timezone: 'Europe/Istanbul' },
    });
    assert.equal(answer.status, 201);
    const entry = answer.body.data;
    assert.deepEqual(Object.keys(entry), ENTRY_KEYS);
    assert.equal(entry.status, 'active');
    assert.equal(entry.startTime, start.toISOString());
    assert.deepEqual(entry._project, { name: 'Website Redesign', color: '#58A6FF' });
    assert.equal(entry.timezoneOffset, 180);
    assert.equal(entry.endTime, null);
    id = entry._id;
  });

  await t.test('a second start answers the active-entry-exists error', async () => {
    const answer = await s.api('POST', '/time-entries/start', { token, body: { source: 'desktop' } });
    assert.equal(answer.status, 409);
    assert.equal(answer.body.error, 'ACTIVE_ENTRY_EXISTS');
    assert.equal(answer.body.code, 'ACTIVE_ENTRY_EXISTS');
    assert.match(answer.body.message, /already have an active time entry/);
  });

  await t.test('pause, resume and stop: worked time excludes the break', async () => {
    await advance(600);
    const paused = (await s.api('POST', `/time-entries/${id}/pause`, { token, body: { reason: 'Break' } })).body.data;
    assert.equal(paused.status, 'paused');
    assert.equal(paused.durationAtPause, 600);
    assert.equal(paused.pausedAt, new Date(start.getTime() + 600000).toISOString());
    assert.equal(paused.pauseHistory.length, 1);

    await advance(300);
    const active = (await s.api('GET', '/time-entries/active', { token })).body.data;
    assert.equal(active.status, 'paused');
    assert.equal(active.duration, 600);

    const resumed = (await s.api('POST', `/time-entries/${id}/resume`, { token })).body.data;
    assert.equal(resumed.status, 'active');
    assert.equal(resumed.totalPausedTime, 300);
    assert.equal(resumed.pausedAt, null);
    assert.deepEqual(resumed.pauseHistory[0], {
      pausedAt: new Date(start.getTime() + 600000).toISOString(), resumedAt: new Date(start.getTime() + 900000).toISOString(), duration: 300, reason: 'Break',
    });

    await advance(120);
    const beat = (await s.api('POST', `/time-entries/${id}/heartbeat`, { token })).body.data;
    assert.equal(beat.lastHeartbeatAt, new Date(start.getTime() + 1020000).toISOString());

    const stopped = (await s.api('POST', `/time-entries/${id}/stop`, { token })).body.data;
    assert.equal(stopped.status, 'completed');
    assert.equal(stopped.duration, 720);
    assert.equal(stopped.endTime, new Date(start.getTime() + 1020000).toISOString());
  });

  await t.test('stopping while paused closes the pause first', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    await advance(100);
    await s.api('POST', `/time-entries/${entry._id}/pause`, { token, body: { reason: 'idle' } });
    await advance(50);
    const stopped = (await s.api('POST', `/time-entries/${entry._id}/stop`, { token })).body.data;
    assert.equal(stopped.duration, 100);
    assert.equal(stopped.totalPausedTime, 50);
    assert.equal(stopped.pauseHistory[0].reason, 'idle');
    assert.equal(stopped.pauseHistory[0].duration, 50);
  });

  await t.test('commands that do not fit the entry state answer 409 with their code', async () => {
    const cases = [['stop', 'ENTRY_ALREADY_STOPPED'], ['pause', 'ENTRY_NOT_ACTIVE'], ['resume', 'ENTRY_NOT_ACTIVE'], ['heartbeat', 'ENTRY_NOT_ACTIVE']];
    for (const [command, code] of cases) {
      const answer = await s.api('POST', `/time-entries/${id}/${command}`, { token });
      assert.equal(answer.status, 409, command);
      assert.equal(answer.body.code, code);
    }
    const running = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    assert.equal((await s.api('POST', `/time-entries/${running._id}/resume`, { token })).body.code, 'ENTRY_NOT_PAUSED');
    await s.api('POST', `/time-entries/${running._id}/pause`, { token, body: { reason: 'Break' } });
    assert.equal((await s.api('POST', `/time-entries/${running._id}/pause`, { token, body: { reason: 'Break' } })).body.code, 'ENTRY_ALREADY_PAUSED');
    await s.api('POST', `/time-entries/${running._id}/stop`, { token });
    assert.equal((await s.api('POST', '/time-entries/missing/stop', { token })).status, 404);
  });

  await t.test('start is validated against the organisation', async () => {
    const cases = [
      [{ projectId: 'proj_missing' }, 404, 'PROJECT_NOT_FOUND'],
      [{ projectId: 'proj_legacy' }, 400, 'PROJECT_NOT_ACTIVE'],
      [{ projectId: 'proj_website', taskId: 'task_login' }, 400, 'TASK_PROJECT_MISMATCH'],
      [{ timezoneOffset: 'x' }, 400, 'VALIDATION_ERROR'],
    ];
    for (const [body, status, code] of cases) {
      const answer = await s.api('POST', '/time-entries/start', { token, body });
      assert.equal(answer.status, status, JSON.stringify(body));
      assert.equal(answer.body.code, code);
    }
  });

  await t.test('list by dates, newest first, with pagination totals', async () => {
    const today = localDate(start.getTime());
    const todays = (await s.api('GET', `/time-entries?page=1&limit=100&startDate=${today}`, { token })).body;
    assert.equal(todays.pagination.total, 3);
    assert.ok(todays.data.every((e) => e.startTime >= start.toISOString()));
    const week = (await s.api('GET', '/time-entries?page=1&limit=5', { token })).body;
    assert.equal(week.data.length, 5);
    assert.ok(week.pagination.total > 5);
    const starts = week.data.map((e) => e.startTime);
    assert.deepEqual([...starts].sort().reverse(), starts);
    const page2 = (await s.api('GET', '/time-entries?page=2&limit=5', { token })).body;
    assert.notEqual(page2.data[0]._id, week.data[0]._id);
    assert.equal((await s.api('GET', '/time-entries?startDate=yesterday', { token })).status, 400);
  });

  await t.test('manual entries: created completed, refused when overlapping or inverted', async () => {
    const day = new Date(start.getTime() - 86400000 * 14);
    const at = (h, m) => { const d = new Date(day); d.setHours(h, m, 0, 0); return d; };
    const created = await s.api('POST', '/time-entries/manual', {
      token, body: { projectId: 'proj_mobile', startTime: localText(at(9, 0)), endTime: localText(at(10, 30)), description: 'Planning', source: 'desktop' },
    });
    assert.equal(created.status, 201);
    assert.equal(created.body.data.isManual, true);
    assert.equal(created.body.data.status, 'completed');
    assert.equal(created.body.data.duration, 5400);
    assert.equal(created.body.data.startTime, at(9, 0).toISOString());

    const overlap = await s.api('POST', '/time-entries/manual', { token, body: { projectId: 'proj_mobile', startTime: localText(at(10, 0)), endTime: localText(at(11, 0)) } });
    assert.equal(overlap.status, 409);
    assert.match(overlap.body.message, /overlap/);
    const inverted = await s.api('POST', '/time-entries/manual', { token, body: { projectId: 'proj_mobile', startTime: localText(at(12, 0)), endTime: localText(at(12, 0)) } });
    assert.equal(inverted.status, 400);
    const noProject = await s.api('POST', '/time-entries/manual', { token, body: { startTime: localText(at(13, 0)), endTime: localText(at(14, 0)) } });
    assert.equal(noProject.status, 400);
    const future = new Date(start.getTime() + 7200000);
    const ahead = await s.api('POST', '/time-entries/manual', { token, body: { projectId: 'proj_mobile', startTime: localText(new Date(start.getTime() + 3600000)), endTime: localText(future) } });
    assert.equal(ahead.body.code, 'ENTRY_IN_FUTURE');
  });

  await t.test('update and delete', async () => {
    const updated = await s.api('PUT', `/time-entries/${id}`, { token, body: { description: 'Hero section', projectId: 'proj_mobile' } });
    assert.equal(updated.status, 200);
    assert.equal(updated.body.data.description, 'Hero section');
    assert.equal(updated.body.data._project.name, 'Mobile App');
    assert.equal(updated.body.data.taskId, null);
    assert.equal((await s.api('PUT', `/time-entries/${id}`, { token, body: { description: 5 } })).status, 400);
    assert.equal((await s.api('DELETE', `/time-entries/${id}`, { token })).status, 200);
    assert.equal((await s.api('GET', `/time-entries/${id}`, { token })).status, 404);
    assert.equal((await s.api('DELETE', `/time-entries/${id}`, { token })).status, 404);
  });

  await t.test('times can be sent as local text without designator', async () => {
    await s.control('POST', '/config', { timeFormat: 'local' });
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    assert.doesNotMatch(entry.startTime, /Z$/);
    assert.equal(new Date(entry.startTime).getTime(), Number((await s.control('POST', '/clock', {})).nowMs));
  });
});

test('an idle pause: included idle counts as work, excluded does not, no answer leaves the pause as it was', async () => {
  const s = await startServer({ accessTokenTtlSeconds: 86400 });
  try {
    const { token } = await s.login();
    const advance = (seconds) => s.control('POST', '/clock', { advanceSeconds: seconds });
    const cases = [[false, 640, 60], [true, 0, 700], [null, 340, 360]];
    for (const [includeIdle, paused, worked] of cases) {
      const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
      await advance(360); // quiet since 60 s after the start, paused at the 300 s threshold
      const idleSince = new Date(Date.parse(entry.startTime) + 60000).toISOString();
      const pause = await s.api('POST', `/time-entries/${entry._id}/pause`, { token, body: { reason: 'idle', idleSince } });
      assert.equal(pause.body.data.pauseHistory[0].idleSince, idleSince);
      await advance(340);
      const body = includeIdle === null ? undefined : { includeIdle };
      const resumed = (await s.api('POST', `/time-entries/${entry._id}/resume`, { token, body })).body.data;
      assert.equal(resumed.totalPausedTime, paused, `includeIdle ${includeIdle}`);
      assert.equal(resumed.pauseHistory[0].includeIdle, includeIdle === null ? undefined : includeIdle);
      const stopped = (await s.api('POST', `/time-entries/${entry._id}/stop`, { token })).body.data;
      assert.equal(stopped.duration, worked, `includeIdle ${includeIdle}`);
    }
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const refused = await s.api('POST', `/time-entries/${entry._id}/pause`, { token, body: { reason: 'idle', idleSince: 'soon' } });
    assert.equal(refused.status, 400);
    await s.api('POST', `/time-entries/${entry._id}/stop`, { token });
  } finally {
    await s.stop();
  }
});

test('replayed commands take effect at their clientTime, kept within the entry and now', async (t) => {
  const s = await startServer({ accessTokenTtlSeconds: 86400 });
  t.after(() => s.stop());
  const start = new Date();
  start.setHours(9, 0, 0, 0);
  const at = (seconds) => new Date(start.getTime() + seconds * 1000).toISOString();
  // Signed in on the server's clock, so the token lives in the test's hours.
  await s.control('POST', '/clock', { set: start.getTime() });
  const { token } = await s.login();
  const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
  await s.control('POST', '/clock', { advanceSeconds: 3600 });

  const paused = (await s.api('POST', `/time-entries/${entry._id}/pause`, { token, body: { reason: 'Break', clientTime: at(600) } })).body.data;
  assert.equal(paused.pausedAt, at(600));
  assert.equal(paused.durationAtPause, 600);
  const resumed = (await s.api('POST', `/time-entries/${entry._id}/resume`, { token, body: { clientTime: at(900) } })).body.data;
  assert.equal(resumed.totalPausedTime, 300);
  const stopped = (await s.api('POST', `/time-entries/${entry._id}/stop`, { token, body: { clientTime: at(1200) } })).body.data;
  assert.equal(stopped.endTime, at(1200));
  assert.equal(stopped.duration, 900);

  await t.test('a time before the start or in the future is held to the start or to now', async () => {
    const second = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const early = (await s.api('POST', `/time-entries/${second._id}/pause`, { token, body: { clientTime: at(0) } })).body.data;
    assert.equal(early.pausedAt, at(3600));
    await s.control('POST', '/clock', { advanceSeconds: 60 });
    const late = (await s.api('POST', `/time-entries/${second._id}/stop`, { token, body: { clientTime: at(99999) } })).body.data;
    assert.equal(late.endTime, at(3660));
    assert.equal(late.totalPausedTime, 60);
  });

  await t.test('a clientTime that is no date is refused; none means now', async () => {
    const third = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const bad = await s.api('POST', `/time-entries/${third._id}/stop`, { token, body: { clientTime: 'yesterday' } });
    assert.equal(bad.status, 400);
    const plain = (await s.api('POST', `/time-entries/${third._id}/stop`, { token })).body.data;
    assert.equal(plain.endTime, at(3660));
  });

  await t.test('a start begins at its clientTime, never over the entry before nor in the future', async () => {
    await s.control('POST', '/clock', { advanceSeconds: 120 }); // 3780 s; the last entry ended at 3660
    const clicked = (await s.api('POST', '/time-entries/start', { token, body: { clientTime: at(3700) } })).body.data;
    assert.equal(clicked.startTime, at(3700));
    await s.api('POST', `/time-entries/${clicked._id}/stop`, { token, body: { clientTime: at(3720) } });
    const overlapping = (await s.api('POST', '/time-entries/start', { token, body: { clientTime: at(3000) } })).body.data;
    assert.equal(overlapping.startTime, at(3720));
    await s.api('POST', `/time-entries/${overlapping._id}/stop`, { token });
    const ahead = (await s.api('POST', '/time-entries/start', { token, body: { clientTime: at(99999) } })).body.data;
    assert.equal(ahead.startTime, at(3780));
    await s.api('POST', `/time-entries/${ahead._id}/stop`, { token });
    assert.equal((await s.api('POST', '/time-entries/start', { token, body: { clientTime: 'now' } })).status, 400);
  });
});

test('demo data holds a week of past entries', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const { token } = await s.login();
  const all = (await s.api('GET', '/time-entries?limit=500', { token })).body.data;
  assert.ok(all.length >= 8);
  assert.ok(all.every((e) => e.status === 'completed' && e.duration > 0));
  const days = new Set(all.map((e) => localDate(Date.parse(e.startTime))));
  assert.ok(days.size >= 5);
  assert.ok(!days.has(localDate(Date.now())));
});
