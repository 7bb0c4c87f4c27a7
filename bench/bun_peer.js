'use strict';
// The benchmark's Bun peer of the two plan channels (plan_peer.js) on
// Bun.serve's own WebSocket server.
//
//   bun bun_peer.js PORT      (plans in ./variety-diets or ./normal-diets)
//
// Bun sends a message as one frame, with no way to split it: the same frames
// as the server's for replies up to 1,024 bytes, which the benchmark's is.

const { channels } = require('./plan_peer.js');

const port = Number(process.argv[2] || 8083);

Bun.serve({
  hostname: '127.0.0.1',
  port,
  fetch(request, server) {
    const channel = channels[new URL(request.url).pathname];
    if (channel && server.upgrade(request, { data: { channel, onMessage: null } })) return undefined;
    return new Response(null, { status: 404 });
  },
  websocket: {
    perMessageDeflate: false,
    open(socket) {
      socket.data.onMessage = socket.data.channel({
        sendText: (text) => socket.send(text),
        end: () => socket.terminate(),
      });
    },
    message(socket, data) {
      socket.data.onMessage(data);
    },
  },
});
