// What the download and link tests look at, recorded by the page itself in
// session storage (one list per kind, numbered in one sequence), so that the
// record survives a navigation within the site:
//   toasts: every mivoToast(msg) the host evaluates in this page;
//   bridge: every call the page bridge sends, with its command name and
//           argument object (byte attachments left out);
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

  // The test build's bridge tells the page of each call it sends, with the
  // call's JSON text (byte arrays stand in it as placeholders).
  window.addEventListener("sorvanitestcall", function (event) {
    var json = event.detail.json;
    append("bridge", {
      sequence: nextSequence(),
      page: location.href,
      command: event.detail.command,
      args: json.length <= 1 << 20 ? JSON.parse(json) : "(large)",
    });
  });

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
