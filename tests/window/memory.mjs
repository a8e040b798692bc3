// Reads a process's memory as a debugger would (/proc/<pid>/mem, every
// readable mapping) and counts where given texts occur, in UTF-8 and in
// UTF-16, and on request as the bridge's replies carry them (JSON in ASCII,
// doc/bridge-protocol.md). The tests read the processes of the program they
// started.

import { closeSync, openSync, readFileSync, readSync, readdirSync } from "node:fs";

// Mappings this large are sanitizer shadow or reserved address space: no
// text of the program lives there.
const SKIP_LARGER_THAN = 1n << 32n;
const CHUNK = 8 << 20;

function readableRanges(pid) {
  const ranges = [];
  for (const line of readFileSync(`/proc/${pid}/maps`, "utf8").split("\n")) {
    const m = /^([0-9a-f]+)-([0-9a-f]+) (\S+)\s+\S+\s+\S+\s+\S+\s*(.*)$/.exec(line);
    if (!m || m[3][0] !== "r") continue;
    if (m[4] === "[vvar]" || m[4] === "[vsyscall]") continue;
    const start = BigInt(`0x${m[1]}`);
    const end = BigInt(`0x${m[2]}`);
    if (end - start > SKIP_LARGER_THAN) continue;
    ranges.push([start, end]);
  }
  return ranges;
}

// A text as a reply of the bridge holds it: every UTF-16 unit outside ASCII
// as a \uXXXX escape in lower-case hex.
export function asciiEscaped(text) {
  return text.replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

const ENCODE = {
  utf8: (text) => Buffer.from(text, "utf8"),
  utf16: (text) => Buffer.from(text, "utf16le"),
  ascii: (text) => Buffer.from(asciiEscaped(text), "latin1"),
};

// {text: {utf8: n, utf16: n}} for each text of `texts` in process `pid`, with
// a count for each of `forms` ("utf8", "utf16", "ascii").
export function countInProcess(pid, texts, forms = ["utf8", "utf16"]) {
  const needles = texts.map((text) => [text, forms.map((form) => [form, ENCODE[form](text)])]);
  const counts = Object.fromEntries(texts.map((t) => [t, Object.fromEntries(forms.map((f) => [f, 0]))]));
  const longest = Math.max(...needles.flatMap(([, encoded]) => encoded.map(([, b]) => b.length)));
  const fd = openSync(`/proc/${pid}/mem`, "r");
  const buffer = Buffer.alloc(CHUNK + longest);
  try {
    for (const [start, end] of readableRanges(pid)) {
      let kept = 0; // bytes carried over from the last chunk, so no match is cut in two
      for (let at = start; at < end;) {
        const want = Number(end - at < BigInt(CHUNK) ? end - at : BigInt(CHUNK));
        let got = 0;
        try {
          got = readSync(fd, buffer, kept, want, at);
        } catch {
          break; // unmapped since maps was read, or a guard page
        }
        if (got <= 0) break;
        const view = buffer.subarray(0, kept + got);
        for (const [text, encoded] of needles) {
          for (const [form, needle] of encoded) {
            // Matches that end in the carried-over bytes were counted before.
            for (let i = view.indexOf(needle); i >= 0; i = view.indexOf(needle, i + 1)) {
              if (i + needle.length > kept) counts[text][form]++;
            }
          }
        }
        kept = Math.min(longest, view.length);
        view.copy(buffer, 0, view.length - kept);
        at += BigInt(got);
      }
    }
  } finally {
    closeSync(fd);
  }
  return counts;
}

// The pids of the processes below `ancestor` (children, their children...)
// whose name starts with `name`: the web process may sit inside a sandbox's
// helper processes.
export function descendantPids(ancestor, name) {
  const procs = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      procs.push({ pid: Number(pid), ppid, comm });
    } catch {}
  }
  const below = new Set([ancestor]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) {
      if (below.has(p.ppid) && !below.has(p.pid)) {
        below.add(p.pid);
        grew = true;
      }
    }
  }
  return procs.filter((p) => p.pid !== ancestor && below.has(p.pid) && p.comm.startsWith(name)).map((p) => p.pid);
}
