// SPDX-License-Identifier: MIT
// The core's bindings as the page calls them, under Node.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import test from "node:test";

const require = createRequire(import.meta.url);
const QuenzarCore = require(process.env.QUENZAR_CORE);
// The whole core, from its script beside the page; the page's own converts alone.
const wholeBase64 = /"([A-Za-z0-9+/=]+)"/.exec(fs.readFileSync(process.env.QUENZAR_PICTURE_CORE, "utf8"))[1];
const core = await QuenzarCore({ wasmBase64: wholeBase64 });
const conversion = await QuenzarCore();

test("the page's own core converts as the whole one does, and reads no picture", () => {
  for (const typed of ["1234", "-10", "12.5", "x"]) assert.deepEqual(conversion.forward(typed), core.forward(typed), typed);
  assert.equal(conversion.reverse("〡二〣〤"), core.reverse("〡二〣〤"));
  assert.deepEqual(conversion.readAmount("〤〢〥\n千元"), core.readAmount("〤〢〥\n千元"));
  assert.deepEqual([conversion.pictures, core.pictures], [false, true]);
  // Its refusals are the conversions': the whole core adds those of pictures and of the review.
  const own = conversion.refusalCodes();
  assert.deepEqual(core.refusalCodes().slice(0, own.length), own);
  assert.ok(core.refusalCodes().includes("review-not-a-place"));
  assert.ok(!own.includes("review-not-a-place"));
});

const invalid = (text) => `'${text}' is not a valid integer value.`;

test("forward conversion: the integer-reading rule and the encoder", () => {
  const cases = [
    // typed, glyphs or message
    ["1234", "〡二〣〤"],
    ["10", "十"],
    ["-10", "〡０"],
    ["007", "００〧"],
    ["+11", "〡一"],
    ["   5", "〥"],
    ["$FF", "〢〥〥"],
    ["0x80000000", "〢一〤〧〤〨〣〦〤〨"],
    ["2147483647", "〢一〤〧〤〨〣〦〤〧"],
    ["", { message: invalid("") }],
    ["12a", { message: invalid("12a") }],
    ["12 ", { message: invalid("12 ") }],
    ["2147483648", { message: invalid("2147483648") }],
    ["１２", { message: invalid("１２") }],
    ["1\u00002", { message: invalid("1\\x002") }], // a control character is shown escaped
  ];
  for (const [typed, expected] of cases) {
    const result = core.forward(typed);
    if (typeof expected === "string") assert.deepEqual([result.ok, result.text], [true, expected], typed);
    else assert.deepEqual([result.ok, result.message], [false, expected.message], typed);
  }
});

test("reverse conversion", () => {
  const cases = [
    ["〡二〣〤〥〦", "123456"],
    ["十", "10"],
    [" 〤十\u3000", "40"],
    ["〡千", "1000"],
    ["a〡b０", "10"],
    ["", ""],
  ];
  for (const [text, digits] of cases) assert.equal(core.reverse(text), digits, text);
});

test("range bounds, the first read first, and the count up to 2^32", () => {
  const cases = [
    ["1", "1000", { from: 1, to: 1000, count: 1000 }],
    ["-2147483648", "2147483647", { from: -2147483648, to: 2147483647, count: 4294967296 }],
    ["$7FFFFFFF", "2147483647", { from: 2147483647, to: 2147483647, count: 1 }],
    ["5", "4", { from: 5, to: 4, count: 0 }],
    ["abc", "x", { message: invalid("abc") }],
    ["1", "", { message: invalid("") }],
  ];
  for (const [from, to, expected] of cases) {
    const { ok, message, ...range } = core.readRange(from, to);
    if (expected.message) assert.deepEqual([ok, message], [false, expected.message]);
    else assert.deepEqual([ok, range], [true, expected], `${from}..${to}`);
  }
});

test("preview lines", () => {
  const cases = [
    [1, "1 : 〡"],
    [1000, "1000 : 〡千"],
    [0, "0 : ０"],
    [-11, "-11 : 〡一"],
    [-100, "-100 : 〡００"],
    [-2147483648, "-2147483648 : 〢一〤〧〤〨〣〦〤〨"],
  ];
  for (const [n, line] of cases) assert.equal(core.line(n), line);
});

function exportBytes(kind, from, count, chunk) {
  const job = new core.RangeExport(kind, from, count);
  const parts = [];
  try {
    while (job.remaining() > 0) parts.push(Buffer.from(job.next(chunk)));
    return Buffer.concat(parts);
  } finally {
    job.delete();
  }
}

test("exports: the file's bytes, whatever the chunk size", () => {
  assert.deepEqual([...exportBytes("text", 10, 1, 10)], [0xff, 0xfe, 0x41, 0x53, 0x0d, 0, 0x0a, 0]);
  assert.deepEqual([...exportBytes("text", 7, 1, 10)], [0xff, 0xfe, 0x27, 0x30, 0x0d, 0, 0x0a, 0]);
  const csv = exportBytes("csv", 11, 2, 10).toString("utf8");
  assert.equal(csv, "\ufeff11,〡一\r\n12,〡二\r\n");
  // Ranges ending at the top of the 32-bit integers stop there; chunks only cut the file.
  for (const kind of ["text", "csv"]) {
    const whole = exportBytes(kind, 2147483547, 101, 1000);
    for (const chunk of [1, 7, 100]) assert.ok(whole.equals(exportBytes(kind, 2147483547, 101, chunk)), `${kind} ${chunk}`);
  }
  const tail = exportBytes("text", 2147483646, 2, 1);
  assert.equal(tail.subarray(2).toString("utf16le"), "〢一〤〧〤〨〣〦〤〦\r\n〢一〤〧〤〨〣〦〤〧\r\n");
});

test("a refused text is quoted whole up to 80 characters, longer ones shortened with their length", () => {
  const long = `${"1".repeat(40)}〡${"2".repeat(959)}x`;
  const cases = [
    // typed, quoted, shortened
    ["12a", "12a", false],
    ["9".repeat(79) + "x", "9".repeat(79) + "x", false],
    ["9".repeat(80) + "x", `${"9".repeat(32)}…${"9".repeat(31)}x`, true],
    [long, `${"1".repeat(32)}…${"2".repeat(31)}x`, true],
  ];
  for (const [typed, quoted, shortened] of cases) {
    const result = core.forward(typed);
    const length = [...typed].length;
    assert.deepEqual({ ok: result.ok, quoted: result.quoted, shortened: result.shortened, length: result.length, reason: result.reason },
                     { ok: false, quoted, shortened, length, reason: "is not a valid integer value" }, typed);
    assert.equal(result.message, `'${quoted}'${shortened ? ` (${length} characters)` : ""} is not a valid integer value.`);
  }
  assert.deepEqual(core.quote("〡".repeat(100)), { quoted: `${"〡".repeat(32)}…${"〡".repeat(32)}`, shortened: true, length: 100 });
  assert.equal(core.capacity, 8000000);
});

test("range bounds name the box that does not read", () => {
  assert.equal(core.readRange("x", "1").bound, "from");
  assert.equal(core.readRange("1", "y").bound, "to");
});

test("written amounts: writing and reading back", () => {
  const written = [
    // amount, unit, simplified, fullwidth zero, rows, line
    ["4250", "元", false, false, "〤〢〥\n千元", "〤〢〥 千元"],
    ["-0.5", "", false, true, "負０〥\n個位", "負０〥 個位"],
    ["120000000", "兩", true, false, "〡二\n亿兩", "〡二 亿兩"],
    ["30000", "", false, false, "〣萬", "〣萬"],
  ];
  for (const [amount, unit, simplified, zero, rows, line] of written) {
    const result = core.writeAmount(amount, unit, simplified, zero);
    assert.deepEqual([result.ok, result.rows, result.line], [true, rows, line], amount);
  }
  assert.equal(core.writeAmount("x", "", false, false).message, "'x' is not an amount.");
  assert.deepEqual([core.writeAmount("5", "千", false, false).reason, core.writeAmount("5", "千", false, false).quoted],
                   ["cannot be a unit: it begins like a place name", "千"]);
  assert.equal(core.readAmount("〤〢〥\n千元").text, "4250 元");
  assert.deepEqual([core.readAmount("千").ok, core.readAmount("千").message], [false, "'千' holds no digit."]);
});

test("every refusal carries its code, and the character it names", () => {
  const cases = [
    // result, code, detail
    [core.forward("12a"), "integer-invalid", ""],
    [core.readRange("1", "x"), "integer-invalid", ""],
    [core.writeAmount("1.2.3", "", false, false), "amount-not-an-amount", ""],
    [core.writeAmount("5", "千", false, false), "unit-like-place-name", ""],
    [core.readAmount("12"), "amount-already-number", ""],
    [core.readAmount("+〡"), "amount-stray-character", "+"],
    [core.readAmount("\u{1F34E}〡"), "amount-stray-character", "\u{1F34E}"],
  ];
  for (const [result, code, detail] of cases) assert.deepEqual([result.ok, result.code, result.detail], [false, code, detail], result.message);
  const codes = core.refusalCodes();
  assert.equal(new Set(codes).size, codes.length);
  // The picture faults are listed with the text refusals.
  for (const code of [...cases.map(([, code]) => code), "picture-no-numeral", "picture-too-many-pixels"])
    assert.ok(codes.includes(code), code);
});

// RGBA pixels of @p width x @p height paper, with black ink where @p ink(x, y) says.
function pixels(width, height, ink = () => false) {
  const data = new Uint8Array(width * height * 4).fill(255);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) if (ink(x, y)) data.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
  return data;
}

test("a picture's pixels prepared for the line model, or why not", () => {
  const stroke = (x, y) => x >= 10 && x < 14 && y >= 5 && y < 35;
  const cases = [
    // pixels, width, height, status
    [pixels(40, 40, stroke), 40, 40, "ok"],
    [pixels(40, 40), 40, 40, "noInk"],
    [pixels(40, 40, stroke), 40, 39, "badPixels"], // the data is longer than the size says
    [pixels(40, 40, stroke).subarray(4), 40, 40, "badPixels"],
    [new Uint8Array(0), 0, 0, "badPixels"],
    [new Uint8Array(0), -4, 10, "badPixels"],
    // Refused by its size alone, before its pixels are looked at.
    [new Uint8Array(0), 8000, 5001, "tooLarge"],
    [new Uint8Array(0), 2147483647, 2147483647, "tooLarge"],
  ];
  for (const [data, width, height, status] of cases) {
    const line = new core.PictureLine(data, width, height);
    try {
      assert.equal(line.status(), status, `${width} x ${height}`);
      if (status !== "ok") continue;
      const input = line.input();
      assert.equal(input.length, core.pictureInputHeight * core.pictureInputWidth);
      // Ink is 1, paper 0.
      assert.equal(Math.max(...input), 1);
      assert.equal(Math.min(...input), 0);
    } finally {
      line.delete();
    }
  }
  assert.equal(core.maxPicturePixels, 40000000);
});

test("the model's output decoded into digits, glyphs and confidences", () => {
  const stroke = (x, y) => x >= 10 && x < 70 && y >= 5 && y < 35;
  const frames = core.pictureInputWidth / 4;
  const classes = 11;
  // Logits class by class: each frame gives one class a high logit.
  const logits = (perFrame) => {
    const values = new Float32Array(classes * frames);
    perFrame.forEach(([cls, logit], t) => (values[cls * frames + t] = logit));
    return values;
  };
  const sure = 20;
  const blank = [0, sure];
  const cases = [
    // frames (class, logit), digits, glyphs, low glyphs
    [[blank, [2, sure], blank, [1, sure], [1, sure], blank, [10, sure]], "109", "〡〇〩", []],
    [[[5, sure], [5, sure], blank, [5, sure]], "44", "〤〤", []],
    // As the two-line notation writes a run of 〡: every second one horizontal, as quenzar-cli says.
    [[[2, sure], blank, [2, sure], blank, [2, sure]], "111", "〡一〡", []],
    [[blank, [4, 0.5], blank], "3", "〣", [0]],
    [[blank, blank], null, null, null],
  ];
  const line = new core.PictureLine(pixels(80, 40, stroke), 80, 40);
  try {
    assert.equal(line.status(), "ok");
    for (const [perFrame, digits, glyphs, low] of cases) {
      const filled = [...perFrame, ...Array(frames - perFrame.length).fill(blank)];
      const result = line.read(logits(filled));
      if (digits === null) {
        assert.deepEqual(result, { ok: false, reason: "noNumeral" });
        continue;
      }
      assert.equal(result.digits, digits);
      assert.equal(result.suzhou, glyphs);
      assert.deepEqual(result.glyphs.map((glyph) => glyph.glyph).join(""), glyphs);
      assert.deepEqual(result.glyphs.flatMap((glyph, i) => (glyph.low ? [i] : [])), low);
      for (const glyph of result.glyphs) {
        assert.equal(glyph.low, glyph.confidence < 0.9);
        const { x, y, width, height } = glyph.box;
        assert.ok(width > 0 && height > 0 && x >= 0 && y >= 0);
      }
    }
    // Logits of the wrong length are refused, not read past.
    assert.equal(line.read(new Float32Array(10)).ok, false);
    assert.equal(line.read(new Float32Array(classes * frames + 1)).ok, false);
    // A model of several member networks gives a block each: the line is read as the members
    // agree on it best, here two of three reading 44 where one reads 4.
    const member = (perFrame) => logits([...perFrame, ...Array(frames - perFrame.length).fill(blank)]);
    const fortyFour = member([[5, sure], [5, sure], blank, [5, sure]]);
    const four = member([[5, sure], [5, sure], [5, sure], [5, sure]]);
    const members = new Float32Array(3 * classes * frames);
    [four, fortyFour, fortyFour].forEach((block, k) => members.set(block, k * classes * frames));
    const agreed = line.read(members);
    assert.equal(agreed.ok, true);
    assert.equal(agreed.digits, "44");
    assert.equal(agreed.doubtful, true);
  } finally {
    line.delete();
  }
});

test("a large picture as a fresh core's first call: its memory grows before the pixels are put in", async () => {
  // 24 MB of pixels, more than a fresh module's memory: the view of the pixels must be taken
  // after the input area has grown, or it is a view of the old, detached memory.
  const width = 3000;
  const height = 2000;
  const data = pixels(width, height, (x, y) => x >= 1000 && x < 1040 && y >= 500 && y < 1500);
  const givers = [
    ["the pixels", () => data],
    ["a function that writes them", () => (area) => {
      assert.equal(area.length, width * height * 4);
      area.set(data);
    }],
  ];
  for (const [name, give] of givers) {
    const fresh = await QuenzarCore({ wasmBase64: wholeBase64 });
    const line = new fresh.PictureLine(give(), width, height);
    try {
      assert.equal(line.status(), "ok", name);
      assert.equal(Math.max(...line.input()), 1, name);
    } finally {
      line.delete();
    }
  }
});

test("a picture file is checked before the browser decodes it, a piece at a time", async () => {
  const { readFileSync } = await import("node:fs");
  const hostile = (name) => new Uint8Array(readFileSync(new URL(`../pictures/hostile/${name}`, import.meta.url)));
  const validation = new Uint8Array(readFileSync(new URL("../../recognition/model/data/images/1.png", import.meta.url)));
  const cases = [
    // file, what the check answers (fields compared)
    [validation, { ok: true, format: "png" }],
    [hostile("wide-40000x1000.png"), { ok: true, format: "png", width: 40000, height: 1000 }],
    [hostile("header-only.png"), { ok: true, format: "png", width: 6324, height: 6324 }],
    [hostile("header-only.webp"), { ok: true, format: "webp", width: 16383, height: 2441 }],
    [hostile("scan-bomb.jpg"), { ok: false, code: "picture-too-much-work", format: "JPEG" }],
    [hostile("scan-bomb-small.jpg"), { ok: false, code: "picture-too-much-work" }],
    [new Uint8Array(0), { ok: false, code: "picture-empty" }],
    [new TextEncoder().encode("GIF89a\x01\x00\x01\x00;"), { ok: false, code: "picture-not-a-picture" }],
    [new Uint8Array([0xff, 0xd8, 0xff]), { ok: false, code: "picture-damaged", format: "JPEG" }],
    // The page reads no TIFF, whole or damaged: browsers cannot decode it.
    [hostile("tiff-loop.tif"), { ok: false, code: "picture-not-a-picture", format: "TIFF" }],
    [hostile("tiff-strip-cut-short.tif"), { ok: false, code: "picture-not-a-picture", format: "TIFF" }],
    [new Uint8Array([0x4d, 0x4d, 0, 42, 0, 0, 0, 8]), { ok: false, code: "picture-not-a-picture", format: "TIFF" }],
  ];
  for (const [bytes, expected] of cases) {
    const answer = core.checkPicture(bytes);
    for (const [field, value] of Object.entries(expected)) assert.equal(answer[field], value, JSON.stringify(answer));
    if (!answer.ok) assert.match(answer.message, /\S/);
  }
  // A file larger than the check's piece of one mebibyte: a bomb's scans after the first piece.
  const bomb = hostile("scan-bomb.jpg");
  const padded = new Uint8Array((3 << 20) + bomb.length);
  padded.set(bomb.subarray(0, 2));
  padded.set([0xff, 0xfe], 2); // a comment marker whose body is skipped, then another, ...
  let at = 2;
  while (at + 65537 < (3 << 20)) {
    padded.set([0xff, 0xfe, 0xff, 0xff], at);
    at += 65537;
  }
  padded.set(bomb.subarray(2), at);
  assert.equal(core.checkPicture(padded.subarray(0, at + bomb.length - 2)).code, "picture-too-much-work");
});

test("a page read in stages: the candidates' inputs, their logits, the amounts with boxes in the page", () => {
  // One stroke-drawn row in the page's upper left; the rest is paper.
  const width = 400;
  const height = 300;
  const row = (x, y) => x >= 20 && x < 100 && y >= 20 && y < 50 && (x % 20 < 6);
  const frames = core.pictureInputWidth / 4;
  const logits = new Float32Array(11 * frames);
  // Every frame blank but three: 4, 2 and 5 (a row of fewer digits is an amount only with a
  // place row read).
  for (let t = 0; t < frames; ++t) logits[t] = 20;
  for (const [t, digit] of [[3, 4], [6, 2], [9, 5]]) {
    logits[t] = 0;
    logits[(digit + 1) * frames + t] = 20;
  }
  const job = new core.PageJob((area) => area.set(pixels(width, height, row)), width, height);
  try {
    assert.equal(job.begin().ok, true);
    // The core asks for the line model's runs first.
    const batch = job.next();
    assert.equal(batch.model, "digits");
    assert.ok(batch.count >= 1);
    // Logits of the wrong size, or for a run that is not there, are refused.
    assert.equal(job.give(0, new Float32Array(5)), false);
    assert.equal(job.give(batch.count, logits), false);
    for (let i = 0; i < batch.count; ++i) {
      assert.equal(job.input(i).length, core.pictureInputHeight * core.pictureInputWidth);
      assert.equal(job.give(i, logits), true);
    }
    // Then the place model's, if any; left unread here.
    const places = job.next();
    assert.ok(["places", ""].includes(places.model), places.model);
    for (let i = 0; i < places.count; ++i) assert.equal(job.input(i).length, core.pictureInputHeight * core.pictureInputWidth);
    const page = job.finish("a & b.png");
    assert.deepEqual([page.file, page.width, page.height], ["a & b.png", width, height]);
    assert.ok(page.amounts.length >= 1);
    for (const amount of page.amounts) {
      assert.equal(amount.digits, "425");
      assert.equal(amount.glyphs.map((glyph) => glyph.glyph).join(""), "〤〢〥");
      // Never guessed: no place row read, no value.
      assert.equal(amount.value, null);
      assert.equal(amount.corrected, false);
      const { x, y, width: w, height: h } = amount.box;
      assert.ok(x >= 0 && y >= 0 && x + w <= width && y + h <= height, JSON.stringify(amount.box));
    }
  } finally {
    job.delete();
  }
});

test("a page the core refuses, or too large to hold", () => {
  const cases = [
    // width, height, fill, code
    [8000, 5001, () => {}, "picture-too-many-pixels"],
    [0, 10, () => {}, "picture-too-many-pixels"],
  ];
  for (const [width, height, fill, code] of cases) {
    const job = new core.PageJob(fill, width, height);
    try {
      assert.equal(job.begin().code, code, `${width} x ${height}`);
    } finally {
      job.delete();
    }
  }
  // A blank page has no amount.
  const job = new core.PageJob((area) => area.set(pixels(50, 40)), 50, 40);
  try {
    assert.equal(job.begin().ok, true);
    for (let batch = job.next(); batch.model === "digits"; batch = job.next())
      for (let i = 0; i < batch.count; ++i) job.give(i, new Float32Array(11 * core.pictureInputWidth / 4));
    assert.deepEqual(job.finish("blank.png").amounts, []);
  } finally {
    job.delete();
  }
});

test("an amount corrected through the review: the value by the rule of written amounts, bad entries refused", () => {
  const cases = [
    // field, typed, { digits, value, place, unit } or the refusal's code
    ["digits", "4022", { digits: "4022", value: null, place: "", unit: "" }],
    ["place", "十", { digits: "4022", value: "40.22", place: "十", unit: "" }],
    ["unit", "元", { digits: "4022", value: "40.22", place: "十", unit: "元" }],
    // The Suzhou cell's glyphs are the digits, in either form of 〡 〢 〣.
    ["row", "〤〇二〢", { digits: "4022", value: "40.22", place: "十", unit: "元" }],
    ["digits", "４０２２", { digits: "4022", value: "40.22", place: "十", unit: "元" }],
    // A place carrying its unit sets both.
    ["place", "萬元", { digits: "4022", value: "40220", place: "萬", unit: "元" }],
    ["place", "萬萬", "review-not-a-place"],
    ["place", "x", "review-not-a-place"],
    ["digits", "40a2", "review-not-a-digit"],
    ["digits", "", "review-digits-empty"],
    ["unit", "〢元", "review-not-a-unit"],
  ];
  const amount = { digits: "7", value: null, unit: "", place: "", place_row: "", confidence: 0, digits_confidence: 0.5,
                   place_confidence: 0, box: { x: 1, y: 2, width: 30, height: 10 }, place_box: null, glyphs: [], doubtful: true };
  const review = new core.Review({ width: 200, height: 100, layout: "lines", amounts: [amount] });
  try {
    assert.equal(review.state().doubtfulCount, 1);
    // Given as read, its confidences kept.
    assert.deepEqual(["confidence", "digits_confidence", "place_confidence"].map((name) => review.state().amounts[0][name]), [0, 0.5, 0]);
    let changes = 0;
    for (const [field, typed, expected] of cases) {
      const result = review.edit(0, field, typed);
      if (result.changed) ++changes;
      const label = `${field} ${typed}`;
      if (typeof expected === "string") {
        assert.deepEqual([result.ok, result.code], [false, expected], label);
        assert.equal(result.quoted, typed.trim(), label);
        continue;
      }
      assert.equal(result.ok, true, `${label}: ${result.message}`);
      const [shown] = review.state().amounts;
      assert.deepEqual({ digits: shown.digits, value: shown.value, place: shown.place, unit: shown.unit }, expected, label);
      // Typed by a person: no longer doubtful, sure, and saved as corrected.
      assert.deepEqual([shown.status, shown.still_doubtful, shown.confidence, shown.corrected], ["corrected", false, 1, true], label);
    }
    // Every accepted edit is one undo; the refused ones none.
    let undone = 0;
    while (review.undo() >= 0) ++undone;
    // The same digits typed again, in another form, change nothing and push nothing.
    assert.equal(changes, 4);
    assert.equal(undone, changes);
    assert.deepEqual([review.state().amounts[0].digits, review.state().doubtfulCount], ["7", 1]);
    assert.ok(core.placeVocabulary().includes("萬元"));
  } finally {
    review.delete();
  }
});

test("a page's documents: CSV with its mark, PAGE XML with corrections, JSON", () => {
  const amount = (fields) => ({
    place: "", unit: "", place_row: "", digits: "", value: null, confidence: 0.5, place_confidence: 0,
    box: { x: 1, y: 2, width: 30, height: 10 }, place_box: null, glyphs: [], ...fields,
  });
  const page = {
    width: 200, height: 100, layout: "lines",
    amounts: [
      amount({ digits: "4022", value: "40.22", place: "十", unit: "元", place_row: "十元", place_box: { x: 1, y: 14, width: 8, height: 12 },
               glyphs: [{ digit: 4, confidence: 0.99, box: { x: 1, y: 2, width: 7, height: 10 } }], corrected: true }),
      amount({ digits: "7", unit: "=SUM(A1)" }),
    ],
  };
  const decode = (bytes) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
  // Written by the review the amounts are given to, the first one typed over by the person.
  const review = new core.Review({ ...page, amounts: page.amounts.map((a) => ({ ...a, status: a.corrected ? "corrected" : "read" })) });
  const document = (kind, name, created) => review.document(kind, name, created);
  const csv = document("csv", 'a "b", c.png');
  assert.deepEqual([...csv.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  // The records by the header's names: the CSV's columns are the documents' to choose.
  const [header, ...records] = decode(csv.subarray(3)).split("\r\n");
  const names = header.split(",");
  assert.equal(records.pop(), "");
  const fields = (record) => {
    const cells = record.match(/("([^"]|"")*"|[^,]*)(,|$)/g).slice(0, names.length).map((cell) => cell.replace(/,$/, ""));
    return Object.fromEntries(names.map((name, i) => [name, cells[i]]));
  };
  const wanted = ["file", "value", "unit", "place", "digits", "x", "y", "width", "height", "confidence"];
  assert.deepEqual(records.map(fields).map((record) => wanted.map((name) => record[name])), [
    ['"a ""b"", c.png"', "40.22", "元", "十", "4022", "1", "2", "30", "10", "0.5000"],
    ['"a ""b"", c.png"', "", "'=SUM(A1)", "", "7", "1", "2", "30", "10", "0.5000"],
  ]);
  if (names.includes("corrected")) assert.deepEqual(records.map(fields).map((record) => record.corrected), ["true", "false"]);
  const xml = decode(document("pageXml", "a&<b>.png", "2026-01-02T03:04:05"));
  assert.match(xml, /imageFilename="a&amp;&lt;b(&gt;|>).png"/);
  assert.match(xml, /<Created>2026-01-02T03:04:05<\/Created>/);
  // Only the corrected amount carries the mark, and only a known value its decimal.
  assert.equal(xml.match(/corrected:true/g).length, 1);
  assert.equal(xml.match(/dataType="xsd:decimal"/g).length, 1);
  assert.match(xml, /<Unicode>40.22<\/Unicode>/);
  const json = JSON.parse(decode(document("json", "p.png")));
  assert.deepEqual(json.amounts.map((a) => [a.digits, a.value, a.unit]), [["4022", "40.22", "元"], ["7", null, "=SUM(A1)"]]);
  assert.equal(json.amounts[0].glyphs[0].glyph, "〤");
  assert.deepEqual(json.amounts.map((a) => a.corrected), [true, false]);
  review.delete();
});
