// A bare hop through an isolated script world: what the channel's relay does, with no key, no
// envelope and no routing. Runs in the benchmark's own world.
document.addEventListener('bench-hop:call', (event) => {
    window.webkit.messageHandlers.hopBench.postMessage(event.detail).then(() => {
        document.dispatchEvent(new CustomEvent('bench-hop:reply', {detail: 'ok'}));
    });
});
