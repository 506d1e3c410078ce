// SPDX-License-Identifier: MIT
// Reading pictures on the page, in Chromium: the page must read what quenzar-cli recognize reads
// from the same files, refuse bad files with a message and stay usable, and fetch nothing.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";
import { launch, makePhoto, openPage, pageUrl, watchFrames } from "./browser.mjs";

const cli = process.env.QUENZAR_CLI;
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const images = path.join(root, "recognition/model/data/images");
const LOW_CONFIDENCE = 0.9;

// Every twelfth validation line: ten pictures of different lengths and hands.
const table = fs.readFileSync(path.join(root, "recognition/model/data/val.csv"), "utf8")
  .trim().split("\n").slice(1).filter((_, i) => i % 12 === 0).map((row) => row.split(",")[0]);

// What quenzar-cli recognize --json reads from @p files: { digits, glyphs: [{ confidence }] } each,
// or null when this quenzar-cli has no recognize command.
function cliReadings(files) {
  const run = spawnSync(cli, ["recognize", "--json", ...files], { encoding: "utf8" });
  if (run.status === 2 || !run.stdout) return null; // a wrong call: no such command
  return run.stdout.trim().split("\n").map((line) => JSON.parse(line));
}


// A PNG of @p width x @p height gray pixels, all paper.
function blankPng(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  const row = Buffer.alloc(width + 1, 255);
  row[0] = 0;
  const rows = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                        chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

let chromium;
let page;
let scratch;

before(async () => {
  chromium = await launch();
  page = await openPage(chromium.browser);
  await page.click("#language"); // English messages
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-pictures-"));
});

after(async () => {
  await chromium?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const state = (on = page) => on.$eval("body", (body) => body.dataset.picture || "");

// Gives @p file through the page's button, as a user choosing it does, and waits for its outcome
// (at most @p timeout milliseconds).
async function choose(file, on = page, timeout = 120000) {
  await on.$eval("body", (body) => delete body.dataset.picture);
  const input = await on.$("#recognize-input");
  await input.uploadFile(file);
  await on.waitForFunction(() => ["read", "failed"].includes(document.body.dataset.picture), { timeout });
  return state(on);
}

const shown = (on = page) =>
  on.evaluate(() => {
    const marks = document.getElementById("recognize-glyphs");
    const error = document.getElementById("reverse-error");
    return {
      box: document.getElementById("reverse-input").value,
      output: document.getElementById("reverse-output").textContent,
      digits: marks.hidden ? "" : marks.dataset.digits,
      low: [...marks.children].filter((mark) => !mark.classList.contains("missing"))
        .map((glyph, i) => (glyph.classList.contains("low") ? i : -1)).filter((i) => i >= 0),
      doubtful: marks.classList.contains("doubtful"),
      missing: [...marks.children].findIndex((mark) => mark.classList.contains("missing")),
      tips: [...marks.querySelectorAll(".low")].map((glyph) => glyph.title),
      preview: !document.getElementById("recognize-preview").hidden,
      message: error.hidden ? "" : error.textContent,
      invalid: document.getElementById("reverse-input").getAttribute("aria-invalid") === "true",
    };
  });

// Types @p typed into the Suzhou box as a user does, in place of what it holds.
async function typeReverse(typed, on = page) {
  await on.$eval("#reverse-input", (box) => { box.value = ""; box.dispatchEvent(new Event("input")); });
  await on.click("#reverse-input");
  if (typed) await on.keyboard.type(typed);
}

describe("pictures read as quenzar-cli recognize reads them", () => {
  const files = table.map((name) => path.join(images, name));
  const expected = cli ? cliReadings(files) : null;

  test("the validation table", { skip: expected ? false : "this quenzar-cli has no recognize command" }, async () => {
    for (const [i, file] of files.entries()) {
      assert.equal(await choose(file), "read", table[i]);
      const reading = expected[i];
      const got = await shown();
      assert.equal(got.digits, reading.digits, table[i]);
      // The box holds the glyphs as the CLI's suzhou field gives them: the same reading, the same
      // JSON, from the one writer of the core.
      assert.equal(got.box, reading.suzhou, table[i]);
      assert.equal(got.output, reading.digits, table[i]);
      const low = reading.glyphs.map((glyph, j) => (glyph.confidence < LOW_CONFIDENCE ? j : -1)).filter((j) => j >= 0);
      assert.deepEqual(got.low, low, table[i]);
      // A line doubtful as a whole is outlined, with a caret where the core says a digit may be
      // missing.
      assert.equal(got.doubtful, reading.doubtful, table[i]);
      assert.equal(got.missing, reading.missing_at ?? -1, table[i]);
      for (const tip of got.tips) assert.match(tip, /^confidence \d+%$/);
      assert.ok(got.preview && !got.message && !got.invalid, table[i]);
    }
  });
});

describe("a dropped or pasted picture is read like a chosen one", () => {
  const file = path.join(images, table[1]);

  // Hands the bytes of @p from (the file of the table's second line by default) to the page as a
  // File of @p type in a DataTransfer, dispatched as @p kind.
  const give = (kind, from = file, type = "image/png") =>
    page.evaluate(async (kind, bytes, name, type) => {
      delete document.body.dataset.picture;
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name, { type }));
      if (kind === "paste") {
        const box = document.getElementById("reverse-input");
        box.focus();
        box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      } else {
        const target = document.getElementById("reverse-output");
        target.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
        target.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
      }
    }, kind, fs.readFileSync(from).toString("base64"), path.basename(from), type);

  test("hostile picture data pasted or dropped is refused as the same file chosen is", async () => {
    const hostile = path.join(root, "tests/pictures/hostile");
    const cases = [
      // file, the type its data is given as
      ["scan-bomb.jpg", "image/jpeg"],
      ["header-only.png", "image/png"],
      ["header-only.webp", "image/webp"],
      ["scan-bomb.jpg", "image/png"], // the bytes are judged, not the type said
    ];
    for (const [name, type] of cases) {
      assert.equal(await choose(path.join(hostile, name)), "failed", name);
      const chosen = (await shown()).message;
      assert.match(chosen, /\S/, name);
      for (const kind of ["drop", "paste"]) {
        await give(kind, path.join(hostile, name), type);
        await page.waitForFunction(() => ["read", "failed"].includes(document.body.dataset.picture), { timeout: 60000 });
        assert.equal((await shown()).message, chosen, `${name} as ${type}, ${kind}`);
      }
    }
  });

  test("drop and paste", async () => {
    assert.equal(await choose(file), "read");
    const chosen = await shown();
    for (const kind of ["drop", "paste"]) {
      await page.$eval("#reverse-input", (box) => { box.value = ""; box.dispatchEvent(new Event("input")); });
      await give(kind);
      await page.waitForFunction(() => ["read", "failed"].includes(document.body.dataset.picture), { timeout: 60000 });
      assert.deepEqual(await shown(), chosen, kind);
    }
  });

  test("a second picture given while the first is read wins", async () => {
    const [first, second] = [table[2], table[3]].map((name) => path.join(images, name));
    const input = await page.$("#recognize-input");
    await page.$eval("body", (body) => delete body.dataset.picture);
    await input.uploadFile(first);
    await input.uploadFile(second);
    await page.waitForFunction(() => ["read", "failed"].includes(document.body.dataset.picture), { timeout: 60000 });
    const got = await shown();
    assert.equal(await choose(second), "read");
    assert.deepEqual(await shown(), got);
  });
});

describe("bad pictures give a message beside the box and leave the page usable", () => {
  const cases = [
    ["not-a-picture.png", () => Buffer.from("these are not the bytes of a picture\n"), /^'not-a-picture\.png' is not a picture that can be read/],
    ["empty.png", () => Buffer.alloc(0), /^'empty\.png' is an empty file\.$/],
    ["line.tif", () => fs.readFileSync(path.join(root, "tests/pictures/hostile/tiff-loop.tif")), /^'line\.tif' is not a picture that can be read on this page: .*TIFF pictures are read by the desktop program and quenzar-cli\.$/],
    ["truncated.png", () => fs.readFileSync(path.join(images, table[0])).subarray(0, 300), /^'truncated\.png' is not a picture that can be read/],
    ["huge.png", () => blankPng(8000, 5001), /^'huge\.png' is too large: 8,000 × 5,001 pixels, over 40 megapixels\.$/],
    ["blank.png", () => blankPng(240, 80), /^'blank\.png' holds no Suzhou numeral/],
  ];
  for (const [name, bytes, expected] of cases) {
    test(name, async () => {
      const file = path.join(scratch, name);
      fs.writeFileSync(file, bytes());
      await page.$eval("#reverse-input", (box) => { box.value = "〤〢"; box.dispatchEvent(new Event("input")); });
      assert.equal(await choose(file), "failed");
      const got = await shown();
      assert.match(got.message, expected);
      assert.ok(got.invalid);
      assert.equal(got.box, "〤〢");
      assert.equal(got.digits, "");
      // Still usable: typing converts and takes the message away; a good picture reads.
      await page.click("#reverse-input", { clickCount: 3 });
      await page.keyboard.type("〥");
      const typed = await shown();
      assert.equal(typed.output, "5");
      assert.equal(typed.message, "");
      assert.equal(await choose(path.join(images, table[0])), "read");
    });
  }
});

test("from disk with the network off, nothing is fetched", async () => {
  const fresh = await chromium.browser.newPage();
  const requests = [];
  fresh.on("request", (request) => requests.push(request.url()));
  await fresh.setOfflineMode(true);
  try {
    await fresh.goto(pageUrl());
    await fresh.waitForSelector("body[data-ready=true]");
    assert.equal(await choose(path.join(images, table[4]), fresh), "read");
    const fetched = requests.filter((url) => !/^(file|data|blob):/.test(url));
    assert.deepEqual(fetched, []);
    assert.ok(requests.some((url) => url.endsWith("/quenzar-reader.js")));
  } finally {
    await fresh.close();
  }
});

test("where the browser gives no worker, the model runs on the page and reads the same", async () => {
  assert.equal(await choose(path.join(images, table[5])), "read");
  const expected = await shown();
  const fresh = await chromium.browser.newPage();
  try {
    await fresh.evaluateOnNewDocument(() => {
      window.Worker = function () {
        throw new DOMException("no workers here", "SecurityError");
      };
    });
    await fresh.goto(pageUrl());
    await fresh.waitForSelector("body[data-ready=true]");
    // The language chosen on the first page is kept in the browser's storage: this page opens in
    // it, and its confidences read alike.
    assert.equal(await choose(path.join(images, table[5]), fresh), "read");
    assert.deepEqual(await shown(fresh), expected);
  } finally {
    await fresh.close();
  }
});

test("the uncertain glyphs' confidence follows the page's language", async () => {
  // 553.png reads 333766 with two of its glyphs below the threshold.
  assert.equal(await choose(path.join(images, "553.png")), "read");
  const english = (await shown()).tips;
  assert.ok(english.length > 0 && english.every((tip) => /^confidence \d+%$/.test(tip)), english.join());
  await page.click("#language");
  try {
    const chinese = (await shown()).tips;
    assert.deepEqual(chinese, english.map((tip) => tip.replace("confidence", "把握")));
    assert.match(await page.$eval("#recognize-status", (status) => status.textContent), /^從圖片讀到 \d+ 個數字/);
  } finally {
    await page.click("#language");
  }
});

test("a 12-megapixel photo as the first picture of a session is read as quenzar-cli reads it", async () => {
  // A validation line drawn large on a 4000 x 3000 JPEG: the size of a phone's photo.
  const fresh = await openPage(chromium.browser);
  try {
    const jpeg = await makePhoto(page, fs.readFileSync(path.join(images, table[6])), 4000, 3000);
    const file = path.join(scratch, "photo-4000x3000.jpg");
    fs.writeFileSync(file, jpeg);
    const frames = await watchFrames(fresh);
    assert.equal(await choose(file, fresh), "read");
    console.log(`12-MP first picture as the first of a session: longest frame ${(await frames()).toFixed(0)} ms`);
    const got = await shown(fresh);
    assert.ok(got.digits.length > 0 && got.preview && !got.message);
    assert.equal(got.output, got.digits);
    const expected = cli ? cliReadings([file]) : null;
    if (expected) assert.equal(got.digits, expected[0].digits);
  } finally {
    await fresh.close();
  }
});

describe("a picture's reading is one edit of the box", () => {
  const cases = [
    // typed before the picture, keys after it, the box's text and result then (null: the reading's)
    ["〤〢", ["Control+z"], "〤〢", "42"],
    ["", ["Control+z"], "", ""],
    ["〤〢", ["Control+z", "Control+Shift+z"], null, null],
  ];
  for (const [typed, keys, box, output] of cases) {
    test(`'${typed}', then ${keys.join(", ")}`, async () => {
      await typeReverse(typed);
      assert.equal(await choose(path.join(images, table[0])), "read");
      const read = await shown();
      for (const key of keys) {
        const parts = key.split("+");
        for (const part of parts.slice(0, -1)) await page.keyboard.down(part);
        await page.keyboard.press(parts.at(-1));
        for (const part of parts.slice(0, -1).reverse()) await page.keyboard.up(part);
      }
      // Converted as typing converts, the reading's marks put aside.
      const got = await shown();
      assert.deepEqual([got.box, got.output, got.digits], [box ?? read.box, output ?? read.output, ""]);
    });
  }
});

describe("a failed reading after a good one leaves no digits beside the new picture", () => {
  const cases = [
    // decoded, so its thumbnail shows
    ["blank.png", () => blankPng(240, 80), true, /holds no Suzhou numeral/],
    // refused before it is decoded
    ["not-a-picture.jpg", () => Buffer.from("not a picture\n"), false, /is not a picture that can be read/],
  ];
  for (const [name, bytes, thumbnail, expected] of cases) {
    test(name, async () => {
      await typeReverse("");
      assert.equal(await choose(path.join(images, table[1])), "read");
      const file = path.join(scratch, name);
      fs.writeFileSync(file, bytes());
      assert.equal(await choose(file), "failed");
      const got = await shown();
      assert.match(got.message, expected);
      assert.deepEqual([got.box, got.output, got.digits, got.preview], ["", "", "", thumbnail]);
      // The emptying is an edit too: Ctrl+Z brings the reading back as text.
      await page.keyboard.down("Control");
      await page.keyboard.press("z");
      await page.keyboard.up("Control");
      assert.ok((await shown()).box.length > 0);
    });
  }
});

describe("a command given while a large picture is read", () => {
  const second = path.join(images, table[3]);
  const cases = [
    // what is given while the photo is read, how, and what the page then shows
    ["another picture", async (input) => input.uploadFile(second), "read"],
    ["a file that is no picture", async (input) => {
      const file = path.join(scratch, "no-picture.png");
      fs.writeFileSync(file, "no picture\n");
      await input.uploadFile(file);
    }, "failed"],
    ["typing", async () => {
      await page.click("#reverse-input", { clickCount: 3 });
      await page.keyboard.type("〥");
      // The photo's reading ends meanwhile, and is dropped.
      await new Promise((resolve) => setTimeout(resolve, 3000));
    }, "reading"],
  ];
  let photo;
  let alone;
  before(async () => {
    photo = path.join(scratch, "photo-3000x2000.jpg");
    fs.writeFileSync(photo, await makePhoto(page, fs.readFileSync(path.join(images, table[2])), 3000, 2000));
    assert.equal(await choose(second), "read");
    alone = await shown();
  });

  for (const [name, give, outcome] of cases) {
    test(name, async () => {
      await typeReverse("〤〢");
      await page.$eval("body", (body) => delete body.dataset.picture);
      const input = await page.$("#recognize-input");
      await input.uploadFile(photo);
      await give(input);
      if (outcome !== "reading")
        await page.waitForFunction(() => ["read", "failed"].includes(document.body.dataset.picture), { timeout: 60000 });
      const got = await shown();
      if (outcome === "read") {
        assert.equal(await state(), "read");
        assert.deepEqual(got, alone);
      } else if (outcome === "failed") {
        assert.equal(await state(), "failed");
        assert.deepEqual([got.box, got.output, got.digits], ["〤〢", "42", ""]);
        assert.match(got.message, /'no-picture\.png' is not a picture that can be read/);
      } else {
        assert.deepEqual([got.box, got.output, got.digits, got.message, got.preview], ["〥", "5", "", "", false]);
      }
    });
  }
});

describe("hostile files are refused beside the box while the page keeps drawing", () => {
  const hostile = path.join(root, "tests/pictures/hostile");
  const cases = [
    // file, message, whether it was decoded (and its thumbnail shows), the most seconds it may
    // take: generous bounds, the scan bomb once kept the page busy for 36 s
    ["scan-bomb.jpg", /^'scan-bomb\.jpg' cannot be read: its JPEG scans would take far more work to decode than a picture of its size needs\.$/, false, 20],
    ["header-only.png", /^'header-only\.png' is not a picture that can be read: it is damaged or incomplete\.$/, false, 20],
    ["header-only.webp", /^'header-only\.webp' is not a picture that can be read: it is damaged or incomplete\.$/, false, 20],
    // 40 megapixels, wider than any canvas a browser gives: white in a black frame.
    ["wide-40000x1000.png", /^'wide-40000x1000\.png' holds no Suzhou numeral/, true, 120],
  ];
  for (const [name, expected, decoded, seconds] of cases) {
    test(name, async () => {
      await typeReverse("〤〢");
      const frames = await watchFrames(page);
      assert.equal(await choose(path.join(hostile, name), page, seconds * 1000), "failed");
      console.log(`${name}: refused, the longest frame meanwhile ${(await frames()).toFixed(0)} ms`);
      const got = await shown();
      assert.match(got.message, expected);
      assert.deepEqual([got.box, got.output, got.digits, got.preview], ["〤〢", "42", "", decoded]);
    });
  }
});
