// The page of `tavlen serve --http` in a real browser: Debian's Chromium,
// headless, driven by playwright-core. A batch prints labels to the virtual
// printer while the page is open; the page must show each one as it arrives,
// newest first, with its picture and its commands.
//
//   node serve_http_page.mjs TOOL WORKDIR NODE_MODULES
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [tool, work, modules] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(modules, "playwright-core", "index.mjs")).href);

function fail(message) {
  console.error("FAIL: " + message);
  process.exitCode = 1;
}

mkdirSync(work, { recursive: true });
writeFileSync(join(work, "t.json"), JSON.stringify({
  label: { width: 320, height: 120, gap: 16 },
  elements: [{ text: "{name}", x: 10, y: 10, font: "3" },
             { qr: "{name}", x: 230, y: 10, module: 3 },
             { box: true, x: 2, y: 2, f3: 2, f4: 316, f5: 116 }],
}));
const rows = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => JSON.stringify({ name: "row " + (from + i) }))
  .join("\n") + "\n";
writeFileSync(join(work, "first.jsonl"), rows(1, 5));
writeFileSync(join(work, "second.jsonl"), rows(6, 7));

// The virtual printer, with the ports it took read from its log.
const serve = spawn(tool, ["serve", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0", "--out", join(work, "out")],
                    { stdio: ["ignore", "pipe", "inherit"] });
const ports = await new Promise((resolve, reject) => {
  let log = "";
  const timer = setTimeout(() => reject(new Error("serve did not start: " + log)), 20000);
  serve.stdout.on("data", (chunk) => {
    log += chunk;
    const printer = /listening on 127\.0\.0\.1:(\d+)/.exec(log);
    const page = /page on http:\/\/(127\.0\.0\.1:\d+)\//.exec(log);
    if (printer && page) {
      clearTimeout(timer);
      resolve({ printer: printer[1], page: page[1] });
    }
  });
});

const root = process.getuid && process.getuid() === 0;
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true,
                                        args: root ? ["--no-sandbox"] : [] });
try {
  const page = await browser.newPage();
  await page.goto("http://" + ports.page + "/");
  const before = await page.textContent("#status");
  if (!before.includes("No label yet")) fail("the empty page says " + before);

  const batch = (file) => {
    const r = spawnSync(tool, ["batch", join(work, "t.json"), join(work, file), "--mode", "whole", "--quiet",
                               "--port", "tcp:127.0.0.1:" + ports.printer], { encoding: "utf8" });
    if (r.status !== 0) fail("tavlen batch " + file + " exited " + r.status + ": " + r.stderr);
  };
  const shows = async (count) => {
    await page.waitForFunction((n) => document.querySelectorAll(".label").length === n, count, { timeout: 20000 });
    // A picture is read once its label is on the page: wait until each one
    // has ended loading (`complete` holds for a picture that failed too).
    await page.waitForFunction(() => [...document.querySelectorAll(".label img")].every((img) => img.complete),
                               null, { timeout: 20000 });
    return page.evaluate(() => [...document.querySelectorAll(".label")].map((div) => {
      const img = div.querySelector("img");
      return { id: div.id, title: div.querySelector("h2").textContent, commands: div.querySelector("pre").textContent,
               loaded: img.complete && img.naturalWidth > 0, width: img.naturalWidth, height: img.naturalHeight };
    }));
  };

  batch("first.jsonl");
  let labels = await shows(5);
  // Then more while the page is open: they come in on top.
  batch("second.jsonl");
  labels = await shows(7);
  const ids = labels.map((l) => l.id).join(",");
  if (ids !== "label-7,label-6,label-5,label-4,label-3,label-2,label-1") fail("not newest first: " + ids);
  labels.forEach((l, i) => {
    const row = 7 - i;
    if (!l.loaded) fail(l.id + ": its picture did not load");
    // 320 x 120 dots and the PNG's white margin of 8 on every side.
    if (l.width !== 336 || l.height !== 136) fail(l.id + ": a picture of " + l.width + " x " + l.height);
    if (!l.commands.includes('T 10,10,0,3,1,1,N,"row ' + row + '"')) fail(l.id + ": commands " + l.commands);
    if (!l.commands.endsWith("W (1 copy)\n")) fail(l.id + ": no print command at the end of " + l.commands);
    if (!l.title.includes("3 elements")) fail(l.id + ": " + l.title);
  });
  const status = await page.textContent("#status");
  if (!status.includes("7 labels")) fail("the status says " + status);
  await page.screenshot({ path: join(work, "page.png"), fullPage: true });
} finally {
  await browser.close();
  serve.kill("SIGTERM");
}
if (!process.exitCode) console.log("1 passed, 0 failed");
else console.log("0 passed, 1 failed");
