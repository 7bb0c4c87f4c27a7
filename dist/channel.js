// One long-lived WebSocket to a path on this host. It opens on first use,
// is reused for every later message, and opens anew after it was closed.

export function channelUrl(path) {
  return (location.protocol === "https:" ? "wss://" : "ws://") + location.host + path;
}

export class ConnectionLost extends Error {
  constructor() {
    super("connection lost");
  }
}

export class Channel {
  #path;
  #onLost;
  #socket = null;
  #opening = null;
  // Replies arrive in the order of the requests, so a queue pairs them.
  #waiting = [];

  constructor(path, onLost) {
    this.#path = path;
    this.#onLost = onLost;
  }

  // Sends texts as one burst and resolves once the browser has handed them
  // all to the network; the save channel never answers, so that is all we know.
  async send(texts) {
    const socket = await this.#open();
    for (const text of texts) socket.send(text);
    await drained(socket);
  }

  // Sends one text and resolves with the next reply.
  async request(text) {
    const socket = await this.#open();
    return new Promise((resolve, reject) => {
      this.#waiting.push({ resolve, reject });
      socket.send(text);
    });
  }

  #open() {
    if (this.#socket?.readyState === WebSocket.OPEN) return Promise.resolve(this.#socket);
    this.#opening ??= this.#connect().finally(() => { this.#opening = null; });
    return this.#opening;
  }

  #connect() {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(channelUrl(this.#path));
      socket.addEventListener("open", () => {
        this.#socket = socket;
        resolve(socket);
      });
      socket.addEventListener("message", (event) => {
        if (typeof event.data === "string") this.#waiting.shift()?.resolve(event.data);
      });
      socket.addEventListener("close", () => {
        if (this.#socket !== socket) {
          reject(new ConnectionLost());
          return;
        }
        this.#socket = null;
        for (const waiter of this.#waiting.splice(0)) waiter.reject(new ConnectionLost());
        this.#onLost();
      });
    });
  }
}

function drained(socket) {
  return new Promise((resolve, reject) => {
    const check = () => {
      if (socket.readyState !== WebSocket.OPEN) reject(new ConnectionLost());
      else if (socket.bufferedAmount === 0) resolve();
      else setTimeout(check, 20);
    };
    check();
  });
}
