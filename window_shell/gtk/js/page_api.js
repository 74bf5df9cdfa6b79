// The page-world call interface:
//   window.__DOVREL__.invoke(command, args[, {key}]) -> Promise
//     command: a shell command name or a command key ("plugin:<module>|<command>");
//     args: a JSON value (normally an object; absent means {}), or raw bytes (an ArrayBuffer, a
//     typed array or a DataView). The promise resolves with the JSON answer or rejects with the
//     error value (a string for every error of the window shell). With `key`, the call carries
//     that key instead of the page's own: a call with any key but the current one is dropped and
//     never settles, which lets a page see what becomes of calls from a page since replaced.
//   window.__DOVREL__.key: this page load's invocation key, or null until it has arrived.
//
// Runs in the page's own script world of the top frame at document start, before any script of
// the page. It cannot reach the window shell itself: it hands each call to the relay, which lives
// in an isolated script world of the same frame, through DOM events on `document` whose detail is
// a string (strings cross script worlds unchanged; objects do not).
//
// Every call carries the invocation key the window shell made for this page load. The relay asks
// for it at document start and passes it here with the key event; until it has arrived, calls wait
// in a queue. Which of the two scripts runs first does not matter: this script announces itself
// with the want-key event, and the relay answers that whenever it already holds a key. A new key
// (after the page is restored from the back-forward cache) replaces the old one.
(() => {
    'use strict';

    const CALL_EVENT = 'dovrel-bridge:call';
    const REPLY_EVENT = 'dovrel-bridge:reply';
    const KEY_EVENT = 'dovrel-bridge:key';
    const WANT_KEY_EVENT = 'dovrel-bridge:want-key';

    // Taken now, so that a page replacing these globals later cannot bend the interface. The hot
    // path calls bound functions, which allocate nothing per call.
    const apply = Reflect.apply;
    const bind = Function.prototype.bind;
    const doc = document;
    const dispatchOnDocument = apply(bind, EventTarget.prototype.dispatchEvent, [doc]);
    const listenOnDocument = apply(bind, EventTarget.prototype.addEventListener, [doc]);
    const CustomEventCtor = CustomEvent;
    const PromiseCtor = Promise;
    const pending = new Map(); // id -> [resolve, reject]
    const pendingGet = apply(bind, Map.prototype.get, [pending]);
    const pendingSet = apply(bind, Map.prototype.set, [pending]);
    const pendingDelete = apply(bind, Map.prototype.delete, [pending]);
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const encode = encodeURIComponent;
    const btoaFn = btoa;
    const fromCharCode = String.fromCharCode;
    const isView = ArrayBuffer.isView;
    const ArrayBufferCtor = ArrayBuffer;
    const Uint8ArrayCtor = Uint8Array;
    const arrayPush = Array.prototype.push;
    const arrayJoin = Array.prototype.join;
    const subarray = Uint8Array.prototype.subarray;
    const KEY_SHAPE = /^[0-9a-f]{32,}$/;
    const regexpTest = RegExp.prototype.test;
    const getDetail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;

    let key = null;
    let nextId = 1;
    let waiting = []; // calls without their key, until the key arrives

    // The call event is reused, so that each call does not make a new event and its wrapper in
    // the relay's world; a call made while one is being dispatched gets an event of its own.
    const createEvent = apply(bind, Document.prototype.createEvent, [doc]);
    const initCustomEvent = CustomEvent.prototype.initCustomEvent;
    let spare = null;
    const post = (text) => {
        const event = spare === null ? createEvent('CustomEvent') : spare;
        spare = null;
        apply(initCustomEvent, event, [CALL_EVENT, false, false, text]);
        dispatchOnDocument(event);
        spare = event;
    };

    const base64 = (bytes) => {
        // btoa takes a binary string; build it in slices to stay clear of argument limits.
        const parts = [];
        const SLICE = 0x8000;
        for (let at = 0; at < bytes.length; at += SLICE) {
            apply(arrayPush, parts, [apply(fromCharCode, null, apply(subarray, bytes, [at, at + SLICE]))]);
        }
        return btoaFn(apply(arrayJoin, parts, ['']));
    };

    const asBytes = (args) => {
        if (args instanceof ArrayBufferCtor) {
            return new Uint8ArrayCtor(args);
        }
        if (isView(args)) {
            return new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
        }
        return null;
    };

    // One call: [id, command as JSON text, kind, payload, key as JSON text or null for the
    // page's own]. The wire format is described with the window shell's channel router.
    const encodeCall = (id, command, args, options) => {
        const name = stringify(command);
        const chosenKey = options !== undefined && options !== null && options.key !== undefined
            ? stringify(String(options.key)) : null;
        if (args === undefined) {
            return [id, name, 'json', '{}', chosenKey];
        }
        const bytes = asBytes(args);
        if (bytes !== null) {
            return [id, name, 'bytes', base64(bytes), chosenKey];
        }
        const json = stringify(args);
        if (json === undefined) {
            throw new TypeError('the arguments cannot be written as JSON');
        }
        return [id, name, 'json', json, chosenKey];
    };

    // The page's own key is hex digits, safe inside the header as it is.
    const send = (call) => {
        const carried = call[4] === null ? '"' + key + '"' : call[4];
        post('[' + call[0] + ',' + carried + ',' + call[1] + ',"' + call[2] + '"]\n' + call[3]);
    };

    listenOnDocument(REPLY_EVENT, (event) => {
        const text = apply(getDetail, event, []);
        if (typeof text !== 'string') {
            return;
        }
        let reply;
        try {
            reply = parse(text);
        } catch (_) {
            return;
        }
        if (typeof reply !== 'object' || reply === null) {
            return;
        }
        const entry = pendingGet(reply.id);
        if (entry === undefined) {
            return;
        }
        pendingDelete(reply.id);
        if ('err' in reply) {
            entry[1](reply.err);
        } else {
            entry[0](reply.ok);
        }
    });

    listenOnDocument(KEY_EVENT, (event) => {
        const text = apply(getDetail, event, []);
        // Keys are hex digits; anything else did not come from the relay.
        if (typeof text !== 'string' || !apply(regexpTest, KEY_SHAPE, [text])) {
            return;
        }
        key = text;
        const queued = waiting;
        waiting = [];
        for (let i = 0; i < queued.length; i++) {
            send(queued[i]);
        }
    });

    const invoke = (command, args, options) => new PromiseCtor((resolve, reject) => {
        if (typeof command !== 'string') {
            reject('the command name must be a string');
            return;
        }
        let call;
        try {
            // Throws for a name that is not well-formed Unicode, which no command has.
            encode(command);
            call = encodeCall(nextId++, command, args, options);
        } catch (error) {
            reject(String(error && error.message || error));
            return;
        }
        pendingSet(call[0], [resolve, reject]);
        if (key === null) {
            apply(arrayPush, waiting, [call]);
        } else {
            send(call);
        }
    });

    const api = Object.freeze({
        invoke,
        get key() {
            return key;
        },
    });
    Object.defineProperty(window, '__DOVREL__', {
        value: api,
        writable: false,
        configurable: false,
        enumerable: false,
    });

    dispatchOnDocument(new CustomEventCtor(WANT_KEY_EVENT));
})();
