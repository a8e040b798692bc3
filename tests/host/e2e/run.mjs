// Browser test of quillock-host: Chromium loads the test extension, whose
// service worker talks to the host through native messaging, and we check the
// replies it gets for ping, search and get_credentials against a test vault,
// and that a reply at the browser's 1 MiB limit arrives while a longer one
// becomes the host's error reply, on a long-lived port too.
//
//   node run.mjs HOST_BINARY MAKE_TEST_VAULT
//
// The native-messaging manifest is installed only in the temporary profile.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, createHmac } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const HOST_NAME = "com.quillock.host_test";
// Derived from the public key in extension/manifest.json (see extensionId).
const EXTENSION_ID = "apmbnonbmncbgfemimcmeihlnemllmfm";
const PASSWORD = "browser test 密码";
const SECRET = "JBSWY3DPEHPK3PXP";
// The most a browser takes from a native host, and the host's text in place
// of a longer reply.
const MAX_REPLY = 1_048_576;
const TOO_LARGE = "结果过多，超过浏览器可接收的 1 MB，请缩小搜索范围";

const here = dirname(fileURLToPath(import.meta.url));
const [hostBinary, makeTestVault] = process.argv.slice(2).map((p) => p && resolve(p));
if (!hostBinary || !makeTestVault) {
  console.error("usage: node run.mjs HOST_BINARY MAKE_TEST_VAULT");
  process.exit(2);
}

// An extension's id: the first 32 hex digits of the SHA-256 of its public
// key (DER), each digit 0-f written as a letter a-p.
function extensionId(manifestKey) {
  const hex = createHash("sha256").update(Buffer.from(manifestKey, "base64")).digest("hex");
  return [...hex.slice(0, 32)].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join("");
}

// RFC 6238 with SHA-1, written here independently of the host.
function totp(base32, seconds) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const c of base32) bits += alphabet.indexOf(c).toString(2).padStart(5, "0");
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(seconds / 30)));
  const mac = createHmac("sha1", key).update(counter).digest();
  const offset = mac[19] & 0xf;
  const value = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return String(value).padStart(6, "0");
}

function record(id, title, username, password, url, totpSecret, folder) {
  return {
    id, title, username, password, url, notes: `notes of ${id}`, totp_secret: totpSecret, folder,
    attachment_path: null, created_at: 1700000000, updated_at: 1700000000,
  };
}

const manifest = JSON.parse(readFileSync(join(here, "extension", "manifest.json"), "utf8"));
assert.equal(extensionId(manifest.key), EXTENSION_ID, "extension id does not match manifest key");

const work = mkdtempSync(join(tmpdir(), "quillock-browser-"));
let context;
try {
  const vaultPath = join(work, "test.qv");
  const data = {
    records: [
      record("r1", "Webmail", "alice@example.com", "s3cret \"quoted\"", "https://mail.example.com", SECRET, "Work"),
      record("r2", "ΟΔΟΣ bank", "bob", "pw2", "https://bank.example.com", null, ""),
    ],
    folders: ["Work"],
  };
  execFileSync(makeTestVault, [vaultPath, PASSWORD, JSON.stringify(data)]);

  // Two records whose search replies are exactly MAX_REPLY and one byte more.
  const entry = (id, title) => ({
    records: [{ folder: "", hasTotp: false, id, title, url: "", username: "" }], type: "search_result",
  });
  const titleLength = MAX_REPLY - Buffer.byteLength(JSON.stringify(entry("at", "")));
  const atLimit = "edge-a" + "a".repeat(titleLength - 6);
  const overLimit = "edge-b" + "b".repeat(titleLength - 5);
  assert.equal(Buffer.byteLength(JSON.stringify(entry("at", atLimit))), MAX_REPLY);
  const largePath = join(work, "large.qv");
  execFileSync(makeTestVault, [largePath, PASSWORD, "-"], {
    input: JSON.stringify({
      records: [
        record("at", atLimit, "", "", "", null, ""),
        record("ov", overLimit, "", "", "", null, ""),
      ],
      folders: [],
    }),
  });

  const profile = join(work, "profile");
  mkdirSync(join(profile, "NativeMessagingHosts"), { recursive: true });
  writeFileSync(
    join(profile, "NativeMessagingHosts", `${HOST_NAME}.json`),
    JSON.stringify({
      name: HOST_NAME,
      description: "quillock browser host (test)",
      path: hostBinary,
      type: "stdio",
      allowed_origins: [`chrome-extension://${EXTENSION_ID}/`],
    }),
  );

  const extension = join(here, "extension");
  context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: false, // the flag below asks for the headless mode that runs extensions
    args: [
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--disable-extensions-except=${extension}`,
      `--load-extension=${extension}`,
    ],
    timeout: 60_000,
  });
  let worker = context.serviceWorkers().find((w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`));
  if (!worker) {
    worker = await context.waitForEvent("serviceworker", {
      predicate: (w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`),
      timeout: 30_000,
    });
  }
  const ask = (message) => worker.evaluate((m) => self.askHost(m), message);

  assert.deepEqual(await ask({ type: "ping" }), { type: "pong", version: "1.0.0" });
  assert.deepEqual(await ask({ type: "Ping" }), { type: "error", message: "未知操作" });

  assert.deepEqual(await ask({ type: "search", vaultPath, masterPassword: PASSWORD, query: "MAIL" }), {
    type: "search_result",
    records: [{
      id: "r1", title: "Webmail", username: "alice@example.com", url: "https://mail.example.com",
      folder: "Work", hasTotp: true,
    }],
  });
  assert.deepEqual(await ask({ type: "search", vaultPath, masterPassword: PASSWORD, query: "οδοσ" }), {
    type: "search_result", records: [],  // the title ends in a final sigma
  });
  assert.deepEqual(await ask({ type: "search", vaultPath, masterPassword: "wrong", query: "" }), {
    type: "error", message: "密码错误",
  });

  // The code is read from the clock inside the host; retry across a step edge.
  let reply, expected;
  for (let attempt = 0; attempt < 3; attempt++) {
    const before = Math.floor(Date.now() / 1000);
    reply = await ask({ type: "get_credentials", vaultPath, masterPassword: PASSWORD, recordId: "r1" });
    const after = Math.floor(Date.now() / 1000);
    expected = { type: "credentials", username: "alice@example.com", password: "s3cret \"quoted\"", totp: totp(SECRET, after) };
    if (Math.floor(before / 30) === Math.floor(after / 30)) break;
  }
  assert.deepEqual(reply, expected);
  assert.deepEqual(await ask({ type: "get_credentials", vaultPath, masterPassword: PASSWORD, recordId: "r2" }), {
    type: "credentials", username: "bob", password: "pw2", totp: null,
  });
  assert.deepEqual(await ask({ type: "get_credentials", vaultPath, masterPassword: PASSWORD, recordId: "R1" }), {
    type: "error", message: "记录不存在",
  });

  const edgeA = { type: "search", vaultPath: largePath, masterPassword: PASSWORD, query: "edge-a" };
  const edgeB = { type: "search", vaultPath: largePath, masterPassword: PASSWORD, query: "edge-b" };
  assert.deepEqual(await ask(edgeA), entry("at", atLimit));
  assert.deepEqual(await ask(edgeB), { type: "error", message: TOO_LARGE });
  // On one port the host goes on answering after the replaced reply.
  assert.deepEqual(await worker.evaluate((m) => self.askHostOnPort(m), [edgeB, edgeA, { type: "ping" }]), {
    replies: [{ type: "error", message: TOO_LARGE }, entry("at", atLimit), { type: "pong", version: "1.0.0" }],
  });
  console.log("browser test passed: ping, search, get_credentials and the 1 MiB reply limit through native messaging");
} finally {
  if (context) await context.close();
  rmSync(work, { recursive: true, force: true });
}
