// What the download and link tests look at, recorded by the page itself in
// session storage (one list per kind, numbered in one sequence), so that the
// record survives a navigation within the site:
//   toasts: every mivoToast(msg) the host evaluates in this page;
//   bridge: every call that reaches the page bridge's transport, with its
//           command name and argument object (byte attachments left out);
//   opened: every call of the page's own window.open, after the program's
//           wrapper has done its part.
// Served by the tests at /dl_recorders.js; runs before the document is parsed,
// so the program's page scripts wrap what this script installs.
(function () {
  var store = window.sessionStorage;

  function load(kind) {
    try {
      return JSON.parse(store.getItem("dl." + kind) || "[]");
    } catch (e) {
      return [];
    }
  }

  function nextSequence() {
    var n = Number(store.getItem("dl.sequence") || "0") + 1;
    store.setItem("dl.sequence", String(n));
    return n;
  }

  function append(kind, entry) {
    var list = load(kind);
    list.push(entry);
    store.setItem("dl." + kind, JSON.stringify(list));
  }

  window.dlRecords = {
    load: load,
    all: function () {
      return { toasts: load("toasts"), bridge: load("bridge"), opened: load("opened") };
    },
    clear: function () {
      ["toasts", "bridge", "opened", "sequence"].forEach(function (kind) {
        store.removeItem("dl." + kind);
      });
    },
  };

  // The bridge sends "name\nlengths\n", then the JSON text and the raw
  // attachments; the first length is the JSON text's.
  var pageFetch = window.fetch;
  window.fetch = function (resource, init) {
    if (String(resource).indexOf("sorvani-ipc:") === 0 && init && init.body) {
      var entry = { sequence: nextSequence(), page: location.href };
      var body = init.body instanceof Blob ? init.body : new Blob([init.body]);
      body.slice(0, Math.min(body.size, 1 << 20)).arrayBuffer().then(function (head) {
        var bytes = new Uint8Array(head);
        var first = bytes.indexOf(10);
        var second = bytes.indexOf(10, first + 1);
        var decoder = new TextDecoder();
        entry.command = decodeURIComponent(decoder.decode(bytes.subarray(0, first)));
        var lengths = decoder.decode(bytes.subarray(first + 1, second));
        var jsonLength = Number(lengths.split(",")[0]);
        var jsonEnd = second + 1 + jsonLength;
        entry.args = jsonEnd <= bytes.length ? JSON.parse(decoder.decode(bytes.subarray(second + 1, jsonEnd))) : "(large)";
        append("bridge", entry);
      });
    }
    return pageFetch.apply(this, arguments);
  };

  var pageOpen = window.open;
  window.open = function (url, name, features) {
    append("opened", { sequence: nextSequence(), args: [url, name, features], page: location.href });
    return pageOpen.apply(window, arguments);
  };

  // The page scripts define mivoToast when the document has been parsed, in a
  // listener added before this one.
  document.addEventListener("DOMContentLoaded", function () {
    var show = window.mivoToast;
    window.mivoToast = function (message) {
      append("toasts", { sequence: nextSequence(), message: message });
      if (show) {
        show(message);
      }
    };
  });
})();
