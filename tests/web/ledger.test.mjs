// SPDX-License-Identifier: MIT
// A ledger page read on the page, in Chromium: its amounts shown over the picture and in the
// table as quenzar-cli recognize --page reads them, reviewed, corrected, deleted, undone and
// downloaded; a large page read while the page keeps drawing, replaced or cancelled.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { linePicture as line, makePage, openEnglishPage, openPage, rendererCpuSeconds, root, watchFrames } from "./browser.mjs";

const cli = process.env.QUENZAR_CLI;

let chromium;
let page;
let scratch;
let downloads;
const fixtures = {};

before(async () => {
  ({ chromium, page, scratch, downloads } = await openEnglishPage("quenzar-ledger-"));
  // A page with three written rows in its upper left, far from covering it; a second page of
  // another row; a 10-megapixel page; and a cut line.
  const write = async (name, lines, at, options) => {
    fixtures[name] = path.join(scratch, name);
    fs.writeFileSync(fixtures[name], await makePage(page, lines, at, options));
  };
  await write("ledger.png", [line("542.png"), line("561.png"), line("601.png")], [[0.06, 0.04], [0.06, 0.14], [0.06, 0.24]]);
  await write("second & page.png", [line("590.png"), line("635.png")], [[0.5, 0.5], [0.1, 0.8]]);
  const written = ["542.png", "561.png", "590.png", "601.png", "635.png", "589.png"];
  await write("large.png", written.map(line), written.map((_, i) => [0.05 + (i % 2) * 0.4, 0.05 + Math.floor(i / 2) * 0.25]),
              { width: 3650, height: 2740, scale: 3 });
  await write("blank.png", [], [], { width: 300, height: 200 });
  // Nearly the most pixels a picture may have, its rows of digits many and large: seconds of work.
  const many = Array.from({ length: 24 }, (_, i) => written[i % written.length]);
  await write("huge.png", many.map(line), many.map((_, i) => [0.03 + (i % 3) * 0.32, 0.03 + Math.floor(i / 3) * 0.12]),
              { width: 6000, height: 6600, scale: 5 });
  fixtures["line.png"] = path.join(root, "recognition/model/data/images/542.png");
});

after(async () => {
  await chromium?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const state = () => page.$eval("body", (body) => body.dataset.picture || "");

// Gives @p file through the picture button's input, as a user choosing it does; waits for its
// outcome unless @p wait is false.
async function give(file, wait = true) {
  await page.$eval("body", (body) => delete body.dataset.picture);
  await (await page.$("#recognize-input")).uploadFile(file);
  if (!wait) return "";
  await page.waitForFunction(() => ["read", "failed", "page", "cancelled"].includes(document.body.dataset.picture), { timeout: 120000 });
  return state();
}

const rows = () =>
  page.$$eval("#page-amounts tbody tr", (trs) => trs.map((tr) => ({
    value: tr.dataset.value,
    unit: tr.dataset.unit,
    digits: tr.dataset.digits,
    selected: tr.getAttribute("aria-selected") === "true",
    corrected: tr.classList.contains("corrected"),
    doubtful: tr.classList.contains("doubtful"),
    marks: [...tr.querySelectorAll(".mark")].map((mark) => mark.textContent),
  })));
const boxes = () =>
  page.$$eval("#page-boxes g", (groups) => groups.map((group) => ({
    selected: group.classList.contains("selected"),
    doubtful: group.classList.contains("doubtful"),
    label: group.querySelector("text").textContent,
    box: ["x", "y", "width", "height"].map((name) => Number(group.querySelector("rect").getAttribute(name))),
  })));
const pageError = () => page.$eval("#page-error", (box) => (box.hidden ? "" : box.textContent));

// What this quenzar-cli reads from @p file as a page, or null when it has no --page.
function cliPage(file) {
  if (!cli) return null;
  const run = spawnSync(cli, ["recognize", "--page", "--json", file], { encoding: "utf8" });
  if (run.status === 2 || !run.stdout.trim()) return null;
  return JSON.parse(run.stdout.trim().split("\n")[0]);
}

describe("which view a picture goes to", () => {
  test("a cut line to the Suzhou box, a page to its section, a blank one refused", async () => {
    fixtures["no amount.jpg"] = path.join(root, "tests/pictures/pages/page-42-000.jpg");
    const cases = [
      // fixture, outcome, section shown after it
      ["line.png", "read", false],
      ["ledger.png", "page", true],
      ["blank.png", "failed", true], // a refusal leaves the page shown before
      ["no amount.jpg", "failed", true], // writing, but no amount on it
    ];
    for (const [name, outcome, section] of cases) {
      assert.equal(await give(fixtures[name]), outcome, name);
      assert.equal(await page.$eval("#page-section", (s) => !s.hidden), section, name);
    }
    assert.match(await page.$eval("#reverse-error", (box) => box.textContent), /page-42-000\.jpg' holds no Suzhou numeral/);
  });
});

// What this quenzar-cli reads from @p file with recognize --json: a cut line's digits and doubt,
// or a page's amounts, the kind of answer the core gave; null when it has no such command.
function cliAnswer(file) {
  if (!cli) return null;
  const run = spawnSync(cli, ["recognize", "--json", file], { encoding: "utf8" });
  if (run.status === 2 || !run.stdout.trim()) return null;
  const read = JSON.parse(run.stdout.trim().split("\n")[0]);
  if (read.error) return { kind: "failed", amounts: [] };
  if (!read.amounts) return { kind: "read", amounts: [[read.digits, "", read.doubtful]] };
  return { kind: "page", amounts: read.amounts.map((amount) => [amount.digits, amount.value ?? "", amount.doubtful]) };
}

// Writes @p parts of the committed pictures, drawn side by side on one canvas, as a PNG that the
// page and quenzar-cli then both read: [file, x, y, width, height] each.
async function cutPicture(name, parts) {
  const pictures = parts.map(([file]) => fs.readFileSync(path.join(root, file)).toString("base64"));
  const png = await page.evaluate(async (pictures, parts) => {
    const bitmaps = await Promise.all(pictures.map((picture) =>
      createImageBitmap(new Blob([Uint8Array.from(atob(picture), (c) => c.charCodeAt(0))]))));
    const width = parts.reduce((sum, part) => sum + part[3], 0);
    const canvas = new OffscreenCanvas(width, Math.max(...parts.map((part) => part[4])));
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    let at = 0;
    for (const [i, [, x, y, w, h]] of parts.entries()) {
      context.drawImage(bitmaps[i], x, y, w, h, at, 0, w, h);
      at += w;
    }
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }, pictures, parts);
  const file = path.join(scratch, name);
  fs.writeFileSync(file, Buffer.from(png, "base64"));
  return file;
}

describe("one picture, one answer", () => {
  test("a cut line, an amount over its place row, a column, a page and a spread read as quenzar-cli reads them", async () => {
    const left = "tests/pictures/pages/page-41-002.jpg";
    const right = "tests/pictures/pages/page-41-004.jpg";
    const cases = [
      // picture, the kind of answer (null: whichever, the same for both)
      [path.join(root, "recognition/model/data/images/552.png"), "read"],
      [await cutPicture("amount.png", [[right, 485, 647, 220, 153]]), null],
      [await cutPicture("column.png", [[right, 290, 40, 420, 760]]), "page"],
      [await cutPicture("page.png", [[left, 0, 0, 1400, 918]]), "page"],
      [await cutPicture("spread.png", [[left, 0, 0, 1400, 918], [right, 0, 0, 1400, 1086]]), "page"],
    ];
    for (const [file, kind] of cases) {
      const name = path.basename(file);
      const outcome = await give(file);
      if (kind) assert.equal(outcome, kind, name);
      const expected = cliAnswer(file);
      if (!expected) continue; // this quenzar-cli reads no picture
      assert.equal(outcome, expected.kind, name);
      const got = outcome === "page"
        ? (await rows()).map((row) => [row.digits, row.value, row.doubtful])
        : [await page.evaluate(() => {
          const marks = document.getElementById("recognize-glyphs");
          return [marks.dataset.digits, "", marks.classList.contains("doubtful")];
        })];
      assert.deepEqual(got, expected.amounts, name);
    }
  });
});

describe("a page's amounts", () => {
  test("shown in the table and over the picture, as quenzar-cli recognize --page reads them", async () => {
    // The page made here, and the synthetic pages of tests/pictures/pages (rows and columns).
    const committed = path.join(root, "tests/pictures/pages");
    const pages = [fixtures["ledger.png"], ...fs.readdirSync(committed).filter((name) => /^page-41-.*\.jpg$/.test(name))
      .map((name) => path.join(committed, name))];
    for (const file of pages) {
      const name = path.basename(file);
      assert.equal(await give(file), "page", name);
      const shown = await rows();
      const drawn = await boxes();
      assert.ok(shown.length >= 1, name);
      assert.equal(drawn.length, shown.length, name);
      assert.equal(await page.$eval("#page-name", (shownName) => shownName.textContent), name);
      for (const [i, row] of shown.entries()) {
        assert.match(row.digits, /^\d+$/, name);
        // A doubtful amount is marked in words and by its box's sign, not by colour alone.
        assert.equal(row.doubtful, row.marks.includes("? check"), `${name} ${JSON.stringify(row)}`);
        assert.equal(drawn[i].doubtful, row.doubtful, name);
        if (row.doubtful) assert.match(drawn[i].label, /^\? /, name);
        // An unknown value is never guessed.
        if (!row.value) assert.equal(drawn[i].label, "? unknown", name);
      }
      const expected = cliPage(file);
      if (!expected) continue; // this quenzar-cli reads no page
      assert.deepEqual(shown.map((row) => [row.value, row.unit, row.digits]),
                       expected.amounts.map((amount) => [amount.value ?? "", amount.unit, amount.digits]), name);
      assert.deepEqual(drawn.map((box) => box.box), expected.amounts.map(({ box }) => [box.x, box.y, box.width, box.height]), name);
    }
  });

  test("no sideways scrolling on a narrow screen: the table scrolls in its own box", async () => {
    assert.equal(await give(fixtures["ledger.png"]), "page");
    try {
      for (const width of [320, 1000]) {
        await page.setViewport({ width, height: 800 });
        const layout = await page.evaluate(() => {
          const section = document.getElementById("page-section").getBoundingClientRect();
          const outside = [...document.querySelectorAll("#page-section *")]
            .filter((element) => !element.closest(".table-scroll, #page-frame") && element.getBoundingClientRect().right > section.right + 0.5)
            .map((element) => element.id || element.className || element.tagName);
          const root = document.documentElement;
          return { sideways: root.scrollWidth > root.clientWidth, outside };
        });
        assert.deepEqual(layout, { sideways: false, outside: [] }, `${width} pixels`);
      }
    } finally {
      await page.setViewport({ width: 1000, height: 1000 });
    }
  });

  test("a row selects its box, a box its row, the arrow keys move along", async () => {
    assert.equal(await give(fixtures["ledger.png"]), "page");
    const count = (await rows()).length;
    await page.click("#page-amounts tbody tr:last-child td.value");
    assert.deepEqual((await rows()).map((row) => row.selected), Array.from({ length: count }, (_, i) => i === count - 1));
    assert.deepEqual((await boxes()).map((box) => box.selected), Array.from({ length: count }, (_, i) => i === count - 1));
    await page.click("#page-boxes g:first-child rect");
    assert.equal((await rows())[0].selected, true);
    assert.equal((await boxes())[0].selected, true);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "0");
    await page.keyboard.press("ArrowDown");
    assert.equal((await rows())[Math.min(1, count - 1)].selected, true);
  });
});

describe("corrections", () => {
  // Double-clicks cell @p field of row @p index, types @p typed over it and presses Enter.
  async function correct(index, field, typed) {
    await page.click(`#page-amounts tbody tr:nth-child(${index + 1}) td[data-field="${field}"]`, { clickCount: 2 });
    await page.waitForSelector("#page-edit");
    await page.$eval("#page-edit", (input) => input.select());
    if (typed) await page.keyboard.type(typed);
    else await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
  }

  test("a cell corrected in place: the value by the rule of written amounts, bad entries refused as plain text", async () => {
    const cases = [
      // field, typed, { value, unit, digits } or the message
      ["digits", "4022", { digits: "4022", value: "", unit: "" }],
      ["place", "十", { digits: "4022", value: "40.22", unit: "" }],
      ["unit", "元", { digits: "4022", value: "40.22", unit: "元" }],
      ["row", "〡〇〥", { digits: "105", value: "10.5", unit: "元" }],
      ["place", "<b>x</b>", "'<b>x</b>' is not a place name: a place row is one place (十, 百, 千, 萬, 十萬 …) with at most one unit after it (元, 兩, 錢 …); 萬萬 is none."],
      ["place", "萬萬", "'萬萬' is not a place name: a place row is one place (十, 百, 千, 萬, 十萬 …) with at most one unit after it (元, 兩, 錢 …); 萬萬 is none."],
      // The place may carry its unit; fullwidth digits are digits.
      ["unit", "", { digits: "105", value: "10.5", unit: "" }],
      ["place", "萬元", { digits: "105", value: "10500", unit: "元" }],
      ["digits", "４０２２", { digits: "4022", value: "40220", unit: "元" }],
      ["digits", "12a4", /'12a4' .*'a'/],
      ["unit", "〢元", /^'〢元' is not a unit/],
    ];
    assert.equal(await give(fixtures["ledger.png"]), "page");
    for (const [field, typed, expected] of cases) {
      await correct(0, field, typed);
      const [row] = await rows();
      if (typeof expected === "object" && !(expected instanceof RegExp)) {
        assert.equal(await pageError(), "", `${field} ${typed}`);
        assert.deepEqual({ digits: row.digits, value: row.value, unit: row.unit }, expected, `${field} ${typed}`);
        assert.equal(row.corrected, true);
        assert.ok(row.marks.includes("corrected"));
        continue;
      }
      const message = await pageError();
      if (expected instanceof RegExp) assert.match(message, expected, `${field} ${typed}`);
      else assert.equal(message, expected);
      // Shown as text: nothing typed becomes markup, and the entry stays open to be fixed.
      assert.equal(await page.$$eval("#page-error b", (bold) => bold.length), 0);
      assert.equal(await page.$eval("#page-edit", (input) => input.getAttribute("aria-invalid")), "true");
      await page.keyboard.press("Escape");
      assert.equal(await page.$("#page-edit"), null);
    }
    // The last good correction stands; Escape dropped the refused ones.
    assert.deepEqual((await rows())[0].value, "40220");
  });

  test("delete, undo and redo by buttons and keys; a second command at each step", async () => {
    assert.equal(await give(fixtures["ledger.png"]), "page");
    const original = await rows();
    await correct(0, "digits", "77");
    await page.click("#page-amounts tbody tr:first-child button.delete");
    assert.equal((await rows()).length, original.length - 1);
    // Ctrl+Z twice: the row comes back, then its digits as read.
    await page.focus("#page-undo");
    await page.keyboard.down("Control");
    await page.keyboard.press("z");
    assert.equal((await rows())[0].digits, "77");
    await page.keyboard.press("z");
    await page.keyboard.up("Control");
    assert.deepEqual(await rows(), original.map((row, i) => ({ ...row, selected: i === 0 })));
    // Redo by its button, twice: the correction, then the deletion; a third does nothing.
    await page.click("#page-redo");
    await page.click("#page-redo");
    assert.equal((await rows()).length, original.length - 1);
    assert.equal(await page.$eval("#page-redo", (button) => button.disabled), true);
    // Ctrl+Y after an undo redoes it.
    await page.click("#page-undo");
    await page.keyboard.down("Control");
    await page.keyboard.press("y");
    await page.keyboard.up("Control");
    assert.equal((await rows()).length, original.length - 1);
    // A new picture's page starts a history of its own.
    assert.equal(await give(fixtures["ledger.png"]), "page");
    assert.equal(await page.$eval("#page-undo", (button) => button.disabled), true);
  });

  test("an edit open when a second command starts is kept first, or dropped with its picture", async () => {
    // command started while row 0's digits are being typed over, what row 0 reads as after it
    const cases = [
      ["another cell's edit", (count) => page.click(`#page-amounts tbody tr:nth-child(${count}) td[data-field="unit"]`, { clickCount: 2 }), "907"],
      ["a box's click", () => page.click("#page-boxes g:last-child rect"), "907"],
      ["another row's deletion", (count) => page.click(`#page-amounts tbody tr:nth-child(${count}) button.delete`), "907"],
      ["the CSV download", () => page.click("#page-csv"), "907"],
      ["a new picture", () => give(fixtures["ledger.png"]), null],
    ];
    for (const [name, command, expected] of cases) {
      assert.equal(await give(fixtures["ledger.png"]), "page");
      const original = await rows();
      assert.ok(original.length >= 2, "the page shows two rows at least");
      await page.click("#page-amounts tbody tr:first-child td[data-field=digits]", { clickCount: 2 });
      await page.waitForSelector("#page-edit");
      await page.$eval("#page-edit", (input) => input.select());
      await page.keyboard.type("907");
      await command(original.length);
      assert.equal((await rows())[0].digits, expected ?? original[0].digits, name);
      assert.equal(await pageError(), "", name);
    }
  });

  test("the CSV and PAGE XML downloads carry the corrections", async () => {
    assert.equal(await give(fixtures["ledger.png"]), "page");
    await correct(0, "digits", "4022");
    await correct(0, "place", "十");
    await correct(0, "unit", "元");
    const count = (await rows()).length;
    for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
    await page.click("#page-csv");
    await page.click("#page-xml");
    const downloaded = async (name) => {
      const file = path.join(downloads, name);
      for (let i = 0; i < 100 && !fs.existsSync(file); ++i) await new Promise((resolve) => setTimeout(resolve, 100));
      return fs.readFileSync(file);
    };
    const csv = await downloaded("ledger.csv");
    assert.deepEqual([...csv.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = csv.subarray(3).toString("utf8").split("\r\n");
    const header = lines[0].split(",");
    assert.deepEqual(["file", "value", "unit", "place", "digits", "x", "y", "width", "height", "confidence"].filter((name) => !header.includes(name)), []);
    assert.equal(lines.length, count + 2); // the header, the rows, and the empty end
    const first = Object.fromEntries(lines[1].split(",").map((field, i) => [header[i], field]));
    // Saved as corrected, with a person's confidence.
    assert.deepEqual([first.file, first.value, first.unit, first.place, first.digits, first.confidence], ["ledger.png", "40.22", "元", "十", "4022", "1.0000"]);
    if (header.includes("corrected")) assert.deepEqual([first.corrected, first.doubtful], ["true", "false"]);
    const xml = (await downloaded("ledger.xml")).toString("utf8");
    assert.match(xml, /imageFilename="ledger\.png"/);
    assert.equal(xml.match(/corrected:true/g).length, 1);
    assert.match(xml, /<TextEquiv index="2"[^>]* dataType="xsd:decimal">\s*<Unicode>40\.22<\/Unicode>/);
  });
});

describe("a large page being read", () => {
  test("the page keeps drawing while a 10-megapixel page is read", async () => {
    const frames = await watchFrames(page);
    const outcome = await give(fixtures["large.png"]);
    const longest = await frames();
    console.log(`longest frame while a 10-megapixel page was read: ${longest.toFixed(1)} ms`);
    assert.ok(["page", "read", "failed"].includes(outcome));
    // A generous bound: the page answers at all; bench/web_page.mjs gives the figure.
    assert.ok(longest < 1000, `${longest} ms`);
  });

  // The event points of a reading, where a second command starts: as the picture is given, and
  // once its rows are being read (its progress shows).
  const points = [
    ["given", async () => {}],
    ["rows being read", () => page.waitForFunction(() => /^Reading the picture… row \d+ of \d+$/.test(document.getElementById("recognize-status").textContent), { timeout: 120000 })],
  ];

  test("a second picture given during a reading replaces it", async () => {
    for (const [point, reached] of points) {
      await give(fixtures["large.png"], false);
      await reached();
      assert.equal(await give(fixtures["second & page.png"]), "page", point);
      assert.equal(await page.$eval("#page-name", (name) => name.textContent), "second & page.png");
      // The first page's outcome never shows after the second's.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(await state(), "page");
      assert.equal(await page.$eval("#page-name", (name) => name.textContent), "second & page.png");
    }
  });

  test("Cancel, Escape or a new picture stops the reading's work within half a second: the CPU goes quiet", async () => {
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // How the reading of the 40-megapixel page is stopped and its outcome; where the reading is
    // when stopped: just given (its file being checked and decoded), or its rows being read (the
    // model's runs).
    const rowsRead = () => page.waitForFunction(() => /row \d+ of \d+$/.test(document.getElementById("recognize-status").textContent), { timeout: 120000 });
    const ways = [
      ["button", () => page.click("#recognize-cancel"), "cancelled"],
      ["Escape", () => page.keyboard.press("Escape"), "cancelled"],
      ["a new picture", () => give(fixtures["second & page.png"]), "page"],
    ];
    const points = [["huge.png", async () => {}], ["huge.png", rowsRead]];
    for (const [how, stop, outcome] of ways) {
      for (const [fixture, reached] of points) {
        const name = `${how}, ${fixture}, ${reached === rowsRead ? "rows being read" : "given"}`;
        await give(fixtures[fixture], false);
        await page.waitForSelector("#recognize-cancel:not([hidden])");
        await reached();
        await stop();
        assert.equal(await state(), outcome, name);
        await sleep(500);
        const before = rendererCpuSeconds(chromium);
        await sleep(1000);
        const spent = rendererCpuSeconds(chromium) - before;
        // A reading that goes on keeps a core busy (about a second of CPU a second); a stopped
        // one leaves the page's own frames and the machine's other work, which a loaded machine
        // makes a few tenths.
        assert.ok(spent < 0.5, `${name}: ${spent.toFixed(2)} s of CPU in the second after`);
        assert.equal(await state(), outcome, name);
      }
    }
    // The next picture starts a fresh reader and reads.
    assert.equal(await give(fixtures["ledger.png"]), "page");
  });

  test("a reading cancelled by its button or by Escape shows nothing of it, and the next picture reads", async () => {
    assert.equal(await give(fixtures["ledger.png"]), "page");
    for (const [how, [point, reached]] of [["button", points[0]], ["Escape", points[0]], ["button", points[1]], ["Escape", points[1]]]) {
      await give(fixtures["large.png"], false);
      await page.waitForSelector("#recognize-cancel:not([hidden])");
      await reached();
      if (how === "button") await page.click("#recognize-cancel");
      else await page.keyboard.press("Escape");
      assert.equal(await state(), "cancelled", `${how} ${point}`);
      assert.equal(await page.$eval("#recognize-status", (status) => status.textContent), "Reading the picture was cancelled.");
      assert.equal(await page.$eval("#recognize-cancel", (button) => button.hidden), true);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(await state(), "cancelled", how);
      assert.equal(await page.$eval("#page-name", (name) => name.textContent), "ledger.png", how);
      assert.equal(await give(fixtures["second & page.png"]), "page", how);
      assert.equal(await give(fixtures["ledger.png"]), "page", how);
    }
  });
});
