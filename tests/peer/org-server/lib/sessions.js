'use strict';

const crypto = require('node:crypto');
const { ApiError } = require('./http_util');

const randomToken = (prefix) => `${prefix}_${crypto.randomBytes(24).toString('base64url')}`;

// Opaque access and refresh tokens. An access token expires after the
// configured lifetime; a refresh token is used once and replaced (rotation).
class Sessions {
  constructor({ clock, config }) {
    this.clock = clock;
    this.config = config;
    this.access = new Map(); // token → { userId, orgId, sessionId, expiresMs }
    this.refresh = new Map();
    this.onRevoke = () => {};
  }

  clear() { this.access.clear(); this.refresh.clear(); }

  issue(userId, orgId, sessionId = crypto.randomUUID()) {
    const now = this.clock.now();
    const accessToken = randomToken('at');
    const refreshToken = randomToken('rt');
    this.access.set(accessToken, { userId, orgId, sessionId, expiresMs: now + this.config.accessTokenTtlSeconds * 1000 });
    this.refresh.set(refreshToken, { userId, orgId, sessionId, expiresMs: now + this.config.refreshTokenTtlSeconds * 1000 });
    return { accessToken, refreshToken, expiresIn: this.config.accessTokenTtlSeconds, sessionId };
  }

  // The session an access token stands for; throws the 401 the client expects.
  check(token) {
    if (!token) throw new ApiError(401, 'UNAUTHORIZED', 'Authentication required');
    const session = this.access.get(token);
    if (!session) throw new ApiError(401, 'INVALID_TOKEN', 'Invalid access token');
    if (session.expiresMs <= this.clock.now()) throw new ApiError(401, 'TOKEN_EXPIRED', 'Access token expired');
    return session;
  }

  // How a presented token stands, for the request record (never the token itself).
  describe(token) {
    if (!token) return 'none';
    const session = this.access.get(token);
    if (!session) return 'invalid';
    return session.expiresMs <= this.clock.now() ? 'expired' : 'valid';
  }

  rotate(refreshToken) {
    const session = typeof refreshToken === 'string' ? this.refresh.get(refreshToken) : undefined;
    if (!session) throw new ApiError(401, 'INVALID_REFRESH_TOKEN', 'Invalid refresh token');
    this.refresh.delete(refreshToken);
    if (session.expiresMs <= this.clock.now()) throw new ApiError(401, 'REFRESH_TOKEN_EXPIRED', 'Refresh token expired');
    return this.issue(session.userId, session.orgId, session.sessionId);
  }

  revokeSession(sessionId) {
    for (const [token, session] of this.access) if (session.sessionId === sessionId) this.access.delete(token);
    for (const [token, session] of this.refresh) if (session.sessionId === sessionId) this.refresh.delete(token);
    this.onRevoke(sessionId);
  }

  expireAllAccessTokens() {
    const past = this.clock.now() - 1;
    for (const session of this.access.values()) session.expiresMs = past;
  }
}

module.exports = { Sessions };
