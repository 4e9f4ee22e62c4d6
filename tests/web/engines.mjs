// The three browser engines Debian has, each driven over its own protocol
// behind one small interface (navigate, evaluate, until, click, doubleClick,
// key, screenshot, close): Chromium over DevTools (chromium.mjs), Firefox ESR
// over WebDriver BiDi, WebKitGTK's MiniBrowser through WebKitWebDriver (W3C
// WebDriver over HTTP), under the Xvfb display the caller gives it.
import {spawn} from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import {createRequire} from "node:module";
import {Browser as Chromium} from "./chromium.mjs";

const require = createRequire(import.meta.url);
// Debian's node-ws, found without NODE_PATH too.
function requireWs() {
    try {
        return require("ws");
    } catch (e) {
        return require("/usr/share/nodejs/ws");
    }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// WebDriver's codes for the keys that type no character.
const WebDriverKeys = {Escape: "\uE00C", ArrowLeft: "\uE012", ArrowRight: "\uE014", Home: "\uE011",
                       PageUp: "\uE00E", PageDown: "\uE00F", Enter: "\uE007"};
const keyValue = (key) => WebDriverKeys[key] || key;

// An expression's value as JSON, awaited; the same text for every engine.
const asJson = (expression) => `(async () => JSON.stringify((await (${expression})) ?? null))()`;

function freePort() {
    return new Promise((resolve, reject) => {
        const s = net.createServer();
        s.once("error", reject);
        s.listen(0, "127.0.0.1", () => {
            const {port} = s.address();
            s.close(() => resolve(port));
        });
    });
}

class Driver {
    async until(expression, timeoutMs = 30000, everyMs = 20) {
        const end = Date.now() + timeoutMs;
        for (;;) {
            const value = await this.evaluate(expression);
            if (value) return value;
            if (Date.now() > end) throw new Error(`${this.name}: timed out waiting for ${expression}`);
            await sleep(everyMs);
        }
    }
}

// Firefox over WebDriver BiDi, on a websocket (Debian's node-ws).
class Firefox extends Driver {
    static async launch({width, height}) {
        const WebSocket = requireWs();
        const port = await freePort();
        const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tmt-firefox-"));
        // No first-run pages, updates or telemetry: the machine may have no network.
        fs.writeFileSync(path.join(profile, "user.js"), [
            'user_pref("browser.shell.checkDefaultBrowser", false);',
            'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
            'user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);',
            'user_pref("app.update.enabled", false);',
            'user_pref("browser.startup.homepage_override.mstone", "ignore");',
            'user_pref("full-screen-api.warning.timeout", 0);',
        ].join("\n") + "\n");
        const exe = process.env.FIREFOX || "firefox-esr";
        const child = spawn(exe, ["--headless", "--no-remote", "--profile", profile, `--remote-debugging-port=${port}`,
                                  `--width=${width}`, `--height=${height}`, "about:blank"],
                            {stdio: ["ignore", "ignore", "pipe"]});
        let errors = "";
        child.stderr.on("data", (d) => { errors = (errors + d).slice(-4000); });
        let socket = null;
        for (let i = 0; i < 200 && !socket; ++i) {
            await sleep(100);
            if (child.exitCode !== null) throw new Error(`firefox exited: ${errors}`);
            socket = await new Promise((resolve) => {
                const ws = new WebSocket(`ws://127.0.0.1:${port}/session`);
                ws.once("open", () => resolve(ws));
                ws.once("error", () => resolve(null));
            });
        }
        if (!socket) throw new Error(`firefox: no WebDriver BiDi on port ${port}: ${errors}`);
        const browser = new Firefox(child, profile, socket);
        await browser.send("session.new", {capabilities: {alwaysMatch: {acceptInsecureCerts: true}}});
        const {contexts} = await browser.send("browsingContext.getTree", {});
        browser.context = contexts[0].context;
        await browser.send("browsingContext.setViewport", {context: browser.context, viewport: {width, height}});
        await browser.send("session.subscribe", {events: ["log.entryAdded"]});
        return browser;
    }

    constructor(child, profile, socket) {
        super();
        this.name = "firefox";
        this.child = child;
        this.profile = profile;
        this.socket = socket;
        this.nextId = 1;
        this.pending = new Map();
        this.consoleLines = [];
        socket.on("message", (data) => {
            const m = JSON.parse(data.toString());
            if (m.id !== undefined && this.pending.has(m.id)) {
                const {resolve, reject, method} = this.pending.get(m.id);
                this.pending.delete(m.id);
                if (m.type === "error") reject(new Error(`${method}: ${m.error}: ${m.message}`));
                else resolve(m.result);
            } else if (m.method === "log.entryAdded") {
                this.consoleLines.push(m.params.text);
            }
        });
    }

    send(method, params) {
        const id = this.nextId++;
        return new Promise((resolve, reject) => {
            this.pending.set(id, {resolve, reject, method});
            this.socket.send(JSON.stringify({id, method, params}));
        });
    }

    async navigate(url) {
        await this.send("browsingContext.navigate", {context: this.context, url, wait: "complete"});
    }

    async evaluate(expression) {
        const r = await this.send("script.evaluate", {expression: asJson(expression), target: {context: this.context},
                                                      awaitPromise: true});
        if (r.type === "exception") throw new Error(`${expression}: ${r.exceptionDetails.text}`);
        return JSON.parse(r.result.value);
    }

    pointer(x, y, clicks) {
        const actions = [{type: "pointerMove", x: Math.round(x), y: Math.round(y)}];
        for (let i = 0; i < clicks; ++i) actions.push({type: "pointerDown", button: 0}, {type: "pointerUp", button: 0});
        return this.send("input.performActions", {context: this.context, actions: [
            {type: "pointer", id: "mouse", parameters: {pointerType: "mouse"}, actions}]});
    }

    click(x, y) { return this.pointer(x, y, 1); }
    doubleClick(x, y) { return this.pointer(x, y, 2); }

    key(key) {
        const value = keyValue(key);
        return this.send("input.performActions", {context: this.context, actions: [
            {type: "key", id: "keyboard", actions: [{type: "keyDown", value}, {type: "keyUp", value}]}]});
    }

    async screenshot() {
        const {data} = await this.send("browsingContext.captureScreenshot", {context: this.context});
        return Buffer.from(data, "base64");
    }

    async close() {
        try {
            await Promise.race([this.send("browser.close", {}), sleep(3000)]);
        } catch (e) {
            // it may be gone already
        }
        this.socket.terminate();
        const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
        if (this.child.exitCode === null) await new Promise((r) => this.child.once("exit", r));
        clearTimeout(timer);
        fs.rmSync(this.profile, {recursive: true, force: true});
    }
}

// WebKitGTK's MiniBrowser through WebKitWebDriver (classic W3C WebDriver).
class WebKit extends Driver {
    static async launch({width, height}) {
        const port = await freePort();
        const exe = process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver";
        const child = spawn(exe, [`--port=${port}`], {stdio: ["ignore", "ignore", "pipe"]});
        let errors = "";
        child.stderr.on("data", (d) => { errors = (errors + d).slice(-4000); });
        const browser = new WebKit(child, `http://127.0.0.1:${port}`);
        const options = {args: ["--automation", `--geometry=${width}x${height}`]};
        const binary = process.env.WEBKIT_BROWSER || findMiniBrowser();
        if (binary) options.binary = binary;
        let session = null;
        for (let i = 0; i < 100 && !session; ++i) {
            await sleep(100);
            if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${errors}`);
            session = await browser.request("POST", "/session", {capabilities: {alwaysMatch: {
                "webkitgtk:browserOptions": options}}}).catch((e) => (/ECONNREFUSED|fetch failed/.test(e.message) ? null : Promise.reject(e)));
        }
        if (!session) throw new Error(`WebKitWebDriver: no session: ${errors}`);
        browser.session = session.sessionId;
        await browser.command("POST", "/window/rect", {width, height}).catch(() => {});
        // The window's chrome takes some of it: make the page's own size the one asked for.
        const inner = await browser.evaluate("[innerWidth, innerHeight]");
        if (inner[0] !== width || inner[1] !== height)
            await browser.command("POST", "/window/rect", {width: 2 * width - inner[0], height: 2 * height - inner[1]})
                .catch(() => {});
        return browser;
    }

    constructor(child, base) {
        super();
        this.name = "webkit";
        this.child = child;
        this.base = base;
        this.consoleLines = [];
    }

    async request(method, url, body) {
        const response = await fetch(this.base + url, {method, headers: {"Content-Type": "application/json"},
                                                       body: body === undefined ? undefined : JSON.stringify(body)});
        const reply = await response.json();
        if (reply.value && reply.value.error) throw new Error(`${method} ${url}: ${reply.value.error}: ${reply.value.message}`);
        return reply.value;
    }

    command(method, url, body) { return this.request(method, `/session/${this.session}${url}`, body); }

    async navigate(url) { await this.command("POST", "/url", {url}); }

    async evaluate(expression) {
        const value = await this.command("POST", "/execute/async", {
            script: `const done = arguments[arguments.length - 1]; ${asJson(expression)}.then(done, (e) => done(JSON.stringify({__error: String(e)})));`,
            args: []});
        const parsed = JSON.parse(value);
        if (parsed && parsed.__error) throw new Error(`${expression}: ${parsed.__error}`);
        return parsed;
    }

    pointer(x, y, clicks) {
        const actions = [{type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport"}];
        for (let i = 0; i < clicks; ++i) actions.push({type: "pointerDown", button: 0}, {type: "pointerUp", button: 0});
        return this.command("POST", "/actions", {actions: [
            {type: "pointer", id: "mouse", parameters: {pointerType: "mouse"}, actions}]});
    }

    click(x, y) { return this.pointer(x, y, 1); }
    doubleClick(x, y) { return this.pointer(x, y, 2); }

    key(key) {
        const value = keyValue(key);
        return this.command("POST", "/actions", {actions: [
            {type: "key", id: "keyboard", actions: [{type: "keyDown", value}, {type: "keyUp", value}]}]});
    }

    async screenshot() { return Buffer.from(await this.command("GET", "/screenshot"), "base64"); }

    async close() {
        await Promise.race([this.command("DELETE", "").catch(() => {}), sleep(5000)]);
        this.child.kill("SIGTERM");
        const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
        if (this.child.exitCode === null) await new Promise((r) => this.child.once("exit", r));
        clearTimeout(timer);
    }
}

function findMiniBrowser() {
    for (const dir of ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"])
        for (const api of ["webkitgtk-6.0", "webkit2gtk-4.1", "webkit2gtk-4.0"]) {
            const file = path.join(dir, api, "MiniBrowser");
            if (fs.existsSync(file)) return file;
        }
    return null;
}

// Chromium's own driver, given the same key call as the others.
const ChromiumKeys = {" ": ["Space", 32], Escape: ["Escape", 27], ArrowLeft: ["ArrowLeft", 37],
                      ArrowRight: ["ArrowRight", 39], q: ["KeyQ", 81], x: ["KeyX", 88], ".": ["Period", 190],
                      Enter: ["Enter", 13]};
async function launchChromium(size) {
    const browser = await Chromium.launch(size);
    browser.name = "chromium";
    const key = browser.key.bind(browser);
    browser.key = (k) => {
        const [code, keyCode] = ChromiumKeys[k] || [`Key${k.toUpperCase()}`, k.toUpperCase().charCodeAt(0)];
        return key(k, code, keyCode);
    };
    return browser;
}

export const engines = ["chromium", "firefox", "webkit"];

export function launch(engine, size = {width: 1024, height: 768}) {
    if (engine === "chromium") return launchChromium(size);
    if (engine === "firefox") return Firefox.launch(size);
    if (engine === "webkit") return WebKit.launch(size);
    throw new Error(`no engine ${engine}: one of ${engines.join(", ")}`);
}
