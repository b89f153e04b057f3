'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startServer } = require('./testing');
const { signedText, DEV_KEY_PATH } = require('./lib/updates');

const publicKey = crypto.createPublicKey(crypto.createPrivateKey(fs.readFileSync(DEV_KEY_PATH)));
const verifies = (manifest) => crypto.verify(null, Buffer.from(signedText(manifest), 'utf8'), publicKey, Buffer.from(manifest.signature, 'base64'));

test('update manifests per platform, signed with the development key', async (t) => {
  const s = await startServer();
  t.after(() => s.stop());
  const manifestFor = async (platform) => (await s.request('GET', `/desktop/updates/latest.json?platform=${platform}&current=2.1.11`)).body;

  await t.test('the development key is the one the app has built in', () => {
    const raw = publicKey.export({ type: 'spki', format: 'der' }).subarray(-32).toString('base64');
    const cmake = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'cmake', 'BuildConstants.cmake'), 'utf8');
    assert.match(cmake, new RegExp(`RODODAV_UPDATE_PUBLIC_KEY "${raw.replace(/[+/=]/g, '\\$&')}"`));
  });

  await t.test('a Linux client is offered a .deb, a Windows client an .exe', async () => {
    const installer = Buffer.from('deb or exe bytes');
    await s.control('POST', '/update', { version: '2.2.0', installerBase64: installer.toString('base64') });
    const linux = await manifestFor('linux');
    assert.equal(linux.installerKind, 'deb');
    assert.match(linux.downloadUrl, /\/desktop\/updates\/files\/talvo-tracker-2\.2\.0\.deb$/);
    assert.ok(verifies(linux));
    const windows = await manifestFor('windows');
    assert.equal(windows.installerKind, 'nsis');
    assert.match(windows.downloadUrl, /talvo-tracker-2\.2\.0\.exe$/);
    assert.ok(verifies(windows));
    for (const manifest of [linux, windows]) {
      const download = await fetch(manifest.downloadUrl);
      assert.deepEqual(Buffer.from(await download.arrayBuffer()), installer);
    }
    assert.equal(linux.sha256, crypto.createHash('sha256').update(installer).digest('hex'));
  });

  await t.test('the signature covers the served fields; explicit values win', async () => {
    await s.control('POST', '/update', { version: '2.2.0', installerBase64: 'AAAA', sizeBytes: 1000 });
    const manifest = await manifestFor('linux');
    assert.equal(manifest.sizeBytes, 1000);
    assert.ok(verifies(manifest));
    assert.equal(signedText(manifest).split('\n')[2], '1000');
    await s.control('POST', '/update', { version: '2.2.0', installerBase64: 'AAAA', signature: null });
    assert.equal((await manifestFor('linux')).signature, undefined);
    await s.control('POST', '/update', { manifest: { latest: '3.0.0', url: 'https://h/x.deb' }, sign: true });
    const given = await manifestFor('linux');
    assert.equal(given.latest, '3.0.0');
    assert.ok(verifies(given));
    assert.equal(signedText(given), '3.0.0\nhttps://h/x.deb\n\n\ndeb');
  });

  await t.test('an offer for one platform leaves the others on the current version', async () => {
    await s.control('POST', '/update', { version: '2.3.0', platform: 'windows', installerBase64: 'AAAA' });
    assert.equal((await manifestFor('windows')).version, '2.3.0');
    const linux = await manifestFor('linux');
    assert.equal(linux.version, '2.1.11');
    assert.ok(verifies(linux));
  });
});

test('served over HTTPS when given a certificate', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'org-server-tls-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const s = await startServer({ tlsCert: cert, tlsKey: key });
  t.after(() => s.stop());
  assert.match(s.server.origin, /^https:\/\/127\.0\.0\.1:\d+$/);
  const https = require('node:https');
  const body = await new Promise((resolve, reject) => {
    https.get(`${s.server.origin}/desktop/updates/latest.json?platform=linux`, { ca: fs.readFileSync(cert) }, (res) => {
      let text = '';
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve(JSON.parse(text)));
    }).on('error', reject);
  });
  assert.equal(body.installerKind, 'deb');
  assert.match(body.downloadUrl, /^https:\/\/127\.0\.0\.1:\d+\/desktop\/updates\/files\/talvo-tracker-2\.1\.11\.deb$/);
  // The control port stays plain HTTP.
  await s.control('POST', '/reset');
});

test('an update port of its own over HTTPS beside a plain API', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'org-server-update-tls-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key, '-out', cert,
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const s = await startServer({ updateTlsCert: cert, updateTlsKey: key });
  t.after(() => s.stop());
  assert.match(s.server.origin, /^http:\/\//);
  assert.match(s.server.updateOrigin, /^https:\/\/127\.0\.0\.1:\d+$/);
  const https = require('node:https');
  const get = (url) => new Promise((resolve, reject) => {
    https.get(url, { ca: fs.readFileSync(cert) }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });

  // A package on disk, published by its path; its address names the update port.
  const installer = path.join(dir, 'talvo-rododav_2.2.0_amd64.deb');
  fs.writeFileSync(installer, Buffer.alloc(64 * 1024, 7));
  await s.control('POST', '/update', { version: '2.2.0', installerPath: installer });
  const manifest = JSON.parse((await get(`${s.server.updateOrigin}/desktop/updates/latest.json?platform=linux&current=2.1.11`)).body);
  assert.equal(manifest.version, '2.2.0');
  assert.equal(manifest.sizeBytes, 64 * 1024);
  assert.ok(manifest.downloadUrl.startsWith(`${s.server.updateOrigin}/desktop/updates/files/`));
  assert.ok(verifies(manifest));
  const download = await get(manifest.downloadUrl);
  assert.deepEqual(download.body, fs.readFileSync(installer));
  const records = (await s.control('GET', '/requests')).requests.filter((r) => r.port === 'updates');
  assert.deepEqual(records.map((r) => [r.path, r.status]), [
    ['/desktop/updates/latest.json', 200], [new URL(manifest.downloadUrl).pathname, 200]]);

  // The update port answers nothing else; the plain port still names itself.
  assert.equal((await get(`${s.server.updateOrigin}/health`)).status, 404);
  assert.match((await s.request('GET', '/desktop/updates/latest.json?platform=linux')).body.downloadUrl, /^http:\/\//);
  await assert.rejects(s.control('POST', '/update', { version: '2.3.0', installerPath: path.join(dir, 'missing.deb') }), /cannot be read/);
});
