// Scripts the host adds to every page at document start, after the bridge
// object (window.__CORVALINDE_BRIDGE__ = {endpoint, headers}) is set.
//
// - Links: a plain primary click, not handled by the page, on a link that
//   opens a new window (target "_blank") or with Ctrl or Shift held, to an
//   http:, https:, mailto: or tel: address, opens the address with the
//   desktop's default program (plugin:opener|open_url); the page stays put.
// - window.alert shows a native message box (plugin:dialog|message) and
//   returns at once. window.confirm stays the web view's own modal question.
(function () {
  "use strict";
  var bridge = window.__CORVALINDE_BRIDGE__;
  if (!bridge || window.__CORVALINDE_PAGE_SCRIPTS__) return;
  Object.defineProperty(window, "__CORVALINDE_PAGE_SCRIPTS__", { value: true });

  var EXTERNAL_SCHEMES = ["http:", "https:", "mailto:", "tel:"];

  // One call on the bridge, as ui/platform/bridge.ts makes it; rejects with
  // the host's text.
  function invoke(command, args) {
    var headers = Object.assign({}, bridge.headers || {}, { "Content-Type": "application/json" });
    return fetch(bridge.endpoint + encodeURIComponent(command), {
      method: "POST",
      headers: headers,
      body: JSON.stringify(args),
    }).then(function (response) {
      if (!response.ok) {
        return response.text().then(function (text) {
          throw text;
        });
      }
      return null;
    });
  }

  function report(what) {
    return function (error) {
      console.error(what, error);
    };
  }

  // The nearest <a> on the click's path (through shadow roots), or null.
  function nearestAnchor(event) {
    var path = typeof event.composedPath === "function" ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.nodeName === "string" && node.nodeName.toUpperCase() === "A") return node;
    }
    return null;
  }

  function anchorAddress(anchor) {
    var href = anchor.href;
    if (href && typeof href === "object") href = href.baseVal;  // SVG links
    return typeof href === "string" ? href : "";
  }

  function anchorTarget(anchor) {
    var target = anchor.target;
    if (target && typeof target === "object") target = target.baseVal;
    return typeof target === "string" ? target : "";
  }

  // Bubble phase on window: runs after the page's own handlers, so a click
  // they cancelled is left alone.
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var anchor = nearestAnchor(event);
    if (!anchor) return;
    var address = anchorAddress(anchor);
    if (!address) return;
    if (anchorTarget(anchor) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(address, document.baseURI);
    } catch (e) {
      return;
    }
    if (EXTERNAL_SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(report("open_url failed:"));
  });

  window.alert = function (message) {
    var text = arguments.length === 0 || message === undefined ? "" : String(message);
    invoke("plugin:dialog|message", { message: text }).catch(report("alert failed:"));
  };
})();
