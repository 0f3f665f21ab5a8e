// The page bridge: the one way a page reaches the host. The program's module in
// the web process runs this for each new document of an origin that may call
// the host, before the page's own scripts, and hands it `send`: a native
// function that carries a call's bytes to the host and answers `done(ok, text)`.
// Nothing here is a network load, so no Content-Security-Policy of the page
// governs it, and `send` itself is never reachable from the page.
//
// `testHooks` (test builds only) also gives pages sorvaniTestPostRaw(parts), to
// send bytes that are not a well-formed call, as a broken web process could, and
// tells them of each call with a "sorvanitestcall" event on the window.
((send, testHooks) => {
  if (window.sorvaniBridge) return;

  const BYTES_KEY = "__sorvani_bytes__";

  // A call is one byte sequence: the command name (URI-encoded), "\n", the byte
  // lengths of the JSON text and of each attachment, "\n", then the JSON text
  // and the attachments. Typed byte arrays travel raw instead of as numbers, and
  // are not copied in the page: the module reads each part where it lies.
  function encode(command, args) {
    const attachments = [];
    const json = JSON.stringify(args === undefined ? {} : args, (key, value) => {
      if (value instanceof Uint8Array) {
        attachments.push(value);
        return { [BYTES_KEY]: attachments.length - 1 };
      }
      if (value instanceof ArrayBuffer) {
        attachments.push(new Uint8Array(value));
        return { [BYTES_KEY]: attachments.length - 1 };
      }
      return value;
    });
    const encoder = new TextEncoder();
    const text = encoder.encode(json === undefined ? "null" : json);
    const head = encodeURIComponent(String(command)) + "\n" +
        [text.byteLength, ...attachments.map((a) => a.byteLength)].join(",") + "\n";
    return [encoder.encode(head), text, ...attachments];
  }

  // The host answers JSON text: the value on success, a reason (usually a
  // string) on failure, which rejects the promise.
  function post(parts) {
    return new Promise((resolve, reject) => {
      send(parts, (ok, text) => {
        let value;
        try {
          value = text === "" ? null : JSON.parse(text);
        } catch (e) {
          value = text;
        }
        (ok ? resolve : reject)(value);
      });
    });
  }

  async function invoke(command, args) {
    const parts = encode(command, args);
    if (testHooks) {
      const json = new TextDecoder().decode(parts[1]);
      window.dispatchEvent(new CustomEvent("sorvanitestcall", { detail: { command: String(command), json } }));
    }
    return post(parts);
  }

  const bridge = Object.freeze({
    invoke,
    startDragging: () => invoke("shell:start_dragging", {}),
    isFullscreen: () => invoke("shell:is_fullscreen", {}),
    setFullscreen: (on) => invoke("shell:set_fullscreen", { on: Boolean(on) }),
    openUrl: (url) => invoke("shell:open_url", { url: String(url) }),
    setZoom: (level) => invoke("shell:set_zoom", { level: Number(level) }),
  });
  Object.defineProperty(window, "sorvaniBridge", { value: bridge, enumerable: false, configurable: false, writable: false });

  if (testHooks) {
    const postRaw = (parts) =>
      new Promise((resolve) => send(parts.map((part) => new Uint8Array(part)), (ok, text) => resolve({ ok, text })));
    Object.defineProperty(window, "sorvaniTestPostRaw", { value: postRaw, enumerable: false });
  }
});
