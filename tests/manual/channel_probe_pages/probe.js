// Helpers of the channel probe pages: checks, and reports to the probe's server.
'use strict';
const results = [];
const check = (name, ok, detail) => {
    results.push({name, ok: Boolean(ok), detail: detail === undefined ? null : String(detail)});
};
const show = (value) => {
    try { return JSON.stringify(value); } catch (_) { return String(value); }
};
const expectResolve = async (name, promise, expected) => {
    try {
        const value = await promise;
        check(name, show(value) === show(expected), 'resolved with ' + show(value));
    } catch (error) {
        check(name, false, 'rejected with ' + show(error));
    }
};
const expectReject = async (name, promise, expected) => {
    try {
        const value = await promise;
        check(name, false, 'resolved with ' + show(value));
    } catch (error) {
        check(name, error === expected, 'rejected with ' + show(error));
    }
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// True when `promise` has not settled after `ms`.
const staysPending = (promise, ms) => Promise.race([
    promise.then(() => false, () => false), sleep(ms).then(() => true)]);
const waitFor = async (condition, ms) => {
    const end = Date.now() + ms;
    while (!condition() && Date.now() < end) await sleep(20);
    return condition();
};

// The bridge's own events, for calls a page script forges by hand.
const currentKey = () => new Promise((resolve) => {
    document.addEventListener('dovrel-bridge:key', (event) => resolve(event.detail), {once: true});
    document.dispatchEvent(new CustomEvent('dovrel-bridge:want-key'));
});
let forgedId = 1000000;
const forgeCall = (key, command) => new Promise((resolve) => {
    const id = forgedId++;
    document.addEventListener('dovrel-bridge:reply', (event) => {
        if (JSON.parse(event.detail).id === id) resolve(JSON.parse(event.detail));
    });
    document.dispatchEvent(new CustomEvent('dovrel-bridge:call',
        {detail: JSON.stringify([id, key, command, 'json']) + '\n{}'}));
});

// `done` ends the run; a page that fails ends it at once.
const report = (page, done) => fetch('/report', {
    method: 'POST', mode: 'no-cors', body: JSON.stringify({page, url: location.href, results, done: Boolean(done)})});
