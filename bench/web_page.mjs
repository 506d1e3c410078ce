// SPDX-License-Identifier: MIT
// The page in headless Chromium: the time from opening it to its first conversion, against the
// time a blank page takes to its DOMContentLoaded in the same browser; the time to show the
// range -2147483648..2147483647, and the longest frame while the list scrolls for two seconds;
// the time to export the largest range and the longest frame meanwhile; the time from choosing a
// picture to its digits, for the first picture (the reader's load included) and later ones, with
// the page's long tasks meanwhile; the time, the longest frame and the renderer's peak memory of a
// 12- and a 40-megapixel photo as the first picture of a fresh browser; a ledger page as the
// first picture, given at once and as a user gives it. Prints figures; run
// through scripts/web.sh --bench. QUENZAR_BENCH=pictures,page (a list of start, range, export,
// pictures, page, photos) runs those sections alone.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launch, makePage, makePhoto, openPage, pageUrl, rendererPeakMemory, watchFrames } from "../tests/web/browser.mjs";

const RUNS = 9;
const START_RUNS = 21;
const PICTURE_RUNS = 5;
const PICTURES = ["542.png", "550.png", "561.png", "575.png", "590.png", "601.png", "620.png", "633.png", "648.png", "655.png"]
  .map((name) => fileURLToPath(new URL(`../recognition/model/data/images/${name}`, import.meta.url)));
const SECTIONS = (process.env.QUENZAR_BENCH || "start,range,export,pictures,page,photos").split(",");
const section = (name) => SECTIONS.includes(name);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;
// The best run is the one that other work on the machine disturbed least.
const spread = (values) => `best ${ms(Math.min(...values))}, median ${ms(median(values))}, worst ${ms(Math.max(...values))}`;

const chromium = await launch();
try {
  if (section("start")) {
  // A blank page, the page, and the page's HTML with its scripts taken out (a listener in their
  // place writes the numeral): the last is what any script of the page costs nothing over, a
  // floor for the page. On each, a number is typed into the first box at DOMContentLoaded, and
  // the time is taken at the frame that shows its numerals.
  const blankFolder = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-blank-"));
  const blankFile = path.join(blankFolder, "blank.html");
  fs.writeFileSync(blankFile, "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Blank</title></head><body><p>Blank</p></body></html>\n");
  const bareFile = path.join(path.dirname(fileURLToPath(pageUrl())), "quenzar-bare-page.html");
  fs.writeFileSync(bareFile, fs.readFileSync(fileURLToPath(pageUrl()), "utf8")
    .replace(/<script>[^]*?<\/script>/g, "")
    .replace("</head>", "<script>addEventListener(\"input\", () => { document.querySelector(\"#forward-output\").textContent = \"〧\"; }, true);</script></head>"));
  const blank = [];
  const typed = [];
  const bare = [];
  const timeTyped = async (url) => {
    const page = await chromium.browser.newPage();
    await page.evaluateOnNewDocument(() => {
      document.addEventListener("DOMContentLoaded", () => {
        const input = document.querySelector("#forward-input");
        const output = document.querySelector("#forward-output");
        input.value = "7";
        input.dispatchEvent(new InputEvent("input"));
        const frame = () => {
          if (output.textContent === "〧") window.quenzarFirstShown = performance.now();
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    });
    await page.goto(url);
    await page.waitForFunction(() => window.quenzarFirstShown !== undefined);
    const shown = await page.evaluate(() => window.quenzarFirstShown);
    await page.close();
    return shown;
  };
  try {
    for (let run = 0; run < START_RUNS; ++run) {
      const blankPage = await chromium.browser.newPage();
      await blankPage.goto(pathToFileURL(blankFile).href);
      blank.push(await blankPage.evaluate(() => performance.getEntriesByType("navigation")[0].domContentLoadedEventStart));
      await blankPage.close();
      typed.push(await timeTyped(pageUrl()));
      bare.push(await timeTyped(pathToFileURL(bareFile).href));
    }
  } finally {
    fs.rmSync(bareFile, { force: true });
  }
  fs.rmSync(blankFolder, { recursive: true, force: true });

  console.log(`blank page to DOMContentLoaded: ${spread(blank)} (${START_RUNS} runs)`);
  console.log(`page to the numerals of a number typed at DOMContentLoaded: ${spread(typed)}`);
  console.log(`ratio of the medians, page to blank: ${(median(typed) / median(blank)).toFixed(2)} (at most 2 wanted)`);
  console.log(`the page's HTML without its scripts, the same: ${spread(bare)}, ratio ${(median(bare) / median(blank)).toFixed(2)}`);
  }

  if (section("range")) {
  const first = [];
  const full = [];
  for (let run = 0; run < RUNS; ++run) {
    const page = await openPage(chromium.browser);
    first.push(await page.evaluate(() => performance.getEntriesByName("quenzar-first-conversion")[0].startTime));
    // From the keystroke that completes the range to the frame that shows its rows.
    full.push(await page.evaluate(async () => {
      const from = document.querySelector("#range-from");
      const to = document.querySelector("#range-to");
      from.value = "-2147483648";
      from.dispatchEvent(new InputEvent("input"));
      to.value = "214748364";
      to.dispatchEvent(new InputEvent("input"));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const start = performance.now();
      to.value = "2147483647";
      to.dispatchEvent(new InputEvent("input"));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const last = [...document.querySelectorAll("#range-list [data-n]:not([hidden])")].at(-1);
      if (document.querySelector("#range-count").textContent.indexOf("4,294,967,296") < 0 || !last)
        throw new Error("the full range did not show");
      return performance.now() - start;
    }));
    await page.close();
  }
  console.log(`first conversion after opening the page: ${spread(first)}`);
  console.log(`full range -2147483648..2147483647 shown: ${spread(full)}`);
  }

  if (section("range") || section("export")) {
  const page = await openPage(chromium.browser);
  for (const [name, step] of (section("range") ? [ ["wheel-speed scrolling, 3 rows a frame", "wheel"], ["scroll bar dragged, new rows every frame", "drag"]] : [])) {
    const frames = await page.evaluate(async (step) => {
      const from = document.querySelector("#range-from");
      const to = document.querySelector("#range-to");
      from.value = "-2147483648";
      to.value = "2147483647";
      to.dispatchEvent(new InputEvent("input"));
      const list = document.querySelector("#range-list");
      list.scrollTop = 0;
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const deltas = [];
      let previous = performance.now();
      const end = previous + 2000;
      const box = list.getBoundingClientRect();
      await new Promise((resolve) => {
        const frame = (now) => {
          deltas.push(now - previous);
          previous = now;
          if (step === "wheel")
            list.dispatchEvent(new WheelEvent("wheel", { deltaY: 72, clientX: box.x + 20, clientY: box.y + 20, cancelable: true, bubbles: true }));
          else list.scrollTop += 997;
          if (now < end) requestAnimationFrame(frame);
          else resolve();
        };
        requestAnimationFrame(frame);
      });
      return { longest: Math.max(...deltas.slice(1)), count: deltas.length, top: document.querySelector("#range-list [data-n]").dataset.n };
    }, step);
    console.log(`${name} for 2 s: longest frame ${ms(frames.longest)}, ${frames.count} frames, ended at ${frames.top}`);
  }

  // The largest export, made in slices: from the click to the download's hand-over, and the
  // longest frame meanwhile.
  for (const kind of section("export") ? ["text", "csv"] : []) {
    const { seconds, longest, frames, tasks } = await page.evaluate(async (kind) => {
      document.querySelector("#range-from").value = "1";
      const to = document.querySelector("#range-to");
      to.value = "8000000";
      to.dispatchEvent(new InputEvent("input"));
      const button = document.querySelector(`#export-${kind}`);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const deltas = [];
      // The page's own long tasks (50 ms or more), apart from frames that come late because the
      // machine is busy.
      const tasks = [];
      const watch = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((entry) => entry.duration)));
      watch.observe({ type: "longtask" });
      let running = true;
      let previous = performance.now();
      const frame = (now) => {
        deltas.push(now - previous);
        previous = now;
        if (running) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const start = performance.now();
      button.click();
      while (document.querySelector("#export-cancel").hidden === false || button.disabled)
        await new Promise((resolve) => setTimeout(resolve, 10));
      const seconds = (performance.now() - start) / 1000;
      // The frames just after the hand-over count too.
      await new Promise((resolve) => setTimeout(resolve, 300));
      running = false;
      watch.disconnect();
      return { seconds, longest: Math.max(...deltas.slice(1)), frames: deltas.length, tasks };
    }, kind);
    const longTasks = tasks.length ? `${tasks.length}, the longest ${ms(Math.max(...tasks))}` : "none";
    console.log(`export of 8000000 lines as ${kind}: ${seconds.toFixed(2)} s, longest frame ${ms(longest)} (${frames} frames), ` +
                `page tasks of 50 ms or more: ${longTasks}`);
  }
  await page.close();

  }

  // Pictures: from the file input's change to the digits shown, on a fresh page each run.
  const pictureTimes = async (picturePage, file, refusalExpected = false, outcomes = null) => {
    await picturePage.evaluate(() => {
      window.quenzarPicture = { start: 0, end: 0 };
      delete document.body.dataset.picture;
      document.addEventListener("change", () => (window.quenzarPicture.start = performance.now()), { capture: true, once: true });
      new MutationObserver((changes, observer) => {
        if (["read", "failed", "page"].includes(document.body.dataset.picture)) {
          window.quenzarPicture.end = performance.now();
          window.quenzarPicture.outcome = document.body.dataset.picture;
          observer.disconnect();
        }
      }).observe(document.body, { attributes: true, attributeFilter: ["data-picture"] });
    });
    await (await picturePage.$("#recognize-input")).uploadFile(file);
    await picturePage.waitForFunction(() => window.quenzarPicture.end > 0, { timeout: 120000 });
    const { start, end, outcome } = await picturePage.evaluate(() => window.quenzarPicture);
    if (outcomes) outcomes.push(outcome);
    else if (outcome !== (refusalExpected ? "failed" : "read")) throw new Error(`${file}: ${outcome}`);
    return end - start;
  };
  if (section("pictures")) {
  const firstPicture = [];
  const laterPictures = [];
  const pictureTasks = [];
  for (let run = 0; run < PICTURE_RUNS; ++run) {
    const picturePage = await openPage(chromium.browser);
    await picturePage.evaluate(() => {
      window.quenzarTasks = [];
      new PerformanceObserver((list) => window.quenzarTasks.push(...list.getEntries().map((entry) => entry.duration)))
        .observe({ type: "longtask" });
    });
    firstPicture.push(await pictureTimes(picturePage, PICTURES[run % PICTURES.length]));
    for (const file of PICTURES) laterPictures.push(await pictureTimes(picturePage, file));
    pictureTasks.push(...(await picturePage.evaluate(() => window.quenzarTasks)));
    await picturePage.close();
  }
  console.log(`first picture read, the reader's load included: ${spread(firstPicture)} (${PICTURE_RUNS} runs; at most 1 s wanted)`);
  console.log(`later pictures read: ${spread(laterPictures)} (${laterPictures.length} readings; at most 100 ms wanted)`);
  console.log(`page tasks of 50 ms or more while reading pictures: ` +
              (pictureTasks.length ? `${pictureTasks.length}, the longest ${ms(Math.max(...pictureTasks))}, ` +
                                     `median ${ms(median(pictureTasks))}` : "none"));
  }

  // A ledger page (A4 at 300 dpi, rows of the validation lines) as the first picture of a fresh
  // page: given as soon as the page is ready, and 2 s after it opened, as a user choosing a file
  // gives it; with the time the reader took to start its models after the page opened.
  if (section("page")) {
    const pageFolder = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-ledger-"));
    try {
      const ledger = path.join(pageFolder, "ledger.png");
      const maker = await openPage(chromium.browser);
      fs.writeFileSync(ledger, await makePage(maker, PICTURES.slice(0, 6).map((file) => fs.readFileSync(file)),
                                              PICTURES.slice(0, 6).map((_, i) => [0.08 + (i % 2) * 0.45, 0.06 + Math.floor(i / 2) * 0.1]),
                                              { width: 2480, height: 3508, scale: 2 }));
      await maker.close();
      const ready = [];
      for (const [label, wait] of [["as soon as the page is ready", 0], ["2 s after the page opened", 2000]]) {
        const times = [];
        const outcomes = [];
        const frames = [];
        for (let run = 0; run < PICTURE_RUNS; ++run) {
          const ledgerPage = await openPage(chromium.browser);
          await new Promise((resolve) => setTimeout(resolve, wait));
          const watch = await watchFrames(ledgerPage);
          times.push(await pictureTimes(ledgerPage, ledger, false, outcomes));
          frames.push(await watch());
          const mark = await ledgerPage.evaluate(() => performance.getEntriesByName("quenzar-reader-ready")[0]?.startTime);
          if (mark !== undefined) ready.push(mark);
          await ledgerPage.close();
        }
        console.log(`8.7-MP ledger page as the first picture, given ${label}: ${spread(times)}, longest frame ${ms(Math.max(...frames))} ` +
                    `(outcomes: ${[...new Set(outcomes)].join(", ")}; at most 1 s wanted)`);
      }
      if (ready.length) console.log(`the reader's models ready after the page opened: ${spread(ready)}`);
    } finally {
      fs.rmSync(pageFolder, { recursive: true, force: true });
    }
  }

  // Large photos and the hostile pictures of tests/pictures/hostile, each the first picture of a
  // browser of its own, so that the renderer's peak memory is that picture's: from the file
  // input's change to the digits or the refusal shown, the longest frame meanwhile, the page's
  // long tasks, and the JavaScript heap after.
  if (section("photos")) {
  const photoFolder = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-photos-"));
  const hostileFolder = new URL("../tests/pictures/hostile/", import.meta.url);
  try {
    const pictures = [];
    for (const [width, height] of [[4000, 3000], [8000, 5000]]) {
      const photo = path.join(photoFolder, `photo-${width}x${height}.jpg`);
      const maker = await chromium.browser.newPage();
      fs.writeFileSync(photo, await makePhoto(maker, fs.readFileSync(PICTURES[3]), width, height));
      await maker.close();
      pictures.push([`${(width * height / 1e6).toFixed(0)}-MP photo (${(fs.statSync(photo).size / 1e6).toFixed(1)} MB JPEG)`, photo, false]);
    }
    for (const name of fs.readdirSync(hostileFolder).filter((name) => !name.endsWith(".py")).sort())
      pictures.push([name, new URL(name, hostileFolder).pathname, true]);
    for (const [label, photo, refused] of pictures) {
      const alone = await launch();
      try {
        const photoPage = await openPage(alone.browser);
        const before = rendererPeakMemory(alone);
        await photoPage.evaluate(() => {
          window.quenzarTasks = [];
          new PerformanceObserver((list) => window.quenzarTasks.push(...list.getEntries().map((entry) => entry.duration)))
            .observe({ type: "longtask" });
        });
        const frames = await watchFrames(photoPage);
        // A hostile picture is refused, or read for what it holds (a page of text has amounts).
        const outcomes = refused ? [] : null;
        const time = await pictureTimes(photoPage, photo, refused, outcomes);
        const longest = await frames();
        const tasks = await photoPage.evaluate(() => window.quenzarTasks);
        const heap = (await photoPage.metrics()).JSHeapUsedSize;
        const peak = rendererPeakMemory(alone);
        const mib = (bytes) => (bytes === null ? "unknown" : `${(bytes / 1048576).toFixed(0)} MiB`);
        const said = { failed: ", refused", page: ", read as a page", read: ", read as a line" };
        console.log(`${label} as the first picture${refused ? said[outcomes[0]] || "" : ""}: ` +
                    `${ms(time)}, longest frame ${ms(longest)} (under 100 ms wanted), page tasks of 50 ms or more: ` +
                    `${tasks.length ? `${tasks.length}, the longest ${ms(Math.max(...tasks))}` : "none"}; ` +
                    `renderer's peak memory ${mib(peak)} (${mib(before)} before the picture), JavaScript heap after ${mib(heap)}`);
      } finally {
        await alone.close();
      }
    }
  } finally {
    fs.rmSync(photoFolder, { recursive: true, force: true });
  }
  }
} finally {
  await chromium.close();
}
