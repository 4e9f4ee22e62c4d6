// The browser host's page half: the sound output (the clock), the picture
// queue and the canvas. The C++ half (web_host.cpp) calls the methods named
// in its EM_JS functions; the page (index.html) makes one TmtHost, starts it
// and shows what it reports.
"use strict";

const TmtSampleRate = 48000;
const TmtDelay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The sound output's queue: plays the samples the page hands over, in order,
// and counts the samples played. That count is the demo's clock. Run dry, it
// plays silence and does not count it, so the clock waits for the demo
// instead of running ahead. Held (the player's pause), it fades out within a
// few milliseconds and stops counting; a step while held drops one retrace's
// samples unheard; a seek drops all that is queued. The volume ramps over
// about 5 ms, so neither a change of volume nor a pause clicks. It runs in
// the audio worklet (web_audio_worklet.js, which gets this class's source
// from the page) or, without one, in a ScriptProcessorNode on this thread.
class TmtSampleQueue {
    constructor() {
        this.blocks = [];
        this.offset = 0;  // into blocks[0]
        this.played = 0;
        this.underruns = 0;
        this.ended = false;
        this.held = false;
        this.gain = 1;    // as now applied
        this.volume = 1;  // as asked for
    }

    push(block) { this.blocks.push(block); }

    // Takes up to n samples into out at i (or drops them when out is null).
    take(out, i, n) {
        let taken = 0;
        while (taken < n && this.blocks.length > 0) {
            const block = this.blocks[0];
            const k = Math.min(n - taken, block.length - this.offset);
            if (out) out.set(block.subarray(this.offset, this.offset + k), i + taken);
            taken += k;
            this.offset += k;
            if (this.offset === block.length) {
                this.blocks.shift();
                this.offset = 0;
            }
        }
        return taken;
    }

    // Drops n samples as if played, silently.
    skip(n) { this.played += this.take(null, 0, n); }

    // Drops everything queued, as if played: a seek goes on from here.
    flush() {
        for (const block of this.blocks) this.played += block.length;
        this.played -= this.offset;
        this.blocks = [];
        this.offset = 0;
    }

    // Fills out; returns whether the clock moved.
    fill(out) {
        const target = this.held ? 0 : this.volume;
        if (this.held && this.gain === 0) {
            out.fill(0);
            return false;
        }
        const n = this.take(out, 0, out.length);
        if (n < out.length) {
            out.fill(0, n);
            if (this.played > 0 && !this.ended && !this.held) ++this.underruns;
        }
        this.played += n;
        // A linear ramp of 1/240 a sample: 5 ms from silence to full.
        let g = this.gain;
        if (g === target && g === 1) return true;
        for (let i = 0; i < out.length; ++i) {
            if (g < target) g = Math.min(target, g + 1 / 240);
            else if (g > target) g = Math.max(target, g - 1 / 240);
            out[i] *= g;
        }
        // Held: once faded out (two quanta), nothing more is taken.
        this.gain = g;
        return true;
    }

    // What the page posts: sample blocks, and small commands.
    command(data) {
        if (data instanceof Float32Array) this.push(data);
        else if (data.end) this.ended = true;
        else if (data.hold !== undefined) this.held = data.hold;
        else if (data.skip !== undefined) this.skip(data.skip);
        else if (data.flush) this.flush();
        else if (data.volume !== undefined) this.volume = data.volume;
    }
}

// The sound output and its count of samples played, which paces the demo.
// Three kinds, best first: an AudioWorklet, a ScriptProcessorNode where there
// is no worklet, and no sound at all (performance.now() keeps the time).
class TmtSoundOut {
    // prefer: "worklet" (the best there is), "script" (no worklet) or "none" (silent).
    constructor(leadSamples, prefer = "worklet") {
        this.prefer = prefer;
        this.lead = leadSamples;  // how far the demo may run ahead of what has been played
        this.firstLead = leadSamples;
        // A demo that had to wait goes on once this much more may be made, so
        // that each wake-up makes a few retraces' worth and the samples cross
        // to the audio thread in a few large messages rather than many small.
        this.batch = Math.floor(leadSamples / 2);
        this.played = 0;          // samples played, as last reported
        this.reportedAt = 0;      // performance.now() of that report
        this.pushed = 0;          // samples handed to the output
        this.underruns = 0;
        this.kind = "none";
        this.context = null;
        this.onProgress = null;
        this.paused = false;  // the tab is hidden
        this.held = false;    // the player's pause
        this.clockStart = 0;  // without sound: performance.now() at sample 0, moved on by pauses
        this.clockPaused = 0; // without sound: reasons the clock stands (hidden, held)
        this.pausedAt = 0;
        this.workletReady = false;  // its modules are in the context
        this.notes = [];            // what the page was told about the sound
        this.onNote = null;
    }

    // Opens the audio context; the kind of output is settled in start().
    open() {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (this.prefer === "none") return;
        if (!Context) {
            this.note("this browser has no Web Audio: the demo plays silent, paced by a timer");
            return;
        }
        try {
            this.context = new Context({sampleRate: TmtSampleRate, latencyHint: "interactive"});
        } catch (e) {
            this.context = null;
            this.note(`no sound (${e.message || e}): the demo plays silent, paced by a timer`);
        }
    }

    note(text) {
        this.notes.push(text);
        if (this.onNote) this.onNote(text);
    }

    // Adds the worklet's modules while the page loads (a suspended context
    // takes them too), so that the start waits for nothing but the device.
    // Without them the output is a script processor; it says so.
    prepare() {
        if (!this.preparing) this.preparing = this.addModules();
        return this.preparing;
    }

    async addModules() {
        const ctx = this.context;
        if (!ctx || this.prefer !== "worklet") return;
        if (!ctx.audioWorklet || !window.isSecureContext) {
            this.note("this browser has no audio worklet here: the sound goes through a script processor");
            return;
        }
        let queue = null;
        try {
            // The queue's class from this script, so that the worklet needs one file of its own only.
            queue = URL.createObjectURL(new Blob([`${TmtSampleQueue}\nglobalThis.TmtSampleQueue = TmtSampleQueue;\n`],
                                                 {type: "text/javascript"}));
            await ctx.audioWorklet.addModule(queue);
            await ctx.audioWorklet.addModule("web_audio_worklet.js");
            this.workletReady = true;
        } catch (e) {
            this.note(`web_audio_worklet.js did not load (${e.name || e}): the sound goes through a script processor`);
        } finally {
            if (queue) URL.revokeObjectURL(queue);
        }
    }

    // Within a click or key: lets the sound start later without another.
    unlock() {
        if (this.context && this.context.state !== "running") this.context.resume().catch(() => {});
    }

    // Whether the browser holds sound back until the user does something.
    blocked() { return this.context !== null && this.context.state !== "running"; }

    async start() {
        const ctx = this.context;
        if (ctx) {
            // A device that never starts must not hold the run: then it plays silent.
            if (ctx.state !== "running") await Promise.race([ctx.resume(), TmtDelay(5000)]);
            if (ctx.state !== "running") {
                this.note("the sound device did not start: the demo plays silent, paced by a timer");
                ctx.close().catch(() => {});
                this.context = null;
            }
            // Some engines take the worklet's modules only once the context runs:
            // a while for them, then the script processor.
            if (this.context && this.preparing && !this.workletReady) {
                const late = await Promise.race([this.preparing.then(() => false), TmtDelay(3000).then(() => true)]);
                if (late) this.note("the audio worklet did not load in time: the sound goes through a script processor");
            }
            if (this.context && ctx.sampleRate !== TmtSampleRate) {
                // The samples are made at 48 kHz; another rate would play them at the wrong speed.
                this.note(`the sound device runs at ${ctx.sampleRate} Hz, not 48000: the demo plays silent, paced by a timer`);
                ctx.close();
                this.context = null;
            }
        }
        if (this.context && this.workletReady) {
            try {
                this.node = new AudioWorkletNode(this.context, "tmt-output",
                                                 {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]});
                this.node.port.onmessage = (event) => {
                    if (typeof event.data === "number") this.report(event.data, this.underruns);
                    else this.underruns = event.data.underruns;
                };
                // The output's own count stops while the page is held; the heard
                // estimate below must not run on past it then.
                this.node.connect(this.context.destination);
                this.kind = "worklet";
                return;
            } catch (e) {
                this.note(`the audio worklet did not start (${e.name || e}): the sound goes through a script processor`);
            }
        }
        if (this.context && this.context.createScriptProcessor) {
            // Runs on this same thread, a buffer at a time: the lead must cover a buffer.
            const size = 2048;
            this.lead = Math.max(this.lead, 2 * size + this.batch);
            this.queue = new TmtSampleQueue();
            this.node = this.context.createScriptProcessor(size, 0, 1);
            this.node.onaudioprocess = (event) => {
                this.queue.fill(event.outputBuffer.getChannelData(0));
                this.report(this.queue.played, this.queue.underruns);
            };
            this.node.connect(this.context.destination);
            this.kind = "script-processor";
            return;
        }
        this.kind = "none";
        this.clockStart = performance.now();
        this.tick();
    }

    // A fresh output on the same device, for another run: counts from zero.
    successor() {
        if (this.node) this.node.disconnect();
        const next = new TmtSoundOut(this.firstLead, this.prefer);
        next.context = this.context;
        next.workletReady = this.workletReady;
        next.preparing = this.preparing;
        next.notes = this.notes;
        return next;
    }

    push(samples) {
        this.pushed += samples.length;
        if (this.kind === "none") return;
        this.send(new Float32Array(samples));
    }

    // A sample block or a command, to the output's queue.
    send(data) {
        if (this.kind === "worklet") this.node.port.postMessage(data, data instanceof Float32Array ? [data.buffer] : []);
        else if (this.kind === "script-processor") {
            const before = this.queue.played;
            this.queue.command(data);
            if (this.queue.played !== before) this.report(this.queue.played, this.queue.underruns);
        }
    }

    end() {
        this.ended = true;
        this.send({end: true});
    }

    setVolume(gain) { this.send({volume: gain}); }

    // The player's pause: the output fades out where it is and its count stops.
    hold(on) {
        if (on === this.held) return;
        this.held = on;
        if (this.kind === "none") {
            if (on) this.pauseClock();
            else this.resumeClock();
        }
        this.send({hold: on});
    }

    // A seek: what is queued goes unheard, so the new pass is heard at once.
    flush() {
        const dropped = this.pushed - this.played;
        if (this.kind === "none") {
            this.clockStart -= dropped * 1000 / TmtSampleRate;
        } else {
            this.send({flush: true});
        }
        this.report(this.pushed, this.underruns);
    }

    // While held: n samples go by unheard.
    skip(n) {
        if (this.kind === "none") {
            // The clock stands (held); it stands n samples further on.
            this.clockStart -= n * 1000 / TmtSampleRate;
            this.report(this.played + n, 0);
        }
        this.send({skip: n});
    }

    // Without sound: the time since the start, less the time spent paused.
    tick() {
        if (this.kind !== "none" || this.clockPaused) return;
        this.report(Math.floor((performance.now() - this.clockStart) * TmtSampleRate / 1000), 0);
    }

    pauseClock() {
        if (this.clockPaused++ === 0) this.pausedAt = performance.now();
    }

    resumeClock() {
        if (--this.clockPaused > 0) return;
        // The clock goes on from where it stopped: no burst of retraces to catch up.
        this.clockStart += performance.now() - this.pausedAt;
        this.tick();
    }

    report(played, underruns) {
        // The device's first samples played, for the start's latency (bench/run).
        if (!this.firstPlayedAt && played > 0) this.firstPlayedAt = performance.now();
        this.played = played;
        this.underruns = underruns;
        this.reportedAt = performance.now();
        if (this.onProgress) this.onProgress();
    }

    // The sample being heard now, about: the last count, moved on by the time
    // since it came (never past what was handed over), less the output's latency.
    heard() {
        if (this.kind === "none") {
            this.tick();
            return this.played;
        }
        let s = this.played;
        if (!this.paused && !this.held) s += Math.min(1024, (performance.now() - this.reportedAt) * TmtSampleRate / 1000);
        s = Math.min(s, this.pushed);
        if (this.context) s -= (this.context.outputLatency || this.context.baseLatency || 0) * TmtSampleRate;
        return s;
    }

    // Seconds of sound played, on the output's own clock.
    seconds() { return this.played / TmtSampleRate; }

    // A hidden tab: the output stops, without a fade (nobody hears it).
    pause() {
        if (this.paused) return;
        this.paused = true;
        if (this.context) this.context.suspend();
        if (this.kind === "none") this.pauseClock();
    }

    resume() {
        if (!this.paused) return;
        this.paused = false;
        if (this.context) this.context.resume();
        if (this.kind === "none") this.resumeClock();
    }
}

// The host: what the C++ half calls, and the picture on the canvas.
class TmtHost {
    constructor(canvas, options) {
        this.canvas = canvas;
        this.options = {fast: false, timeOfDay: -1, lead: 4800, audio: "worklet", start: "", loop: false, ...options};
        this.useSound(new TmtSoundOut(this.options.lead, this.options.audio));
        this.spare = [];      // ImageData no longer needed
        this.saved = [];      // screenshots downloaded
        this.state = "loading";
        this.source = document.createElement("canvas");
        this.sourceContext = this.source.getContext("2d");
        this.context = canvas.getContext("2d", {alpha: false});
        this.layout = null;
        this.onStateChange = null;
        this.onNote = null;   // what the page should tell the viewer (a fallback taken)
        this.frameRequested = false;
        // The page's controls (controls.js) hear what the player did: ("hold",
        // on), ("volume", gain), ("speed", times), ("saved", file).
        this.onPlayer = null;
        this.compiled = null; // the WebAssembly module, instantiated afresh for each run
        this.runs = 0;
        this.resetRun();
    }

    setState(state) {
        this.state = state;
        if (this.onStateChange) this.onStateChange(state);
    }

    useSound(sound) {
        this.sound = sound;
        sound.onProgress = () => this.progress();
        sound.onNote = (text) => { if (this.onNote) this.onNote(text); };
    }

    // What belongs to one run of the program.
    resetRun() {
        this.waiting = null;  // {sample, resolve} while the demo waits for the sound
        this.pictures = [];   // {retrace, sample, image} of the changed pictures, in order
        this.recent = new Array(32).fill({retrace: 0, sample: Infinity});  // the last retraces and their samples
        this.shown = {retrace: 0, image: this.shown ? this.shown.image : null};
        this.retraces = 0;    // retraces delivered by the demo's side
        this.offset = 0;      // from the C++ half's sample numbers to the output's
        this.firstRetrace = null;  // the first retrace the page was given
        this.showAtOnce = false;   // the next picture starts a pass: no waiting for its sample
        this.inputs = [];     // {kind: 1 key or 2 click, key, repeat, alt}, for the player
        this.consoleText = "";
        this.printedTo = 0;
        this.exitCode = null;
        this.digest = "";
        this.cpuMs = 0;       // time spent running the demo and drawing, for the CPU figure
        this.drawMs = 0;      // of which drawing on the canvas
        this.sliceStart = 0;
        this.startedAt = 0;
        this.requestedAt = 0; // performance.now() of the viewer's start
        this.drawn = [];      // {retrace, sample, at} of the first pictures drawn
        this.speed = 1;       // the player's pace, as it last set it
    }

    // Opens the sound output and readies it while the rest of the page loads.
    // The page waits for it a moment at most: it is needed only at the start.
    prepareSound() {
        this.sound.open();
        if (this.options.fast) return Promise.resolve();
        return Promise.race([this.sound.prepare(), TmtDelay(1000)]);
    }

    // Within the viewer's click or key: the sound may start later without another.
    unlockSound() { this.sound.unlock(); }

    // Loads the module from its compiled code; call start() once sound may play.
    async load(createModule, compiled) {
        this.createModule = createModule;
        this.compiled = compiled;
        this.module = await this.instantiate();
        this.setState("ready");
    }

    instantiate() {
        return new Promise((resolve, reject) => {
            this.createModule({
                tmtHost: this,
                print: (t) => console.log(t),
                printErr: (t) => console.warn(t),
                instantiateWasm: (imports, done) => {
                    WebAssembly.instantiate(this.compiled, imports).then((instance) => done(instance, this.compiled), reject);
                    return {};
                },
            }).then(resolve, reject);
        });
    }

    // The start the page was asked for, read as the program reads it; a bad
    // one is dropped and named.
    checkStart() {
        const when = this.options.start;
        if (when !== "" && when.length <= 60 && this.module.ccall("tmt_valid_when", "number", ["string"], [when]))
            return null;
        this.options.start = "";
        return `?start=${when.slice(0, 60)}: not a part, seconds or a retrace (h lists them), from the beginning`;
    }

    // Another run in place, on the same sound device: no reload, no click more.
    async replay() {
        if (this.state !== "ended") return;
        this.setState("loading");
        this.resetRun();
        this.useSound(this.previousSound.successor());
        this.module = await this.instantiate();
        ++this.runs;
        this.setState("ready");
        await this.start();
    }

    soundBlocked() { return this.sound.blocked(); }

    async start() {
        if (this.state !== "ready") return;
        this.requestedAt = performance.now();
        this.drawn = [];
        this.setState("starting");
        if (!this.options.fast) await this.sound.start();
        this.startedAt = performance.now();
        this.setState("running");
        this.sliceStart = performance.now();
        this.module.callMain([]);
        this.endSlice();
        this.requestFrame();
    }

    endSlice() {
        this.cpuMs += performance.now() - this.sliceStart;
    }

    // --- called by the C++ half ----------------------------------------------
    samples(data) { this.sound.push(data); }

    // The C++ half counts samples from its pass's start; after a seek a pass
    // goes on after what the output already has, offset by this.
    granted(sample) { return sample + this.offset <= this.sound.played + this.sound.lead; }

    newTimeline(sample) {
        this.sound.flush();
        this.offset = this.sound.pushed - sample;
        // The retraces before it are of another pass; its first picture is
        // shown at once, also while paused.
        this.recent.fill({retrace: 0, sample: Infinity});
        for (const p of this.pictures) this.spare.push(p.image);
        this.pictures.length = 0;
        this.showAtOnce = true;
        this.requestFrame();
    }

    waitForSample(sample) {
        this.endSlice();
        return new Promise((resolve) => {
            this.waiting = {sample: sample + this.offset + this.sound.batch, resolve};
            this.sound.tick();
            if (this.sound.kind === "none") this.wakeOnTime();
        });
    }

    // --- the player's controls, called by the C++ half -------------------------
    nextInput() { return this.inputs.shift() || null; }

    hold(on) { this.sound.hold(on); if (!on && this.sound.kind === "none") this.wakeOnTime(); this.tell("hold", on); }

    // One retrace on, unheard: as many samples as lie between the retrace
    // shown and the next.
    step() {
        const now = this.shownRetrace();
        const at = (n) => this.recent.find((r) => r.retrace === n);
        const a = at(now), b = at(now + 1);
        this.sound.skip(a && b ? b.sample - a.sample : Math.round(TmtSampleRate / 70.086 / this.speed));
        this.requestFrame();
    }

    setVolume(gain) { this.sound.setVolume(gain); this.tell("volume", gain); }

    // The player's pace: the C++ half numbers its samples at it already.
    setSpeed(speed) { this.speed = speed; this.tell("speed", speed); }

    tell(what, value) { if (this.onPlayer) this.onPlayer(what, value); }

    setFullscreen(on) {
        if (on && !document.fullscreenElement && document.documentElement.requestFullscreen)
            document.documentElement.requestFullscreen().catch(() => {});
        else if (!on && document.fullscreenElement)
            document.exitFullscreen().catch(() => {});
    }

    // The picture the page has for that retrace (the last that changed at or
    // before it), downloaded as a PNG.
    savePicture(file, retrace) {
        let best = null;
        for (const p of [{retrace: this.shown.retrace, image: this.shown.image}, ...this.pictures])
            if (p.image && p.retrace <= retrace && (!best || p.retrace > best.retrace)) best = p;
        if (!best) return;
        const c = document.createElement("canvas");
        c.width = best.image.width;
        c.height = best.image.height;
        c.getContext("2d").putImageData(best.image, 0, 0);
        c.toBlob((blob) => {
            const a = document.createElement("a");
            a.href = URL.createObjectURL(blob);
            a.download = file;
            document.body.appendChild(a);
            a.click();
            a.remove();
            setTimeout(() => URL.revokeObjectURL(a.href), 10000);
        }, "image/png");
        this.saved.push(file);
        this.tell("saved", file);
    }

    // A seek to that retrace, as the page's position slider asks (past the
    // demo's end: the closing screen).
    seekTo(retrace) { this.input({kind: 3, retrace: Math.max(0, Math.round(retrace))}); }

    // What the viewer did, for the player; it ends a wait early, so that a
    // held run hears it too.
    input(event) {
        this.inputs.push(event);
        const w = this.waiting;
        if (w) {
            this.waiting = null;
            w.resolve();
            this.sliceStart = performance.now();
        }
    }

    // Without sound a timer stands in for the output's reports; a timer that
    // fires a moment early sets itself again.
    wakeOnTime() {
        const w = this.waiting;
        if (!w || this.sound.clockPaused > 0) return;
        const ms = (w.sample - this.sound.lead - this.sound.played) * 1000 / TmtSampleRate;
        setTimeout(() => {
            this.sound.tick();
            if (this.waiting === w) this.wakeOnTime();
        }, Math.max(1, ms));
    }

    retrace(n, sample, rgba, width, height) {
        sample = this.showAtOnce ? -Infinity : sample + this.offset;
        this.showAtOnce = false;
        if (this.firstRetrace === null) this.firstRetrace = n;
        this.retraces = n;
        this.recent[n % this.recent.length] = {retrace: n, sample};
        let image = null;
        if (rgba) {
            // Pictures shown or dropped go back to the pool: no garbage at 70 a second.
            image = this.spare.find((i) => i.width === width && i.height === height);
            if (image) this.spare.splice(this.spare.indexOf(image), 1);
            else image = new ImageData(width, height);
            image.data.set(rgba);
            this.pictures.push({retrace: n, sample, image});
            this.requestFrame();
        }
    }

    console(text) {
        this.consoleText += text;
        let newline;
        while ((newline = this.consoleText.indexOf("\n", this.printedTo || 0)) >= 0) {
            console.log(this.consoleText.slice(this.printedTo || 0, newline));
            this.printedTo = newline + 1;
        }
    }

    finished(code, digest) {
        this.exitCode = code;
        this.digest = digest;
        this.sound.end();
        this.previousSound = this.sound;
        this.setState("ended");
    }

    // --- the clock and the picture --------------------------------------------
    progress() {
        const w = this.waiting;
        if (w && w.sample <= this.sound.played + this.sound.lead) {
            this.waiting = null;
            w.resolve();
            // The demo runs from here until its next wait, within this task.
            this.sliceStart = performance.now();
        }
    }

    // Animation frames only while pictures wait to be shown: a still screen costs nothing.
    requestFrame() {
        if (this.frameRequested) return;
        this.frameRequested = true;
        requestAnimationFrame(() => {
            this.frameRequested = false;
            const t0 = performance.now();
            this.drawFrame();
            const spent = performance.now() - t0;
            this.cpuMs += spent;
            this.drawMs += spent;
            if (this.pictures.length > 0) this.requestFrame();
        });
    }

    // The retrace whose moment is being heard.
    shownRetrace() {
        const heard = this.sound.heard();
        let best = null;
        for (const r of this.recent)
            if (r.sample <= heard && (!best || r.sample > best.sample)) best = r;
        return best ? best.retrace : 0;
    }

    drawFrame() {
        if (this.sound.kind === "none") this.sound.tick();
        const heard = this.sound.heard();
        let newest = null;
        let k = 0;
        while (k < this.pictures.length && this.pictures[k].sample <= heard) {
            const p = this.pictures[k++];
            this.shown.retrace = p.retrace;
            // The first pictures' moments, for the start's latency (bench/run).
            if (this.drawn.length < 64) this.drawn.push({retrace: p.retrace, sample: p.sample, at: performance.now()});
            if (newest) this.spare.push(newest);
            newest = p.image;
        }
        if (k > 0) this.pictures.splice(0, k);
        if (newest) {
            if (this.shown.image) this.spare.push(this.shown.image);
            this.shown.image = newest;
            this.draw();
        }
    }

    // Where the picture goes: the largest 4:3 rectangle in the tab, in device
    // pixels; the canvas holds the picture enlarged by whole factors (hard
    // pixels, each the same size), and the browser scales that down smoothly
    // to the rectangle, as the window does with its GPU.
    computeLayout(width, height) {
        const dpr = window.devicePixelRatio || 1;
        const W = Math.max(1, Math.round(window.innerWidth * dpr));
        const H = Math.max(1, Math.round(window.innerHeight * dpr));
        let w, h;
        if (W * 3 >= H * 4) {
            h = H;
            w = Math.min(W, Math.floor((H * 8 + 3) / 6));
        } else {
            w = W;
            h = Math.min(H, Math.floor((W * 6 + 4) / 8));
        }
        const max = 8192;
        const kx = Math.max(1, Math.min(Math.ceil(w / width), Math.floor(max / width)));
        const ky = Math.max(1, Math.min(Math.ceil(h / height), Math.floor(max / height)));
        return {W, H, w, h, x: Math.floor((W - w) / 2), y: Math.floor((H - h) / 2), kx, ky, width, height, dpr};
    }

    draw() {
        const img = this.shown.image;
        if (!img) return;
        const l = this.computeLayout(img.width, img.height);
        const o = this.layout;
        const canvas = this.canvas;
        if (!o || o.kx !== l.kx || o.ky !== l.ky || o.width !== l.width || o.height !== l.height) {
            canvas.width = l.width * l.kx;
            canvas.height = l.height * l.ky;
        }
        if (!o || o.w !== l.w || o.h !== l.h || o.x !== l.x || o.y !== l.y || o.dpr !== l.dpr) {
            canvas.style.width = l.w / l.dpr + "px";
            canvas.style.height = l.h / l.dpr + "px";
            canvas.style.left = l.x / l.dpr + "px";
            canvas.style.top = l.y / l.dpr + "px";
        }
        this.layout = l;
        if (this.source.width !== img.width || this.source.height !== img.height) {
            this.source.width = img.width;
            this.source.height = img.height;
        }
        this.sourceContext.putImageData(img, 0, 0);
        this.context.imageSmoothingEnabled = false;
        this.context.drawImage(this.source, 0, 0, canvas.width, canvas.height);
    }

    // --- the viewer ---------------------------------------------------------
    setHidden(hidden) {
        if (this.options.fast || (this.state !== "running" && this.state !== "ended")) return;
        if (hidden) {
            this.sound.pause();
        } else {
            this.sound.resume();
            if (this.sound.kind === "none") this.wakeOnTime();
        }
    }

    // What a test or the page may read.
    status() {
        return {
            state: this.state,
            sound: this.sound.kind,
            played: this.sound.played,
            seconds: this.sound.seconds(),
            underruns: this.sound.underruns,
            retraces: this.retraces,
            shownRetrace: this.shownRetrace(),
            pictureRetrace: this.shown.retrace,
            firstRetrace: this.firstRetrace,
            runs: this.runs,
            notes: this.sound.notes,
            held: this.sound.held,
            speed: this.speed,
            title: document.title,
            saved: this.saved,
            exitCode: this.exitCode,
            digest: this.digest,
            console: this.consoleText,
            cpuMs: this.cpuMs,
            drawMs: this.drawMs,
            wallMs: this.startedAt ? performance.now() - this.startedAt : 0,
        };
    }
}
