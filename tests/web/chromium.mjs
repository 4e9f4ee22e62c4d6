// Headless Chromium driven over the DevTools protocol on a pipe (fds 3 and 4,
// NUL-terminated JSON messages): no WebSocket, no npm package.
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// Chromium on PATH, or where CHROMIUM says. Debian's /usr/bin/chromium is a
// wrapper script; the binary behind it starts without the wrapper's notes.
export function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH || "").split(path.delimiter)) {
        for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
            const file = path.join(dir, name);
            if (!fs.existsSync(file)) continue;
            const real = fs.realpathSync(file);
            const inner = path.join("/usr/lib/chromium", "chromium");
            if (real === "/usr/bin/chromium" && fs.existsSync(inner)) return inner;
            return real;
        }
    }
    return null;
}

export class Browser {
    static async launch({width = 1280, height = 960, args = []} = {}) {
        const exe = findChromium();
        if (!exe) throw new Error("no chromium on PATH (scripts/ensure-deps test installs it)");
        const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tmt-chromium-"));
        const flags = [
            "--headless=new", "--remote-debugging-pipe", `--user-data-dir=${profile}`,
            `--window-size=${width},${height}`, "--no-first-run", "--no-default-browser-check",
            // The machine may have no network beyond loopback: no background traffic.
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-quic", "--disable-extensions", ...args,
        ];
        // Chromium refuses to run as root inside its sandbox; users are not root.
        if (process.getuid?.() === 0) flags.push("--no-sandbox");
        const child = spawn(exe, [...flags, "about:blank"], {stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"]});
        let errors = "";
        child.stderr.on("data", (d) => { errors = (errors + d).slice(-4000); });
        const browser = new Browser(child, profile, () => errors);
        await browser.attach();
        return browser;
    }

    constructor(child, profile, errors) {
        this.child = child;
        this.profile = profile;
        this.errors = errors;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = [];
        this.buffer = "";
        this.exited = new Promise((resolve) => child.once("exit", resolve));
        child.stdio[4].on("data", (chunk) => this.receive(chunk));
        child.once("exit", (code) => {
            for (const {reject} of this.pending.values())
                reject(new Error(`chromium exited (${code}): ${this.errors()}`));
            this.pending.clear();
        });
    }

    receive(chunk) {
        this.buffer += chunk.toString("utf8");
        let end;
        while ((end = this.buffer.indexOf("\0")) >= 0) {
            const message = JSON.parse(this.buffer.slice(0, end));
            this.buffer = this.buffer.slice(end + 1);
            if (message.id !== undefined && this.pending.has(message.id)) {
                const {resolve, reject, method} = this.pending.get(message.id);
                this.pending.delete(message.id);
                if (message.error) reject(new Error(`${method}: ${message.error.message}`));
                else resolve(message.result);
            } else if (message.method) {
                for (const listener of this.listeners) listener(message);
            }
        }
    }

    send(method, params = {}, sessionId = this.sessionId) {
        const id = this.nextId++;
        const message = {id, method, params};
        if (sessionId) message.sessionId = sessionId;
        return new Promise((resolve, reject) => {
            this.pending.set(id, {resolve, reject, method});
            this.child.stdio[3].write(JSON.stringify(message) + "\0");
        });
    }

    // The first event of that name (and matching test) from the page's session.
    waitFor(method, test = () => true, timeoutMs = 30000) {
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error(`no ${method} within ${timeoutMs} ms`)), timeoutMs);
            const listener = (message) => {
                if (message.method !== method || !test(message.params)) return;
                clearTimeout(timer);
                this.listeners.splice(this.listeners.indexOf(listener), 1);
                resolve(message.params);
            };
            this.listeners.push(listener);
        });
    }

    async attach() {
        const {targetInfos} = await this.send("Target.getTargets", {}, null);
        const page = targetInfos.find((t) => t.type === "page");
        const targetId = page ? page.targetId : (await this.send("Target.createTarget", {url: "about:blank"}, null)).targetId;
        const {sessionId} = await this.send("Target.attachToTarget", {targetId, flatten: true}, null);
        this.sessionId = sessionId;
        this.consoleLines = [];
        this.listeners.push((m) => {
            if (m.method === "Runtime.consoleAPICalled")
                this.consoleLines.push(m.params.args.map((a) => a.value ?? a.description).join(" "));
            if (m.method === "Runtime.exceptionThrown")
                this.consoleLines.push("exception: " + JSON.stringify(m.params.exceptionDetails.exception?.description
                                                                      ?? m.params.exceptionDetails.text));
        });
        await this.send("Page.enable");
        await this.send("Runtime.enable");
    }

    async navigate(url) {
        const loaded = this.waitFor("Page.loadEventFired");
        await this.send("Page.navigate", {url});
        await loaded;
    }

    // The value of a page expression (awaited if it is a promise).
    async evaluate(expression) {
        const result = await this.send("Runtime.evaluate", {expression, returnByValue: true, awaitPromise: true});
        if (result.exceptionDetails)
            throw new Error(`${expression}: ${result.exceptionDetails.exception?.description ?? result.exceptionDetails.text}`);
        return result.result.value;
    }

    // Waits until the expression is truthy; returns its value.
    async until(expression, timeoutMs = 30000, everyMs = 20) {
        const end = Date.now() + timeoutMs;
        for (;;) {
            const value = await this.evaluate(expression);
            if (value) return value;
            if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
            await new Promise((r) => setTimeout(r, everyMs));
        }
    }

    async click(x, y) {
        for (const type of ["mousePressed", "mouseReleased"])
            await this.send("Input.dispatchMouseEvent", {type, x, y, button: "left", clickCount: 1});
    }

    async doubleClick(x, y) {
        for (const clickCount of [1, 2])
            for (const type of ["mousePressed", "mouseReleased"])
                await this.send("Input.dispatchMouseEvent", {type, x, y, button: "left", clickCount});
    }

    // A finger's tap (with touch emulation on).
    async tap(x, y) {
        await this.send("Input.dispatchTouchEvent", {type: "touchStart", touchPoints: [{x, y}]});
        await this.send("Input.dispatchTouchEvent", {type: "touchEnd", touchPoints: []});
    }

    async key(key, code, keyCode) {
        for (const type of ["keyDown", "keyUp"])
            await this.send("Input.dispatchKeyEvent", {type: type === "keyDown" && key.length !== 1 ? "rawKeyDown" : type, key, code, windowsVirtualKeyCode: keyCode, text: type === "keyDown" && key.length === 1 ? key : undefined});
    }

    async screenshot() {
        const {data} = await this.send("Page.captureScreenshot", {format: "png"});
        return Buffer.from(data, "base64");
    }

    async close() {
        try {
            await Promise.race([this.send("Browser.close", {}, null), new Promise((r) => setTimeout(r, 3000))]);
        } catch (e) {
            // it may be gone already
        }
        const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
        await this.exited;
        clearTimeout(timer);
        fs.rmSync(this.profile, {recursive: true, force: true});
    }
}
