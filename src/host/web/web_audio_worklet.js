// The sound output of the browser host: plays the samples the page hands
// over, in order, and counts the samples played. That count is the demo's
// clock. Run dry, it plays silence and does not count it, so the clock waits
// for the demo instead of running ahead. Held (the player's pause), it fades
// out within a few milliseconds and stops counting; a step while held drops
// one retrace's samples unheard; a seek drops all that is queued. The volume ramps over about 5 ms, so neither
// a change of volume nor a pause clicks.
//
// TmtSampleQueue does the work; on the audio thread TmtOutput (an
// AudioWorkletProcessor) wraps it, and the page loads this same file for its
// ScriptProcessorNode fallback.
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

if (typeof AudioWorkletProcessor !== "undefined") {
    class TmtOutput extends AudioWorkletProcessor {
        constructor() {
            super();
            this.queue = new TmtSampleQueue();
            this.quanta = 0;
            this.posted = 0;
            this.underruns = 0;
            this.port.onmessage = (event) => {
                const before = this.queue.played;
                this.queue.command(event.data);
                if (this.queue.played !== before) {
                    this.port.postMessage(this.queue.played);
                    this.posted = this.queue.played;
                }
            };
        }

        process(inputs, outputs) {
            const q = this.queue;
            const moved = q.fill(outputs[0][0]);
            if (q.underruns !== this.underruns) {
                this.underruns = q.underruns;
                this.port.postMessage({underruns: q.underruns});
            }
            // Every fourth quantum (10.7 ms at 48 kHz) is fine enough for the
            // clock, and the count where it stops (held) exactly; a bare number
            // is the cheapest message.
            if ((moved && ++this.quanta % 4 === 0) || (!moved && q.played !== this.posted)) {
                this.port.postMessage(q.played);
                this.posted = q.played;
            }
            return true;
        }
    }
    registerProcessor("tmt-output", TmtOutput);
}
