'use strict';

const { badRequest } = require('./http_util');

const ACTIONS = ['status', 'stall', 'drop', 'delay', 'trickle', 'truncate'];
// Actions that misshape the route's own answer: they act after it.
const ANSWER_ACTIONS = ['trickle', 'truncate'];

function globToRegex(glob) {
  const escaped = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`^${escaped.replace(/\*\*/g, '\u0000').replace(/\*/g, '[^/]*').replace(/\u0000/g, '.*')}$`);
}

// Injected failures: the next N requests whose path matches a pattern ("*" one
// path segment, "**" anything) answer with a status, stall, drop the
// connection or answer late — before the request takes effect, or after it
// (the effect happens but its answer is lost). A status answer carries a JSON
// `body`, or `text` of its own `contentType` (a proxy's page), and any extra
// `headers` (a redirect's Location). Two more act on the route's own answer:
// "trickle" sends its body `chunkBytes` (1) at a time every `delayMs`,
// "truncate" sends only its first `bytes` (half) as a whole answer, as a
// proxy that cuts bodies would.
class Faults {
  constructor() { this.rules = []; this.nextId = 1; }

  add(wanted) {
    if (typeof wanted.path !== 'string' || !wanted.path.startsWith('/')) throw badRequest('path must be a pattern starting with /');
    if (!ACTIONS.includes(wanted.action)) throw badRequest(`action must be one of ${ACTIONS.join(', ')}`);
    const onAnswer = ANSWER_ACTIONS.includes(wanted.action);
    const when = wanted.when || (onAnswer ? 'after' : 'before');
    if (!['before', 'after'].includes(when)) throw badRequest('when must be before or after');
    if (onAnswer && when !== 'after') throw badRequest(`${wanted.action} acts on the answer: when must be after`);
    const count = wanted.count === undefined ? 1 : wanted.count;
    if (!wanted.persistent && (!Number.isInteger(count) || count < 1)) throw badRequest('count must be a positive integer');
    if (wanted.action === 'status' && !(Number.isInteger(wanted.status) && wanted.status >= 100 && wanted.status <= 599)) {
      throw badRequest('status must be an HTTP status code');
    }
    if (wanted.text !== undefined && typeof wanted.text !== 'string') throw badRequest('text must be a string');
    if (wanted.contentType !== undefined && typeof wanted.contentType !== 'string') throw badRequest('contentType must be a string');
    const headers = wanted.headers === undefined ? {} : wanted.headers;
    if (typeof headers !== 'object' || headers === null || Array.isArray(headers) || Object.values(headers).some((v) => typeof v !== 'string')) {
      throw badRequest('headers must map names to strings');
    }
    if (['delay', 'trickle'].includes(wanted.action) && !(Number.isInteger(wanted.delayMs) && wanted.delayMs >= 0)) throw badRequest('delayMs must be a non-negative integer');
    if (wanted.chunkBytes !== undefined && !(Number.isInteger(wanted.chunkBytes) && wanted.chunkBytes >= 1)) throw badRequest('chunkBytes must be a positive integer');
    if (wanted.bytes !== undefined && !(Number.isInteger(wanted.bytes) && wanted.bytes >= 0)) throw badRequest('bytes must be a non-negative integer');
    const rule = {
      id: this.nextId++, path: wanted.path, regex: globToRegex(wanted.path), method: wanted.method ? String(wanted.method).toUpperCase() : null,
      action: wanted.action, status: wanted.status, body: wanted.body, text: wanted.text, contentType: wanted.contentType, headers, delayMs: wanted.delayMs ?? null, when,
      chunkBytes: wanted.chunkBytes ?? 1, bytes: wanted.bytes ?? null,
      remaining: wanted.persistent ? null : count, hits: 0,
    };
    this.rules.push(rule);
    return rule;
  }

  take(method, path, when) {
    const rule = this.rules.find((r) => r.when === when && (!r.method || r.method === method) && r.regex.test(path) && r.remaining !== 0);
    if (!rule) return null;
    rule.hits += 1;
    if (rule.remaining !== null) rule.remaining -= 1;
    return rule;
  }

  list() {
    return this.rules.map(({ regex, ...rule }) => rule);
  }

  clear() { this.rules = []; }
}

module.exports = { Faults };
