// SPDX-License-Identifier: MIT
// The page's wiring: the two single conversions, the language switch, and each field's events
// handed to the script that owns it (words.js, messages.js, range.js, exports.js, amounts.js,
// ledger.js, pictures.js, read before this one).
"use strict";

let core = null;

function convertForward() {
  const result = core.forward($("forward-input").value);
  if (!result.ok) {
    $("forward-output").textContent = "";
    Messages.fail("forward", { core: result });
    return;
  }
  $("forward-output").textContent = result.text;
  Messages.succeed("forward");
}

function convertReverse() {
  $("reverse-output").textContent = core.reverse($("reverse-input").value);
}

// Typing in the box puts aside what a picture gave: its message and its marks.
function typedReverse() {
  Pictures.putAside();
  convertReverse();
}

function applyLanguage(choice) {
  Words.apply(choice);
  Messages.show();
  RangeList.showCount();
  Exports.showStatus();
  Amounts.showStatus();
  Pictures.showWords();
  Ledger.showWords();
}

function switchLanguage() {
  const next = Words.language() === "en" ? "zh-Hant" : "en";
  Words.store(next);
  applyLanguage(next);
}

function onTypeAndEnter(id, action) {
  const field = $(id);
  field.addEventListener("input", action);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !(field.tagName === "TEXTAREA" && !event.ctrlKey)) {
      event.preventDefault();
      action();
    }
  });
}

function start(loaded) {
  core = loaded;
  // The number in the first box shows first; the rest of the page follows after that frame.
  onTypeAndEnter("forward-input", convertForward);
  convertForward();
  performance.mark("quenzar-first-conversion");
  requestAnimationFrame(() => setTimeout(startRest, 0));
}

function startRest() {
  RangeList.start(core, Exports.update);
  Exports.start(core);
  Amounts.start(core);
  // The page is written in Traditional Chinese. The language chosen before is read from the
  // browser's storage only now: the first read of it takes the page a few milliseconds, which
  // the first number would wait for.
  applyLanguage(Words.stored());
  $("language").addEventListener("click", switchLanguage);
  onTypeAndEnter("reverse-input", typedReverse);
  Pictures.start(core, convertReverse);
  Ledger.start(Pictures.wholeCore, Pictures.readRegion);
  onTypeAndEnter("range-from", RangeList.read);
  onTypeAndEnter("range-to", RangeList.read);
  $("range-jump").addEventListener("keydown", (event) => {
    if (event.key === "Enter") RangeList.jump();
  });
  $("range-jump-go").addEventListener("click", RangeList.jump);
  $("export-text").addEventListener("click", () => Exports.run("text"));
  $("export-csv").addEventListener("click", () => Exports.run("csv"));
  $("export-cancel").addEventListener("click", Exports.cancel);
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    if (Exports.running()) {
      event.preventDefault();
      Exports.cancel();
    } else if (Pictures.cancel()) {
      event.preventDefault();
    }
  });
  for (const type of ["input", "change", "click"]) document.addEventListener(type, Exports.clearOutcome, true);
  for (const id of ["amount-input", "amount-unit"]) onTypeAndEnter(id, Amounts.write);
  for (const id of ["amount-simplified", "amount-fullwidth-zero"])
    $(id).addEventListener("change", Amounts.write);
  onTypeAndEnter("read-input", Amounts.read);
  $("amount-rows-copy").addEventListener("click", (event) => Amounts.copy(event.currentTarget, "rows"));
  $("amount-line-copy").addEventListener("click", (event) => Amounts.copy(event.currentTarget, "line"));

  convertReverse();
  RangeList.read();
  Amounts.write();
  Amounts.read();
  // The embedded font is large: it is read once the page works, and its glyphs replace the
  // system's as soon as they are there.
  const font = document.createElement("link");
  font.rel = "stylesheet";
  font.href = "quenzar-glyphs.css";
  document.head.appendChild(font);
  document.body.dataset.ready = "true";
}

// The core is made as the page is read, and converts what the first box holds at once.
const coreLoading = QuenzarCore();
document.addEventListener("DOMContentLoaded", () => coreLoading.then(start));
