(function () {
  "use strict";
  var origin = "{{ORIGIN}}";
  // The bridge belongs to the host's own page only; any other document gets neither it nor the key.
  if (location.protocol + "//" + location.host !== origin || window.__LEAFDOCK__) {
    return;
  }
  var key = "{{KEY}}";
  // WebKitGTK takes the page's messages through a named handler, WebView2 through its own object.
  var handler =
    window.chrome && window.chrome.webview ? window.chrome.webview : window.webkit.messageHandlers["{{HANDLER}}"];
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
  var parcelPath = "{{PARCEL_PATH}}";
  var parcelMember = "{{PARCEL_MEMBER}}";
  // Where the web view offers shared memory (WebView2), the host posts a file's bytes as a
  // read-only shared buffer tagged with the parcel's token and answers the call with
  // {sharedMember: token}; the page copies the bytes and lets the buffer go at once.
  var sharedMember = "{{SHARED_MEMBER}}";
  var sharedWaitMillis = {{SHARED_WAIT_MILLIS}};
  var keyHeader = "{{KEY_HEADER}}";
  // Uploads go in messages of 1 MiB, measured the fastest in this web view; no more than
  // queuedBytes wait in the socket's queue at a time, so that the page's thread is never held for
  // a whole upload and the web view holds no second copy of it.
  var chunkBytes = 1024 * 1024;
  var queuedBytes = 4 * chunkBytes;
  var queuePollMillis = 2;
  var connectMillis = 2000;

  function headersWithKey() {
    var headers = {};
    headers[keyHeader] = key;
    return headers;
  }

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function asUint8Array(value) {
    return value instanceof ArrayBuffer
      ? new Uint8Array(value)
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }

  // Runs `talk` on a socket of the byte channel, or settles with the scheme's answer (`fallback`)
  // when the socket cannot serve: past a couple of hundred sockets WebKit reports `error` without
  // any `close`, and a host that accepts nothing leaves a socket connecting for minutes. A socket
  // that has not opened within connectMillis is not waited for: the scheme is asked. A `patient`
  // call keeps its socket meanwhile, for the host hands a parcel out at the handshake, which it may
  // have answered while this page was too busy to see it; the first road that delivers settles.
  // Once open, the socket's own failure is the one reported.
  function overSocket(path, talk, fallback, patient) {
    if (socketBase === "") {
      return fallback();
    }
    return new Promise(function (resolve, reject) {
      var socket = null;
      var opened = false;
      var settled = false;
      var schemeAsked = false;
      var running = 0;
      var failure = null;
      var connecting = null;
      function settle(ok, value) {
        if (!settled) {
          settled = true;
          dropSocket();
          (ok ? resolve : reject)(value);
        }
      }
      function failed(text, preferred) {
        if (failure === null || preferred) {
          failure = text;
        }
        running -= 1;
        if (running === 0) {
          settle(false, failure);
        }
      }
      function askScheme() {
        if (!schemeAsked) {
          schemeAsked = true;
          running += 1;
          fallback().then(function (value) {
            settle(true, value);
          }, failed);
        }
      }
      function dropSocket() {
        clearTimeout(connecting);
        if (socket !== null) {
          socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
          socket.close();
          socket = null;
          return true;
        }
        return false;
      }
      function socketFailed(text) {
        if (!settled && dropSocket()) {
          if (!opened) {
            askScheme();
          }
          failed(text, opened);
        }
      }
      try {
        socket = new WebSocket(socketBase + path);
      } catch (error) {
        askScheme();
        return;
      }
      running = 1;
      connecting = setTimeout(function () {
        askScheme();
        if (!patient) {
          socketFailed("the byte channel did not open");
        }
      }, connectMillis);
      socket.binaryType = "arraybuffer";
      socket.onopen = function () {
        opened = true;
        clearTimeout(connecting);
        talk(socket, function (ok, value) {
          if (ok) {
            settle(true, value);
          } else {
            socketFailed(value);
          }
        });
      };
      socket.onerror = socket.onclose = function (event) {
        // The host names what went wrong in its close frame, such as a disk that is full.
        var reason = event && typeof event.reason === "string" && event.reason !== "" ? ": " + event.reason : "";
        socketFailed(opened ? "the host closed the byte channel" + reason : "the byte channel did not open");
      };
    });
  }

  function uploadParcel(value) {
    var bytes = asUint8Array(value);
    return overSocket(
      parcelPath + "?key=" + key + "&length=" + bytes.length,
      function (socket, finish) {
        socket.onmessage = function (message) {
          if (typeof message.data === "string") {
            finish(true, message.data);
          } else {
            finish(false, "the host answered the upload with bytes instead of a token");
          }
        };
        var at = 0;
        function sendMore() {
          if (socket.readyState !== undefined && socket.readyState !== 1) {
            return;
          }
          while (at < bytes.length && !(socket.bufferedAmount > queuedBytes)) {
            var end = Math.min(bytes.length, at + chunkBytes);
            socket.send(bytes.subarray(at, end));
            at = end;
          }
          if (at < bytes.length) {
            setTimeout(sendMore, queuePollMillis);
          }
        }
        sendMore();
      },
      function () {
        return fetch(origin + parcelPath, { method: "POST", headers: headersWithKey(), body: bytes }).then(
          function (response) {
            if (!response.ok) {
              // The host names its reason in the body, such as too many uploads at a time.
              var status = "the host refused the bytes (status " + response.status + ")";
              return response.text().then(
                function (reason) {
                  throw reason !== "" ? status + ": " + reason : status;
                },
                function () {
                  throw status;
                },
              );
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
          var data = message.data;
          if (bytes === null) {
            // The host announces the length first, in decimal digits.
            var length = typeof data === "string" && /^(0|[1-9][0-9]*)$/.test(data) ? Number(data) : NaN;
            if (!Number.isSafeInteger(length)) {
              finish(false, "the host announced no valid length for the bytes");
              return;
            }
            try {
              bytes = new Uint8Array(length);
            } catch (error) {
              finish(false, "the page cannot hold " + length + " bytes");
              return;
            }
          } else if (typeof data === "string" || filled + data.byteLength > bytes.length) {
            finish(false, "the host sent other bytes than it announced");
            return;
          } else {
            bytes.set(new Uint8Array(data), filled);
            filled += data.byteLength;
          }
          if (filled === bytes.length) {
            finish(true, bytes);
          }
        };
      },
      function () {
        return fetch(origin + path, { headers: headersWithKey() })
          .then(function (response) {
            if (!response.ok) {
              throw "the host did not hand over the bytes (status " + response.status + ")";
            }
            return response.arrayBuffer();
          })
          .then(
            function (buffer) {
              return new Uint8Array(buffer);
            },
            function (error) {
              // The call rejects with text, as every other failure of the bridge does.
              throw typeof error === "string" ? error : "the page could not take the bytes: " + String(error);
            },
          );
      },
      true,
    );
  }

  // The token of a reference {member: token}, else null.
  function referenceOf(value, member) {
    var isReference =
      value !== null &&
      typeof value === "object" &&
      !Array.isArray(value) &&
      Object.keys(value).length === 1 &&
      typeof value[member] === "string";
    return isReference ? value[member] : null;
  }

  function isParcelReference(value) {
    return referenceOf(value, parcelMember) !== null;
  }

  // Shared buffers and the answers that name them may arrive in either order: whichever comes
  // second completes the call. One that never comes fails its call instead of leaving it waiting.
  var sharedArrived = new Map();
  var sharedAwaited = new Map();
  if (typeof handler.addEventListener === "function" && typeof handler.releaseBuffer === "function") {
    handler.addEventListener("sharedbufferreceived", function (event) {
      var buffer = event.getBuffer();
      var token = referenceOf(event.additionalData, sharedMember);
      var bytes = null;
      var failure = null;
      try {
        bytes = new Uint8Array(buffer.byteLength);
        bytes.set(new Uint8Array(buffer));
      } catch (error) {
        failure = "the page cannot hold " + buffer.byteLength + " bytes";
      }
      handler.releaseBuffer(buffer);
      if (token === null) {
        return;
      }
      var outcome = { bytes: bytes, failure: failure };
      var waiting = sharedAwaited.get(token);
      if (waiting) {
        sharedAwaited.delete(token);
        waiting(outcome);
      } else {
        sharedArrived.set(token, outcome);
      }
    });
  }

  function takeShared(token) {
    return new Promise(function (resolve, reject) {
      function take(outcome) {
        clearTimeout(timer);
        if (outcome.failure !== null) {
          reject(outcome.failure);
        } else {
          resolve(outcome.bytes);
        }
      }
      var timer = null;
      var arrived = sharedArrived.get(token);
      if (arrived) {
        sharedArrived.delete(token);
        take(arrived);
        return;
      }
      timer = setTimeout(function () {
        sharedAwaited.delete(token);
        reject("the host's shared bytes did not arrive");
      }, sharedWaitMillis);
      sharedAwaited.set(token, take);
    });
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
    } else if (ok && referenceOf(value, sharedMember) !== null) {
      takeShared(value[sharedMember]).then(call.resolve, call.reject);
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
