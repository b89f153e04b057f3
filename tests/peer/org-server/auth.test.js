'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer } = require('./testing');

test('sign-in, tokens and organisations', async (t) => {
  const s = await startServer({ accessTokenTtlSeconds: 60 });
  t.after(() => s.stop());

  await t.test('login answers the envelope with tokens, user and the one organisation', async () => {
    const answer = await s.api('POST', '/auth/login', { body: { email: 'demo@rododav.test', password: 'rododav-demo', deviceType: 'desktop' } });
    assert.equal(answer.status, 200);
    const { data } = answer.body;
    assert.match(data.accessToken, /^at_/);
    assert.match(data.refreshToken, /^rt_/);
    assert.equal(data.user._id, 'user_demo');
    assert.equal(data.user.organizationId, 'org_demo');
    assert.equal(data.organization._id, 'org_demo');
    assert.equal(data.organizations.length, 1);
  });

  await t.test('the e-mail is matched without regard to case', async () => {
    const answer = await s.api('POST', '/auth/login', { body: { email: 'Demo@Rododav.TEST', password: 'rododav-demo' } });
    assert.equal(answer.status, 200);
  });

  await t.test('login styles: flat fields and the token aliases', async () => {
    await s.control('POST', '/config', { loginStyle: 'flat' });
    const flat = (await s.api('POST', '/auth/login', { body: { email: 'demo@rododav.test', password: 'rododav-demo' } })).body;
    assert.ok(flat.accessToken && flat.user && !flat.data);
    await s.control('POST', '/config', { loginStyle: 'aliases' });
    const aliases = (await s.api('POST', '/auth/login', { body: { email: 'demo@rododav.test', password: 'rododav-demo' } })).body.data;
    assert.ok(aliases.token && aliases.refresh_token && !aliases.accessToken);
    await s.control('POST', '/config', { loginStyle: 'envelope' });
  });

  await t.test('wrong credentials and malformed bodies are refused with message and code', async () => {
    const cases = [
      [{ email: 'demo@rododav.test', password: 'nope' }, 401, 'INVALID_CREDENTIALS'],
      [{ email: 'nobody@rododav.test', password: 'rododav-demo' }, 401, 'INVALID_CREDENTIALS'],
      [{ email: 'demo@rododav.test' }, 400, 'VALIDATION_ERROR'],
      [{ email: 42, password: 'x' }, 400, 'VALIDATION_ERROR'],
    ];
    for (const [body, status, code] of cases) {
      const answer = await s.api('POST', '/auth/login', { body });
      assert.equal(answer.status, status, JSON.stringify(body));
      assert.equal(answer.body.code, code);
      assert.equal(typeof answer.body.message, 'string');
    }
    const notJson = await s.api('POST', '/auth/login', { raw: '{oops', headers: { 'Content-Type': 'application/json' } });
    assert.equal(notJson.status, 400);
    assert.equal(notJson.body.code, 'INVALID_JSON');
  });

  await t.test('requests without, with an unknown or with an expired token get 401', async () => {
    assert.equal((await s.api('GET', '/auth/me')).body.code, 'UNAUTHORIZED');
    assert.equal((await s.api('GET', '/auth/me', { token: 'at_forged' })).body.code, 'INVALID_TOKEN');
    const { token } = await s.login();
    assert.equal((await s.api('GET', '/auth/me', { token })).status, 200);
    await s.control('POST', '/clock', { advanceSeconds: 61 });
    const expired = await s.api('GET', '/auth/me', { token });
    assert.equal(expired.status, 401);
    assert.equal(expired.body.code, 'TOKEN_EXPIRED');
    await s.control('POST', '/clock', { real: true });
  });

  await t.test('refresh rotates: new tokens work, the used refresh token is refused', async () => {
    const { token, refreshToken } = await s.login();
    await s.control('POST', '/tokens/expire');
    assert.equal((await s.api('GET', '/auth/me', { token })).status, 401);
    const refreshed = await s.api('POST', '/auth/refresh', { body: { refreshToken } });
    assert.equal(refreshed.status, 200);
    const { accessToken, refreshToken: next } = refreshed.body.data;
    assert.notEqual(next, refreshToken);
    assert.equal((await s.api('GET', '/auth/me', { token: accessToken })).status, 200);
    const again = await s.api('POST', '/auth/refresh', { body: { refreshToken } });
    assert.equal(again.status, 401);
    assert.equal(again.body.code, 'INVALID_REFRESH_TOKEN');
    assert.equal((await s.api('POST', '/auth/refresh', { body: {} })).status, 400);
  });

  await t.test('me answers the user and organisation', async () => {
    const { token } = await s.login();
    const { data } = (await s.api('GET', '/auth/me', { token })).body;
    assert.equal(data.user.email, 'demo@rododav.test');
    assert.equal(data.organization.name, 'Talvo Demo Studio');
  });

  await t.test('logout revokes the session: access and refresh tokens', async () => {
    const { token, refreshToken } = await s.login();
    assert.equal((await s.api('POST', '/auth/logout', { token })).status, 200);
    assert.equal((await s.api('GET', '/auth/me', { token })).status, 401);
    assert.equal((await s.api('POST', '/auth/refresh', { body: { refreshToken } })).status, 401);
  });

  await t.test('several organisations: none chosen at login, switch rescopes the tokens', async () => {
    const second = await s.control('POST', '/organizations', { name: 'Second Org', projects: ['Only Project'] });
    const { token, data } = await s.login();
    assert.equal(data.organization, undefined);
    assert.equal(data.user.organizationId, undefined);
    assert.equal(data.organizations.length, 2);

    const list = (await s.api('GET', '/user/organizations', { token })).body;
    assert.deepEqual(list.data.map((o) => o.name).sort(), ['Second Org', 'Talvo Demo Studio']);
    assert.equal(list.total, 2);

    const switched = await s.api('POST', '/user/organizations/switch', { token, body: { organizationId: second._id } });
    assert.equal(switched.status, 200);
    assert.equal(switched.body.data.organization._id, second._id);
    assert.equal(switched.body.data.user.organizationName, 'Second Org');
    const projects = (await s.api('GET', '/projects', { token: switched.body.data.accessToken })).body.data;
    assert.deepEqual(projects.map((p) => p.name), ['Only Project']);

    assert.equal((await s.api('POST', '/user/organizations/switch', { token, body: { organizationId: 'org_missing' } })).status, 404);
    await s.control('POST', '/reset');
  });

  await t.test('a switch to an organisation of which the user is no member is forbidden', async () => {
    const { store } = s.server;
    const other = store.addOrganization({ name: 'Strangers', now: Date.now() });
    const { token } = await s.login();
    const answer = await s.api('POST', '/user/organizations/switch', { token, body: { organizationId: other._id } });
    assert.equal(answer.status, 403);
    assert.equal(answer.body.code, 'NOT_A_MEMBER');
  });
});

test('the demo password is a setting', async (t) => {
  const s = await startServer({ demoPassword: 'from-the-environment' });
  t.after(() => s.stop());
  assert.equal((await s.api('POST', '/auth/login', { body: { email: 'demo@rododav.test', password: 'rododav-demo' } })).status, 401);
  assert.equal((await s.api('POST', '/auth/login', { body: { email: 'demo@rododav.test', password: 'from-the-environment' } })).status, 200);
});

test('device trust', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const device = { deviceId: 'dev-1', name: 'Linux PC', platform: 'windows', osVersion: '10', hostname: 'h', username: 'u', appVersion: '2.1.11', userId: 'user_demo' };

  await t.test('without device verification every device is trusted', async () => {
    const { token } = await s.login();
    const answer = await s.api('POST', '/auth/devices/ping', { token, body: device });
    assert.deepEqual(answer.body.data, { trusted: true, deviceId: 'dev-1' });
  });

  await t.test('with verification: code required, wrong code refused, resend, right code trusts', async () => {
    await s.control('POST', '/config', { deviceVerification: true });
    const { token } = await s.login();
    const ping = (await s.api('POST', '/auth/devices/ping', { token, body: { ...device, deviceId: 'dev-2' } })).body.data;
    assert.equal(ping.trusted, false);
    assert.equal(ping.requiresVerification, true);
    assert.equal(ping.challenge, 'email_code');
    assert.match(ping.deliveredTo, /^d\*+@rododav\.test$/);
    const { verificationId } = ping;

    const codeOf = async () => (await s.control('GET', '/device-codes')).verifications.find((x) => x.verificationId === verificationId).code;
    const first = await codeOf();
    const wrong = first === '000000' ? '111111' : '000000';
    const refused = (await s.api('POST', '/auth/devices/verify', { token, body: { deviceId: 'dev-2', verificationId, code: wrong } })).body.data;
    assert.equal(refused.trusted, false);
    assert.equal(typeof refused.error, 'string');

    assert.equal((await s.api('POST', '/auth/devices/resend', { token, body: { deviceId: 'dev-2', verificationId } })).status, 200);
    const code = await codeOf();
    const ok = (await s.api('POST', '/auth/devices/verify', { token, body: { deviceId: 'dev-2', verificationId, code } })).body.data;
    assert.equal(ok.trusted, true);

    const again = (await s.api('POST', '/auth/devices/ping', { token, body: { ...device, deviceId: 'dev-2' } })).body.data;
    assert.equal(again.trusted, true);
    const stale = (await s.api('POST', '/auth/devices/verify', { token, body: { deviceId: 'dev-2', verificationId, code } })).body.data;
    assert.equal(stale.trusted, false);
    assert.equal((await s.api('POST', '/auth/devices/resend', { token, body: { deviceId: 'dev-2', verificationId } })).status, 404);
  });

  await t.test('a code expires and five wrong attempts use it up', async () => {
    await s.control('POST', '/config', { deviceVerification: true, deviceCode: '424242' });
    const { token } = await s.login();
    const ping = async (deviceId) => (await s.api('POST', '/auth/devices/ping', { token, body: { ...device, deviceId } })).body.data;
    const verify = async (deviceId, verificationId, code) => (await s.api('POST', '/auth/devices/verify', { token, body: { deviceId, verificationId, code } })).body.data;

    const late = await ping('dev-3');
    await s.control('POST', '/clock', { advanceSeconds: 601 });
    assert.equal((await verify('dev-3', late.verificationId, '424242')).trusted, false);
    await s.control('POST', '/clock', { real: true });

    const guessed = await ping('dev-4');
    for (let i = 0; i < 5; i += 1) assert.equal((await verify('dev-4', guessed.verificationId, '999999')).trusted, false);
    assert.equal((await verify('dev-4', guessed.verificationId, '424242')).trusted, false);
  });
});

test('a second demo organisation leaves the choice to the client', async (t) => {
  const s = await startServer({ secondOrganization: true });
  t.after(() => s.stop());
  const login = async () => (await s.api('POST', '/auth/login', { body: { email: 'demo@rododav.test', password: 'rododav-demo' } })).body.data;
  const first = await login();
  assert.deepEqual(first.organizations.map((org) => org._id), ['org_demo', 'org_demo_labs']);
  assert.equal(first.organization, undefined);
  assert.equal(first.organizations[1].name, 'Talvo Demo Labs');
  await s.control('POST', '/reset');
  assert.equal((await login()).organizations.length, 2);
});
