'use strict';

// An error that ends a request with a JSON answer the client can map:
// "message" is shown to the user, "code" (and "error", which some client paths
// compare against) names the case.
class ApiError extends Error {
  constructor(status, code, message, extra) {
    super(message);
    this.status = status;
    this.code = code;
    this.extra = extra || {};
  }

  toBody() {
    return { success: false, error: this.code, code: this.code, message: this.message, ...this.extra };
  }
}

const badRequest = (message, code = 'VALIDATION_ERROR') => new ApiError(400, code, message);
const notFound = (message, code = 'NOT_FOUND') => new ApiError(404, code, message);
const conflict = (message, code) => new ApiError(409, code, message);

function sendJson(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

function sendText(res, status, text, contentType = 'text/plain; charset=utf-8') {
  if (res.headersSent || res.destroyed) return;
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

// Reads the whole body, refusing more than `limit` bytes so a runaway client
// cannot fill the server's memory.
function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new ApiError(413, 'PAYLOAD_TOO_LARGE', `Request body exceeds ${limit} bytes`));
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => { if (!failed) resolve(Buffer.concat(chunks)); });
    req.on('error', (error) => { if (!failed) { failed = true; reject(error); } });
  });
}

function mediaType(contentType) {
  return String(contentType || '').split(';')[0].trim().toLowerCase();
}

function parseJson(buffer) {
  if (buffer.length === 0) return undefined;
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch {
    throw badRequest('Request body is not valid JSON', 'INVALID_JSON');
  }
}

function isLoopback(address) {
  return address === '127.0.0.1' || address === '::1' || address === '::ffff:127.0.0.1';
}

module.exports = { ApiError, badRequest, notFound, conflict, sendJson, sendText, readBody, mediaType, parseJson, isLoopback };
