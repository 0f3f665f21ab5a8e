// What a browser tab would give the page and a bare web view does not: keyboard
// shortcuts and a zoom level kept per site, downloads handed to the host, links to
// other sites sent to the system browser, and the drag strip. Pop-ups and other
// new windows are the engine's, which the program routes (new_windows.h).
// Its listeners are installed once the document has been parsed; those that hand
// something to the host, only when the page has the bridge.
//
// All of it runs inside one function: top-level names of a page script share the
// page's global scope with the site's own scripts, where a site's `const shortcuts`
// would fail to load and its `function setZoom` would take over our key presses.
(() => {

// Key value of a key press (with Command on macOS, Control elsewhere) to its action.
// Matched exactly: "R" (with Shift) is not a shortcut.
const shortcuts = {
  ArrowUp: () => window.scrollTo(0, 0),
  ArrowDown: () => window.scrollTo(0, document.body.scrollHeight),
  "[": () => window.history.back(),
  "]": () => window.history.forward(),
  r: () => window.location.reload(),
  "-": () => zoomOut(),
  "=": () => zoomIn(),
  "+": () => zoomIn(),
  "0": () => setZoom("100%"),
};

// The engine's page zoom, as a browser's Control+= does: the layout reflows to the
// window and nothing is cut off. Pages of origins that may not call the host (they
// have no bridge) fall back to scaling the root element. Local storage keeps the
// level per origin, so it survives reloads, navigation within the site and restarts.
function applyZoom(zoom) {
  const level = parseInt(zoom, 10) / 100;
  // "NaN%" is no level: the page keeps its current scale, as with an invalid CSS value.
  if (!Number.isFinite(level) || level <= 0) {
    return;
  }
  const root = document.documentElement.style;
  const bridge = window.sorvaniBridge;
  const engineZoom = bridge ? bridge.setZoom(level) : Promise.reject(new Error("no host to zoom"));
  engineZoom.then(
    () => root.removeProperty("zoom"),
    () => (level === 1 ? root.removeProperty("zoom") : (root.zoom = zoom)),
  );
}

function setZoom(zoom) {
  applyZoom(zoom);
  window.localStorage.setItem("htmlZoom", zoom);
}

function zoomCommon(zoomChange) {
  const currentZoom = window.localStorage.getItem("htmlZoom") || "100%";
  setZoom(zoomChange(currentZoom));
}

// A stored level that is no number gives "NaN%", which the page ignores; reset repairs it.
function zoomIn() {
  zoomCommon((currentZoom) => `${Math.min(parseInt(currentZoom, 10) + 10, 200)}%`);
}

function zoomOut() {
  zoomCommon((currentZoom) => `${Math.max(parseInt(currentZoom, 10) - 10, 30)}%`);
}

// Keys a text field uses itself, with the modifier held: they move its caret.
const fieldKeys = new Set(["ArrowUp", "ArrowDown"]);

function isTextField(target) {
  return target instanceof Element && (target.isContentEditable || target.matches("input, textarea, select"));
}

// A shortcut is the page's first, as a browser's own are: the key's action runs
// once every listener of the page has seen it, and only if none of them took it
// (prevented its default), and not in a field that uses the key itself. On the
// press, so letting go of the modifier first changes nothing.
function handleShortcut(event) {
  if (!Object.hasOwn(shortcuts, event.key) || event.isComposing) {
    return;
  }
  if (fieldKeys.has(event.key) && isTextField(event.target)) {
    return;
  }
  setTimeout(() => {
    if (!event.defaultPrevented) {
      shortcuts[event.key]();
    }
  }, 0);
}

// Each new page starts at the level the host last had for its origin; make it
// the stored one, or 100 % when nothing is stored (the site may have cleared it).
function setDefaultZoom() {
  const htmlZoom = window.localStorage.getItem("htmlZoom");
  if (htmlZoom) {
    setZoom(htmlZoom);
  } else {
    applyZoom("100%");
  }
}

// The whole text counts, query and fragment included: ".pdf?x=1" is no file link.
function isDownloadLink(url) {
  const fileExtensions = [
    "3gp", "7z", "ai", "apk", "avi", "bmp", "csv", "dmg", "doc", "docx",
    "fla", "flv", "gif", "gz", "gzip", "ico", "iso", "indd", "jar", "jpeg",
    "jpg", "m3u8", "mov", "mp3", "mp4", "mpa", "mpg", "mpeg", "msi", "odt",
    "ogg", "ogv", "pdf", "png", "ppt", "pptx", "psd", "rar", "raw", "rss",
    "svg", "swf", "tar", "tif", "tiff", "ts", "txt", "wav", "webm", "webp",
    "wma", "wmv", "xls", "xlsx", "xml", "zip",
  ];
  const downloadLinkPattern = new RegExp(`\\.(${fileExtensions.join("|")})$`, "i");
  return downloadLinkPattern.test(url);
}

// Sites whose file links are pages to read, not files to save.
function externalDownLoadLink() {
  const noDownloadHosts = ["devhints.io"];
  return noDownloadHosts.includes(window.location.hostname);
}

// Sites on which every link to another host belongs in the system browser.
function externalTargetLink() {
  const externalTargetHosts = ["standardebooks.org"];
  return externalTargetHosts.includes(window.location.hostname);
}

// The last path segment, percent-escapes kept; empty when the path ends with "/".
function getFilenameFromUrl(url) {
  const pathname = new URL(url).pathname;
  return pathname.substring(pathname.lastIndexOf("/") + 1);
}

// The host's reply when a file address answered with a web page.
const WEB_PAGE_ANSWER = "the server answered with a web page";

document.addEventListener("DOMContentLoaded", () => {
  const bridge = window.sorvaniBridge;

  // 1. Shortcuts: Control on Windows and Linux, Command on macOS, decided by the
  // user agent the window uses.
  window.addEventListener("keydown", (event) => {
    if (/windows|linux/i.test(navigator.userAgent) && event.ctrlKey) {
      handleShortcut(event);
    }
    if (/macintosh|mac os x/i.test(navigator.userAgent) && event.metaKey) {
      handleShortcut(event);
    }
  });

  // 2. The stored zoom (a failure must not keep the input-method fix out), then the
  // input-method fix: the Enter that ends a composition (key code 229) is held back
  // from every later listener, so the page does not take it for an Enter of its own.
  try {
    setDefaultZoom();
  } catch (error) {
    console.error(error);
  }
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.keyCode === 229) {
        event.stopPropagation();
      }
    },
    true,
  );

  // 3. The drag strip; it gets its size only from the top-padding sheet (macOS,
  // transparent title bar), elsewhere it is an empty element of no height.
  const dragStrip = document.createElement("div");
  dragStrip.id = "pack-top-dom";
  document.body.appendChild(dragStrip);
  dragStrip.addEventListener("touchstart", () => {
    bridge?.startDragging();
  });
  dragStrip.addEventListener("mousedown", (event) => {
    event.preventDefault(); // no text selection, no focus change
    // The second press of a double click belongs to dblclick, not to a drag.
    if (bridge && event.buttons === 1 && event.detail !== 2) {
      bridge.startDragging();
    }
  });
  dragStrip.addEventListener("dblclick", () => {
    bridge?.isFullscreen().then((fullscreen) => bridge.setFullscreen(!fullscreen));
  });

  // 4. What needs the host: without the bridge there is none to hand links,
  // downloads and pop-ups to, and the engine handles them as it would anyway.
  if (!bridge) {
    return;
  }

  // 5. The Badging API, which the engine lacks: the count goes to the desktop
  // (launcher entry and tray). Whole numbers only, as browsers take them; a
  // badge without a number is a dot the desktop cannot show.
  if (!("setAppBadge" in navigator)) {
    const setAppBadge = function setAppBadge(contents) {
      if (contents === undefined) {
        return Promise.resolve();
      }
      const count = Number(contents);
      if (!Number.isInteger(count) || count < 0) {
        return Promise.reject(new TypeError("setAppBadge takes a whole number of 0 or more"));
      }
      return bridge.invoke("shell:set_badge", { count }).then(() => undefined);
    };
    const clearAppBadge = function clearAppBadge() {
      return bridge.invoke("shell:set_badge", { count: 0 }).then(() => undefined);
    };
    for (const [name, value] of [["setAppBadge", setAppBadge], ["clearAppBadge", clearAppBadge]]) {
      Object.defineProperty(Navigator.prototype, name, { value, configurable: true, writable: true });
    }
  }

  function isExternalLink(url) {
    return url.host !== window.location.host;
  }

  function isSpecialDownload(url) {
    return ["blob", "data"].some((scheme) => url.startsWith(scheme));
  }

  // Command or Control on a link means "save the target" rather than "go there".
  function isDownloadRequired(url, anchorElement, event) {
    return Boolean(anchorElement.download) || event.metaKey || event.ctrlKey || isDownloadLink(url);
  }

  function handleExternalLink(event, url) {
    event.preventDefault();
    bridge.openUrl(url);
  }

  function handleDownloadLink(event, url, filename) {
    event.preventDefault();
    downloadFile(url, filename);
  }

  // A file address that answers with a web page (a sign-in wall, the site's
  // editor for that file) is shown as the page it is: the user signs in if asked
  // and clicks again.
  function downloadFile(url, filename) {
    bridge.invoke("download_file", { params: { url, filename } }).catch((error) => {
      if (String(error).includes(WEB_PAGE_ANSWER)) {
        window.location.href = url;
      }
    });
  }

  // Clicks one of the two link listeners acted on; the other leaves them alone.
  const handledClicks = new WeakSet();

  // Runs in the capture phase, before the target and the page's bubbling handlers.
  // It never stops propagation: the page's own handlers still see the click.
  function detectAnchorElementClick(event) {
    const anchorElement = event.target instanceof Element ? event.target.closest("a") : null;
    if (!anchorElement || !anchorElement.href) {
      return;
    }
    // A link with a target is left to the engine: the program routes a new
    // window by where its navigation ends (a redirector of this site that leads
    // to another site goes to the system browser).
    const originalTarget = anchorElement.target;

    const hrefUrl = new URL(anchorElement.href);
    const absoluteUrl = hrefUrl.href;
    const filename = anchorElement.download || getFilenameFromUrl(absoluteUrl);

    // Leaving the site comes first: a file on another host opens in the browser.
    const wantsNewWindow = originalTarget === "_blank" || originalTarget === "_new";
    if (isExternalLink(hrefUrl) && (wantsNewWindow || externalTargetLink())) {
      handledClicks.add(event);
      handleExternalLink(event, absoluteUrl);
      return;
    }

    // Page-built files are read in the page by the createElement path instead.
    if (
      isDownloadRequired(absoluteUrl, anchorElement, event) &&
      !externalDownLoadLink() &&
      !isSpecialDownload(absoluteUrl)
    ) {
      handledClicks.add(event);
      handleDownloadLink(event, absoluteUrl, filename);
    }
  }

  // Object URLs carry no data the host could fetch; keep each URL's data object so
  // a click on it can be read in the page. A revoked URL loads nothing anywhere, so
  // its entry goes with it: a page that lives for days making and revoking previews
  // would otherwise keep every one of them. A click looks its URL up at once, so the
  // usual click-then-revoke still saves.
  function collectUrlToBlobs() {
    const backupCreateObjectURL = window.URL.createObjectURL;
    const backupRevokeObjectURL = window.URL.revokeObjectURL;
    window.blobToUrlCaches = new Map();
    window.URL.createObjectURL = function (blob) {
      const url = backupCreateObjectURL.call(window.URL, blob);
      window.blobToUrlCaches.set(url, blob);
      return url;
    };
    window.URL.revokeObjectURL = function (url) {
      const result = backupRevokeObjectURL.call(window.URL, url);
      window.blobToUrlCaches.delete(String(url));
      return result;
    };
  }

  // A failed read never resolves: the download silently does not happen.
  function convertBlobUrlToBinary(blobUrl) {
    return new Promise((resolve) => {
      const blob = window.blobToUrlCaches.get(blobUrl);
      const reader = new FileReader();
      reader.onload = () => resolve(new Uint8Array(reader.result));
      reader.readAsArrayBuffer(blob);
    });
  }

  // The bridge carries a Uint8Array as raw bytes; a plain array of numbers would
  // cost a multiple of the file's size in time and memory.
  function downloadFromBlobUrl(blobUrl, filename) {
    convertBlobUrlToBinary(blobUrl).then((binary) => {
      bridge.invoke("download_file_by_binary", { params: { filename, binary } });
    });
  }

  // The payload is taken as base64 whatever the header says; a bad payload throws
  // here, so nothing is sent and the click goes on.
  function downloadFromDataUri(dataUri, filename) {
    const decoded = window.atob(dataUri.split(",")[1]);
    const binary = new Uint8Array(decoded.length);
    for (let i = 0; i < decoded.length; i++) {
      binary[i] = decoded.charCodeAt(i);
    }
    bridge.invoke("download_file_by_binary", { params: { filename, binary } });
  }

  // Pages often build a link, set it up and click it without putting it into the
  // document, where the document's click listener never sees it. One that is in
  // the document and was already handled there is left alone: one click, one action.
  function detectDownloadByCreateAnchor() {
    const createEle = document.createElement;
    document.createElement = function (el) {
      if (el !== "a") {
        return createEle.call(document, el);
      }
      const anchorEle = createEle.call(document, el);
      anchorEle.addEventListener(
        "click",
        (event) => {
          const url = anchorEle.href;
          if (!url || handledClicks.has(event)) {
            return; // a link without an address (used as a button) is the page's business
          }
          const filename = anchorEle.download || getFilenameFromUrl(url);
          if (window.blobToUrlCaches.has(url)) {
            downloadFromBlobUrl(url, filename);
          } else if (url.startsWith("data:")) {
            downloadFromDataUri(url, filename);
          } else if (isDownloadLink(url) && !isExternalLink(anchorEle) && !externalDownLoadLink()) {
            // The site's own file: saved with the session, as a click on a link in
            // the page is; the system browser is not signed in.
            handleDownloadLink(event, url, filename);
          } else if (isDownloadLink(url) || isExternalLink(anchorEle)) {
            handleExternalLink(event, url);
          }
        },
        true,
      );
      return anchorEle;
    };
  }

  // The engine (WebKitGTK 2.50) tells the program a pop-up's size, position and
  // hidden bars, but not the "popup" keyword (webkit_quirks.h): a window.open that
  // asks for a pop-up with that word alone also asks for a hidden menu bar, which
  // means the same in the HTML standard. Nothing else of the call changes.
  function asksForPopup(features) {
    return String(features)
      .split(",")
      .map((part) => part.split("=").map((text) => text.trim().toLowerCase()))
      .some(([name, value = ""]) => {
        if (name !== "popup") {
          return false;
        }
        const number = Number.parseInt(value, 10);
        return value === "" || value === "yes" || value === "true" || (Number.isFinite(number) && number !== 0);
      });
  }

  function reportPopupKeyword() {
    const pageOpen = window.open;
    window.open = function (...args) {
      if (args.length > 2 && asksForPopup(args[2])) {
        args[2] = `${args[2]},menubar=no`;
      }
      return pageOpen.apply(window, args);
    };
  }

  // 6. Link clicks, in the capture phase.
  document.addEventListener("click", detectAnchorElementClick, true);

  // 7. Remember the data behind object URLs.
  collectUrlToBlobs();

  // 8. Catch links that are clicked without being in the document.
  detectDownloadByCreateAnchor();

  // 9. Pop-ups: the "popup" keyword made visible to the program.
  reportPopupKeyword();
});
})();
