// Opens report pages in headless Chromium (Debian's /usr/bin/chromium, driven by playwright-core
// from kit/web) the way a person opens a file: records every console message, uncaught page error
// and request that is not the page's own file, waits until the page says whether its 3D view is
// drawn, and saves a screenshot of the whole page and of the 3D view.
//
// usage: node report_browser.js OUT_DIR PAGE.html ...   (prints one JSON array, one entry per page)
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

const web = process.env.TORVEL_WEB || path.join(__dirname, "..", "web");
const { chromium } = require(path.join(web, "node_modules", "playwright-core"));

// This machine's network is closed: the background services of the browser would only fail.
const FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--use-angle=swiftshader", "--enable-unsafe-swiftshader"];

async function visit(context, page_path, out_dir, k) {
  const page = await context.newPage();
  const record = { page: page_path, console: [], errors: [], requests: [], viewer: null };
  page.on("console", (m) => record.console.push({ type: m.type(), text: m.text() }));
  page.on("pageerror", (e) => record.errors.push(String(e)));
  page.on("request", (r) => {
    const url = r.url();
    if (!url.startsWith("file://") && !url.startsWith("data:")) record.requests.push(url);
  });
  await page.goto("file://" + path.resolve(page_path), { waitUntil: "load" });
  await page.waitForFunction(() => document.body.getAttribute("data-viewer") !== "none" ||
                                   !document.getElementById("viewer"), null, { timeout: 30000 })
    .catch(() => {});
  record.viewer = await page.evaluate(() => document.body.getAttribute("data-viewer"));
  record.status = await page.evaluate(() => {
    const s = document.getElementById("viewer-status");
    return s ? s.textContent : null;
  });
  // two animation frames: the view's first frame is on the canvas
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  record.screenshot = path.join(out_dir, `page${k}.png`);
  await page.screenshot({ path: record.screenshot, fullPage: true });
  if (await page.$("#viewer")) {
    record.view = path.join(out_dir, `view${k}.png`);
    await page.locator("#viewer").screenshot({ path: record.view });
    record.controls = await page.evaluate(() => Array.from(
      document.querySelectorAll("#viewer-controls input, #viewer-controls select"),
      (e) => ({ text: e.parentElement.textContent.trim(), disabled: e.disabled })));
    // then as a person would: point at the view (a residue's label) and use every control, so
    // that each state of the view is drawn once (any error lands in the record)
    const box = await page.locator("#viewer").boundingBox();
    for (const [fx, fy] of [[0.5, 0.5], [0.45, 0.45], [0.55, 0.55]]) {
      await page.mouse.move(box.x + fx * box.width, box.y + fy * box.height);
      await page.waitForTimeout(600);
    }
    for (const input of await page.$$("#viewer-controls input:not([disabled])")) await input.click();
    const select = await page.$("#viewer-controls select:not([disabled])");
    if (select) await select.selectOption("model");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
  await page.close();
  return record;
}

(async () => {
  const [out_dir, ...pages] = process.argv.slice(2);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "report-browser-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: FLAGS,
    viewport: { width: 1200, height: 900 },
  });
  const results = [];
  try {
    for (let k = 0; k < pages.length; k++) results.push(await visit(context, pages[k], out_dir, k + 1));
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.stdout.write(JSON.stringify(results) + "\n");
})().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + "\n");
  process.exit(1);
});
