'use strict';

const { badRequest, notFound } = require('./http_util');
const { parseInstant } = require('./time_format');
const { DEMO_USER_ID, DEMO_ORG_ID } = require('./store');

const CONFIG_KEYS = {
  accessTokenTtlSeconds: (v) => Number.isInteger(v) && v > 0,
  refreshTokenTtlSeconds: (v) => Number.isInteger(v) && v > 0,
  deviceVerification: (v) => typeof v === 'boolean',
  deviceCode: (v) => v === null || (typeof v === 'string' && /^\d{6}$/.test(v)),
  consentRequired: (v) => v === null || typeof v === 'boolean',
  loginStyle: (v) => ['envelope', 'flat', 'aliases'].includes(v),
  timeFormat: (v) => ['utc', 'local'].includes(v),
};

// The test-only control path, below /__control (loopback callers only).
function registerControl(router, c) {
  router.add('POST', '/reset', async () => { await c.reset(); });

  router.add('GET', '/config', () => Object.fromEntries(Object.keys(CONFIG_KEYS).map((k) => [k, c.config[k]])));
  router.add('POST', '/config', ({ json }) => {
    for (const [key, value] of Object.entries(json)) {
      if (!CONFIG_KEYS[key]) throw badRequest(`Unknown setting ${key}`);
      if (!CONFIG_KEYS[key](value)) throw badRequest(`Bad value for ${key}`);
    }
    Object.assign(c.config, json);
    return Object.fromEntries(Object.keys(CONFIG_KEYS).map((k) => [k, c.config[k]]));
  });

  router.add('POST', '/clock', ({ json }) => {
    if (json.real === true) c.clock.reset();
    if (json.set !== undefined) {
      const ms = typeof json.set === 'number' ? json.set : parseInstant(json.set);
      if (ms === null || !Number.isFinite(ms)) throw badRequest('set must be milliseconds or ISO-8601 text');
      c.clock.set(ms);
    } else if (json.freeze === true) {
      c.clock.set(c.clock.now());
    }
    if (json.advanceSeconds !== undefined) {
      if (typeof json.advanceSeconds !== 'number') throw badRequest('advanceSeconds must be a number');
      c.clock.advance(json.advanceSeconds);
    }
    return { nowMs: c.clock.now(), now: new Date(c.clock.now()).toISOString() };
  });

  router.add('POST', '/tokens/expire', () => { c.sessions.expireAllAccessTokens(); });

  router.add('GET', '/faults', () => ({ faults: c.faults.list() }));
  router.add('POST', '/faults', ({ json }) => {
    const { regex, ...rule } = c.faults.add(json);
    return rule;
  });
  router.add('DELETE', '/faults', () => { c.faults.clear(); });

  router.add('POST', '/down', ({ json }) => { c.goDown({ refuse: json.refuse === true }); });
  router.add('POST', '/up', async () => { await c.goUp(); });

  router.add('GET', '/idempotency', () => ({ keys: Object.fromEntries(c.keyCounts) }));
  router.add('GET', '/idempotency/:key', ({ params }) => ({ key: params.key, count: c.keyCounts.get(params.key) || 0 }));
  // Effects per key: how often a route acted on a request that carried it
  // (a replayed answer is no effect; a refusal neither).
  router.add('GET', '/effects', () => ({ effects: Object.fromEntries(c.effectCounts) }));

  router.add('GET', '/requests', ({ query }) => {
    const path = query.get('path');
    return { requests: c.records.filter((r) => !path || r.path === path) };
  });
  router.add('DELETE', '/requests', () => { c.records.length = 0; });

  router.add('GET', '/state', async () => {
    const now = c.clock.now();
    const dropImage = ({ sha256, ...rest }) => rest;
    return {
      nowMs: now,
      down: c.state.down,
      refusing: Boolean(c.state.refusing),
      entries: [...c.store.entries.values()].map((e) => c.views.entry(e, now)),
      projects: [...c.store.projects.values()].map((p) => c.views.project(p)),
      tasks: [...c.store.tasks.values()].map((t) => c.views.task(t)),
      screenshots: c.store.screenshots.map(dropImage),
      verifications: c.store.verifications.map(dropImage),
      enrollments: Object.fromEntries([...c.store.enrollments].map(([userId, e]) => [userId, { enrolledMs: e.enrolledMs, size: e.size }])),
      deviceStatus: Object.fromEntries(c.store.deviceStatus),
      consents: [...c.store.consents.values()],
      crashReports: c.store.crashReports,
      devices: [...c.store.devices.values()],
      events: c.live.emitted,
      connectedSockets: await c.live.connectedCount(),
    };
  });

  // An uploaded screenshot's picture, so a test can look at what was sent.
  router.add('GET', '/screenshots/:id/image', ({ params }) => {
    const data = c.store.screenshotImages.get(params.id);
    if (!data) throw notFound('No such screenshot');
    return { _id: params.id, jpegBase64: data.toString('base64') };
  });

  // The codes the server "e-mailed" for new devices.
  router.add('GET', '/device-codes', () => ({
    verifications: [...c.store.deviceVerifications.values()].map(({ verificationId, deviceId, code, email }) => ({ verificationId, deviceId, code, email })),
  }));

  // `repeat` sends the same event that many times at once (a burst).
  router.add('POST', '/emit', ({ json }) => {
    if (typeof json.event !== 'string' || json.event === '') throw badRequest('event is required');
    const repeat = json.repeat === undefined ? 1 : json.repeat;
    if (!Number.isInteger(repeat) || repeat < 1 || repeat > 1000) throw badRequest('repeat must be an integer from 1 to 1000');
    for (let i = 0; i < repeat; i += 1) c.live.emit(json.organizationId || DEMO_ORG_ID, json.event, json.data === undefined ? {} : json.data);
  });

  // Many active projects for the demo organisation, named "<prefix> 00001" on.
  router.add('POST', '/projects', ({ json }) => {
    const count = json.count;
    if (!Number.isInteger(count) || count < 1 || count > 20000) throw badRequest('count must be an integer from 1 to 20000');
    const prefix = typeof json.prefix === 'string' && json.prefix.trim() !== '' ? json.prefix.trim() : 'Account';
    const now = c.clock.now();
    for (let i = 1; i <= count; i += 1) c.store.addProject({ orgId: DEMO_ORG_ID, name: `${prefix} ${String(i).padStart(5, '0')}`, now });
    return { added: count };
  });

  router.add('POST', '/update', ({ json }) => { c.updates.publish(json); });
  router.add('DELETE', '/update', () => { c.updates.reset(); });

  // A further member of the demo organisation, with completed entries of its
  // own: each {startTime (ISO-8601), minutes, projectId}.
  router.add('POST', '/users', ({ json }) => {
    if (typeof json.email !== 'string' || !json.email.includes('@')) throw badRequest('email is required');
    if (typeof json.password !== 'string' || json.password === '') throw badRequest('password is required');
    const email = json.email.trim().toLowerCase();
    for (const user of c.store.users.values()) if (user.email === email) throw badRequest('email is taken');
    const _id = `user_${c.store.users.size + 1}_${Date.now().toString(36)}`;
    const now = c.clock.now();
    c.store.users.set(_id, {
      _id, email, password: json.password, firstName: String(json.firstName || 'Second'), lastName: String(json.lastName || 'User'),
      memberships: [{ orgId: DEMO_ORG_ID, role: 'member' }], createdAt: now,
    });
    for (const item of json.entries || []) {
      const startMs = parseInstant(String(item.startTime));
      const minutes = Number(item.minutes);
      if (!Number.isFinite(startMs) || !Number.isFinite(minutes) || minutes <= 0) throw badRequest('bad entry');
      const endMs = startMs + minutes * 60000;
      c.store.addEntry({
        userId: _id, organizationId: DEMO_ORG_ID, projectId: item.projectId || null, startMs, endMs, duration: minutes * 60,
        status: 'completed', lastHeartbeatMs: endMs, createdMs: startMs, updatedMs: endMs,
      });
    }
    return { _id, email };
  });

  // A further organisation for the demo user (organisation picker and switch).
  router.add('POST', '/organizations', ({ json }) => {
    if (typeof json.name !== 'string' || json.name.trim() === '') throw badRequest('name is required');
    const now = c.clock.now();
    const org = c.store.addOrganization({ name: json.name.trim(), now });
    const user = c.store.users.get(json.userId || DEMO_USER_ID);
    if (!user) throw badRequest('No such user');
    user.memberships.push({ orgId: org._id, role: json.role || 'member' });
    for (const name of json.projects || []) c.store.addProject({ orgId: org._id, name: String(name), now });
    return { _id: org._id, name: org.name };
  });
}

module.exports = { registerControl };
