// A scripted stand-in for the program's bridge: commands answer from a table the test
// sets in window.__VY_SCRIPT__, events are pushed with window.__vyTestEmit.
(() => {
  const handlers = new Map();
  const calls = [];
  window.__VY_CALLS__ = calls;
  window.__VY_FRAME__ = "win";
  window.__vyTestEmit = (name, payload) => {
    for (const h of [...(handlers.get(name) || [])]) h(payload);
  };
  const script = () => window.__VY_SCRIPT__ || {};
  window.__VY_BRIDGE__ = {
    invoke(command, args) {
      calls.push({ command, args });
      const s = script();
      const entry = s[command];
      if (entry && entry.hold) return new Promise(() => {});
      if (entry && entry.reject) return Promise.reject(entry.reject);
      if (entry && "result" in entry) return Promise.resolve(entry.result);
      return Promise.resolve(null);
    },
    listen(name, handler) {
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(handler);
      return Promise.resolve(() => handlers.get(name).delete(handler));
    },
    fileUrl: (path, protocol) => `${protocol}://localhost/${path}`,
    window: {
      minimize: () => calls.push({ command: "window|minimize" }),
      toggleMaximize: () => calls.push({ command: "window|toggle_maximize" }),
      close: () => calls.push({ command: "window|close" }),
      isMaximized: () => Promise.resolve(false),
      onResized: () => Promise.resolve(() => {}),
      show: () => calls.push({ command: "window|show" }),
      setBackgroundColor: (rgba) => calls.push({ command: "window|set_background_color", args: rgba }),
      setZoom: (f) => calls.push({ command: "window|set_zoom", args: f }),
      setBadgeCount: () => {},
    },
  };
})();
