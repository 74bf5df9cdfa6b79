// The web Notification interface, carried by the window shell's notification facility.
//
// Runs in the page world of the top frame at document start, after the call interface and before
// any script of the page. It puts its own Notification in place of the web view's, fixed so that
// page scripts see only this one: every notification then passes the window shell's access table
// like any other command, and the web view's own notification path stays closed.
(() => {
    'use strict';

    const invoke = window.__DOVREL__.invoke;
    const NOTIFY = 'plugin:notification|notify';
    const REQUEST_PERMISSION = 'plugin:notification|request_permission';
    const IS_PERMISSION_GRANTED = 'plugin:notification|is_permission_granted';

    let permission = 'default';

    invoke(IS_PERMISSION_GRANTED, {}).then((granted) => {
        if (granted === true) {
            permission = 'granted';
        }
    }, () => {
        permission = 'denied';
    });

    const text = (value, fallback) => (value === undefined || value === null ? fallback : String(value));

    const handlerNames = ['onclick', 'onshow', 'onerror', 'onclose'];

    class Notification extends EventTarget {
        #title;
        #options;
        #closed = false;

        constructor(title, options) {
            super();
            if (arguments.length === 0) {
                throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
            }
            const given = options === undefined || options === null ? {} : Object(options);
            this.#title = String(title);
            this.#options = {
                dir: text(given.dir, 'auto'),
                lang: text(given.lang, ''),
                body: text(given.body, ''),
                tag: text(given.tag, ''),
                icon: text(given.icon, ''),
                badge: text(given.badge, ''),
                image: text(given.image, ''),
                data: given.data === undefined ? null : given.data,
                silent: given.silent === undefined ? null : Boolean(given.silent),
                requireInteraction: Boolean(given.requireInteraction),
                renotify: Boolean(given.renotify),
                timestamp: Date.now(),
            };
            for (const name of handlerNames) {
                this[name] = null;
            }
            const options_ = this.#options;
            invoke(NOTIFY, {
                title: this.#title,
                body: options_.body,
                icon: options_.icon,
                tag: options_.tag,
                lang: options_.lang,
                dir: options_.dir,
                silent: options_.silent,
                requireInteraction: options_.requireInteraction,
            }).then(() => this.#fire('show'), () => this.#fire('error'));
        }

        #fire(type) {
            const event = new Event(type);
            const handler = this['on' + type];
            if (typeof handler === 'function') {
                try {
                    handler.call(this, event);
                } catch (error) {
                    setTimeout(() => { throw error; });
                }
            }
            this.dispatchEvent(event);
        }

        get title() { return this.#title; }
        get dir() { return this.#options.dir; }
        get lang() { return this.#options.lang; }
        get body() { return this.#options.body; }
        get tag() { return this.#options.tag; }
        get icon() { return this.#options.icon; }
        get badge() { return this.#options.badge; }
        get image() { return this.#options.image; }
        get data() { return this.#options.data; }
        get silent() { return this.#options.silent; }
        get requireInteraction() { return this.#options.requireInteraction; }
        get renotify() { return this.#options.renotify; }
        get timestamp() { return this.#options.timestamp; }
        get actions() { return []; }
        get vibrate() { return []; }

        close() {
            if (!this.#closed) {
                this.#closed = true;
                Promise.resolve().then(() => this.#fire('close'));
            }
        }

        static get permission() { return permission; }

        static get maxActions() { return 0; }

        static requestPermission(callback) {
            const answer = invoke(REQUEST_PERMISSION, {}).then(
                (state) => (state === 'granted' ? 'granted' : state === 'denied' ? 'denied' : 'default'),
                () => 'denied');
            return answer.then((state) => {
                permission = state;
                if (typeof callback === 'function') {
                    callback(state);
                }
                return state;
            });
        }
    }

    Object.defineProperty(window, 'Notification', {
        value: Notification,
        writable: false,
        configurable: false,
        enumerable: false,
    });
})();
