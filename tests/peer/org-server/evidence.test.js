'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startServer, multipart, JPEG } = require('./testing');

const pad = (n) => String(n).padStart(2, '0');
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

test('reports', async (t) => {
  const s = await startServer({ accessTokenTtlSeconds: 86400 });
  t.after(() => s.stop());
  const { token } = await s.login();
  // A running entry counts with its time so far. It starts at 10:00 local
  // time today, so its half hour never crosses midnight.
  const today = new Date();
  const now = new Date(today.getFullYear(), today.getMonth(), today.getDate(), 10, 0, 0);
  await s.control('POST', '/clock', { set: now.getTime() });
  await s.api('POST', '/time-entries/start', { token, body: { projectId: 'proj_internal' } });
  await s.control('POST', '/clock', { advanceSeconds: 1800 });

  await t.test('time by day: every day of the range, totals in seconds and hours', async () => {
    const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
    const sunday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6);
    const answer = (await s.api('GET', `/reports/time?groupBy=day&startDate=${localDate(monday)}&endDate=${localDate(sunday)}`, { token })).body.data;
    assert.equal(answer.report.length, 7);
    assert.equal(answer.report[0]._id, localDate(monday));
    const todayRow = answer.report.find((row) => row._id === localDate(now));
    assert.equal(todayRow.totalSeconds, 1800);
    assert.equal(todayRow.totalHours, 0.5);
    const sum = answer.report.reduce((total, row) => total + row.totalSeconds, 0);
    assert.equal(answer.totalSeconds, sum);
    assert.equal(answer.totals.totalSeconds, sum);
    assert.ok(Math.abs(answer.totals.totalHours * 3600 - sum) < 1);
  });

  await t.test('time by project and bad ranges', async () => {
    const rows = (await s.api('GET', '/reports/time?groupBy=project&startDate=2000-01-01&endDate=2000-12-31', { token })).body.data.report;
    assert.deepEqual(rows, []);
    const cases = ['groupBy=week', 'startDate=2025-02-30&endDate=2025-03-01', 'startDate=2025-03-02&endDate=2025-03-01', 'startDate=2020-01-01&endDate=2025-01-01'];
    for (const query of cases) assert.equal((await s.api('GET', `/reports/time?${query}`, { token })).status, 400, query);
  });

  await t.test('dashboard: today, week and the top projects of the week', async () => {
    const data = (await s.api('GET', '/reports/dashboard', { token })).body.data;
    assert.equal(data.today.totalSeconds, 1800);
    assert.ok(data.week.totalSeconds >= 1800);
    assert.ok(data.topProjects.length >= 1);
    for (const row of data.topProjects) assert.ok(row.name && row.totalSeconds > 0 && typeof row.totalHours === 'number');
    const seconds = data.topProjects.map((row) => row.totalSeconds);
    assert.deepEqual([...seconds].sort((a, b) => b - a), seconds);
    assert.equal(data.activeEntry.projectId, 'proj_internal');
  });
});

test('evidence, consent and crash reports', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const { token } = await s.login();
  const jpeg = (name, filename = 'shot.jpg', contentType = 'image/jpeg', data = JPEG) => [name, { filename, contentType, data }];

  await t.test('a screenshot upload keeps its fields; a bad image or field is refused', async () => {
    const entry = (await s.api('POST', '/time-entries/start', { token, body: {} })).body.data;
    const fields = [
      jpeg('screenshot'), ['timestamp', '2025-01-06T10:00:00.000'], ['timeEntryId', entry._id],
      ['activityLevel', '55'], ['clickEvents', '3'], ['kbEvents', '10'], ['moveEvents', '20'], ['activeTime', '50'], ['idleTime', '10'],
      ['activeWindow', 'Editor'], ['appName', 'code'], ['topApps', '[{"name":"code","duration":50}]'],
      ['isBlurred', 'false'], ['aiPreClassification', '{"category":"work","skipAI":true}'], ['skipAI', 'true'],
    ];
    const form = multipart(fields);
    const answer = await s.api('POST', '/screenshots', { token, ...form });
    assert.equal(answer.status, 201);
    assert.equal(answer.body.data.timeEntryId, entry._id);
    const stored = (await s.control('GET', '/state')).screenshots[0];
    assert.equal(stored.activityLevel, 55);
    assert.deepEqual(stored.topApps, [{ name: 'code', duration: 50 }]);
    assert.equal(stored.skipAI, true);
    assert.deepEqual(stored.fieldOrder, fields.map(([name]) => name));
    const picture = await s.control('GET', `/screenshots/${stored._id}/image`);
    assert.deepEqual(Buffer.from(picture.jpegBase64, 'base64'), JPEG);
    await assert.rejects(s.control('GET', '/screenshots/nope/image'), /404/);

    // A figure the client could not measure is left out, and kept as unknown rather than 0.
    const unmeasured = await s.api('POST', '/screenshots', { token, ...multipart([jpeg('screenshot'), ['timestamp', '2025-01-06T10:05:00.000']]) });
    assert.equal(unmeasured.status, 201);
    const blank = (await s.control('GET', '/state')).screenshots[1];
    for (const name of ['activityLevel', 'clickEvents', 'kbEvents', 'moveEvents', 'activeTime', 'idleTime', 'activeWindow', 'appName']) {
      assert.equal(blank[name], null, name);
    }

    const bad = [
      [[jpeg('screenshot', 'a.png', 'image/png'), ['timestamp', '2025-01-06T10:00:00']], 'UNSUPPORTED_MEDIA'],
      [[jpeg('screenshot', 'a.jpg', 'image/jpeg', Buffer.from('not a jpeg')), ['timestamp', '2025-01-06T10:00:00']], 'INVALID_IMAGE'],
      [[['timestamp', '2025-01-06T10:00:00']], 'VALIDATION_ERROR'],
      [[jpeg('screenshot'), ['timestamp', 'soon']], 'VALIDATION_ERROR'],
      [[jpeg('screenshot'), ['timestamp', '2025-01-06T10:00:00'], ['activityLevel', 'high']], 'VALIDATION_ERROR'],
      [[jpeg('screenshot'), ['timestamp', '2025-01-06T10:00:00'], ['aiPreClassification', '[1]']], 'VALIDATION_ERROR'],
    ];
    for (const [parts, code] of bad) {
      const refused = await s.api('POST', '/screenshots', { token, ...multipart(parts) });
      assert.equal(refused.status, 400, code);
      assert.equal(refused.body.code, code);
    }
    const json = await s.api('POST', '/screenshots', { token, body: { timestamp: 'x' } });
    assert.equal(json.status, 415);
    const unknownEntry = await s.api('POST', '/screenshots', { token, ...multipart([jpeg('screenshot'), ['timestamp', '2025-01-06T10:00:00'], ['timeEntryId', 'nope']]) });
    assert.equal(unknownEntry.status, 404);
  });

  await t.test('verifications: a photo as multipart, a skip as JSON', async () => {
    const photo = await s.api('POST', '/verifications', { token, ...multipart([jpeg('photo', 'v.jpg'), ['timestamp', '2025-01-06T10:00:00.000'], ['idempotencyKey', 'vf_1_1000']]) });
    assert.equal(photo.status, 201);
    assert.equal(photo.body.data.status, 'submitted');
    const skip = await s.api('POST', '/verifications', { token, body: { timestamp: '2025-01-06T10:00:00.000', idempotencyKey: 'vf_2_1000', skipped: true, skipReason: 'camera_busy' } });
    assert.equal(skip.status, 201);
    assert.equal(skip.body.data.status, 'skipped');
    const stored = (await s.control('GET', '/state')).verifications;
    assert.deepEqual(stored.map((v) => [v.status, v.idempotencyKey]), [['submitted', 'vf_1_1000'], ['skipped', 'vf_2_1000']]);
    assert.equal((await s.api('POST', '/verifications', { token, body: { timestamp: '2025-01-06T10:00:00' } })).status, 400);
  });

  await t.test('enrollment and device status', async () => {
    assert.deepEqual((await s.api('GET', '/verifications/enrollment', { token })).body.data, { enrolled: false, enrolledAt: null });
    const enrolled = await s.api('POST', '/verifications/enroll', { token, ...multipart([jpeg('webcam', 'enrollment_1.jpg')]) });
    assert.equal(enrolled.status, 201);
    assert.equal(enrolled.body.data.enrolled, true);
    assert.equal((await s.api('GET', '/verifications/enrollment', { token })).body.data.enrolled, true);
    assert.equal((await s.api('POST', '/verifications/enroll', { token, ...multipart([jpeg('photo')]) })).status, 400);

    assert.equal((await s.api('POST', '/verifications/device-status', { token, body: { hasCamera: false } })).body.data.hasCamera, false);
    assert.equal((await s.api('POST', '/verifications/device-status', { token, body: { hasCamera: 'yes' } })).status, 400);
  });

  await t.test('consent: required until the current version is recorded', async () => {
    const before = (await s.api('GET', '/consent/check', { token })).body.data;
    assert.equal(before.requiresConsent, true);
    const body = { consentVersion: '1.0.0', permissions: { screenshots: true, activity: true, apps: true, urls: false }, timestamp: new Date().toISOString() };
    const recorded = await s.api('POST', '/consent', { token, body });
    assert.equal(recorded.status, 201);
    assert.deepEqual(recorded.body.data.permissions, body.permissions);
    assert.equal((await s.api('GET', '/consent/check', { token })).body.data.requiresConsent, false);
    const missing = await s.api('POST', '/consent', { token, body: { ...body, permissions: { screenshots: true } } });
    assert.equal(missing.status, 400);
  });

  await t.test('an organisation that asks no consent', async () => {
    await s.control('POST', '/reset');
    await s.control('POST', '/config', { consentRequired: false });
    const fresh = await s.login();
    assert.equal((await s.api('GET', '/consent/check', { token: fresh.token })).body.data.requiresConsent, false);
    await s.control('POST', '/reset');
  });

  await t.test('crash reports need no sign-in and must be JSON objects', async () => {
    const report = { type: 'application_error', error: 'boom', stack: 'at main', appVersion: '2.1.11', timestamp: '2025-01-06T10:00:00.000', platform: 'windows' };
    const answer = await s.api('POST', '/crash-reports', { body: report });
    assert.equal(answer.status, 201);
    assert.equal(answer.body.data.received, true);
    assert.deepEqual((await s.control('GET', '/state')).crashReports[0].report, report);
    assert.equal((await s.api('POST', '/crash-reports', { body: [report] })).status, 400);
  });
});

test('outside the API: health, IP echo, portal and the update manifest', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());

  await t.test('health at the origin, IP echo as text', async () => {
    const health = await s.request('GET', '/health');
    assert.equal(health.status, 200);
    assert.equal(health.body.status, 'ok');
    assert.equal((await s.request('GET', '/ip?format=text')).text, '127.0.0.1');
    assert.equal((await s.request('GET', '/forgot-password')).status, 200);
    assert.equal((await s.request('GET', '/api/health')).status, 404);
  });

  await t.test('by default the manifest names the current version', async () => {
    const manifest = (await s.request('GET', '/desktop/updates/latest.json?platform=windows&current=2.1.11')).body;
    assert.equal(manifest.version, '2.1.11');
    assert.equal(manifest.mandatory, false);
  });

  await t.test('a published update: size and digest match the served installer', async () => {
    const installer = Buffer.from('installer bytes');
    await s.control('POST', '/update', { version: '2.2.0', installerKind: 'nsis', installerBase64: installer.toString('base64'), mandatory: true });
    const manifest = (await s.request('GET', '/desktop/updates/latest.json')).body;
    assert.equal(manifest.version, '2.2.0');
    assert.equal(manifest.installerKind, 'nsis');
    assert.equal(manifest.mandatory, true);
    assert.equal(manifest.sizeBytes, installer.length);
    assert.equal(manifest.sha256, crypto.createHash('sha256').update(installer).digest('hex'));
    assert.match(manifest.downloadUrl, /\/desktop\/updates\/files\/talvo-tracker-2\.2\.0\.exe$/);
    const download = await fetch(manifest.downloadUrl);
    assert.deepEqual(Buffer.from(await download.arrayBuffer()), installer);

    await s.control('POST', '/update', { version: '2.2.1', installerBase64: installer.toString('base64'), sha256: null });
    assert.equal((await s.request('GET', '/desktop/updates/latest.json')).body.sha256, undefined);
    await s.control('POST', '/update', { manifest: { latest: '3.0.0', url: 'https://example.invalid/x.msix' } });
    assert.deepEqual((await s.request('GET', '/desktop/updates/latest.json')).body, { latest: '3.0.0', url: 'https://example.invalid/x.msix' });
  });
});
