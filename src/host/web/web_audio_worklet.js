// The sound output of the browser host, on the audio thread: plays the
// samples the page posts, in order, and reports how many it has played.
// That count is the demo's clock. When it runs dry it plays silence and does
// not count it, so the clock waits for the demo instead of running ahead.
class TmtOutput extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;  // into queue[0]
        this.played = 0;
        this.underruns = 0;
        this.quanta = 0;
        this.ended = false;
        this.port.onmessage = (event) => {
            if (event.data === "end") this.ended = true;
            else this.queue.push(event.data);
        };
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        let i = 0;
        while (i < out.length && this.queue.length > 0) {
            const block = this.queue[0];
            const n = Math.min(out.length - i, block.length - this.offset);
            out.set(block.subarray(this.offset, this.offset + n), i);
            i += n;
            this.offset += n;
            if (this.offset === block.length) {
                this.queue.shift();
                this.offset = 0;
            }
        }
        if (i < out.length) {
            out.fill(0, i);
            if (this.played > 0 && !this.ended) {
                ++this.underruns;
                this.port.postMessage({underruns: this.underruns});
            }
        }
        this.played += i;
        // Every fourth quantum (10.7 ms at 48 kHz) is fine enough for the clock;
        // a bare number is the cheapest message.
        if (++this.quanta % 4 === 0 || i < out.length) this.port.postMessage(this.played);
        return true;
    }
}

registerProcessor("tmt-output", TmtOutput);
