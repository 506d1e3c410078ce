// SPDX-License-Identifier: MIT
// Starts Debian's Chromium headless with a fresh profile, for the page tests and the benchmark.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

export const pageUrl = () => pathToFileURL(process.env.QUENZAR_PAGE).href;

// The repository's folder, and the bytes of the line dataset's picture @p name.
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const linePicture = (name) => fs.readFileSync(path.join(root, "recognition/model/data/images", name));

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.QUENZAR_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Scroll bars as a user sees them, which take room and have arrows.
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--user-data-dir=${profile}`,
      "--window-size=1000,1000",
    ],
    defaultViewport: { width: 1000, height: 1000 },
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, profile, close };
}

// Opens the page and waits until the core is loaded and the first results show.
export async function openPage(browser) {
  const page = await browser.newPage();
  await page.goto(pageUrl());
  await page.waitForSelector("body[data-ready=true]");
  return page;
}

// Chromium with the page open in English and a new scratch folder named from @p prefix, into
// whose "downloads" folder the page's downloads go: { chromium, page, scratch, downloads }.
export async function openEnglishPage(prefix) {
  const chromium = await launch();
  try {
    const page = await openPage(chromium.browser);
    await page.click("#language"); // English messages
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    const downloads = path.join(scratch, "downloads");
    fs.mkdirSync(downloads);
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    return { chromium, page, scratch, downloads };
  } catch (error) {
    await chromium.close();
    throw error;
  }
}

// A photo-like JPEG of @p width x @p height pixels made by the browser of @p page: the picture
// @p line (a PNG's bytes) drawn as large as fits over paper that is not quite even, as a phone's
// photo of a ledger line is.
export async function makePhoto(page, line, width, height) {
  const jpeg = await page.evaluate(async (line, width, height) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(line), (c) => c.charCodeAt(0))]));
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    const paper = context.createLinearGradient(0, 0, width, height);
    paper.addColorStop(0, "#f4efe2");
    paper.addColorStop(1, "#fffdf6");
    context.fillStyle = paper;
    context.fillRect(0, 0, width, height);
    const margin = Math.round(width / 20);
    const scale = Math.min((width - 2 * margin) / bitmap.width, (height - 2 * margin) / bitmap.height);
    context.globalCompositeOperation = "multiply";
    context.drawImage(bitmap, margin, margin, bitmap.width * scale, bitmap.height * scale);
    const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }, line.toString("base64"), width, height);
  return Buffer.from(jpeg, "base64");
}

// The highest resident memory of any of the renderer processes of @p chromium (from launch())
// so far, in bytes, or null where /proc does not tell.
export function rendererPeakMemory(chromium) {
  let peak = null;
  for (const pid of fs.existsSync("/proc") ? fs.readdirSync("/proc") : []) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!command.includes("--type=renderer") || !command.includes(chromium.profile)) continue;
      const hwm = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (hwm) peak = Math.max(peak ?? 0, Number(hwm[1]) * 1024);
    } catch (error) {
      // The process ended meanwhile.
    }
  }
  return peak;
}

// Records the frames of the page @p on from now on: watchFrames() starts, and the promise it gives ends
// the watch and gives the longest time between two frames, in milliseconds.
export async function watchFrames(on) {
  await on.evaluate(() => {
    window.quenzarFrames = { longest: 0, running: true };
    let previous = performance.now();
    const frame = (now) => {
      window.quenzarFrames.longest = Math.max(window.quenzarFrames.longest, now - previous);
      previous = now;
      if (window.quenzarFrames.running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  return () => on.evaluate(() => {
    window.quenzarFrames.running = false;
    return window.quenzarFrames.longest;
  });
}

// A ledger page of @p width x @p height pixels as a PNG, made by the browser of @p page: the line
// pictures @p lines (PNG bytes) drawn on white paper at the places @p at gives ([x, y] in
// fractions of the page), each @p scale times its size.
export async function makePage(page, lines, at, { width = 1200, height = 1600, scale = 1 } = {}) {
  const png = await page.evaluate(async (lines, at, width, height, scale) => {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    for (const [i, line] of lines.entries()) {
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(line), (c) => c.charCodeAt(0))]));
      context.drawImage(bitmap, Math.round(at[i][0] * width), Math.round(at[i][1] * height), bitmap.width * scale, bitmap.height * scale);
    }
    const blob = await canvas.convertToBlob({ type: "image/png" });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }, lines.map((line) => line.toString("base64")), at, width, height, scale);
  return Buffer.from(png, "base64");
}

// The CPU time, in seconds, that the renderer processes of @p chromium (from launch()) have used so
// far, their workers' threads included; null where /proc does not tell.
export function rendererCpuSeconds(chromium) {
  if (!fs.existsSync("/proc")) return null;
  const tick = 100; // USER_HZ on Linux
  let total = 0;
  for (const pid of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!command.includes("--type=renderer") || !command.includes(chromium.profile)) continue;
      // The fields after the command's name: utime and stime are the 12th and 13th.
      const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      total += (Number(fields[11]) + Number(fields[12])) / tick;
    } catch (error) {
      // The process ended meanwhile.
    }
  }
  return total;
}

// A crowded ledger page as a PNG, made by the browser of @p page: @p lines (PNG bytes) written in
// four columns of five rows, close together, as a ledger's amounts stand.
export function makeCrowdedPage(page, lines) {
  const at = Array.from({ length: 20 }, (_, i) => [0.03 + (i % 4) * 0.24, 0.04 + Math.floor(i / 4) * 0.19]);
  return makePage(page, at.map((_, i) => lines[i % lines.length]), at, { width: 2400, height: 1600, scale: 1.4 });
}
