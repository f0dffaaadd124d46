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

  // Bytes travel raw beside the call, each parcel named by a one-time token: as JSON numbers a
  // 100 MB file would take half a minute and gigabytes of memory. The loopback socket is the fast
  // road; the host's scheme serves when there is no socket.
  var socketBase = "{{SOCKET}}";
  var parcelPath = "/__bridge/parcels";
  var parcelMember = "__bytes__";
  var chunkBytes = 4 * 1024 * 1024;

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function asUint8Array(value) {
    return value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }

  // Runs `talk` on a socket of the byte channel; settles with the scheme's answer instead when the
  // socket cannot be opened at all.
  function overSocket(path, talk, fallback) {
    if (socketBase === "") {
      return fallback();
    }
    return new Promise(function (resolve, reject) {
      var socket = new WebSocket(socketBase + path);
      var opened = false;
      var settled = false;
      function finish(ok, value) {
        if (!settled) {
          settled = true;
          socket.close();
          (ok ? resolve : reject)(value);
        }
      }
      socket.binaryType = "arraybuffer";
      socket.onopen = function () {
        opened = true;
        talk(socket, finish);
      };
      socket.onclose = function () {
        if (settled) {
          return;
        }
        if (opened) {
          finish(false, "the host closed the byte channel");
        } else {
          settled = true;
          fallback().then(resolve, reject);
        }
      };
    });
  }

  function uploadParcel(value) {
    var bytes = asUint8Array(value);
    return overSocket(
      parcelPath + "?key=" + key + "&length=" + bytes.length,
      function (socket, finish) {
        socket.onmessage = function (message) {
          finish(true, message.data);
        };
        for (var at = 0; at < bytes.length; at += chunkBytes) {
          socket.send(bytes.subarray(at, Math.min(bytes.length, at + chunkBytes)));
        }
      },
      function () {
        return fetch(origin + parcelPath, { method: "POST", headers: { "X-Leafdock-Key": key }, body: bytes }).then(
          function (response) {
            if (!response.ok) {
              throw "the host refused the bytes (status " + response.status + ")";
            }
            return response.text();
          },
        );
      },
    );
  }

  function fetchParcel(token) {
    var path = parcelPath + "/" + encodeURIComponent(token);
    return overSocket(
      path + "?key=" + key,
      function (socket, finish) {
        var bytes = null;
        var filled = 0;
        socket.onmessage = function (message) {
          if (bytes === null) {
            bytes = new Uint8Array(Number(message.data));
          } else {
            bytes.set(new Uint8Array(message.data), filled);
            filled += message.data.byteLength;
          }
          if (filled === bytes.length) {
            finish(true, bytes);
          }
        };
      },
      function () {
        return fetch(origin + path, { headers: { "X-Leafdock-Key": key } })
          .then(function (response) {
            if (!response.ok) {
              throw "the host did not hand over the bytes (status " + response.status + ")";
            }
            return response.arrayBuffer();
          })
          .then(function (buffer) {
            return new Uint8Array(buffer);
          });
      },
    );
  }

  function isParcelReference(value) {
    return (
      value !== null &&
      typeof value === "object" &&
      !Array.isArray(value) &&
      Object.keys(value).length === 1 &&
      typeof value[parcelMember] === "string"
    );
  }

  // Replaces each byte member of the arguments by a reference to its uploaded parcel.
  function withParcels(args) {
    if (args === null || typeof args !== "object" || Array.isArray(args)) {
      return Promise.resolve(args);
    }
    var names = Object.keys(args).filter(function (name) {
      return isBytes(args[name]);
    });
    if (names.length === 0) {
      return Promise.resolve(args);
    }
    return Promise.all(
      names.map(function (name) {
        return uploadParcel(args[name]);
      }),
    ).then(function (tokens) {
      var sent = Object.assign({}, args);
      names.forEach(function (name, index) {
        var reference = {};
        reference[parcelMember] = tokens[index];
        sent[name] = reference;
      });
      return sent;
    });
  }

  function send(cmd, args, resolve, reject) {
    var id = nextCallId++;
    var text;
    try {
      text = JSON.stringify({ key: key, id: id, cmd: cmd, args: args }, toWire);
    } catch (error) {
      reject(error);
      return;
    }
    pending.set(id, { resolve: resolve, reject: reject });
    handler.postMessage(text);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      withParcels(args === undefined ? {} : args).then(function (sent) {
        send(cmd, sent, resolve, reject);
      }, reject);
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
    if (ok && isParcelReference(value)) {
      fetchParcel(value[parcelMember]).then(call.resolve, call.reject);
    } else if (ok) {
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
