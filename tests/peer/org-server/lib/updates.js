'use strict';

const crypto = require('node:crypto');
const { badRequest } = require('./http_util');

const safeVersion = (version) => String(version).replace(/[^A-Za-z0-9.+-]/g, '_');

// The update manifest and the installers it points at. By default the manifest
// names the running app version, so no update is offered.
class Updates {
  constructor({ appVersion }) {
    this.appVersion = appVersion;
    this.reset();
  }

  reset() { this.published = null; this.files = new Map(); }

  // offer: { manifest } served as given, or { version, installerKind, mandatory,
  // releaseNotes, installerBase64, sizeBytes, sha256, downloadUrl } from which
  // the manifest is computed (explicit values, null included, win).
  publish(offer) {
    if (offer.manifest !== undefined) {
      if (offer.manifest === null || typeof offer.manifest !== 'object') throw badRequest('manifest must be an object');
      this.published = { manifest: offer.manifest };
      return;
    }
    if (typeof offer.version !== 'string' || offer.version === '') throw badRequest('version is required');
    const kind = offer.installerKind || 'nsis';
    const name = `talvo-tracker-${safeVersion(offer.version)}.${kind === 'msix' ? 'msix' : 'exe'}`;
    let bytes = null;
    if (offer.installerBase64 !== undefined) {
      bytes = Buffer.from(String(offer.installerBase64), 'base64');
      this.files.set(name, bytes);
    }
    this.published = { offer, name, kind, bytes };
  }

  manifest(origin) {
    if (this.published && this.published.manifest) return this.published.manifest;
    if (!this.published) {
      return { version: this.appVersion, downloadUrl: `${origin}/desktop/updates/files/talvo-tracker-${this.appVersion}.exe`, installerKind: 'nsis', mandatory: false, releaseNotes: 'You are on the latest version.' };
    }
    const { offer, name, kind, bytes } = this.published;
    const manifest = {
      version: offer.version,
      downloadUrl: `${origin}/desktop/updates/files/${name}`,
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
    return manifest;
  }

  file(name) { return this.files.get(name) || null; }
}

module.exports = { Updates };
