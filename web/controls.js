// The page's controls, as on a video page: a bar over (or under) the picture
// with play/pause, the position, mute and volume, speed, save picture and
// fullscreen, and short messages for what the player did. Everything goes
// through the player layer as its keys do (or, for the slider, as a seek to a
// retrace); nothing here draws on the canvas, so the picture stays exact.
"use strict";

// Where the run's parts start (the same retraces at every time of day, as
// tmt-capture's timeline has them); the track ends 3 s into the closing screen.
const TmtParts = [
    {name: "intro", start: 0}, {name: "head", start: 901}, {name: "lines", start: 1869},
    {name: "textmode", start: 2377}, {name: "announce", start: 3337}, {name: "end", start: 4077},
];
const TmtTrackEnd = 4286;
const TmtSecondsPerRetrace = 800 * 449 / 25175000;
const TmtSpeeds = [0.25, 0.5, 0.75, 1, 1.5, 2, 4];
const TmtHideAfterMs = 3000;

class TmtControls {
    constructor(host, canvas) {
        this.host = host;
        this.canvas = canvas;
        this.shown = false;
        this.lastInput = 0;       // performance.now() of the last mouse move, tap or key
        this.keyboard = false;    // the last input was a key: focus in the bar keeps it up
        this.hovered = false;
        this.dragging = false;
        this.pending = null;      // {retrace, until}: a seek asked for and not shown yet
        this.volume = 100;        // the player's, as its keys and its gains tell
        this.muted = false;
        this.levelKeys = 0;       // m, 9 and 0 sent whose gain has not come back yet
        this.levelKeysAt = 0;
        this.volumeAsked = false; // a key that sets the level was pressed
        this.touchTapShown = false;
        this.build();
        host.onPlayer = (what, value) => this.heard(what, value);
        document.addEventListener("pointermove", (e) => { if (e.pointerType === "mouse") this.poke(false); });
        document.addEventListener("pointerdown", (e) => {
            this.touchTapShown = this.shown;
            this.pointerType = e.pointerType;
            this.poke(false);
        });
        document.addEventListener("click", (e) => this.pictureClick(e));
        document.addEventListener("fullscreenchange", () => this.update());
        window.addEventListener("resize", () => this.place());
        setInterval(() => this.tick(), 250);
    }

    // --- the bar -----------------------------------------------------------------
    build() {
        const el = (tag, props = {}, ...children) => {
            const e = document.createElement(tag);
            for (const [k, v] of Object.entries(props)) {
                if (k === "class") e.className = v;
                else if (k.startsWith("aria") || k === "role" || k === "type") e.setAttribute(k.replace(/^aria/, "aria-").toLowerCase(), v);
                else e[k] = v;
            }
            e.append(...children);
            return e;
        };
        const button = (name, cls, onclick) => {
            const b = el("button", {type: "button", class: "tmt-button " + cls, ariaLabel: name, title: name});
            b.addEventListener("click", (e) => { e.stopPropagation(); onclick(); });
            return b;
        };
        this.play = button("Pause", "tmt-play", () => this.send(" "));
        this.mute = button("Mute", "tmt-mute", () => this.send("m"));
        this.save = button("Save picture", "tmt-save", () => this.send("s"));
        this.full = button("Fullscreen", "tmt-full", () => this.send("f"));
        this.full.setAttribute("aria-pressed", "false");
        this.save.innerHTML = TmtIcons.save;
        this.full.innerHTML = TmtIcons.fullscreen;

        this.position = el("input", {type: "range", class: "tmt-position", ariaLabel: "Position",
                                     min: 0, max: TmtTrackEnd, step: 1, value: 0});
        this.fill = el("div", {class: "tmt-fill"});
        const track = el("div", {class: "tmt-track"}, this.fill);
        for (const part of TmtParts.slice(1)) {
            const mark = el("span", {class: "tmt-mark"});
            mark.style.left = (100 * part.start / TmtTrackEnd) + "%";
            track.append(mark);
        }
        this.position.addEventListener("input", () => { this.dragging = true; this.showPosition(+this.position.value); });
        this.position.addEventListener("change", () => {
            this.dragging = false;
            this.seek(+this.position.value);
        });
        this.position.addEventListener("click", (e) => e.stopPropagation());

        this.volumeSlider = el("input", {type: "range", class: "tmt-volume", ariaLabel: "Volume",
                                         min: 0, max: 100, step: 10, value: 100});
        this.volumeSlider.addEventListener("input", () => this.setVolume(+this.volumeSlider.value));
        this.volumeSlider.addEventListener("click", (e) => e.stopPropagation());

        this.speedSelect = el("select", {class: "tmt-speed", ariaLabel: "Speed", title: "Speed"},
                              ...TmtSpeeds.map((s, i) => el("option", {value: i}, TmtSpeedText(s))));
        this.speedSelect.value = this.speedIndex();
        this.speedSelect.addEventListener("change", () => this.setSpeed(+this.speedSelect.value));
        this.speedSelect.addEventListener("click", (e) => e.stopPropagation());

        this.time = el("span", {class: "tmt-time"});
        this.part = el("span", {class: "tmt-part"});
        this.bar = el("div", {class: "tmt-bar tmt-hidden", role: "group", ariaLabel: "Player controls"},
                      el("div", {class: "tmt-position-box"}, track, this.position),
                      el("div", {class: "tmt-row"}, this.play, this.mute, this.volumeSlider,
                         el("span", {class: "tmt-readout"}, this.time, this.part),
                         el("span", {class: "tmt-spacer"}), this.speedSelect, this.save, this.full));
        this.bar.addEventListener("pointerenter", (e) => { if (e.pointerType === "mouse") this.hovered = true; });
        this.bar.addEventListener("pointerleave", () => { this.hovered = false; });
        this.bar.addEventListener("focusin", () => this.poke(this.keyboard));
        this.bar.addEventListener("click", (e) => e.stopPropagation());
        this.message = el("div", {class: "tmt-message", role: "status", ariaLive: "polite"});
        document.body.append(this.bar, this.message);
        this.update();
    }

    // --- what the viewer does ------------------------------------------------------
    send(key) {
        this.saw(key);
        this.host.input({kind: 1, key, repeat: false, alt: false});
    }

    // A key on its way to the player (from the bar or the keyboard): what it
    // will do to the volume, which the player reports only as a gain.
    saw(key) {
        // At once, so that a slider dragged fast sends no more steps than it needs.
        if (key === "m" || key === "M") this.muted = !this.muted;
        else if (key === "9" || key === "0") {
            this.volume = Math.max(0, Math.min(100, this.volume + (key === "0" ? 10 : -10)));
            this.muted = false;
        }
        if ("mM90".includes(key) && key.length === 1) {
            ++this.levelKeys;
            this.levelKeysAt = performance.now();
        }
        if (["m", "M", "9", "0", "ArrowUp", "ArrowDown"].includes(key)) this.volumeAsked = true;
        this.poke(this.keyboard);
    }

    // The page's key handler asks first: true when the key belongs to a
    // control (Tab, a focused button's Space, a slider's arrows), so the
    // player does not get it too.
    ownsKey(event) {
        this.keyboard = true;
        const t = event.target;
        if (event.key === "Tab") {
            this.poke(true);
            return true;
        }
        const player = () => {
            // (9 and 0 repeat in the player; the toggles do not.)
            if (!event.ctrlKey && !event.metaKey && (!event.repeat || event.key === "9" || event.key === "0"))
                this.saw(event.key);
            return false;
        };
        if (!this.bar.contains(t)) return player();
        this.poke(true);
        if (t.tagName === "BUTTON") {
            if (event.key === " " || event.key === "Enter") return true;
        } else if (t === this.position) {
            // The player's own seek keys (5 s, the parts, the start) rather
            // than the slider's steps of one retrace.
            if (event.key === "End") {
                event.preventDefault();
                this.seek(TmtParts[TmtParts.length - 1].start);
                return true;
            }
            if (event.key.startsWith("Arrow") || event.key.startsWith("Page") || event.key === "Home") {
                event.preventDefault();
                const key = {ArrowUp: "ArrowRight", ArrowDown: "ArrowLeft"}[event.key] || event.key;
                this.host.input({kind: 1, key, repeat: event.repeat, alt: false});
                return true;
            }
        } else if (t === this.volumeSlider) {
            const to = {ArrowUp: 10, ArrowRight: 10, PageUp: 10, ArrowDown: -10, ArrowLeft: -10, PageDown: -10}[event.key];
            if (to !== undefined || event.key === "Home" || event.key === "End") {
                event.preventDefault();
                this.setVolume(event.key === "Home" ? 0 : event.key === "End" ? 100 : this.volume + to);
                return true;
            }
        } else if (t === this.speedSelect) {
            if (event.key.startsWith("Arrow") || event.key === " " || event.key === "Enter" ||
                event.key === "Home" || event.key === "End")
                return true;
        }
        return player();
    }

    // A click on the picture (or the black around it): on a desktop it pauses
    // and resumes (on the closing screen it ends the run, as the window's
    // click does); a tap shows the controls, or hides them if they were up.
    pictureClick(event) {
        // Only the viewer's own clicks on the picture or the page around it
        // (not the link a saved picture is downloaded through).
        const t = event.target;
        if (this.host.state !== "running" || !event.isTrusted) return;
        if (t !== this.canvas && t !== document.body && t !== document.documentElement) return;
        if (this.pointerType === "touch" || this.pointerType === "pen") {
            if (this.touchTapShown) this.hide();
            else this.poke(false);
            return;
        }
        // A double click is fullscreen: its second click undoes the first's pause.
        // On the closing screen a click ends the run, which no second click could
        // undo, so it waits until it is plain that none follows.
        clearTimeout(this.closingClick);
        if (event.detail > 2 || (event.detail === 2 && this.closing())) return;
        if (this.closing()) {
            this.closingClick = setTimeout(() => {
                if (this.host.state === "running" && this.closing()) this.host.input({kind: 2});
            }, 300);
        } else {
            this.send(" ");
        }
    }

    seek(retrace) {
        retrace = Math.max(0, Math.min(TmtTrackEnd, Math.round(retrace)));
        this.pending = {retrace, until: performance.now() + 1500};
        this.showPosition(retrace);
        this.host.seekTo(retrace);
    }

    // Volume by the player's own steps of 10, so that its title and its
    // square-law gain stay the only truth.
    setVolume(to) {
        to = Math.max(0, Math.min(100, Math.round(to / 10) * 10));
        if (to === this.volume && !this.muted) return;
        if (to === this.volume) this.send("m");
        for (let v = this.volume; v !== to; v += to > v ? 10 : -10) this.send(to > v ? "0" : "9");
    }

    // The player's pace as the host last heard it, as an index into TmtSpeeds.
    speedIndex() {
        const i = TmtSpeeds.indexOf(this.host.speed);
        return i >= 0 ? i : 3;
    }

    // Speed by the player's keys: back to 1, then a step at a time. The menu
    // shows what the player then sets, not what was asked.
    setSpeed(index) {
        if (index === this.speedIndex()) return;
        this.send("Backspace");
        for (let i = 3; i !== index; i += index > i ? 1 : -1) this.send(index > i ? "]" : "[");
    }

    // What the player did, from the host.
    heard(what, value) {
        if (what === "hold") {
            this.say(value ? "Paused" : "Playing", value ? TmtIcons.pause : TmtIcons.play);
            this.poke(false);
        } else if (what === "volume") {
            // The player's gain is the truth once every level key sent has
            // been answered (or one has been lost on the way).
            if (this.levelKeys > 0) --this.levelKeys;
            if (this.levelKeys === 0 || performance.now() - this.levelKeysAt > 1000) {
                this.levelKeys = 0;
                if (value > 0) {
                    this.volume = Math.round(Math.sqrt(value) * 100);
                    this.muted = false;
                } else if (!this.muted) {
                    this.volume = 0;
                }
            }
            // Only what the viewer changed: not the level set at the start.
            if (this.volumeAsked && this.levelKeys === 0)
                this.say(this.muted ? "Muted" : `Volume ${this.volume}%`, this.muted || this.volume === 0 ? TmtIcons.muted : TmtIcons.volume);
        } else if (what === "speed") {
            this.say(`Speed ${TmtSpeedText(value)}`);
        } else if (what === "saved") {
            this.say(`Saved ${value}`, TmtIcons.save);
        }
        this.update();
    }

    // --- showing and hiding -----------------------------------------------------------
    poke(keyboard) {
        this.keyboard = keyboard;
        this.lastInput = performance.now();
        if (this.host.state === "running") this.show();
    }

    show() {
        if (!this.shown) {
            this.shown = true;
            this.bar.classList.remove("tmt-hidden");
            document.body.classList.remove("tmt-idle");
            this.place();
            this.frame();
        }
    }

    hide() {
        if (!this.shown) return;
        this.shown = false;
        this.bar.classList.add("tmt-hidden");
        document.body.classList.add("tmt-idle");
        if (this.bar.contains(document.activeElement) && !this.keyboard) document.activeElement.blur();
    }

    // Up while paused, hovered, dragged or focused from the keyboard; else
    // for a few seconds after the last input.
    tick() {
        if (this.host.state !== "running") {
            if (this.shown) this.hide();
            if (this.wasRunning) this.bar.hidden = true;  // ended: the page's own message takes over
            return;
        }
        if (!this.wasRunning) {
            this.wasRunning = true;
            // On a touch screen the bar shows once at the start, so that it is known to be there.
            if (this.pointerType === "touch") this.poke(false);
        }
        const focused = this.keyboard && this.bar.contains(document.activeElement);
        const keep = this.host.sound.held || this.hovered || this.dragging || focused;
        if (keep) this.lastInput = performance.now();
        else if (this.shown && performance.now() - this.lastInput > TmtHideAfterMs) this.hide();
    }

    frame() {
        if (!this.shown) return;
        this.update();
        requestAnimationFrame(() => this.frame());
    }

    // Under the picture where the tab has room (a phone upright), else over
    // its bottom edge; as wide as the picture.
    place() {
        const r = this.canvas.getBoundingClientRect();
        const wide = this.host.layout ? r : {left: 0, top: 0, width: innerWidth, height: innerHeight, bottom: innerHeight};
        const height = this.bar.offsetHeight;
        const below = innerHeight - wide.bottom >= height + 8;
        this.bar.classList.toggle("tmt-below", below);
        this.bar.style.left = wide.left + "px";
        this.bar.style.width = wide.width + "px";
        this.bar.style.top = (below ? wide.bottom : wide.bottom - height) + "px";
        this.message.style.top = (wide.top + Math.min(48, wide.height * 0.08)) + "px";
        this.placedFor = `${r.left},${r.top},${r.width},${r.height},${innerWidth},${innerHeight}`;
    }

    closing() { return this.host.shownRetrace() >= TmtParts[TmtParts.length - 1].start; }

    update() {
        const r = this.canvas.getBoundingClientRect();
        if (`${r.left},${r.top},${r.width},${r.height},${innerWidth},${innerHeight}` !== this.placedFor) this.place();
        const paused = this.host.sound.held;
        this.setButton(this.play, paused ? "Play" : "Pause", paused ? TmtIcons.play : TmtIcons.pause);
        const silent = this.muted || this.volume === 0;
        this.setButton(this.mute, this.muted ? "Unmute" : "Mute", silent ? TmtIcons.muted : TmtIcons.volume);
        const volume = this.muted ? 0 : this.volume;
        if (+this.volumeSlider.value !== volume) this.volumeSlider.value = volume;
        this.volumeSlider.setAttribute("aria-valuetext", this.muted ? "muted" : `${this.volume}%`);
        this.volumeSlider.style.setProperty("--level", volume + "%");
        if (+this.speedSelect.value !== this.speedIndex()) this.speedSelect.value = this.speedIndex();
        const full = !!document.fullscreenElement;
        this.full.setAttribute("aria-pressed", String(full));
        if (this.full.dataset.on !== String(full)) {
            this.full.dataset.on = String(full);
            this.full.innerHTML = full ? TmtIcons.windowed : TmtIcons.fullscreen;
        }
        if (this.dragging) return;
        let retrace = this.host.state === "running" ? this.host.shownRetrace() : 0;
        const p = this.pending;
        if (p && Math.abs(retrace - p.retrace) > 2 && performance.now() < p.until) retrace = p.retrace;
        else this.pending = null;
        this.showPosition(retrace);
    }

    setButton(button, name, icon) {
        if (button.dataset.shows === name + icon.length) return;
        button.dataset.shows = name + icon.length;
        button.setAttribute("aria-label", name);
        button.title = name;
        button.innerHTML = icon;
    }

    showPosition(retrace) {
        const at = Math.min(retrace, TmtTrackEnd);
        if (!this.dragging && +this.position.value !== at) this.position.value = at;
        this.fill.style.width = (100 * at / TmtTrackEnd) + "%";
        const part = TmtPartAt(retrace);
        const seconds = retrace * TmtSecondsPerRetrace;
        const text = `${seconds.toFixed(2)} s, ${part}`;
        if (this.position.getAttribute("aria-valuetext") !== text) this.position.setAttribute("aria-valuetext", text);
        const shown = `${TmtClock(seconds)} / ${TmtClock(TmtParts[TmtParts.length - 1].start * TmtSecondsPerRetrace)}`;
        if (this.time.textContent !== shown) this.time.textContent = shown;
        if (this.part.textContent !== part) this.part.textContent = part;
    }

    // A short message on the page: what the player just did.
    say(text, icon = "") {
        this.message.innerHTML = icon;
        this.message.append(document.createTextNode(text));
        this.message.classList.add("tmt-shown");
        clearTimeout(this.messageTimer);
        this.messageTimer = setTimeout(() => this.message.classList.remove("tmt-shown"), 1500);
    }
}

function TmtPartAt(retrace) {
    let name = TmtParts[0].name;
    for (const p of TmtParts) if (retrace >= p.start) name = p.name;
    return name;
}

function TmtClock(seconds) {
    const s = Math.floor(seconds);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function TmtSpeedText(speed) { return ({0.25: "¼", 0.5: "½", 0.75: "¾", 1.5: "1½"}[speed] || String(speed)) + "×"; }

// 24-unit icons, drawn in the text colour.
const TmtIcon = (d) => `<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${d}"/></svg>`;
const TmtIcons = {
    play: TmtIcon("M8 5v14l11-7z"),
    pause: TmtIcon("M6 5h4v14H6zm8 0h4v14h-4z"),
    volume: TmtIcon("M3 9v6h4l5 5V4L7 9H3zm13.5 3A4.5 4.5 0 0 0 14 7.97v8.05A4.5 4.5 0 0 0 16.5 12zM14 3.23v2.06a7 7 0 0 1 0 13.42v2.06a9 9 0 0 0 0-17.54z"),
    muted: TmtIcon("M3 9v6h4l5 5V4L7 9H3zm13.59 3L14 9.41 15.41 8 18 10.59 20.59 8 22 9.41 19.41 12 22 14.59 20.59 16 18 13.41 15.41 16 14 14.59z"),
    save: TmtIcon("M12 8.8a3.2 3.2 0 1 0 0 6.4 3.2 3.2 0 0 0 0-6.4zM9 3 7.17 5H4a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2V7a2 2 0 0 0-2-2h-3.17L15 3H9zm3 15a5 5 0 1 1 0-10 5 5 0 0 1 0 10z"),
    fullscreen: TmtIcon("M7 14H5v5h5v-2H7v-3zm-2-4h2V7h3V5H5v5zm12 7h-3v2h5v-5h-2v3zM14 5v2h3v3h2V5h-5z"),
    windowed: TmtIcon("M5 16h3v3h2v-5H5v2zm3-8H5v2h5V5H8v3zm6 11h2v-3h3v-2h-5v5zm2-11V5h-2v5h5V8h-3z"),
};
