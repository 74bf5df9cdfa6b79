// The test site's agent. Every page reports its load to the test server, then takes operations
// from it (long poll on /next) and reports each outcome. Operations run concurrently, so a call
// that never settles does not hold up the ones after it.
"use strict";

// --- The one place that knows the shell's page-side call interface. ---
// Calls go through window.__DOVREL__.invoke(command, args), which answers with a promise. The
// interface hands each call to the shell's relay as a DOM event on `document` carrying
// JSON [id, key, command, kind] + "\n" + payload; the relay answers with a reply event
// {id, ok | err}. The page learns its invocation key from the relay's key event, which the relay
// sends again whenever a want-key event asks for it.
const BRIDGE = {
  call: "dovrel-bridge:call",
  reply: "dovrel-bridge:reply",
  key: "dovrel-bridge:key",
  wantKey: "dovrel-bridge:want-key",
};

function shellInterface() {
  return window.__DOVREL__;
}

// Calls a page command; the shell answers with a promise.
function callShell(command, args) {
  return shellInterface().invoke(command, args);
}

// The invocation key of this page load, as the relay hands it to the page world.
function shellKey() {
  let key = null;
  const listener = (event) => { if (typeof event.detail === "string") key = event.detail; };
  document.addEventListener(BRIDGE.key, listener);
  document.dispatchEvent(new CustomEvent(BRIDGE.wantKey));
  document.removeEventListener(BRIDGE.key, listener);
  return key;
}

// Sends a call that carries `key` instead of this page's own key, in the interface's own wire
// format, so that only the key differs from a genuine call.
let forgedId = 1000000000;
function callShellWithKey(command, args, key) {
  const id = forgedId++;
  let kind = "json";
  let payload;
  if (args instanceof Uint8Array) {
    kind = "bytes";
    payload = btoa(String.fromCharCode.apply(null, args));
  } else {
    payload = JSON.stringify(args === undefined ? {} : args);
  }
  return new Promise((resolve, reject) => {
    const listener = (event) => {
      let reply;
      try { reply = JSON.parse(event.detail); } catch (error) { return; }
      if (!reply || reply.id !== id) return;
      document.removeEventListener(BRIDGE.reply, listener);
      if ("err" in reply) reject(reply.err); else resolve(reply.ok);
    };
    document.addEventListener(BRIDGE.reply, listener);
    document.dispatchEvent(new CustomEvent(BRIDGE.call, {
      detail: JSON.stringify([id, key, command, kind]) + "\n" + payload,
    }));
  });
}
// --- End of the interface-specific part. ---

const LOAD_ID = (crypto.randomUUID ? crypto.randomUUID()
                                   : String(Math.random()).slice(2) + String(Date.now()));
const STASH = "dovrel-e2e-stashed-key";
let counter = 0;
const events = [];

function post(report) {
  return fetch("/report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(Object.assign({ load: LOAD_ID }, report)),
  });
}

function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.name + ": " + error.message;
  try { return JSON.stringify(error); } catch (e) { return String(error); }
}

// Turns a promise-returning call into a settled outcome; a synchronous throw counts too.
async function settle(call) {
  try {
    const value = await call();
    return { status: "resolved", value: value === undefined ? null : value };
  } catch (error) {
    return { status: "rejected", error: errorText(error),
             kind: typeof error, raw: typeof error === "string" ? error : null };
  }
}

function argumentsOf(op) {
  if (op.bytes) return new Uint8Array(op.bytes);
  return "args" in op ? op.args : {};
}

const OPERATIONS = {
  async invoke(op) {
    if (op.key_from === "stash") {
      const key = sessionStorage.getItem(STASH);
      return settle(() => callShellWithKey(op.command, argumentsOf(op), key));
    }
    if ("key" in op) return settle(() => callShellWithKey(op.command, argumentsOf(op), op.key));
    return settle(() => callShell(op.command, argumentsOf(op)));
  },
  async stash_key() {
    const key = shellKey();
    if (key !== null) sessionStorage.setItem(STASH, key);
    return { key: key };
  },
  async state() {
    return { load: LOAD_ID, counter: counter, url: location.href,
             visibility: document.visibilityState, events: events.slice(),
             shell: typeof shellInterface(), key: shellKey() };
  },
  async notify(op) {
    // The page-visible Notification as any dashboard script would use it.
    const result = { type: typeof window.Notification };
    try {
      // As a dashboard script would: ask for permission first unless it is granted already.
      result.permission = window.Notification.permission;
      if (result.permission !== "granted" && window.Notification.requestPermission) {
        try {
          result.requested = await Promise.race([
            window.Notification.requestPermission(),
            new Promise((resolve) => setTimeout(() => resolve("no answer"), 3000)),
          ]);
        } catch (error) {
          result.requested = "refused: " + errorText(error);
        }
      }
      const notification = new window.Notification(op.title, { body: op.body });
      result.created = true;
      notification.onerror = () => events.push("notification-error");
      notification.onshow = () => events.push("notification-show");
    } catch (error) {
      result.created = false;
      result.error = errorText(error);
    }
    return result;
  },
  async navigate(op) {
    // The navigation starts once this outcome is reported (see perform), so the report is not
    // cut off by the page's unload.
    return { navigating: op.url };
  },
  async add_iframe(op) {
    const frame = document.createElement("iframe");
    frame.src = op.url;
    frame.width = 400;
    frame.height = 200;
    document.body.appendChild(frame);
    return { added: op.url };
  },
  async probe_top(op) {
    // Run inside a cross-origin iframe: what of the shell and of the top document can it reach?
    const result = { own_interface: typeof shellInterface() };
    try { result.top_interface = typeof window.top.__DOVREL__; }
    catch (error) { result.top_interface = "blocked: " + errorText(error); }
    try { result.top_document = typeof window.top.document.body; }
    catch (error) { result.top_document = "blocked: " + errorText(error); }
    try { result.top_eval = typeof window.top.eval; }
    catch (error) { result.top_eval = "blocked: " + errorText(error); }
    // Ask the top document to call for us; the top agent takes no orders by message.
    window.top.postMessage({ command: op.command, args: op.args }, "*");
    // And call through our own copy of the interface, if the frame has one at all.
    result.call = await Promise.race([
      settle(() => callShell(op.command, op.args)),
      new Promise((resolve) => setTimeout(() => resolve({ status: "pending" }), 2000)),
    ]);
    return result;
  },
};

async function perform(op) {
  const handler = OPERATIONS[op.op];
  let outcome;
  try {
    outcome = handler ? await handler(op) : { error: "unknown operation " + op.op };
  } catch (error) {
    outcome = { error: errorText(error) };
  }
  try {
    await post({ type: "outcome", op: op.id, outcome: outcome });
  } finally {
    if (op.op === "navigate") location.href = op.url;
  }
}

async function poll() {
  for (;;) {
    try {
      const response = await fetch("/next?load=" + encodeURIComponent(LOAD_ID),
                                   { cache: "no-store" });
      const message = await response.json();
      if (message.op) perform(message.op);
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

window.addEventListener("message", (event) => events.push("message from " + event.origin));
document.addEventListener("visibilitychange", () => events.push("visibility " + document.visibilityState));
setInterval(() => { counter += 1; }, 100);

post({ type: "load", url: location.href, origin: location.origin, top: window === window.top,
       shell: typeof shellInterface(), notification: typeof window.Notification,
       title: document.title, key: shellKey() })
  .then(poll, poll);
