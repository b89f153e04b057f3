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

// Deeper bodies are refused before they are parsed: everything that walks a
// body afterwards (validation, the request recorder's redaction) recurses.
const JSON_MAX_DEPTH = 64;

// The deepest nesting of arrays and objects in JSON text, counted in one
// pass without recursion (brackets inside strings do not count).
function jsonDepth(text) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text.charCodeAt(i);
    if (inString) {
      if (ch === 0x5c) i += 1; // backslash: skip the escaped character
      else if (ch === 0x22) inString = false;
    } else if (ch === 0x22) {
      inString = true;
    } else if (ch === 0x7b || ch === 0x5b) {
      depth += 1;
      if (depth > deepest) deepest = depth;
    } else if (ch === 0x7d || ch === 0x5d) {
      depth -= 1;
    }
  }
  return deepest;
}

function parseJson(buffer) {
  if (buffer.length === 0) return undefined;
  const text = buffer.toString('utf8');
  if (jsonDepth(text) > JSON_MAX_DEPTH) {
    throw badRequest(`Request body is nested deeper than ${JSON_MAX_DEPTH} levels`, 'JSON_TOO_DEEP');
  }
  try {
    return JSON.parse(text);
  } catch {
    throw badRequest('Request body is not valid JSON', 'INVALID_JSON');
  }
}

// The request target as a URL, or null when it is not a valid one (for
// example "http://a:b/", whose port is not a number).
function parseTarget(target) {
  try {
    return new URL(target, 'http://127.0.0.1');
  } catch {
    return null;
  }
}

function sendInvalidTarget(res) {
  sendJson(res, 400, new ApiError(400, 'INVALID_URL', 'The request target is not a valid URL').toBody());
}

function isLoopback(address) {
  return address === '127.0.0.1' || address === '::1' || address === '::ffff:127.0.0.1';
}

module.exports = {
  ApiError, badRequest, notFound, conflict, sendJson, sendText, readBody, mediaType, parseJson, jsonDepth, JSON_MAX_DEPTH, parseTarget,
  sendInvalidTarget, isLoopback,
};
