'use strict';
// A bare socket.io server for the live-events client tests.
//
// Listens on 127.0.0.1 (port 0 unless --port is given) and prints the port on
// its first line. Options: --ping-interval <ms>, --ping-timeout <ms>,
// --token <accepted token>. The auth middleware accepts exactly the accepted
// token from the CONNECT payload {"token": ...} and refuses any other.
//
// Control channel: one command per stdin line, "<id> <command> [arguments]";
// every command is answered on stdout with "<id> ok <JSON>" or
// "<id> error <message>".
//   emit <event> [<JSON payload>]      emit to every client (no payload when absent)
//   emit-ack <event> [<JSON payload>]  the same, asking for an acknowledgement
//   emit-binary <event>                emit a payload that carries bytes
//   disconnect                         disconnect every client (DISCONNECT packet)
//   drop                               close every client's transport
//   token <value>                      the token to accept from now on
//   stop / start                       close the server / listen again on the same port
//   stats                              counters and connected clients
//   reset                              as started: running, initial token, no clients, counters at zero
const http = require('http');
const readline = require('readline');
const { Server } = require('socket.io');

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}

const pingInterval = Number(option('ping-interval', '25000'));
const pingTimeout = Number(option('ping-timeout', '20000'));
const initialToken = option('token', 'test-token');
let acceptedToken = initialToken;
let port = Number(option('port', '0'));

const freshStats = () => ({ authAttempts: 0, accepted: 0, refused: 0, connections: 0, pongs: 0, tokens: [], disconnectReasons: [] });
let stats = freshStats();
let httpServer = null;
let io = null;

function start(done) {
  httpServer = http.createServer();
  io = new Server(httpServer, { transports: ['websocket'], pingInterval, pingTimeout, serveClient: false });
  io.use((socket, next) => {
    const token = socket.handshake.auth ? socket.handshake.auth.token : undefined;
    stats.authAttempts += 1;
    stats.tokens.push(token === undefined ? null : token);
    if (token === acceptedToken) {
      stats.accepted += 1;
      next();
    } else {
      stats.refused += 1;
      next(new Error('invalid token'));
    }
  });
  io.on('connection', (socket) => {
    stats.connections += 1;
    socket.conn.on('packet', (packet) => {
      if (packet.type === 'pong') stats.pongs += 1;
    });
    socket.on('disconnect', (reason) => stats.disconnectReasons.push(reason));
  });
  httpServer.once('error', (error) => done(error));
  httpServer.listen(port, '127.0.0.1', () => {
    port = httpServer.address().port;
    done(null);
  });
}

function stop(done) {
  if (!io) {
    done(null);
    return;
  }
  const closing = httpServer;
  io.close(() => done(null));
  closing.closeAllConnections();
  io = null;
  httpServer = null;
}

function payloadOf(text) {
  return text === undefined || text === '' ? undefined : JSON.parse(text);
}

function emitToAll(event, payload, withAck) {
  if (!io) throw new Error('server stopped');
  for (const socket of io.of('/').sockets.values()) {
    const args = payload === undefined ? [] : [payload];
    if (withAck) {
      socket.timeout(60000).emit(event, ...args, () => {});
    } else {
      socket.emit(event, ...args);
    }
  }
  return io.of('/').sockets.size;
}

function run(command, rest, reply) {
  const space = rest.indexOf(' ');
  const first = space < 0 ? rest : rest.slice(0, space);
  const second = space < 0 ? undefined : rest.slice(space + 1);
  switch (command) {
    case 'emit':
      reply(null, { sent: emitToAll(first, payloadOf(second), false) });
      return;
    case 'emit-ack':
      reply(null, { sent: emitToAll(first, payloadOf(second), true) });
      return;
    case 'emit-binary':
      reply(null, { sent: emitToAll(first, { name: 'photo', bytes: Buffer.from([0, 1, 2, 253, 254, 255]) }, false) });
      return;
    case 'disconnect':
      if (io) io.disconnectSockets(false);
      reply(null, {});
      return;
    case 'drop':
      if (io) for (const socket of io.of('/').sockets.values()) socket.conn.close();
      reply(null, {});
      return;
    case 'token':
      acceptedToken = rest;
      reply(null, {});
      return;
    case 'stop':
      stop((error) => reply(error, {}));
      return;
    case 'start':
      if (io) {
        reply(null, { port });
        return;
      }
      start((error) => reply(error, { port }));
      return;
    case 'stats':
      reply(null, {
        ...stats,
        running: io !== null,
        clients: io ? io.engine.clientsCount : 0,
        sockets: io ? io.of('/').sockets.size : 0,
      });
      return;
    case 'reset': {
      acceptedToken = initialToken;
      const finish = () => {
        stats = freshStats();
        reply(null, { port });
      };
      if (!io) {
        start((error) => (error ? reply(error) : finish()));
        return;
      }
      for (const socket of io.of('/').sockets.values()) socket.disconnect(true);
      for (const client of Object.values(io.engine.clients)) client.close();
      finish();
      return;
    }
    default:
      reply(new Error(`unknown command ${command}`));
  }
}

start((error) => {
  if (error) {
    console.error(error.message);
    process.exit(1);
  }
  process.stdout.write(`${port}\n`);
  // Commands run one at a time, in order: "stop" then "start" must not overlap.
  const queue = [];
  let busy = false;
  const next = () => {
    if (busy || queue.length === 0) return;
    const line = queue.shift();
    const parts = line.trim().match(/^(\S+)\s+(\S+)\s*(.*)$/);
    if (!parts) {
      next();
      return;
    }
    const [, id, command, rest] = parts;
    busy = true;
    const reply = (failure, result) => {
      process.stdout.write(failure ? `${id} error ${failure.message}\n` : `${id} ok ${JSON.stringify(result)}\n`);
      busy = false;
      next();
    };
    try {
      run(command, rest, reply);
    } catch (failure) {
      reply(failure);
    }
  };
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    queue.push(line);
    next();
  });
  lines.on('close', () => stop(() => process.exit(0)));
});
