'use strict';

const { badRequest } = require('./http_util');

// A small multipart/form-data reader: the parts in their order, each with its
// name, optional file name and content type, and its bytes.
function boundaryOf(contentType) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(String(contentType || ''));
  if (!match) throw badRequest('Multipart body without boundary', 'INVALID_MULTIPART');
  return (match[1] || match[2]).trim();
}

function parseHeaders(text) {
  const headers = {};
  for (const line of text.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return headers;
}

function dispositionParam(disposition, name) {
  const match = new RegExp(`(?:^|;)\\s*${name}="([^"]*)"`, 'i').exec(disposition)
    || new RegExp(`(?:^|;)\\s*${name}=([^;]*)`, 'i').exec(disposition);
  return match ? match[1].trim() : undefined;
}

function parseMultipart(buffer, contentType) {
  const delimiter = Buffer.from(`--${boundaryOf(contentType)}`);
  const parts = [];
  let position = buffer.indexOf(delimiter);
  if (position < 0) throw badRequest('Multipart body without parts', 'INVALID_MULTIPART');
  for (;;) {
    position += delimiter.length;
    if (buffer.slice(position, position + 2).toString() === '--') break; // closing delimiter
    if (buffer.slice(position, position + 2).toString() === '\r\n') position += 2;
    const headerEnd = buffer.indexOf('\r\n\r\n', position);
    if (headerEnd < 0) throw badRequest('Malformed multipart part', 'INVALID_MULTIPART');
    const next = buffer.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), headerEnd + 4);
    if (next < 0) throw badRequest('Unterminated multipart body', 'INVALID_MULTIPART');
    const headers = parseHeaders(buffer.slice(position, headerEnd).toString('utf8'));
    const disposition = headers['content-disposition'] || '';
    const name = dispositionParam(disposition, 'name');
    if (name === undefined) throw badRequest('Multipart part without name', 'INVALID_MULTIPART');
    parts.push({
      name,
      filename: dispositionParam(disposition, 'filename'),
      contentType: headers['content-type'],
      data: buffer.slice(headerEnd + 4, next),
    });
    position = next + 2;
  }
  return parts;
}

// Convenience view: text fields by name (the last one wins) and file parts by name.
function formOf(parts) {
  const fields = {};
  const files = {};
  for (const part of parts) {
    if (part.filename !== undefined) files[part.name] = part;
    else fields[part.name] = part.data.toString('utf8');
  }
  return { parts, fields, files };
}

module.exports = { parseMultipart, formOf };
