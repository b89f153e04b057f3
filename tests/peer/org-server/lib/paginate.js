'use strict';

const { positiveIntQuery } = require('./validate');

function paginate(items, query, { defaultLimit = 50, maxLimit = 500 } = {}) {
  const limit = positiveIntQuery(query, 'limit', defaultLimit, maxLimit);
  const page = positiveIntQuery(query, 'page', 1, Number.MAX_SAFE_INTEGER);
  const start = (page - 1) * limit;
  return {
    items: items.slice(start, start + limit),
    pagination: { page, limit, total: items.length, pages: Math.max(1, Math.ceil(items.length / limit)) },
  };
}

module.exports = { paginate };
