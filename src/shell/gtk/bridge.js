// The page bridge: the one way a page reaches the host. Each call is a POST to
// the program's own scheme; the host answers with a JSON value, or refuses the
// call when the page's origin may not use the host.
(() => {
  if (window.sorvaniBridge) return;

  const host = "sorvani-ipc://localhost/";
  const BYTES_KEY = "__sorvani_bytes__";

  // Longest address a call's head and JSON text may travel in.
  const ADDRESS_MOST = 32 * 1024;
  // A larger byte array goes in parts of this size: the engine is far slower
  // with one large body than with several smaller ones.
  const PART_SIZE = 4 * 1024 * 1024;

  // Typed byte arrays travel raw after the JSON text instead of as numbers.
  // A call with one of them sends its head and JSON text in the address and
  // the array itself as the body, so a large file is not copied in the page.
  // Any other call is one flat byte array, not a Blob: see webkit_quirks.h.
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
    if (attachments.length === 1) {
      const query = encodeURIComponent(head) + encodeURIComponent(json === undefined ? "null" : json);
      if (query.length <= ADDRESS_MOST) return { query, body: attachments[0] };
    }
    const parts = [encoder.encode(head), text, ...attachments];
    let size = 0;
    for (const part of parts) size += part.byteLength;
    const body = new Uint8Array(size);
    let offset = 0;
    for (const a of parts) {
      body.set(a, offset);
      offset += a.byteLength;
    }
    return { query: "", body };
  }

  async function post(url, body) {
    const response = await fetch(url, { method: "POST", body });
    const text = await response.text();
    let value;
    try {
      value = text === "" ? null : JSON.parse(text);
    } catch (e) {
      value = text;
    }
    if (!response.ok) throw value;
    return value;
  }

  function callId() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  async function invoke(command, args) {
    const { query, body } = encode(command, args);
    const address = query ? "?" + query : "";
    if (body.byteLength <= PART_SIZE) return post(host + "call" + address, body);
    const id = callId();
    const count = Math.ceil(body.byteLength / PART_SIZE);
    for (let i = 0; i < count - 1; i++) {
      const part = body.subarray(i * PART_SIZE, (i + 1) * PART_SIZE);
      await post(i === 0 ? host + "begin/" + id + address : host + "more/" + id, part);
    }
    return post(host + "last/" + id, body.subarray((count - 1) * PART_SIZE));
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
})();
