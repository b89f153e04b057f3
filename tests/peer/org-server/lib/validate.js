'use strict';

const { badRequest } = require('./http_util');

// Small readers for request bodies: each names the field in its error.
function object(value, what = 'Request body') {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw badRequest(`${what} must be a JSON object`);
  return value;
}

function optionalString(body, key, { max = 2000 } = {}) {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw badRequest(`${key} must be a string`);
  if (value.length > max) throw badRequest(`${key} must be at most ${max} characters`);
  return value;
}

function requiredString(body, key, options) {
  const value = optionalString(body, key, options);
  if (value === null || value.trim() === '') throw badRequest(`${key} is required`);
  return value;
}

function optionalBoolean(body, key) {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'boolean') throw badRequest(`${key} must be a boolean`);
  return value;
}

function optionalInteger(body, key, { min = -Infinity, max = Infinity } = {}) {
  const value = body[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${key} must be an integer between ${min} and ${max}`);
  }
  return value;
}

function positiveIntQuery(query, key, fallback, max) {
  const text = query.get(key);
  if (text === null || text === '') return fallback;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 1) throw badRequest(`${key} must be a positive integer`);
  return Math.min(value, max);
}

module.exports = { object, optionalString, requiredString, optionalBoolean, optionalInteger, positiveIntQuery };
