// SPDX-License-Identifier: MIT
// A ledger page reviewed on the page, in Chromium, as a historian works through it: from the
// keyboard, every edit undone and redone in turn, doubt cleared by correction, labels that never
// cover one another at three widths and in both languages, the narrow screen, the names a screen
// reader hears, amounts added by a box drawn on the picture, zoom, corrections kept in the
// browser and offered back, and a saved JSON reopened with its picture.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { linePicture as line, makeCrowdedPage, makePage, openEnglishPage, openPage } from "./browser.mjs";


let chromium;
let page;
let scratch;
let downloads;
const fixtures = {};

before(async () => {
  ({ chromium, page, scratch, downloads } = await openEnglishPage("quenzar-review-"));
  fixtures.ledger = path.join(scratch, "ledger.png");
  // Six amounts in two columns down the page.
  const six = ["542.png", "561.png", "601.png", "590.png", "635.png", "589.png"];
  fs.writeFileSync(fixtures.ledger, await makePage(page, six.map(line), six.map((_, i) => [0.06 + (i % 2) * 0.45, 0.05 + Math.floor(i / 2) * 0.35])));
  fixtures.crowded = path.join(scratch, "crowded.png");
  fs.writeFileSync(fixtures.crowded, await makeCrowdedPage(page, ["542.png", "561.png", "590.png", "601.png", "635.png", "589.png", "620.png", "648.png"].map(line)));
});

after(async () => {
  await chromium?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// Shows @p on in English (the language chosen before is kept by the browser).
async function english(on) {
  if ((await on.evaluate(() => document.documentElement.lang)) !== "en") await on.click("#language");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function give(files, on = page) {
  await on.$eval("body", (body) => delete body.dataset.picture);
  await (await on.$("#recognize-input")).uploadFile(...[files].flat());
  await on.waitForFunction(() => ["read", "failed", "page", "cancelled"].includes(document.body.dataset.picture), { timeout: 120000 });
  return on.$eval("body", (body) => body.dataset.picture);
}

const rows = (on = page) =>
  on.$$eval("#page-amounts tbody tr", (trs) => trs.map((tr) => ({
    value: tr.dataset.value,
    unit: tr.dataset.unit,
    digits: tr.dataset.digits,
    selected: tr.getAttribute("aria-selected") === "true",
    corrected: tr.classList.contains("corrected"),
    doubtful: tr.classList.contains("doubtful"),
    confidence: tr.querySelector("td.confidence").firstChild.textContent,
  })));
const focused = () => page.evaluate(() => {
  const element = document.activeElement;
  return element.closest("tr[data-index]") ? `row ${element.closest("tr").dataset.index}` : element.id || element.tagName;
});
const status = () => page.$eval("#page-status", (output) => output.textContent);
const pageError = () => page.$eval("#page-error", (box) => (box.hidden ? "" : box.textContent));
const selectRow = (index) => page.click(`#page-amounts tbody tr:nth-child(${index + 1}) td.value`);
async function chord(...keys) {
  for (const key of keys.slice(0, -1)) await page.keyboard.down(key);
  await page.keyboard.press(keys.at(-1));
  for (const key of keys.slice(0, -1).reverse()) await page.keyboard.up(key);
}

describe("keyboard first", () => {
  test("digits typed on a row, Tab to its place, Enter keeps; focus stays in the table", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    await selectRow(0);
    await page.keyboard.type("4022");
    assert.equal(await page.$eval("#page-edit", (input) => input.value), "4022");
    await page.keyboard.press("Tab");
    // The place's entry offers the places and units.
    assert.equal(await page.$eval("#page-edit", (input) => input.getAttribute("list")), "page-places");
    assert.ok((await page.$$eval("#page-places option", (options) => options.map((o) => o.value))).includes("十萬"));
    await page.keyboard.type("十元");
    await page.keyboard.press("Enter");
    const [first] = await rows();
    assert.deepEqual([first.digits, first.value, first.unit, first.corrected, first.doubtful, first.confidence], ["4022", "40.22", "元", true, false, "100%"]);
    assert.equal(await focused(), "row 0");
    // Delete keeps the focus in the table, on the next row.
    const count = (await rows()).length;
    await page.keyboard.press("Delete");
    assert.equal((await rows()).length, count - 1);
    assert.equal(await focused(), "row 0");
  });

  test("refusals say why, in both languages; what the rule takes is taken", async () => {
    // field, typed, the English message or the row after it, the Chinese message
    const cases = [
      ["digits", "", "No digit was typed.", "沒有打數字。"],
      ["place", "萬萬", "'萬萬' is not a place name: a place row is one place (十, 百, 千, 萬, 十萬 …) with at most one unit after it (元, 兩, 錢 …); 萬萬 is none.",
       "「萬萬」不是位名：位名一行是一個位名（十、百、千、萬、十萬…），後面最多跟一個單位（元、兩、錢…）；萬萬不是位名。"],
      ["digits", "4x2", "'4x2' holds 'x', which is no digit: only 0 to 9 or the digit glyphs.", "「4x2」含有「x」，它不是數字：只能打 0 到 9 或花碼數字。"],
      ["unit", "十", "'十' is not a unit: a unit is one such as 元, 兩 or 錢.", "「十」不是單位：單位如元、兩、錢。"],
      ["digits", "４０２２", { digits: "4022" }],
      ["place", "萬元", { digits: "4022", value: "40220", unit: "元" }],
    ];
    assert.equal(await give(fixtures.ledger), "page");
    const field = { digits: 0, place: 1, unit: 2 };
    for (const [name, typed, english, chinese] of cases) {
      await selectRow(0);
      await page.keyboard.press("Enter");
      for (let i = 0; i < field[name]; ++i) await page.keyboard.press("Tab");
      await page.$eval("#page-edit", (input) => input.select());
      if (typed) await page.keyboard.type(typed);
      else await page.keyboard.press("Backspace");
      await page.keyboard.press("Enter");
      if (typeof english === "object") {
        assert.equal(await pageError(), "", `${name} ${typed}`);
        const [first] = await rows();
        assert.deepEqual(Object.fromEntries(Object.keys(english).map((key) => [key, first[key]])), english, `${name} ${typed}`);
        continue;
      }
      assert.equal(await pageError(), english, `${name} ${typed}`);
      // The same refusal in Traditional Chinese once the page is switched, the entry still open.
      assert.equal(await page.$eval("#page-edit", (input) => input.getAttribute("aria-invalid")), "true");
      // The same refusal in Traditional Chinese once the page is switched (the click leaves the
      // refused entry, which is dropped; its reason stays).
      await page.click("#language");
      assert.equal(await pageError(), chinese, `${name} ${typed}`);
      assert.equal(await page.$("#page-edit"), null);
      await page.click("#language");
    }
  });

  test("every Ctrl+Z in turn, then Ctrl+Shift+Z and Ctrl+Y redo", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    const shown = async () => (await rows()).map((row) => [row.digits, row.value, row.corrected, row.doubtful]);
    const states = [await shown()];
    // Edits of four kinds, one after the other: digits typed, a place typed, a deletion, a
    // confirmation of an amount left as read.
    const edits = [
      async () => { await selectRow(0); await page.keyboard.type("77"); await page.keyboard.press("Enter"); },
      async () => { await selectRow(0); await page.keyboard.press("Tab"); await page.keyboard.type("十元"); await page.keyboard.press("Enter"); },
      async () => { await selectRow(1); await page.keyboard.press("Delete"); },
      async () => { await selectRow(2); await chord("Control", "Enter"); },
    ];
    for (const edit of edits) {
      await edit();
      states.push(await shown());
    }
    assert.equal(new Set(states.map((state) => JSON.stringify(state))).size, states.length, "each edit changed the page");
    for (let i = states.length - 2; i >= 0; --i) {
      await chord("Control", "z");
      assert.deepEqual(await shown(), states[i], `undone to ${i}`);
      assert.match(await focused(), /^row \d+$|^page-amounts$/);
    }
    assert.equal(await page.$eval("#page-undo", (button) => button.disabled), true);
    await chord("Control", "Shift", "z");
    assert.deepEqual(await shown(), states[1]);
    for (let i = 2; i < states.length; ++i) {
      await chord("Control", "y");
      assert.deepEqual(await shown(), states[i], `redone to ${i}`);
    }
    assert.equal(await page.$eval("#page-redo", (button) => button.disabled), true);
  });

  test("F8 and Shift+F8 go round the doubtful; Ctrl+Enter confirms and goes on; the count follows", async () => {
    assert.equal(await give(fixtures.crowded), "page");
    const before = await rows();
    const doubtful = before.flatMap((row, i) => (row.doubtful ? [i] : []));
    assert.ok(doubtful.length >= 2, "the crowded page has doubtful amounts");
    await page.focus("#page-amounts");
    await page.keyboard.press("F8");
    assert.equal(await focused(), `row ${doubtful[0]}`);
    await page.keyboard.press("F8");
    assert.equal(await focused(), `row ${doubtful[1]}`);
    await chord("Shift", "F8");
    assert.equal(await focused(), `row ${doubtful[0]}`);
    await chord("Shift", "F8");
    assert.equal(await focused(), `row ${doubtful.at(-1)}`);
    await selectRow(doubtful[0]);
    await chord("Control", "Enter");
    const after = await rows();
    assert.deepEqual([after[doubtful[0]].doubtful, after[doubtful[0]].corrected, after[doubtful[0]].confidence], [false, true, "100%"]);
    assert.equal(await focused(), `row ${doubtful[1]}`);
    assert.match(await status(), new RegExp(`, ${doubtful.length - 1} to check`));
    // Retyping the digits an amount has, and Enter, confirms it too.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    assert.equal((await rows())[doubtful[1]].doubtful, false);
    assert.match(await status(), new RegExp(`, ${doubtful.length - 2} to check`));
  });

  test("a click or a key given while an edit is open: the edit is kept and the command done", async () => {
    const cases = [
      // command, the row selected after it
      ["a click on another row", () => selectRow(2), 2],
      ["a click on another box", () => page.click("#page-boxes g:nth-of-type(3) rect"), 2],
      ["F8", () => page.keyboard.press("F8"), null],
      ["Ctrl+Enter", () => chord("Control", "Enter"), null],
    ];
    for (const [name, command, selected] of cases) {
      assert.equal(await give(fixtures.ledger), "page");
      await selectRow(0);
      await page.keyboard.type("907");
      await command();
      const after = await rows();
      assert.equal(after[0].digits, "907", name);
      assert.equal(after[0].corrected, true, name);
      if (selected !== null) assert.equal(after.findIndex((row) => row.selected), selected, name);
      assert.equal(await page.$("#page-edit"), null, name);
      assert.equal(await pageError(), "", name);
    }
  });
});

describe("labels and layout", () => {
  // The rectangles on the screen of the labels shown and of the boxes.
  const measure = () => page.evaluate(() => {
    const rect = (element) => {
      const { left, top, right, bottom } = element.getBoundingClientRect();
      return { left, top, right, bottom };
    };
    const groups = [...document.querySelectorAll("#page-boxes g.amount")];
    return {
      labels: groups.filter((group) => getComputedStyle(group.querySelector("text")).display !== "none").map((group) => rect(group.querySelector("text"))),
      boxes: groups.map((group) => rect(group.querySelector("rect"))),
      count: groups.length,
    };
  });
  const meet = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

  test("labels never cover one another or a box, at 1920, 1280 and 360 pixels, in both languages", async () => {
    assert.equal(await give(fixtures.crowded), "page");
    try {
      for (const language of ["en", "zh-Hant"]) {
        for (const width of [1920, 1280, 360]) {
          await page.setViewport({ width, height: 1000 });
          await sleep(200);
          await page.evaluate(() => document.fonts.ready);
          const { labels, boxes, count } = await measure();
          const name = `${language} at ${width} pixels`;
          assert.ok(count >= 10, name);
          const pairs = [];
          labels.forEach((a, i) => labels.forEach((b, j) => { if (i < j && meet(a, b)) pairs.push([i, j]); }));
          assert.deepEqual(pairs, [], `${name}: labels that meet`);
          const covered = labels.flatMap((a, i) => boxes.filter((b) => meet(a, b)).map(() => i));
          assert.deepEqual(covered, [], `${name}: labels over boxes`);
          // Most labels find room beside their boxes where the screen is wide.
          if (width >= 1280) assert.ok(labels.length >= count / 2, `${name}: ${labels.length} of ${count} shown`);
        }
        await page.click("#language");
      }
    } finally {
      await page.setViewport({ width: 1000, height: 1000 });
    }
  });

  test("at 360 pixels the picture and the table stack, and both answer", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    try {
      await page.setViewport({ width: 360, height: 740 });
      await sleep(200);
      const layout = await page.evaluate(() => {
        const frame = document.getElementById("page-frame").getBoundingClientRect();
        const table = document.querySelector(".table-scroll").getBoundingClientRect();
        return { stacked: table.top >= frame.bottom, frameFits: frame.right <= 360 && frame.left >= 0, tableFits: table.right <= 360, frameWidth: frame.width };
      });
      assert.deepEqual({ ...layout, frameWidth: layout.frameWidth > 250 }, { stacked: true, frameFits: true, tableFits: true, frameWidth: true });
      await page.click("#page-boxes g:nth-of-type(2) rect");
      assert.equal((await rows()).findIndex((row) => row.selected), 1);
      await selectRow(0);
      assert.equal((await rows()).findIndex((row) => row.selected), 0);
    } finally {
      await page.setViewport({ width: 1000, height: 1000 });
    }
  });

  test("Ctrl+wheel and the keys zoom the picture; the whole page comes back", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    const width = () => page.$eval("#page-view", (view) => view.getBoundingClientRect().width);
    const fit = await width();
    const frame = await page.$eval("#page-frame", (element) => { const r = element.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
    await page.mouse.move(frame.x, frame.y);
    await page.keyboard.down("Control");
    await page.mouse.wheel({ deltaY: -300 });
    await page.keyboard.up("Control");
    await sleep(100);
    const wheeled = await width();
    assert.ok(wheeled > fit * 2, `${wheeled} against ${fit}`);
    await page.focus("#page-amounts");
    await page.keyboard.press("-");
    assert.ok((await width()) < wheeled);
    await page.click("#page-zoom-fit");
    assert.equal(await width(), fit);
  });
});

describe("assistive technology", () => {
  test("a grid whose selected row is announced; each delete button names its amount", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    await selectRow(1);
    const named = await page.evaluate(() => ({
      role: document.getElementById("page-amounts").getAttribute("role"),
      selected: [...document.querySelectorAll("#page-amounts tbody tr")].map((tr) => tr.getAttribute("aria-selected")),
      rows: [...document.querySelectorAll("#page-amounts tbody tr")].map((tr) => tr.getAttribute("aria-label")),
      deletes: [...document.querySelectorAll("#page-amounts button.delete")].map((button) => button.getAttribute("aria-label")),
      digits: [...document.querySelectorAll("#page-amounts tbody tr")].map((tr) => tr.dataset.digits),
    }));
    assert.equal(named.role, "grid");
    assert.deepEqual(named.selected, named.digits.map((_, i) => (i === 1 ? "true" : "false")));
    assert.deepEqual(named.deletes, named.digits.map((digits) => `Delete ${digits}`));
    assert.deepEqual(named.rows, named.digits.map((digits, i) => `Amount ${i + 1}: ${digits}`));
    // The accessibility tree has the grid's rows, the selected one marked.
    const tree = await page.accessibility.snapshot({ root: await page.$("#page-amounts") });
    const found = [];
    const walk = (node) => {
      if (node.role === "row" && node.name?.startsWith("Amount")) found.push([node.name, Boolean(node.selected)]);
      for (const child of node.children || []) walk(child);
    };
    walk(tree);
    assert.deepEqual(found, named.rows.map((name, i) => [name, i === 1]));
  });
});

describe("amounts added by a box drawn on the picture", () => {
  // Drags from @p from to @p to (fractions of the page), with Shift held when @p shift.
  async function drag(from, to, shift = false) {
    const box = await page.$eval("#page-boxes", (svg) => { const r = svg.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
    const at = ([fx, fy]) => [box.x + fx * box.width, box.y + fy * box.height];
    if (shift) await page.keyboard.down("Shift");
    await page.mouse.move(...at(from));
    await page.mouse.down();
    await page.mouse.move(...at(to), { steps: 5 });
    await page.mouse.up();
    if (shift) await page.keyboard.up("Shift");
  }
  const fractions = async (index) => {
    const shown = await page.evaluate((index) => {
      const [width, height] = document.getElementById("page-boxes").getAttribute("viewBox").split(" ").slice(2).map(Number);
      const rect = document.querySelectorAll("#page-boxes g.amount rect")[index];
      const [x, y, w, h] = ["x", "y", "width", "height"].map((name) => Number(rect.getAttribute(name)));
      return { x: x / width, y: y / height, w: w / width, h: h / height };
    }, index);
    return [[shown.x - 0.01, shown.y - 0.01], [shown.x + shown.w + 0.01, shown.y + shown.h + 0.01]];
  };

  test("a box drawn over an amount (with Shift) is read at once; one over blank paper adds nothing", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    const before = await rows();
    await page.click("#page-zoom-fit");
    await drag(...(await fractions(0)), true);
    await page.waitForFunction((count) => document.querySelectorAll("#page-amounts tbody tr").length > count ||
      !document.getElementById("page-error").hidden, { timeout: 60000 }, before.length);
    const after = await rows();
    assert.equal(after.length, before.length + 1);
    // Put in the book's order, selected, and marked as the person's.
    const added = after.find((row) => row.selected);
    assert.deepEqual([added.digits, added.corrected], [before[0].digits, true]);
    // One undo takes it away.
    await chord("Control", "z");
    assert.equal((await rows()).length, before.length);
    // Blank paper, far right of the page.
    await drag([0.8, 0.8], [0.95, 0.95]);
    await page.waitForFunction(() => !document.getElementById("page-error").hidden, { timeout: 60000 });
    assert.equal(await pageError(), "No Suzhou numeral found in the box.");
    assert.equal((await rows()).length, before.length);
  });

  test("a new picture given while a box is read: the box's amount never lands on it", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    await drag(...(await fractions(0)), true);
    assert.equal(await give(fixtures.crowded), "page");
    const count = (await rows()).length;
    await sleep(1500);
    assert.equal((await rows()).length, count);
    assert.equal(await page.$eval("#page-name", (name) => name.textContent), "crowded.png");
  });
});

describe("nothing lost", () => {
  test("corrections kept in the browser are offered back when the picture is opened again", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    await selectRow(0);
    await page.keyboard.type("4022");
    await page.keyboard.press("Enter");
    await sleep(300);
    // A fresh page in the same browser, as after a crash.
    const again = await openPage(chromium.browser);
    try {
      await english(again);
      assert.equal(await give(fixtures.ledger, again), "page");
      await again.waitForSelector("#page-offer:not([hidden])");
      assert.match(await again.$eval("#page-offer-text", (offer) => offer.textContent), /^1 correction of this picture, made .+, were kept in this browser\.$/);
      assert.notEqual((await rows(again))[0].digits, "4022");
      await again.click("#page-restore");
      const [first] = await rows(again);
      assert.deepEqual([first.digits, first.corrected, first.doubtful, first.confidence], ["4022", true, false, "100%"]);
      assert.equal(await again.$eval("#page-offer", (offer) => offer.hidden), true);
      // Offered again on the next opening, until discarded.
      assert.equal(await give(fixtures.ledger, again), "page");
      await again.waitForSelector("#page-offer:not([hidden])");
      await again.click("#page-discard");
      await sleep(300);
      assert.equal(await give(fixtures.ledger, again), "page");
      await sleep(500);
      assert.equal(await again.$eval("#page-offer", (offer) => offer.hidden), true);
      // A page edited and undone back to its reading keeps nothing.
      await again.click("#page-amounts tbody tr:first-child td.value");
      await again.keyboard.type("99");
      await again.keyboard.press("Enter");
      await again.click("#page-undo");
      await sleep(300);
      assert.equal(await give(fixtures.ledger, again), "page");
      await sleep(500);
      assert.equal(await again.$eval("#page-offer", (offer) => offer.hidden), true);
    } finally {
      await again.close();
    }
  });

  test("leaving the page asks first while edits are not downloaded", async () => {
    // What is done on a fresh page before it is closed, and whether closing it asks.
    const cases = [
      ["nothing", async () => {}, false],
      ["an edit", async (on) => { await on.click("#page-amounts tbody tr:first-child td.value"); await on.keyboard.type("31"); await on.keyboard.press("Enter"); }, true],
      ["an edit, then the CSV downloaded", async (on) => {
        await on.click("#page-amounts tbody tr:first-child td.value");
        await on.keyboard.type("32");
        await on.keyboard.press("Enter");
        await on.click("#page-csv");
      }, false],
      ["an edit undone", async (on) => {
        await on.click("#page-amounts tbody tr:first-child td.value");
        await on.keyboard.type("33");
        await on.keyboard.press("Enter");
        await on.click("#page-undo");
      }, false],
    ];
    for (const [name, before, asks] of cases) {
      const on = await openPage(chromium.browser);
      assert.equal(await give(fixtures.ledger, on), "page", name);
      await before(on);
      let asked = false;
      on.on("dialog", async (dialog) => {
        asked = dialog.type() === "beforeunload";
        await dialog.accept();
      });
      // A page is let ask only once the person has touched it.
      await on.click("#page-title");
      await on.close({ runBeforeUnload: true });
      await sleep(500);
      assert.equal(asked, asks, name);
    }
  });

  test("a saved JSON chosen with its picture opens their corrections; one of another picture is refused", async () => {
    assert.equal(await give(fixtures.ledger), "page");
    await selectRow(1);
    await page.keyboard.type("5");
    await page.keyboard.press("Enter");
    const edited = await rows();
    for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
    await page.click("#page-json");
    const saved = path.join(downloads, "ledger.json");
    // Until the browser has written it whole.
    const whole = () => { try { return Boolean(JSON.parse(fs.readFileSync(saved, "utf8"))); } catch { return false; } };
    for (let i = 0; i < 100 && !whole(); ++i) await sleep(100);
    assert.ok(whole(), "the JSON was downloaded");
    // The confidence shown is the value's, or the digits' where the value is unknown (a place
    // row not read would make it 0).
    const savedAmounts = JSON.parse(fs.readFileSync(saved, "utf8")).amounts;
    assert.deepEqual(edited.map((row) => row.confidence),
                     savedAmounts.map((a) => `${Math.floor((a.value ? a.confidence : a.digits_confidence) * 100)}%`));
    assert.ok(savedAmounts.some((a) => !a.value && a.digits_confidence > 0), "an amount without a value has digits read with some confidence");
    const fresh = await openPage(chromium.browser);
    try {
      await english(fresh);
      assert.equal(await give([fixtures.ledger, saved], fresh), "page");
      assert.deepEqual((await rows(fresh)).map((row) => [row.digits, row.corrected, row.doubtful]),
                       edited.map((row) => [row.digits, row.corrected, row.doubtful]));
      assert.equal(await fresh.$eval("#page-offer", (offer) => offer.hidden), true);
      assert.equal(await give([fixtures.crowded, saved], fresh), "page");
      assert.match(await fresh.$eval("#page-error", (box) => box.textContent), /^'ledger\.json' is the record of another picture \(1,200 × 1,600 pixels\): it was not opened\.$/);
    } finally {
      await fresh.close();
    }
  });
});
