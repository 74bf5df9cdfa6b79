// The relay between the page-world call interface and the window shell.
//
// Runs in the window shell's isolated script world, in the top frame only, at document start.
// Only this world can post to the window shell's message handler: page scripts, frames and
// iframes have no way to it. Page scripts cannot touch this world's globals either, so the
// address read here with `location.href` at send time is the caller's true address (the web
// view's own idea of its URL runs ahead of the document during redirects).
//
// Key handshake: at document start the relay says hello; the window shell makes a fresh
// invocation key for this page load, keeps it as the only valid key of the web view and answers
// with it. The relay hands the key to the page world with the key event, again whenever the page
// world asks with the want-key event, and asks for a new key when the page comes back from the
// back-forward cache (the old key stopped working when another page said hello).
(() => {
    'use strict';

    const CALL_EVENT = 'dovrel-bridge:call';
    const REPLY_EVENT = 'dovrel-bridge:reply';
    const KEY_EVENT = 'dovrel-bridge:key';
    const WANT_KEY_EVENT = 'dovrel-bridge:want-key';

    const handler = window.webkit.messageHandlers.dovrelChannel;
    const doc = document;

    let key = null;

    const giveKey = () => {
        doc.dispatchEvent(new CustomEvent(KEY_EVENT, {detail: key}));
    };

    const hello = () => {
        handler.postMessage('hello').then((answer) => {
            if (typeof answer === 'string' && answer.length > 0) {
                key = answer;
                giveKey();
            }
        }, () => {});
    };

    doc.addEventListener(WANT_KEY_EVENT, () => {
        if (key !== null) {
            giveKey();
        }
    });

    // Anything but a text is the window shell telling us to forget the call. The reply event is
    // reused, so that each answer does not make a new event and its wrapper in the page world.
    let spare = null;
    const deliver = (answer) => {
        if (typeof answer !== 'string') {
            return;
        }
        const reply = spare === null ? doc.createEvent('CustomEvent') : spare;
        spare = null;
        reply.initCustomEvent(REPLY_EVENT, false, false, answer);
        doc.dispatchEvent(reply);
        spare = reply;
    };
    const ignore = () => {};

    doc.addEventListener(CALL_EVENT, (event) => {
        const text = event.detail;
        if (typeof text === 'string') {
            handler.postMessage('call\n' + location.href + '\n' + text).then(deliver, ignore);
        }
    });

    window.addEventListener('pageshow', (event) => {
        if (event.persisted) {
            hello();
        }
    });

    hello();
})();
