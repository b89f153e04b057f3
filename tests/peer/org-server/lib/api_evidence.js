'use strict';

const crypto = require('node:crypto');
const { ApiError, badRequest, notFound } = require('./http_util');
const { parseInstant } = require('./time_format');
const { newId } = require('./store');
const v = require('./validate');

const CONSENT_VERSION = '1.0.0';
const isJpeg = (data) => data.length >= 3 && data[0] === 0xff && data[1] === 0xd8 && data[2] === 0xff;

function jpegPart(form, name) {
  const part = form.files[name];
  if (!part) throw badRequest(`The file field "${name}" is required`);
  if ((part.contentType || '').toLowerCase() !== 'image/jpeg') throw badRequest(`"${name}" must be sent as image/jpeg`, 'UNSUPPORTED_MEDIA');
  if (!isJpeg(part.data)) throw badRequest(`"${name}" is not a JPEG image`, 'INVALID_IMAGE');
  return part;
}

// A figure the client could not measure is left out and stored as unknown (null), never as 0.
function fieldInteger(fields, name) {
  if (fields[name] === undefined) return null;
  const value = Number(fields[name]);
  if (!Number.isInteger(value)) throw badRequest(`${name} must be an integer`);
  return value;
}

function fieldJson(fields, name, check) {
  if (fields[name] === undefined) return null;
  let value;
  try { value = JSON.parse(fields[name]); } catch { throw badRequest(`${name} must be JSON text`); }
  if (!check(value)) throw badRequest(`${name} has the wrong JSON type`);
  return value;
}

// Screenshots, webcam verifications, enrollment, consent and crash reports.
function register(router, { store, views, clock, config }) {
  const requireForm = (form) => { if (!form) throw new ApiError(415, 'UNSUPPORTED_MEDIA', 'Expected a multipart/form-data body'); return form; };
  const timestampOf = (text) => {
    const ms = parseInstant(text);
    if (ms === null) throw badRequest('timestamp must be an ISO-8601 date-time');
    return ms;
  };
  const imageRecord = (part) => ({
    filename: part.filename || null, size: part.data.length,
    sha256: crypto.createHash('sha256').update(part.data).digest('hex'),
  });

  router.add('POST', '/api/screenshots', ({ form, session, idempotencyKey }) => {
    const { fields } = requireForm(form);
    const image = jpegPart(form, 'screenshot');
    const timeEntryId = fields.timeEntryId || null;
    if (timeEntryId) {
      const entry = store.entries.get(timeEntryId);
      if (!entry || entry.userId !== session.userId) throw notFound('Time entry not found', 'ENTRY_NOT_FOUND');
    }
    const screenshot = {
      _id: newId(), userId: session.userId, organizationId: session.orgId, timeEntryId,
      timestampMs: timestampOf(fields.timestamp), ...imageRecord(image),
      activityLevel: fieldInteger(fields, 'activityLevel'), clickEvents: fieldInteger(fields, 'clickEvents'),
      kbEvents: fieldInteger(fields, 'kbEvents'), moveEvents: fieldInteger(fields, 'moveEvents'),
      activeTime: fieldInteger(fields, 'activeTime'), idleTime: fieldInteger(fields, 'idleTime'),
      activeWindow: fields.activeWindow ?? null, appName: fields.appName ?? null, url: fields.url ?? null,
      topApps: fieldJson(fields, 'topApps', Array.isArray), topUrls: fieldJson(fields, 'topUrls', Array.isArray),
      isBlurred: fields.isBlurred === 'true',
      aiPreClassification: fieldJson(fields, 'aiPreClassification', (x) => x !== null && typeof x === 'object' && !Array.isArray(x)),
      skipAI: fields.skipAI === 'true', idempotencyKey: idempotencyKey || fields.idempotencyKey || null,
      fieldOrder: form.parts.map((p) => p.name), receivedMs: clock.now(),
    };
    store.screenshots.push(screenshot);
    store.screenshotImages.set(screenshot._id, image.data);
    return {
      status: 201,
      body: { success: true, data: { _id: screenshot._id, timeEntryId, timestamp: views.at(screenshot.timestampMs), size: screenshot.size, isBlurred: screenshot.isBlurred } },
    };
  }, { body: 'multipart' });

  router.add('POST', '/api/verifications', ({ form, json, session, idempotencyKey }) => {
    const enrolled = store.enrollments.has(session.userId);
    let record;
    if (form) {
      const photo = jpegPart(form, 'photo');
      record = { status: 'submitted', timestampMs: timestampOf(form.fields.timestamp), ...imageRecord(photo), key: form.fields.idempotencyKey };
    } else {
      const body = v.object(json);
      if (body.skipped !== true) throw badRequest('A verification without photo must be a skip with skipped true');
      record = {
        status: 'skipped', timestampMs: timestampOf(v.requiredString(body, 'timestamp', { max: 40 })),
        skipReason: v.requiredString(body, 'skipReason', { max: 500 }), key: v.optionalString(body, 'idempotencyKey', { max: 200 }),
      };
    }
    const verification = {
      _id: newId(), userId: session.userId, organizationId: session.orgId, ...record,
      idempotencyKey: idempotencyKey || record.key || null, receivedMs: clock.now(),
    };
    delete verification.key;
    store.verifications.push(verification);
    const matched = verification.status === 'submitted' && enrolled ? true : null;
    return { status: 201, body: { success: true, data: { _id: verification._id, status: verification.status, matched } } };
  }, { body: 'json-or-multipart' });

  router.add('GET', '/api/verifications/enrollment', ({ session }) => {
    const enrollment = store.enrollments.get(session.userId);
    return { status: 200, body: { success: true, data: { enrolled: Boolean(enrollment), enrolledAt: enrollment ? views.at(enrollment.enrolledMs) : null } } };
  });

  router.add('POST', '/api/verifications/enroll', ({ form, session }) => {
    const photo = jpegPart(requireForm(form), 'webcam');
    const enrollment = { enrolledMs: clock.now(), ...imageRecord(photo) };
    store.enrollments.set(session.userId, enrollment);
    return { status: 201, body: { success: true, data: { enrolled: true, enrolledAt: views.at(enrollment.enrolledMs) } } };
  }, { body: 'multipart' });

  router.add('POST', '/api/verifications/device-status', ({ json, session }) => {
    const hasCamera = v.optionalBoolean(v.object(json), 'hasCamera');
    if (hasCamera === null) throw badRequest('hasCamera is required');
    const status = { hasCamera, reportedMs: clock.now() };
    store.deviceStatus.set(session.userId, status);
    return { status: 200, body: { success: true, data: { hasCamera, reportedAt: views.at(status.reportedMs) } } };
  });

  router.add('GET', '/api/consent/check', ({ session, org }) => {
    const consent = store.consents.get(`${session.userId}:${org._id}`);
    const current = Boolean(consent && consent.consentVersion === CONSENT_VERSION);
    const required = (config.consentRequired ?? org.consentRequired) && !current;
    return {
      status: 200,
      body: { success: true, data: { requiresConsent: required, consentVersion: CONSENT_VERSION, hasConsented: current, consentedAt: consent ? views.at(consent.acceptedMs) : null } },
    };
  });

  router.add('POST', '/api/consent', ({ json, session, org }) => {
    const body = v.object(json);
    const consentVersion = v.requiredString(body, 'consentVersion', { max: 20 });
    const permissions = v.object(body.permissions, 'permissions');
    const granted = {};
    for (const key of ['screenshots', 'activity', 'apps', 'urls']) {
      const value = v.optionalBoolean(permissions, key);
      if (value === null) throw badRequest(`permissions.${key} is required`);
      granted[key] = value;
    }
    const timestampText = v.requiredString(body, 'timestamp', { max: 40 });
    if (parseInstant(timestampText) === null) throw badRequest('timestamp must be an ISO-8601 date-time');
    const consent = { _id: newId(), userId: session.userId, organizationId: org._id, consentVersion, permissions: granted, timestamp: timestampText, acceptedMs: clock.now() };
    store.consents.set(`${session.userId}:${org._id}`, consent);
    return {
      status: 201,
      body: { success: true, data: { _id: consent._id, consentVersion, permissions: granted, acceptedAt: views.at(consent.acceptedMs) } },
    };
  });

  // Crash reports come without a signed-in user.
  router.add('POST', '/api/crash-reports', ({ json }) => {
    const body = v.object(json);
    for (const key of ['type', 'error', 'stack', 'appVersion', 'timestamp']) v.optionalString(body, key, { max: 200000 });
    const report = { _id: newId(), receivedMs: clock.now(), report: body };
    store.crashReports.push(report);
    return { status: 201, body: { success: true, data: { _id: report._id, received: true } } };
  }, { auth: false });
}

module.exports = { register, CONSENT_VERSION };
