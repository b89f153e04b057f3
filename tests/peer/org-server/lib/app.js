'use strict';

const http = require('node:http');
const https = require('node:https');
const fs = require('node:fs');
const {
  ApiError, sendJson, sendText, readBody, mediaType, parseJson, parseTarget, sendInvalidTarget, isLoopback, JSON_MAX_DEPTH,
} = require('./http_util');
const { parseMultipart, formOf } = require('./multipart');
const { Clock } = require('./clock');
const { Store } = require('./store');
const { Sessions } = require('./sessions');
const { Views } = require('./views');
const { Router, decodeSegment } = require('./router');
const { Faults } = require('./faults');
const { LiveEvents } = require('./live_events');
const { Updates } = require('./updates');
const { registerControl } = require('./control');

const JSON_LIMIT = 1024 * 1024;
const MULTIPART_LIMIT = 15 * 1024 * 1024;
const MUTATING = new Set(['POST', 'PUT', 'PATCH', 'DELETE']);
const RECORD_LIMIT = 2000;

const DEFAULTS = {
  accessTokenTtlSeconds: 900,
  refreshTokenTtlSeconds: 30 * 24 * 3600,
  demoEmail: 'demo@rododav.test',
  demoPassword: 'rododav-demo',
  deviceVerification: false,
  secondOrganization: false, // a second organisation for the demo user
  deviceCode: null,
  consentRequired: null, // null: the organisation's own setting (on)
  loginStyle: 'envelope', // or "flat", "aliases"
  timeFormat: 'utc', // or "local"
  appVersion: '2.1.11',
};

// Bodies deeper than parseJson lets through never reach here; the bound
// keeps the recursion safe whatever calls it.
const redact = (value, depth = 0) => {
  if (depth > JSON_MAX_DEPTH) return '[too deep]';
  if (Array.isArray(value)) return value.map((v) => redact(v, depth + 1));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, /password|token|code/i.test(k) ? '[redacted]' : redact(v, depth + 1)]));
  }
  return value;
};

const RECORDED_HEADERS = ['user-agent', 'content-type', 'x-device-id', 'x-device-name', 'x-device-platform', 'x-device-os', 'x-app-version', 'x-idempotency-key'];

// The local organisation server: REST API below /api, the Socket.IO channel,
// the health probe, the update manifest, and the loopback-only control path
// /__control for tests.
function createOrgServer(options = {}) {
  const startup = { ...DEFAULTS, ...Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined)) };
  const log = startup.log || ((line) => process.stdout.write(`[org-server] ${line}\n`));
  const verboseLog = (line, verbose) => { if (!verbose || startup.verbose) log(line); };

  const clock = new Clock();
  const config = { ...startup };
  const state = { down: false, requestSeq: 0, port: null };
  const faults = new Faults();
  const updates = new Updates({ appVersion: startup.appVersion });
  const idempotent = new Map(); // `${scope}|${key}` → first answer
  const keyCounts = new Map(); // key → requests that carried it
  const effectCounts = new Map(); // key → times a route acted on it (answered 2xx-3xx from the route itself)
  const records = [];
  const stalled = new Set();
  const openSockets = new Set();
  const demoSeed = () => ({
    now: clock.now(), demoEmail: config.demoEmail, demoPassword: config.demoPassword, secondOrganization: startup.secondOrganization === true,
  });
  const store = new Store(demoSeed());
  const sessions = new Sessions({ clock, config });
  const views = new Views({ store, config });
  let live = null;
  sessions.onRevoke = (sessionId) => { if (live) live.disconnectSession(sessionId); };

  const events = { emit: (orgId, event, payload) => live.emit(orgId, event, payload) };
  const deps = { store, sessions, views, clock, config, events, log: verboseLog };
  const router = new Router();
  for (const api of ['./api_auth', './api_reports', './api_evidence', './api_work']) require(api).register(router, deps);

  // With a certificate (PEM files tls.cert and tls.key) the main port speaks
  // HTTPS; the control port stays plain HTTP.
  const tls = startup.tlsCert && startup.tlsKey ? { cert: fs.readFileSync(startup.tlsCert), key: fs.readFileSync(startup.tlsKey) } : null;
  const origin = () => `${tls ? 'https' : 'http'}://127.0.0.1:${state.port}`;
  // With an update certificate a further port speaks HTTPS and serves the
  // update manifest and installers alone: the app's updater insists on HTTPS
  // while the API of a development set-up stays plain HTTP.
  const updateTls = startup.updateTlsCert && startup.updateTlsKey
    ? { cert: fs.readFileSync(startup.updateTlsCert), key: fs.readFileSync(startup.updateTlsKey) } : null;
  const updateOrigin = () => `https://127.0.0.1:${state.updatePort}`;

  const releaseStalled = () => {
    for (const res of stalled) res.socket && res.socket.destroy();
    stalled.clear();
  };

  const control = new Router();
  registerControl(control, {
    store, sessions, views,
    get live() { return live; },
    clock, config, startup, faults, updates, idempotent, keyCounts, effectCounts, records, state,
    reset: async () => {
      if (state.refusing) {
        state.refusing = false;
        await listen(httpServer, state.port);
      }
      clock.reset();
      Object.assign(config, startup);
      faults.clear();
      updates.reset();
      idempotent.clear();
      keyCounts.clear();
      effectCounts.clear();
      records.length = 0;
      releaseStalled();
      if (live) live.disconnectAll();
      sessions.clear();
      store.reset(demoSeed());
      state.down = false;
    },
    // Down: every API, health and socket connection is dropped; with
    // `refuse` the main port stops listening, so connections are refused as
    // by a server that is not running (then only the control port answers).
    goDown: ({ refuse }) => {
      state.down = true;
      releaseStalled();
      live.disconnectAll();
      for (const socket of openSockets) if (!socket.servingControl) socket.destroy();
      if (refuse && httpServer.listening) {
        state.refusing = true;
        httpServer.close();
      }
    },
    goUp: async () => {
      state.down = false;
      if (state.refusing) {
        state.refusing = false;
        await listen(httpServer, state.port);
      }
    },
  });

  // The route's answer, misshaped: the whole header, then the body slowly
  // or cut short.
  const misshape = (rule, res, answer) => {
    const text = Buffer.from(answer.body === undefined ? '' : JSON.stringify(answer.body));
    const body = rule.action === 'truncate' ? text.subarray(0, rule.bytes === null ? Math.floor(text.length / 2) : rule.bytes) : text;
    res.writeHead(answer.status, {
      'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length, 'Cache-Control': 'no-store', ...(answer.headers || {}),
    });
    if (rule.action === 'truncate') { res.end(body); return; }
    let sent = 0;
    let timer = null;
    res.on('close', () => clearTimeout(timer));
    const step = () => {
      if (res.destroyed) return;
      res.write(body.subarray(sent, sent + rule.chunkBytes));
      sent += rule.chunkBytes;
      if (sent >= body.length) { res.end(); return; }
      timer = setTimeout(step, rule.delayMs);
    };
    step();
  };

  const applyFault = async (rule, req, res, answer) => {
    if (rule.action === 'trickle' || rule.action === 'truncate') {
      misshape(rule, res, answer);
      return 'answered';
    }
    if (rule.action === 'status') {
      if (rule.text !== undefined) {
        if (!res.headersSent && !res.destroyed) {
          res.writeHead(rule.status, { 'Content-Type': rule.contentType || 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(rule.text), ...rule.headers });
          res.end(rule.text);
        }
        return 'answered';
      }
      const body = rule.body !== undefined ? rule.body : { success: false, error: 'INJECTED_FAULT', code: 'INJECTED_FAULT', message: `Injected failure (${rule.status})` };
      sendJson(res, rule.status, body, rule.headers);
      return 'answered';
    }
    if (rule.action === 'drop') { req.socket.destroy(); return 'answered'; }
    if (rule.action === 'stall') {
      stalled.add(res);
      res.on('close', () => stalled.delete(res));
      if (rule.delayMs !== null) setTimeout(() => { stalled.delete(res); req.socket.destroy(); }, rule.delayMs);
      return 'answered';
    }
    await new Promise((resolve) => setTimeout(resolve, rule.delayMs));
    return res.destroyed ? 'answered' : 'continue';
  };

  const readRequestBody = async (req, route) => {
    const type = mediaType(req.headers['content-type']);
    const multipart = type === 'multipart/form-data';
    const buffer = await readBody(req, multipart ? MULTIPART_LIMIT : JSON_LIMIT);
    const wants = route ? route.options.body || 'json' : 'json-or-multipart';
    if (multipart) {
      if (wants === 'json') throw new ApiError(415, 'UNSUPPORTED_MEDIA', 'Expected a JSON body');
      return { form: formOf(parseMultipart(buffer, req.headers['content-type'])) };
    }
    if (wants === 'multipart') return { form: null, json: undefined, empty: buffer.length === 0 };
    return { json: parseJson(buffer) };
  };

  const bearer = (req) => {
    const header = req.headers.authorization || '';
    return header.startsWith('Bearer ') ? header.slice(7).trim() : null;
  };

  async function handleApi(req, res, url, record) {
    const path = url.pathname;
    const method = req.method;
    const key = req.headers['x-idempotency-key'] || null;
    let answer;
    try {
      const { route, params, pathMatched } = router.match(method, path);
      const body = await readRequestBody(req, route);
      record.json = body.json === undefined ? undefined : redact(body.json);
      if (body.form) {
        record.multipart = body.form.parts.map((p) => (p.filename !== undefined
          ? { name: p.name, filename: p.filename, contentType: p.contentType || null, size: p.data.length }
          : { name: p.name, value: p.data.toString('utf8') }));
      }
      if (!route) {
        throw pathMatched ? new ApiError(405, 'METHOD_NOT_ALLOWED', `${method} is not allowed here`) : new ApiError(404, 'NOT_FOUND', `Route ${method} ${path} not found`);
      }
      const ctx = { req, url, query: url.searchParams, params, json: body.json, form: body.form || null, idempotencyKey: key };
      if (route.options.auth !== false) {
        ctx.session = sessions.check(bearer(req));
        ctx.user = store.users.get(ctx.session.userId);
        ctx.org = store.organizations.get(ctx.session.orgId);
        if (!ctx.user || !ctx.org) throw new ApiError(401, 'INVALID_TOKEN', 'Invalid access token');
      }
      const scoped = key && MUTATING.has(method) ? `${ctx.session ? ctx.session.userId : 'anonymous'}|${key}` : null;
      const first = scoped ? idempotent.get(scoped) : null;
      if (first) {
        if (first.method !== method || first.path !== path) {
          throw new ApiError(422, 'IDEMPOTENCY_KEY_REUSED', 'This idempotency key was used for a different request');
        }
        answer = { status: first.status, body: first.body, headers: { 'Idempotent-Replayed': 'true' } };
        record.replayed = true;
      } else {
        try {
          answer = route.handler(ctx);
        } catch (error) {
          // A refusal by the route (4xx) is its answer to this key too.
          if (!(error instanceof ApiError)) throw error;
          answer = { status: error.status, body: error.toBody() };
        }
        if (scoped && answer.status < 500) idempotent.set(scoped, { method, path, status: answer.status, body: answer.body });
        if (key && MUTATING.has(method) && answer.status < 400) effectCounts.set(key, (effectCounts.get(key) || 0) + 1);
      }
    } catch (error) {
      if (!(error instanceof ApiError)) {
        log(`Unexpected error on ${method} ${path}: ${error.stack || error}`);
        error = new ApiError(500, 'INTERNAL_ERROR', 'Internal server error');
      }
      answer = { status: error.status, body: error.toBody() };
    }

    const after = faults.take(method, path, 'after');
    if (after) {
      record.fault = after.action;
      if ((await applyFault(after, req, res, answer)) === 'answered') return;
    }
    sendJson(res, answer.status, answer.body, answer.headers);
  }

  async function handleOutsideApi(req, res, url, servedOrigin) {
    const path = url.pathname;
    if (req.method === 'GET' && path === '/health') {
      sendJson(res, 200, { status: 'ok', time: new Date(clock.now()).toISOString() });
    } else if (req.method === 'GET' && path === '/ip') {
      const ip = (req.socket.remoteAddress || '').replace(/^::ffff:/, '');
      if (url.searchParams.get('format') === 'text') sendText(res, 200, ip);
      else sendJson(res, 200, { ip });
    } else if (req.method === 'GET' && path === '/desktop/updates/latest.json') {
      sendJson(res, 200, updates.manifest(servedOrigin, url.searchParams.get('platform') || undefined));
    } else if (req.method === 'GET' && path.startsWith('/desktop/updates/files/')) {
      let name;
      try {
        name = decodeSegment(path.slice('/desktop/updates/files/'.length));
      } catch (error) {
        sendJson(res, error.status, error.toBody());
        return;
      }
      const bytes = updates.file(name);
      if (!bytes) { sendJson(res, 404, new ApiError(404, 'NOT_FOUND', 'No such installer').toBody()); return; }
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      res.end(bytes);
    } else if (req.method === 'GET' && (path === '/' || path === '/forgot-password')) {
      sendText(res, 200, portalPage(path, config), 'text/html; charset=utf-8');
    } else {
      sendJson(res, 404, new ApiError(404, 'NOT_FOUND', `Route ${req.method} ${path} not found`).toBody());
    }
  }

  async function handleControl(req, res, url) {
    req.socket.servingControl = true;
    res.on('finish', () => { req.socket.servingControl = false; });
    if (!isLoopback(req.socket.remoteAddress)) { sendJson(res, 403, { error: 'The control path answers loopback callers only' }); return; }
    const path = url.pathname.slice('/__control'.length) || '/';
    try {
      const { route, params } = control.match(req.method, path);
      if (!route) { sendJson(res, 404, { error: `No control route ${req.method} ${path}` }); return; }
      const json = parseJson(await readBody(req, MULTIPART_LIMIT));
      const result = await route.handler({ json: json === undefined ? {} : json, params, query: url.searchParams, origin: origin() });
      sendJson(res, 200, result === undefined ? { ok: true } : result);
    } catch (error) {
      sendJson(res, error instanceof ApiError ? error.status : 500, { error: error.message });
    }
  }

  // The control path also has a port of its own, which stays up while the
  // main port refuses connections.
  const controlServer = http.createServer((req, res) => {
    const url = parseTarget(req.url);
    if (!url) { sendInvalidTarget(res); return; }
    if (url.pathname === '/__control' || url.pathname.startsWith('/__control/')) handleControl(req, res, url);
    else sendJson(res, 404, { error: 'The control port serves /__control only' });
  });

  // The main port, or (updatesOnly) the update port, which answers nothing
  // but the update paths and is recorded with `port: "updates"`.
  const serve = (req, res, { updatesOnly }) => {
    const url = parseTarget(req.url);
    if (!url) { sendInvalidTarget(res); return; }
    if (!updatesOnly && (url.pathname === '/__control' || url.pathname.startsWith('/__control/'))) {
      handleControl(req, res, url);
      return;
    }
    if (state.down) { req.socket.destroy(); return; }
    if (updatesOnly && !url.pathname.startsWith('/desktop/updates/')) {
      sendJson(res, 404, new ApiError(404, 'NOT_FOUND', 'The update port serves /desktop/updates/ only').toBody());
      return;
    }
    const record = {
      seq: ++state.requestSeq, ...(updatesOnly ? { port: 'updates' } : {}), method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams),
      headers: Object.fromEntries(RECORDED_HEADERS.filter((h) => req.headers[h] !== undefined).map((h) => [h, req.headers[h]])),
      auth: sessions.describe(bearer(req)), status: null, atMs: clock.now(),
    };
    records.push(record);
    if (records.length > RECORD_LIMIT) records.shift();
    res.on('finish', () => { record.status = res.statusCode; });
    verboseLog(`${req.method} ${url.pathname}`, true);
    const key = req.headers['x-idempotency-key'];
    if (key) keyCounts.set(key, (keyCounts.get(key) || 0) + 1);
    const handler = (async () => {
      const before = faults.take(req.method, url.pathname, 'before');
      if (before) {
        record.fault = before.action;
        if ((await applyFault(before, req, res)) === 'answered') return;
      }
      if (url.pathname === '/api' || url.pathname.startsWith('/api/')) await handleApi(req, res, url, record);
      else await handleOutsideApi(req, res, url, updatesOnly ? updateOrigin() : origin());
    })();
    handler.catch((error) => {
      log(`Request failed: ${error.stack || error}`);
      sendJson(res, 500, new ApiError(500, 'INTERNAL_ERROR', 'Internal server error').toBody());
    });
  };
  const handleMain = (req, res) => serve(req, res, { updatesOnly: false });
  const httpServer = tls ? https.createServer(tls, handleMain) : http.createServer(handleMain);
  const updateServer = updateTls ? https.createServer(updateTls, (req, res) => serve(req, res, { updatesOnly: true })) : null;
  for (const server of [httpServer, updateServer]) {
    if (!server) continue;
    server.on('connection', (socket) => {
      openSockets.add(socket);
      socket.on('close', () => openSockets.delete(socket));
    });
  }
  live = new LiveEvents({ httpServer, sessions, isDown: () => state.down, log: verboseLog });

  return {
    store,
    sessions,
    clock,
    config,
    async start(port = 0, controlPort = 0, updatePort = 0) {
      state.port = await listen(httpServer, port);
      state.controlPort = await listen(controlServer, controlPort);
      if (updateServer) state.updatePort = await listen(updateServer, updatePort);
      return state.port;
    },
    get port() { return state.port; },
    get controlPort() { return state.controlPort; },
    // The update port's number, or null without an update certificate.
    get updatePort() { return updateServer ? state.updatePort : null; },
    get origin() { return origin(); },
    get updateOrigin() { return updateServer ? updateOrigin() : null; },
    async stop() {
      releaseStalled();
      await live.close();
      for (const socket of openSockets) socket.destroy();
      await new Promise((resolve) => controlServer.close(() => resolve()));
      if (updateServer && updateServer.listening) await new Promise((resolve) => updateServer.close(() => resolve()));
      if (httpServer.listening) await new Promise((resolve) => httpServer.close(() => resolve()));
    },
  };
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function portalPage(path, config) {
  const body = path === '/forgot-password'
    ? `<h1>Password reset</h1><p>This is the local development server. The demo account is ${config.demoEmail}; its password is set by the environment variable RODODAV_DEMO_PASSWORD when the server starts.</p>`
    : '<h1>Talvo Rododav local server</h1><p>REST API below /api, live events on /socket.io, health at /health.</p>';
  return `<!doctype html><html><head><meta charset="utf-8"><title>Talvo Rododav</title></head><body>${body}</body></html>`;
}

module.exports = { createOrgServer, DEFAULTS };
