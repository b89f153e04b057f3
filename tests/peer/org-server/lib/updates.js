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

  // spec: { manifest } served as given, or { version, installerKind, mandatory,
  // releaseNotes, installerBase64, sizeBytes, sha256, downloadUrl } from which
  // the manifest is computed (explicit values, null included, win).
  publish(spec) {
    if (spec.manifest !== undefined) {
      if (spec.manifest === null || typeof spec.manifest !== 'object') throw badRequest('manifest must be an object');
      this.published = { manifest: spec.manifest };
      return;
    }
    if (typeof spec.version !== 'string' || spec.version === '') throw badRequest('version is required');
    const kind = spec.installerKind || 'nsis';
    const name = `talvo-tracker-${safeVersion(spec.version)}.${kind === 'msix' ? 'msix' : 'exe'}`;
    let bytes = null;
    if (spec.installerBase64 !== undefined) {
      bytes = Buffer.from(String(spec.installerBase64), 'base64');
      this.files.set(name, bytes);
    }
    this.published = { spec, name, kind, bytes };
  }

  manifest(origin) {
    if (this.published && this.published.manifest) return this.published.manifest;
    if (!this.published) {
      return { version: this.appVersion, downloadUrl: `${origin}/desktop/updates/files/talvo-tracker-${this.appVersion}.exe`, installerKind: 'nsis', mandatory: false, releaseNotes: 'You are on the latest version.' };
    }
    const { spec, name, kind, bytes } = this.published;
    const manifest = {
      version: spec.version,
      downloadUrl: `${origin}/desktop/updates/files/${name}`,
      installerKind: kind,
      mandatory: spec.mandatory === true,
      releaseNotes: spec.releaseNotes ?? `Version ${spec.version}`,
    };
    if (bytes) {
      manifest.sizeBytes = bytes.length;
      manifest.sha256 = crypto.createHash('sha256').update(bytes).digest('hex');
    }
    for (const key of ['downloadUrl', 'sizeBytes', 'sha256']) {
      if (spec[key] === null) delete manifest[key];
      else if (spec[key] !== undefined) manifest[key] = spec[key];
    }
    return manifest;
  }

  file(name) { return this.files.get(name) || null; }
}

module.exports = { Updates };
