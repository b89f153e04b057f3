'use strict';

const { ApiError } = require('./http_util');

// A path segment as text; a malformed percent escape is the caller's fault.
function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new ApiError(400, 'INVALID_PATH', 'The path holds a malformed percent escape');
  }
}

// Routes as "METHOD /path/:param" patterns, tried in the order they were added.
class Router {
  constructor() { this.routes = []; }

  add(method, pattern, handler, options = {}) {
    const names = [];
    const source = pattern.replace(/:([A-Za-z]+)/g, (_, name) => { names.push(name); return '([^/]+)'; });
    this.routes.push({ method, regex: new RegExp(`^${source}/?$`), names, handler, options });
  }

  match(method, path) {
    let pathMatched = false;
    for (const route of this.routes) {
      const found = route.regex.exec(path);
      if (!found) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params = {};
      route.names.forEach((name, index) => { params[name] = decodeSegment(found[index + 1]); });
      return { route, params };
    }
    return { pathMatched };
  }
}

module.exports = { Router, decodeSegment };
