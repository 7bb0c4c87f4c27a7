'use strict';
// The benchmark's Node.js peer of the two plan channels (plan_peer.js) on
// `ws`, in the frames the server sends.
//
//   node ws_peer.js PORT      (plans in ./variety-diets or ./normal-diets)

const http = require('http');
const { WebSocketServer } = require('ws');
const { channels } = require('./plan_peer.js');

const port = Number(process.argv[2] || 8081);

// Up to twice the 1,038-byte frame buffer: frames of 1,024 bytes; beyond, the
// whole text in one unfinished frame and an empty final one.
function sendText(socket, text) {
  const bytes = Buffer.from(text);
  if (bytes.length > 2076) {
    socket.send(bytes, { binary: false, fin: false });
    socket.send(Buffer.alloc(0), { binary: false, fin: true });
    return;
  }
  for (let at = 0; at < bytes.length || at === 0; at += 1024) {
    const end = Math.min(at + 1024, bytes.length);
    socket.send(bytes.subarray(at, end), { binary: false, fin: end === bytes.length });
    if (end === bytes.length) break;
  }
}

const server = http.createServer((request, response) => {
  response.writeHead(404).end();
});
const sockets = new WebSocketServer({ noServer: true, perMessageDeflate: false });
server.on('upgrade', (request, tcp, head) => {
  const channel = channels[request.url];
  if (!channel) return tcp.destroy();
  sockets.handleUpgrade(request, tcp, head, (socket) => {
    const onMessage = channel({ sendText: (text) => sendText(socket, text), end: () => socket.terminate() });
    socket.on('message', onMessage);
  });
});
server.listen(port, '127.0.0.1');
