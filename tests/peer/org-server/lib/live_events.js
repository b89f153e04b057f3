'use strict';

const { Server } = require('socket.io');

// The Socket.IO channel: a client authenticates with its access token in the
// handshake's auth payload and joins its organisation's room; the API's
// changes are emitted to that room.
class LiveEvents {
  constructor({ httpServer, sessions, isDown, log }) {
    this.sessions = sessions;
    this.emitted = [];
    this.io = new Server(httpServer, {
      path: '/socket.io',
      serveClient: false,
      allowRequest: (req, callback) => {
        if (isDown()) {
          req.socket.destroy();
          callback('server down', false);
          return;
        }
        callback(null, true);
      },
    });
    this.io.use((socket, next) => {
      const token = socket.handshake.auth && socket.handshake.auth.token;
      try {
        const session = sessions.check(typeof token === 'string' ? token : null);
        socket.data.session = session;
        next();
      } catch (error) {
        const refusal = new Error(error.message);
        refusal.data = { code: error.code || 'UNAUTHORIZED' };
        next(refusal);
      }
    });
    this.io.on('connection', (socket) => {
      const { orgId, userId } = socket.data.session;
      socket.join(`org:${orgId}`);
      socket.join(`user:${userId}`);
      log(`Socket connected for ${userId} in ${orgId}`, true);
    });
  }

  emit(orgId, event, payload) {
    this.emitted.push({ organizationId: orgId, event, payload });
    if (this.emitted.length > 500) this.emitted.shift();
    this.io.to(`org:${orgId}`).emit(event, payload);
  }

  async connectedCount() { return (await this.io.fetchSockets()).length; }

  disconnectAll() { this.io.disconnectSockets(true); }

  async disconnectSession(sessionId) {
    for (const socket of await this.io.fetchSockets()) {
      if (socket.data.session && socket.data.session.sessionId === sessionId) socket.disconnect(true);
    }
  }

  close() { return new Promise((resolve) => this.io.close(() => resolve())); }
}

module.exports = { LiveEvents };
