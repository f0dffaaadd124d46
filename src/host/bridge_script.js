(function () {
  "use strict";
  var origin = "{{ORIGIN}}";
  // The bridge belongs to the host's own page only; any other document gets neither it nor the key.
  if (location.protocol + "//" + location.host !== origin || window.__LEAFDOCK__) {
    return;
  }
  var key = "{{KEY}}";
  var handler = window.webkit.messageHandlers.leafdock;
  var pending = new Map();
  var channels = new Map();
  var nextCallId = 1;
  var nextChannelId = 1;

  function toWire(name, value) {
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (ArrayBuffer.isView(value)) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    return value;
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCallId++;
      var text;
      try {
        text = JSON.stringify({ key: key, id: id, cmd: cmd, args: args === undefined ? {} : args }, toWire);
      } catch (error) {
        reject(error);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      handler.postMessage(text);
    });
  }

  function Channel(onmessage) {
    this.id = nextChannelId++;
    this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
    this.nextIndex = 0;
    this.early = new Map();
    channels.set(this.id, this);
  }
  Channel.prototype.toJSON = function () {
    return "__CHANNEL__:" + this.id;
  };
  Channel.prototype.close = function () {
    channels.delete(this.id);
  };

  function settle(id, ok, text) {
    var call = pending.get(id);
    if (!call) {
      return;
    }
    pending.delete(id);
    var value = JSON.parse(text);
    if (ok) {
      call.resolve(value);
    } else {
      call.reject(value);
    }
  }

  // Messages may overtake each other on the way; deliver them in the order the host sent them.
  function deliver(id, index, text) {
    var channel = channels.get(id);
    if (!channel) {
      return;
    }
    channel.early.set(index, JSON.parse(text));
    while (channel.early.has(channel.nextIndex)) {
      var message = channel.early.get(channel.nextIndex);
      channel.early.delete(channel.nextIndex);
      channel.nextIndex++;
      channel.onmessage(message);
    }
  }

  Object.defineProperty(window, "__LEAFDOCK__", {
    value: Object.freeze({ invoke: invoke, Channel: Channel }),
  });
  Object.defineProperty(window, "__LEAFDOCK_IPC__", {
    value: Object.freeze({ settle: settle, deliver: deliver }),
  });
})();
