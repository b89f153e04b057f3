'use strict';

const { badRequest } = require('./http_util');

const ACTIONS = ['status', 'stall', 'drop', 'delay'];

function globToRegex(glob) {
  const escaped = glob.replace(/[.+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`^${escaped.replace(/\*\*/g, '\u0000').replace(/\*/g, '[^/]*').replace(/\u0000/g, '.*')}$`);
}

// Injected failures: the next N requests whose path matches a pattern ("*" one
// path segment, "**" anything) answer with a status, stall, drop the
// connection or answer late — before the request takes effect, or after it
// (the effect happens but its answer is lost).
class Faults {
  constructor() { this.rules = []; this.nextId = 1; }

  add(spec) {
    if (typeof spec.path !== 'string' || !spec.path.startsWith('/')) throw badRequest('path must be a pattern starting with /');
    if (!ACTIONS.includes(spec.action)) throw badRequest(`action must be one of ${ACTIONS.join(', ')}`);
    const when = spec.when || 'before';
    if (!['before', 'after'].includes(when)) throw badRequest('when must be before or after');
    const count = spec.count === undefined ? 1 : spec.count;
    if (!spec.persistent && (!Number.isInteger(count) || count < 1)) throw badRequest('count must be a positive integer');
    if (spec.action === 'status' && !(Number.isInteger(spec.status) && spec.status >= 100 && spec.status <= 599)) {
      throw badRequest('status must be an HTTP status code');
    }
    if (spec.action === 'delay' && !(Number.isInteger(spec.delayMs) && spec.delayMs >= 0)) throw badRequest('delayMs must be a non-negative integer');
    const rule = {
      id: this.nextId++, path: spec.path, regex: globToRegex(spec.path), method: spec.method ? String(spec.method).toUpperCase() : null,
      action: spec.action, status: spec.status, body: spec.body, delayMs: spec.delayMs ?? null, when,
      remaining: spec.persistent ? null : count, hits: 0,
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
