#!/usr/bin/env node
'use strict';

// The local organisation server. Prints the port it listens on as the first
// line of its output, "control <port>" (the control path's own port) as the
// second, then human-readable lines.
//
//   node server.js [--port N] [--access-token-ttl SECONDS] [--device-verification]
//                  [--second-organization] [--tls-cert PEM --tls-key PEM] [--verbose] [--exit-with-stdin]
//
// Environment (arguments win):
//   RODODAV_ORG_SERVER_PORT     port on 127.0.0.1; 0 picks a free one (default 4600)
//   RODODAV_ACCESS_TOKEN_TTL    access token lifetime in seconds (default 900)
//   RODODAV_DEMO_EMAIL          demo sign-in e-mail (default demo@rododav.test)
//   RODODAV_DEMO_PASSWORD       demo sign-in password (development default rododav-demo)
//   RODODAV_DEVICE_VERIFICATION 1 to ask new devices for an e-mailed code (printed here)
//   RODODAV_DEMO_SECOND_ORGANIZATION 1 to give the demo user a second organisation, so
//                               a sign-in opens the organisation picker
//   RODODAV_SERVER_TIMES        "local" to send times without zone designator (default UTC)
//   RODODAV_ORG_SERVER_TLS_CERT, RODODAV_ORG_SERVER_TLS_KEY
//                               certificate and key (PEM): the main port speaks HTTPS
//   RODODAV_ORG_SERVER_UPDATE_TLS_CERT, RODODAV_ORG_SERVER_UPDATE_TLS_KEY
//                               certificate and key (PEM) of a further port that serves only
//                               the update manifest and installers, over HTTPS
//   RODODAV_ORG_SERVER_UPDATE_PORT  that port (default 0: a free one)

const { createOrgServer, DEFAULTS } = require('./lib/app');

function parseArguments(argv, env) {
  const options = {
    port: env.RODODAV_ORG_SERVER_PORT,
    accessTokenTtlSeconds: env.RODODAV_ACCESS_TOKEN_TTL,
    demoEmail: env.RODODAV_DEMO_EMAIL || undefined,
    demoPassword: env.RODODAV_DEMO_PASSWORD || undefined,
    deviceVerification: env.RODODAV_DEVICE_VERIFICATION === '1' ? true : undefined,
    secondOrganization: env.RODODAV_DEMO_SECOND_ORGANIZATION === '1' ? true : undefined,
    timeFormat: env.RODODAV_SERVER_TIMES === 'local' ? 'local' : undefined,
    tlsCert: env.RODODAV_ORG_SERVER_TLS_CERT || undefined,
    tlsKey: env.RODODAV_ORG_SERVER_TLS_KEY || undefined,
    updateTlsCert: env.RODODAV_ORG_SERVER_UPDATE_TLS_CERT || undefined,
    updateTlsKey: env.RODODAV_ORG_SERVER_UPDATE_TLS_KEY || undefined,
    updatePort: env.RODODAV_ORG_SERVER_UPDATE_PORT,
    verbose: false,
    exitWithStdin: false,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const [flag, inline] = argv[i].split('=', 2);
    const value = () => (inline !== undefined ? inline : argv[++i]);
    switch (flag) {
      case '--port': options.port = value(); break;
      case '--access-token-ttl': options.accessTokenTtlSeconds = value(); break;
      case '--device-verification': options.deviceVerification = true; break;
      case '--second-organization': options.secondOrganization = true; break;
      case '--tls-cert': options.tlsCert = value(); break;
      case '--tls-key': options.tlsKey = value(); break;
      case '--update-tls-cert': options.updateTlsCert = value(); break;
      case '--update-tls-key': options.updateTlsKey = value(); break;
      case '--update-port': options.updatePort = value(); break;
      case '--verbose': options.verbose = true; break;
      case '--exit-with-stdin': options.exitWithStdin = true; break;
      default:
        if (/^\d+$/.test(argv[i])) options.port = argv[i];
        else throw new Error(`Unknown argument ${argv[i]}`);
    }
  }
  if (Boolean(options.tlsCert) !== Boolean(options.tlsKey)) throw new Error('--tls-cert and --tls-key go together');
  if (Boolean(options.updateTlsCert) !== Boolean(options.updateTlsKey)) throw new Error('--update-tls-cert and --update-tls-key go together');
  const portOf = (text, fallback) => {
    const port = text === undefined || text === '' ? fallback : Number(text);
    if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`Bad port ${text}`);
    return port;
  };
  options.port = portOf(options.port, 4600);
  options.updatePort = portOf(options.updatePort, 0);
  if (options.accessTokenTtlSeconds !== undefined && options.accessTokenTtlSeconds !== '') {
    const ttl = Number(options.accessTokenTtlSeconds);
    if (!Number.isInteger(ttl) || ttl < 1) throw new Error(`Bad access token lifetime ${options.accessTokenTtlSeconds}`);
    options.accessTokenTtlSeconds = ttl;
  } else {
    options.accessTokenTtlSeconds = undefined;
  }
  return options;
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2), process.env);
  } catch (error) {
    process.stderr.write(`[org-server] ${error.message}\n`);
    process.exit(2);
  }
  const server = createOrgServer(options);
  let port;
  try {
    port = await server.start(options.port, 0, options.updatePort);
  } catch (error) {
    const reason = error.code === 'EADDRINUSE' ? `port ${options.port} is already in use` : error.message;
    process.stderr.write(`[org-server] Cannot listen on 127.0.0.1: ${reason}\n`);
    process.exit(1);
  }
  process.stdout.write(`${port}\ncontrol ${server.controlPort}\n`);
  if (server.updatePort !== null) process.stdout.write(`updates ${server.updatePort}\n`);
  const email = options.demoEmail || DEFAULTS.demoEmail;
  const passwordNote = options.demoPassword ? 'password from RODODAV_DEMO_PASSWORD' : `development password ${DEFAULTS.demoPassword}`;
  process.stdout.write(`[org-server] Listening on ${server.origin} (API /api, live events /socket.io, control /__control, also on port ${server.controlPort})\n`);
  if (server.updateOrigin) process.stdout.write(`[org-server] Update manifest over HTTPS on ${server.updateOrigin}/desktop/updates/latest.json\n`);
  process.stdout.write(`[org-server] Demo sign-in: ${email} (${passwordNote})\n`);

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await server.stop();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  if (options.exitWithStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
}

main();
