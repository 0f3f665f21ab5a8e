// The go-to-URL dialog and the toast, both driven by the host from outside:
// the menu item evaluates "showUrlModal();", the download commands call mivoToast(msg).
// Plain page script: it needs nothing from the page bridge and works on any site.

// The dialog's texts. The program puts them in the user's language in place of
// this object, keeping its form.
const urlDialogTexts = { label: "Enter URL to navigate anywhere", submit: "Submit", close: "Close" };

// The dialog, once it is built; key events inside it are its own.
let urlDialog = null;
let urlDialogKey = null;

// Keys typed into the dialog must not reach the page's own key handlers: on a site
// with one-key shortcuts, typing "h" would open its help. This listener is the
// first one on the window (it is added before any script of the page runs), so it
// sees every key event first; it does the dialog's own work and stops the event
// there. The default action, the typing itself, is left alone.
for (const type of ["keydown", "keypress", "keyup"]) {
  window.addEventListener(
    type,
    (event) => {
      if (urlDialog && event.target instanceof Node && urlDialog.contains(event.target)) {
        event.stopImmediatePropagation();
        if (type === "keydown") {
          urlDialogKey(event);
        }
      }
    },
    true,
  );
}

document.addEventListener("DOMContentLoaded", () => {
  // Builds one element: attributes, then its look, then text or children in order.
  // Element calls and inline styles set through the style object, not markup or a
  // style element: sites that enforce Trusted Types refuse innerHTML, and a
  // Content-Security-Policy without 'unsafe-inline' refuses style elements.
  function element(tag, attributes, look, content) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      node.setAttribute(name, value);
    }
    for (const [property, value] of Object.entries(look)) {
      node.style.setProperty(property, value);
    }
    if (typeof content === "string") {
      node.textContent = content;
    } else if (content) {
      node.append(...content);
    }
    return node;
  }

  const button = {
    background: "#11182B",
    color: "#FFF",
    padding: "6px 14px",
    "border-radius": "4px",
    cursor: "pointer",
    "margin-right": "4px",
    "font-size": "14px",
    border: "1px solid #11182B",
  };

  // The dialog as one subtree, wrapped in a plain div so it joins the body in one
  // step. It stays hidden until showUrlModal sets its display.
  const urlModal = element("div", {}, {}, [
    element("div", { id: "mivoUrlModal", class: "mivo-modal" }, {
      display: "none",
      position: "fixed",
      "z-index": "1000",
      left: "0",
      top: "0",
      width: "100%",
      height: "100%",
      "background-color": "rgba(0, 0, 0, 0.4)",
    }, [
      element("div", { class: "mivo-modal-container" }, {
        display: "flex",
        "align-items": "center",
        "justify-content": "center",
        width: "100%",
        height: "100%",
      }, [
        element("div", { class: "mivo-modal-content" }, {
          "background-color": "#fff",
          padding: "20px",
          "border-radius": "10px",
          width: "80%",
          "max-width": "400px",
          "font-size": "14px",
          "box-shadow": "0 4px 6px rgba(0, 0, 0, 0.1), 0 1px 3px rgba(0, 0, 0, 0.08)",
        }, [
          element("label", { for: "mivoUrlInput" }, {
            display: "block",
            color: "#11182B",
            "margin-bottom": "12px",
            "font-weight": "bold",
          }, urlDialogTexts.label),
          element("input", { type: "text", id: "mivoUrlInput" }, {
            width: "90%",
            padding: "8px",
            border: "1px solid #ccc",
            "border-radius": "4px",
            "font-size": "14px",
            "margin-bottom": "12px",
            outline: "none",
            "min-width": "320px",
            "text-align": "left",
            "min-height": "30px",
          }),
          element("button", { id: "mivoUrlSubmit" }, button, urlDialogTexts.submit),
          element("button", { id: "mivoUrlClose" }, { ...button, background: "#fff", color: "#11182B" }, urlDialogTexts.close),
        ]),
      ]),
    ]),
  ]);
  document.body.appendChild(urlModal);

  const modal = document.getElementById("mivoUrlModal");
  const urlInput = document.getElementById("mivoUrlInput");
  const urlSubmit = document.getElementById("mivoUrlSubmit");
  const urlClose = document.getElementById("mivoUrlClose");

  // The text goes to the location as typed: the web view resolves it like any
  // location assignment, and the next page brings a fresh, hidden dialog.
  function handleUrlSubmit() {
    const url = urlInput.value;
    if (url) {
      window.location.href = url;
    }
  }

  urlSubmit.addEventListener("click", handleUrlSubmit);

  urlClose.addEventListener("click", () => {
    modal.style.display = "none";
  });

  // Enter in the field goes, Escape closes. The Enter that ends an input method's
  // composition (key code 229) is the input method's, not ours.
  urlDialog = urlModal;
  urlDialogKey = (event) => {
    if (event.keyCode === 229) {
      return;
    }
    if (event.key === "Enter" && event.target === urlInput) {
      handleUrlSubmit();
    } else if (event.key === "Escape") {
      modal.style.display = "none";
    }
  };

  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && modal.style.display === "block") {
      modal.style.display = "none";
    }
  });

  // Earlier text stays in the field, so reopening shows it again.
  window.showUrlModal = function () {
    // Single-page sites may replace the whole body after loading; bring the dialog back.
    if (!urlModal.isConnected) {
      document.body.appendChild(urlModal);
    }
    modal.style.display = "block";
    urlInput.focus();
  };

  // One toast per call: 3 s fully visible, then a 0.5 s fade, then removed.
  // The host's notices are plain text.
  function mivoToast(msg) {
    const toast = element("div", {}, {
      "max-width": "60%",
      "min-width": "80px",
      padding: "0 12px",
      height: "32px",
      color: "rgb(255, 255, 255)",
      "line-height": "32px",
      "text-align": "center",
      "border-radius": "8px",
      position: "fixed",
      bottom: "24px",
      right: "28px",
      "z-index": "999999",
      background: "rgba(0, 0, 0, 0.8)",
      "font-size": "13px",
    }, String(msg));
    document.body.appendChild(toast);
    setTimeout(() => {
      const fadeSeconds = 0.5;
      toast.style.transition = `transform ${fadeSeconds}s ease-in, opacity ${fadeSeconds}s ease-in`;
      toast.style.opacity = 0;
      setTimeout(() => {
        toast.remove();
      }, fadeSeconds * 1000);
    }, 3000);
  }

  window.mivoToast = mivoToast;
});
