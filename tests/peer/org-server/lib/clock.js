'use strict';

// The server's clock: real time by default; tests can freeze it, set it or move
// it forward so durations and token expiry are deterministic.
class Clock {
  constructor() { this.reset(); }

  reset() { this.fixedMs = null; this.offsetMs = 0; }

  now() { return this.fixedMs !== null ? this.fixedMs : Date.now() + this.offsetMs; }

  set(ms) { this.fixedMs = ms; }

  advance(seconds) {
    if (this.fixedMs !== null) this.fixedMs += seconds * 1000;
    else this.offsetMs += seconds * 1000;
  }
}

module.exports = { Clock };
