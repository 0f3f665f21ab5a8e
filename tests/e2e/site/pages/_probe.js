<script>
  // First script of the page's own: records what the program's page scripts
  // had done by then, and again once the document has been parsed.
  window.fixtureLog = [];
  fixtureLog.push({
    step: "first-inline",
    flag: window.mivoWindowTitleTransparent === undefined ? "undefined" : window.mivoWindowTitleTransparent,
    bridge: typeof window.sorvaniBridge,
    invoke: typeof (window.sorvaniBridge && window.sorvaniBridge.invoke),
    readyState: document.readyState,
  });
  document.addEventListener("DOMContentLoaded", function () {
    fixtureLog.push({
      step: "content-loaded",
      showUrlModal: typeof window.showUrlModal,
      mivoToast: typeof window.mivoToast,
      bridge: typeof window.sorvaniBridge,
    });
  });

  // Calls the page bridge and settles with what happened, never rejecting:
  // {outcome: "resolved"|"rejected"|"threw"|"no-bridge"|"pending", value, reason, reasonType}.
  window.fixtureInvoke = function (command, args, waitMs) {
    return new Promise(function (resolve) {
      var bridge = window.sorvaniBridge;
      if (!bridge || typeof bridge.invoke !== "function") {
        resolve({ outcome: "no-bridge", bridge: typeof bridge });
        return;
      }
      var timer = setTimeout(function () { resolve({ outcome: "pending" }); }, waitMs || 5000);
      function settle(result) { clearTimeout(timer); resolve(result); }
      function describe(reason) {
        if (typeof reason === "string") return reason;
        if (reason && typeof reason.message === "string") return reason.message;
        try { return JSON.stringify(reason); } catch (e) { return String(reason); }
      }
      var call;
      try {
        call = bridge.invoke(command, args);
      } catch (error) {
        settle({ outcome: "threw", reason: describe(error), reasonType: typeof error });
        return;
      }
      Promise.resolve(call).then(
        function (value) { settle({ outcome: "resolved", value: value === undefined ? "undefined" : value }); },
        function (reason) { settle({ outcome: "rejected", reason: describe(reason), reasonType: typeof reason }); });
    });
  };
</script>
