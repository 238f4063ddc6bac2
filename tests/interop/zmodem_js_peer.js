// A Zmodem peer built on the npm package zmodem.js, on standard input and output:
//
//   node zmodem_js_peer.js send FILE...   sends the files once it sees the receiver's ZRINIT
//   node zmodem_js_peer.js receive        takes every file offered into the current directory
//
// NODE_PATH names the directory that holds zmodem.js. Exits 0 when the session ended cleanly,
// 1 on an error, 2 when no session started within the time.
"use strict";

const fs = require("fs");
const path = require("path");
const Zmodem = require("zmodem.js");

const [mode, ...files] = process.argv.slice(2);
const chunkSize = 1024;

function finish(code, message) {
    if (message) process.stderr.write(message + "\n");
    // What is still queued for the line goes out before the exit.
    process.stdout.write("", () => process.exit(code));
}

function sendAll(session) {
    let chain = Promise.resolve();
    files.forEach((file, index) => {
        chain = chain.then(() => {
            const bytes = fs.readFileSync(file);
            const offer = {
                name: path.basename(file),
                size: bytes.length,
                mtime: Math.floor(fs.statSync(file).mtimeMs / 1000),
                files_remaining: files.length - index,
            };
            return session.send_offer(offer).then((transfer) => {
                if (!transfer) {
                    process.stderr.write("skipped " + file + "\n");
                    return;
                }
                let at = transfer.get_offset ? transfer.get_offset() : 0;
                for (; at + chunkSize < bytes.length; at += chunkSize) {
                    transfer.send(bytes.subarray(at, at + chunkSize));
                }
                return transfer.end(bytes.subarray(at));
            });
        });
    });
    return chain.then(() => session.close());
}

function receiveAll(session) {
    return new Promise((resolve, reject) => {
        session.on("offer", (offer) => {
            const name = path.basename(offer.get_details().name);
            const parts = [];
            offer
                .accept({on_input: (payload) => parts.push(Buffer.from(payload))})
                .then(() => fs.writeFileSync(name, Buffer.concat(parts)))
                .catch(reject);
        });
        session.on("session_end", resolve);
        session.start();
    });
}

let started = false;
const sentry = new Zmodem.Sentry({
    to_terminal() {},
    sender(octets) {
        process.stdout.write(Buffer.from(octets));
    },
    on_retract() {},
    on_detect(detection) {
        started = true;
        const session = detection.confirm();
        const run = session.type === "send" ? (mode === "send" ? sendAll : null)
                                            : (mode === "receive" ? receiveAll : null);
        if (run === null) return finish(1, "unexpected session of type " + session.type);
        run(session).then(() => finish(0), (error) => finish(1, "error: " + error));
    },
});

process.stdin.on("data", (chunk) => {
    try {
        sentry.consume(Array.from(chunk));
    } catch (error) {
        finish(1, "error: " + error);
    }
});
process.stdin.on("end", () => finish(started ? 1 : 2, "the line closed"));
setTimeout(() => {
    if (!started) finish(2, "no session started");
}, 30000);
