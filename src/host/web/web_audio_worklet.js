// The sound output of the browser host on the audio thread: TmtOutput, an
// AudioWorkletProcessor around the page's TmtSampleQueue (web_host.js), which
// does the work. The page adds the queue's class to the worklet first, from
// its own copy, so that the fallback without this file needs nothing from it.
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
