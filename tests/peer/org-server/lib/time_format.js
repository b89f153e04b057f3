'use strict';

const pad = (value, width = 2) => String(value).padStart(width, '0');

// Local calendar date yyyy-MM-dd of an instant (the server runs beside the app,
// so its local zone is the user's).
function localDateKey(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function localIso(ms) {
  const d = new Date(ms);
  return `${localDateKey(ms)}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

// Instants leave the server as UTC text with "Z" (the usual form) or, when the
// server is configured for it, as local time without a designator.
function formatInstant(ms, style) {
  if (ms === null || ms === undefined) return null;
  return style === 'local' ? localIso(ms) : new Date(ms).toISOString();
}

// yyyy-MM-dd → midnight local time of that day, or null when it is no date.
function parseDateKey(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  if (date.getMonth() !== Number(match[2]) - 1) return null;
  return date.getTime();
}

// ISO-8601 text as the client sends it (with or without zone designator; a text
// without one is local time, as the client means it).
function parseInstant(text) {
  if (typeof text !== 'string') return null;
  if (!/^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/.test(text)) return null;
  const ms = Date.parse(text.length === 10 ? `${text}T00:00:00` : text);
  return Number.isNaN(ms) ? null : ms;
}

function mondayOf(ms) {
  const d = new Date(ms);
  const weekday = (d.getDay() + 6) % 7; // Monday 0 … Sunday 6
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - weekday).getTime();
}

function addDays(ms, days) {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, d.getHours(), d.getMinutes(), d.getSeconds()).getTime();
}

module.exports = { localDateKey, localIso, formatInstant, parseDateKey, parseInstant, mondayOf, addDays };
