'use strict';

// Uses the real socket.io client of the same version as the server, so what is
// tested is what a standard Socket.IO client over WebSocket sees.
const test = require('node:test');
const assert = require('node:assert/strict');
const { io } = require('socket.io-client');
const { startServer } = require('./testing');

function connect(origin, token) {
  const socket = io(origin, { transports: ['websocket'], auth: token === undefined ? {} : { token }, reconnection: false, forceNew: true });
  return socket;
}

const once = (socket, event) => new Promise((resolve) => socket.once(event, resolve));

async function connected(origin, token) {
  const socket = connect(origin, token);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  return socket;
}

test('live events', async (t) => {
  const s = await startServer();
  const sockets = [];
  t.after(async () => { sockets.forEach((socket) => socket.close()); await s.stop(); });
  const { token } = await s.login();

  await t.test('a socket without or with a bad token is refused with a code', async () => {
    for (const bad of [undefined, 'at_forged']) {
      const socket = connect(s.origin, bad);
      sockets.push(socket);
      const error = await once(socket, 'connect_error');
      assert.match(error.message, /Authentication required|Invalid access token/);
      assert.ok(['UNAUTHORIZED', 'INVALID_TOKEN'].includes(error.data.code));
    }
  });

  await t.test('entries started and stopped reach the organisation\'s sockets', async () => {
    const socket = await connected(s.origin, token);
    sockets.push(socket);
    const started = once(socket, 'timeEntry:started');
    const entry = (await s.api('POST', '/time-entries/start', { token, body: { projectId: 'proj_mobile' } })).body.data;
    const startedEvent = await started;
    assert.equal(startedEvent.entryId, entry._id);
    assert.equal(startedEvent.projectId, 'proj_mobile');
    assert.equal(startedEvent.timeEntry.status, 'active');

    const stopped = once(socket, 'timeEntry:stopped');
    await s.api('POST', `/time-entries/${entry._id}/stop`, { token });
    assert.equal((await stopped).timeEntry.status, 'completed');
  });

  await t.test('project and task changes carry their ids', async () => {
    const socket = await connected(s.origin, token);
    sockets.push(socket);
    const created = once(socket, 'task:created');
    await s.api('POST', '/tasks', { token, body: { projectId: 'proj_internal', title: 'Release notes' } });
    assert.equal((await created).projectId, 'proj_internal');

    const projectCreated = once(socket, 'project:created');
    const project = (await s.api('POST', '/projects', { token, body: { name: 'Research', color: '#58A6FF' } })).body.data;
    assert.equal((await projectCreated).project.name, 'Research');
    const updated = once(socket, 'project:updated');
    await s.api('PUT', `/projects/${project._id}`, { token, body: { name: 'Research & Development' } });
    assert.equal((await updated).projectId, project._id);
    const deleted = once(socket, 'project:deleted');
    await s.api('DELETE', `/projects/${project._id}`, { token });
    assert.deepEqual(await deleted, { projectId: project._id });

    const assigned = once(socket, 'task:assigned');
    await s.api('PUT', '/tasks/task_docs', { token, body: { assigneeId: 'user_other' } });
    assert.deepEqual([(await assigned).taskId, (await assigned).projectId], ['task_docs', 'proj_internal']);
  });

  await t.test('events stay in their organisation', async () => {
    const second = await s.control('POST', '/organizations', { name: 'Elsewhere' });
    const { token: other } = await s.login();
    const switched = (await s.api('POST', '/user/organizations/switch', { token: other, body: { organizationId: second._id } })).body.data;
    const outsider = await connected(s.origin, switched.accessToken);
    const insider = await connected(s.origin, token);
    sockets.push(outsider, insider);
    let leaked = false;
    outsider.on('timeEntry:started', () => { leaked = true; });
    const seen = once(insider, 'timeEntry:started');
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    await seen;
    // A later event to the outsider's own organisation arrives after any stray one would have.
    const marker = once(outsider, 'org:updated');
    await s.control('POST', '/emit', { event: 'org:updated', organizationId: second._id, data: {} });
    await marker;
    assert.equal(leaked, false);
    await s.api('POST', `/time-entries/${entry._id}/stop`, { token });
  });

  await t.test('the control path emits any event, such as screenshot settings', async () => {
    const socket = await connected(s.origin, token);
    sockets.push(socket);
    const settings = once(socket, 'screenshot:settings');
    await s.control('POST', '/emit', { event: 'screenshot:settings', data: { screenshotsPerInterval: 4.7, enabled: true } });
    assert.deepEqual(await settings, { screenshotsPerInterval: 4.7, enabled: true });
  });

  await t.test('an expired token cannot open a socket; logout and going down disconnect', async () => {
    const session = await s.login();
    const socket = await connected(s.origin, session.token);
    sockets.push(socket);
    const gone = once(socket, 'disconnect');
    await s.api('POST', '/auth/logout', { token: session.token });
    assert.equal(await gone, 'io server disconnect');

    const live = await connected(s.origin, token);
    sockets.push(live);
    const down = once(live, 'disconnect');
    await s.control('POST', '/down');
    await down;
    const refused = connect(s.origin, token);
    sockets.push(refused);
    await once(refused, 'connect_error');
    await s.control('POST', '/up');

    await s.control('POST', '/tokens/expire');
    const stale = connect(s.origin, token);
    sockets.push(stale);
    assert.equal((await once(stale, 'connect_error')).data.code, 'TOKEN_EXPIRED');
  });
});
