'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { badRequest } = require('./http_util');

const safeVersion = (version) => String(version).replace(/[^A-Za-z0-9.+-]/g, '_');
const extensionFor = (kind) => (kind === 'msix' ? 'msix' : kind === 'deb' ? 'deb' : 'exe');
// The kind a client derives from a download URL when the manifest names none.
const kindFromUrl = (url) => {
  const lower = String(url).toLowerCase();
  if (lower.endsWith('.exe')) return 'nsis';
  if (lower.endsWith('.deb')) return 'deb';
  return 'msix';
};
// The installer kind a platform gets when an offer names none.
const defaultKindFor = (platform) => (platform === 'linux' ? 'deb' : 'nsis');

// The development signing key. It lives only here: the app has the matching
// public key built in as its development default.
const DEV_KEY_PATH = path.join(__dirname, '..', 'keys', 'update-signing-dev.pem');
let devKey = null;
const signingKey = () => {
  if (!devKey) devKey = crypto.createPrivateKey(fs.readFileSync(DEV_KEY_PATH));
  return devKey;
};

// The text the signature covers, as the client rebuilds it from the manifest.
function signedText(manifest) {
  const version = manifest.version ?? manifest.latest ?? '';
  const url = manifest.downloadUrl ?? manifest.url ?? '';
  const size = typeof manifest.sizeBytes === 'number' ? String(Math.trunc(manifest.sizeBytes)) : '';
  const digest = typeof manifest.sha256 === 'string' ? manifest.sha256.toLowerCase() : '';
  const kind = manifest.installerKind ?? kindFromUrl(url);
  return `${version}\n${url}\n${size}\n${digest}\n${kind}`;
}

const sign = (manifest) => crypto.sign(null, Buffer.from(signedText(manifest), 'utf8'), signingKey()).toString('base64');

// The update manifest and the installers it points at, per platform
// ("windows" when the client names none). By default the manifest names the
// running app version, so no update is offered.
class Updates {
  constructor({ appVersion }) {
    this.appVersion = appVersion;
    this.reset();
  }

  reset() { this.published = null; }

  // offer: { manifest, sign? } served as given (signed when `sign`), or
  // { version, platform?, installerKind, mandatory, releaseNotes,
  // installerBase64 or installerPath (a file read once, now), sizeBytes,
  // sha256, downloadUrl, signature } from which the
  // manifest is computed and signed (explicit values, null included, win).
  // With `platform` the offer goes to that platform only.
  publish(offer) {
    if (offer.manifest !== undefined) {
      if (offer.manifest === null || typeof offer.manifest !== 'object') throw badRequest('manifest must be an object');
      const manifest = { ...offer.manifest };
      if (offer.sign === true) manifest.signature = sign(manifest);
      this.published = { manifest };
      return;
    }
    if (typeof offer.version !== 'string' || offer.version === '') throw badRequest('version is required');
    if (offer.installerBase64 !== undefined && offer.installerPath !== undefined) throw badRequest('installerBase64 or installerPath, not both');
    let bytes = null;
    if (offer.installerBase64 !== undefined) bytes = Buffer.from(String(offer.installerBase64), 'base64');
    if (offer.installerPath !== undefined) {
      // A file on this machine (a built package is larger than a control body may be).
      try {
        bytes = fs.readFileSync(String(offer.installerPath));
      } catch (error) {
        throw badRequest(`installerPath cannot be read: ${error.code || error.message}`);
      }
    }
    this.published = { offer, bytes };
  }

  kindFor(platform) {
    return (this.published && this.published.offer && this.published.offer.installerKind) || defaultKindFor(platform);
  }

  fileName(version, kind) { return `talvo-tracker-${safeVersion(version)}.${extensionFor(kind)}`; }

  manifest(origin, platform = 'windows') {
    if (this.published && this.published.manifest) return this.published.manifest;
    const { offer, bytes } = this.published || {};
    if (!offer || (offer.platform && offer.platform !== platform)) {
      const kind = defaultKindFor(platform);
      const current = {
        version: this.appVersion,
        downloadUrl: `${origin}/desktop/updates/files/${this.fileName(this.appVersion, kind)}`,
        installerKind: kind,
        mandatory: false,
        releaseNotes: 'You are on the latest version.',
      };
      current.signature = sign(current);
      return current;
    }
    const kind = this.kindFor(platform);
    const manifest = {
      version: offer.version,
      downloadUrl: `${origin}/desktop/updates/files/${this.fileName(offer.version, kind)}`,
      installerKind: kind,
      mandatory: offer.mandatory === true,
      releaseNotes: offer.releaseNotes ?? `Version ${offer.version}`,
    };
    if (bytes) {
      manifest.sizeBytes = bytes.length;
      manifest.sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
    }
    for (const key of ['downloadUrl', 'sizeBytes', 'sha256']) {
      if (offer[key] === null) delete manifest[key];
      else if (offer[key] !== undefined) manifest[key] = offer[key];
    }
    manifest.signature = sign(manifest);
    if (offer.signature === null) delete manifest.signature;
    else if (offer.signature !== undefined) manifest.signature = offer.signature;
    return manifest;
  }

  // The published installer under any name a platform's manifest gives it.
  file(name) {
    const { offer, bytes } = this.published || {};
    if (!offer || !bytes) return null;
    const kinds = offer.installerKind ? [offer.installerKind] : ['deb', 'nsis'];
    return kinds.some((kind) => this.fileName(offer.version, kind) === name) ? bytes : null;
  }
}

module.exports = { Updates, signedText, DEV_KEY_PATH };
