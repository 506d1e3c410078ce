// SPDX-License-Identifier: MIT
// The page in headless Chromium: the time from opening it to its first conversion, the time to
// show the range -2147483648..2147483647, and the longest frame while the list scrolls for two
// seconds; and the time to export the largest range. Prints figures; run through
// scripts/web.sh --bench.
import { launch, openPage } from "../tests/web/browser.mjs";

const RUNS = 9;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

const chromium = await launch();
try {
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
      if (document.querySelector("#range-count").textContent.indexOf("4294967296") < 0 || !last)
        throw new Error("the full range did not show");
      return performance.now() - start;
    }));
    await page.close();
  }
  // The best run is the one that other work on the machine disturbed least.
  const spread = (values) => `best ${ms(Math.min(...values))}, median ${ms(median(values))}, worst ${ms(Math.max(...values))}`;
  console.log(`first conversion after opening the page: ${spread(first)} (${RUNS} runs)`);
  console.log(`full range -2147483648..2147483647 shown: ${spread(full)}`);

  const page = await openPage(chromium.browser);
  for (const [name, step] of [["wheel-speed scrolling, 3 rows a frame", "wheel"], ["scroll bar dragged, new rows every frame", "drag"]]) {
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

  // The largest export, made in chunks: from the click to the download's hand-over.
  for (const kind of ["text", "csv"]) {
    const seconds = await page.evaluate(async (kind) => {
      document.querySelector("#range-from").value = "1";
      const to = document.querySelector("#range-to");
      to.value = "8000000";
      to.dispatchEvent(new InputEvent("input"));
      const button = document.querySelector(`#export-${kind}`);
      const start = performance.now();
      button.click();
      while (button.disabled) await new Promise((resolve) => setTimeout(resolve, 10));
      return (performance.now() - start) / 1000;
    }, kind);
    console.log(`export of 8000000 lines as ${kind}: ${seconds.toFixed(2)} s`);
  }
  await page.close();
} finally {
  await chromium.close();
}
