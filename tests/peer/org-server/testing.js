'use strict';

// Shared by the server's own tests: an in-process server on a free port and
// small HTTP helpers.
const { createOrgServer } = require('./lib/app');

async function startServer(options = {}) {
  const server = createOrgServer({ log: () => {}, ...options });
  const port = await server.start(0);
  const origin = `http://127.0.0.1:${port}`;
  const controlOrigin = `http://127.0.0.1:${server.controlPort}`;

  async function request(method, path, { body, token, headers = {}, raw, base = origin } = {}) {
    const init = { method, headers: { ...headers } };
    if (token) init.headers.Authorization = `Bearer ${token}`;
    if (raw !== undefined) {
      init.body = raw;
    } else if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json';
    }
    const response = await fetch(base + path, init);
    const text = await response.text();
    let json;
    try { json = text ? JSON.parse(text) : undefined; } catch { json = undefined; }
    return { status: response.status, body: json, text, headers: response.headers };
  }

  const api = (method, path, options) => request(method, `/api${path}`, options);
  const control = async (method, path, body) => {
    const answer = await request(method, `/__control${path}`, { body, base: controlOrigin });
    if (answer.status !== 200) throw new Error(`control ${method} ${path}: ${answer.status} ${answer.text}`);
    return answer.body;
  };
  const login = async (email = 'demo@rododav.test', password = options.demoPassword || 'rododav-demo') => {
    const answer = await api('POST', '/auth/login', { body: { email, password, deviceType: 'desktop' } });
    if (answer.status !== 200) throw new Error(`login failed: ${answer.status} ${answer.text}`);
    const data = answer.body.data || answer.body;
    return { token: data.accessToken || data.token, refreshToken: data.refreshToken || data.refresh_token, data };
  };

  return { server, port, origin, controlOrigin, request, api, control, login, stop: () => server.stop() };
}

// A multipart/form-data body from [name, value] pairs, a value being text or
// { filename, contentType, data }.
function multipart(fields) {
  const boundary = `----rododav${Math.random().toString(16).slice(2)}`;
  const chunks = [];
  for (const [name, value] of fields) {
    chunks.push(Buffer.from(`--${boundary}\r\n`));
    if (typeof value === 'string') {
      chunks.push(Buffer.from(`Content-Disposition: form-data; name="${name}"\r\n\r\n${value}\r\n`));
    } else {
      chunks.push(Buffer.from(`Content-Disposition: form-data; name="${name}"; filename="${value.filename}"\r\nContent-Type: ${value.contentType}\r\n\r\n`));
      chunks.push(value.data, Buffer.from('\r\n'));
    }
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return { raw: Buffer.concat(chunks), headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } };
}

const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0xff, 0xd9]);

const ENTRY_KEYS = [
  '_id', 'userId', 'organizationId', 'projectId', 'taskId', '_project', 'startTime', 'endTime', 'duration',
  'timezoneOffset', 'timezone', 'description', 'isManual', 'status', 'pausedAt', 'totalPausedTime',
  'durationAtPause', 'pauseHistory', 'source', 'lastHeartbeatAt', 'createdAt', 'updatedAt',
];

module.exports = { startServer, multipart, JPEG, ENTRY_KEYS };
