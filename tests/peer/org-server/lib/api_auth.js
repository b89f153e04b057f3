'use strict';

const crypto = require('node:crypto');
const { ApiError, notFound } = require('./http_util');
const v = require('./validate');

const sameSecret = (a, b) => {
  const left = crypto.createHash('sha256').update(String(a)).digest();
  const right = crypto.createHash('sha256').update(String(b)).digest();
  return crypto.timingSafeEqual(left, right);
};

const maskEmail = (email) => {
  const [name, domain] = email.split('@');
  return `${name.slice(0, 1)}${'*'.repeat(Math.max(2, name.length - 1))}@${domain}`;
};

const VERIFICATION_TTL_MS = 10 * 60 * 1000;
const MAX_CODE_ATTEMPTS = 5;

// Sign-in, tokens, organisations and device trust.
function register(router, { store, sessions, views, clock, config, log }) {
  const newCode = () => config.deviceCode || String(crypto.randomInt(0, 1000000)).padStart(6, '0');

  router.add('POST', '/api/auth/login', ({ json }) => {
    const body = v.object(json);
    const email = v.requiredString(body, 'email', { max: 320 });
    const password = v.requiredString(body, 'password', { max: 1024 });
    v.optionalString(body, 'deviceType', { max: 50 });
    const user = store.userByEmail(email);
    if (!user || !sameSecret(user.password, password)) {
      throw new ApiError(401, 'INVALID_CREDENTIALS', 'Invalid email or password');
    }
    const orgs = user.memberships.map((m) => store.organizations.get(m.orgId)).filter(Boolean);
    if (orgs.length === 0) throw new ApiError(403, 'NO_ORGANIZATION', 'This account does not belong to any organization');
    // With one organisation it is chosen; with several the client asks the user.
    const chosen = orgs.length === 1 ? orgs[0] : null;
    const tokens = sessions.issue(user._id, (chosen || orgs[0])._id);
    const payload = {
      user: views.user(user, chosen ? chosen._id : null),
      organizations: orgs.map((org) => views.organization(org, user)),
      expiresIn: tokens.expiresIn,
    };
    if (chosen) payload.organization = views.organization(chosen, user);
    if (config.loginStyle === 'aliases') {
      return { status: 200, body: { success: true, data: { token: tokens.accessToken, refresh_token: tokens.refreshToken, ...payload } } };
    }
    const withTokens = { accessToken: tokens.accessToken, refreshToken: tokens.refreshToken, ...payload };
    if (config.loginStyle === 'flat') return { status: 200, body: { success: true, ...withTokens } };
    return { status: 200, body: { success: true, data: withTokens } };
  }, { auth: false });

  router.add('POST', '/api/auth/refresh', ({ json }) => {
    const body = v.object(json);
    const refreshToken = v.requiredString(body, 'refreshToken', { max: 512 });
    const tokens = sessions.rotate(refreshToken);
    return { status: 200, body: { success: true, data: { accessToken: tokens.accessToken, refreshToken: tokens.refreshToken, expiresIn: tokens.expiresIn } } };
  }, { auth: false });

  router.add('GET', '/api/auth/me', ({ user, org }) => ({
    status: 200, body: { success: true, data: { user: views.user(user, org._id), organization: views.organization(org, user) } },
  }));

  router.add('POST', '/api/auth/logout', ({ session }) => {
    sessions.revokeSession(session.sessionId);
    return { status: 200, body: { success: true, message: 'Logged out', data: { loggedOut: true } } };
  });

  router.add('GET', '/api/user/organizations', ({ user }) => {
    const orgs = user.memberships.map((m) => store.organizations.get(m.orgId)).filter(Boolean);
    return { status: 200, body: { success: true, data: orgs.map((org) => views.organization(org, user)), total: orgs.length } };
  });

  router.add('POST', '/api/user/organizations/switch', ({ json, user, session }) => {
    const body = v.object(json);
    const orgId = v.requiredString(body, 'organizationId', { max: 100 });
    const org = store.organizations.get(orgId);
    if (!org) throw notFound('Organization not found', 'ORGANIZATION_NOT_FOUND');
    if (!store.membership(user, orgId)) throw new ApiError(403, 'NOT_A_MEMBER', 'You are not a member of this organization');
    const tokens = sessions.issue(user._id, orgId, session.sessionId);
    return {
      status: 200,
      body: {
        success: true,
        data: {
          accessToken: tokens.accessToken, refreshToken: tokens.refreshToken, expiresIn: tokens.expiresIn,
          user: views.user(user, orgId), organization: views.organization(org, user),
        },
      },
    };
  });

  router.add('POST', '/api/auth/devices/ping', ({ json, user }) => {
    const body = v.object(json);
    const deviceId = v.requiredString(body, 'deviceId', { max: 200 });
    const key = `${user._id}:${deviceId}`;
    const now = clock.now();
    const device = store.devices.get(key) || { userId: user._id, deviceId, trusted: false, firstSeenMs: now };
    for (const field of ['name', 'platform', 'osVersion', 'hostname', 'username', 'appVersion']) {
      device[field] = v.optionalString(body, field, { max: 500 });
    }
    device.lastSeenMs = now;
    store.devices.set(key, device);
    if (device.trusted || !config.deviceVerification) {
      device.trusted = true;
      return { status: 200, body: { success: true, data: { trusted: true, deviceId } } };
    }
    const verification = {
      verificationId: crypto.randomUUID(), userId: user._id, deviceId, code: newCode(),
      expiresMs: now + VERIFICATION_TTL_MS, attempts: 0, email: user.email,
    };
    store.deviceVerifications.set(verification.verificationId, verification);
    log(`Device code for ${user.email}: ${verification.code}`);
    return {
      status: 200,
      body: {
        success: true,
        data: {
          trusted: false, requiresVerification: true, verificationId: verification.verificationId,
          deliveredTo: maskEmail(user.email), challenge: 'email_code', expiresIn: VERIFICATION_TTL_MS / 1000,
        },
      },
    };
  });

  const pendingVerification = (body, user) => {
    const deviceId = v.requiredString(body, 'deviceId', { max: 200 });
    const verificationId = v.requiredString(body, 'verificationId', { max: 200 });
    const verification = store.deviceVerifications.get(verificationId);
    if (!verification || verification.userId !== user._id || verification.deviceId !== deviceId) return null;
    return verification;
  };

  // A wrong or stale code is an answer, not a failure: the dialog shows "error".
  router.add('POST', '/api/auth/devices/verify', ({ json, user }) => {
    const body = v.object(json);
    const code = v.requiredString(body, 'code', { max: 20 });
    const verification = pendingVerification(body, user);
    const refuse = (error) => ({ status: 200, body: { success: true, data: { trusted: false, error } } });
    if (!verification) return refuse('This verification is no longer valid. Request a new code.');
    if (verification.expiresMs <= clock.now()) return refuse('The code has expired. Request a new one.');
    if (verification.attempts >= MAX_CODE_ATTEMPTS) return refuse('Too many attempts. Request a new code.');
    verification.attempts += 1;
    if (!sameSecret(verification.code, code.trim())) return refuse('The code is incorrect.');
    store.deviceVerifications.delete(verification.verificationId);
    store.devices.get(`${user._id}:${verification.deviceId}`).trusted = true;
    return { status: 200, body: { success: true, data: { trusted: true, deviceId: verification.deviceId } } };
  });

  router.add('POST', '/api/auth/devices/resend', ({ json, user }) => {
    const verification = pendingVerification(v.object(json), user);
    if (!verification) throw notFound('Verification not found', 'VERIFICATION_NOT_FOUND');
    verification.code = newCode();
    verification.attempts = 0;
    verification.expiresMs = clock.now() + VERIFICATION_TTL_MS;
    log(`Device code for ${user.email}: ${verification.code}`);
    return { status: 200, body: { success: true, data: { sent: true, deliveredTo: maskEmail(user.email) } } };
  });

}

module.exports = { register };
