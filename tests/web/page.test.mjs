// SPDX-License-Identifier: MIT
// The page in Chromium, used as a user would: typing, clicking, scrolling, downloading. Its
// results are compared with quenzar-cli's, which calls the same core.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, openPage } from "./browser.mjs";

const cli = process.env.QUENZAR_CLI;

// quenzar-cli on one line of standard input: its output line, or its message without the
// program's name and the line's number.
function cliLine(command, text, options = []) {
  const run = spawnSync(cli, [command, ...options], { input: `${text}\n`, encoding: "utf8" });
  if (run.status === 0) return { text: run.stdout.replace(/\n$/, "") };
  // A wrong call (a unit that is no unit) follows its message with the usage.
  return { message: run.stderr.split("\n")[0].replace(/^quenzar-cli: (line 1: )?/, "") };
}

function cliRange(from, to) {
  return execFileSync(cli, ["range", String(from), String(to)], { encoding: "utf8" }).split("\n").slice(0, -1);
}

let chromium;
let page;
let downloads;

before(async () => {
  chromium = await launch();
  page = await openPage(chromium.browser);
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-downloads-"));
  const cdp = await chromium.browser.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
});

after(async () => {
  await chromium?.close();
  if (downloads) fs.rmSync(downloads, { recursive: true, force: true });
});

// Replaces a field's text by typing, as a user does: select all, delete, type.
async function typeInto(id, text) {
  await page.click(`#${id}`, { clickCount: 3 });
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.press("Backspace");
  if (text) await page.keyboard.type(text);
}

const textOf = (selector) => page.$eval(selector, (element) => element.textContent);
const message = () => page.$eval("#message", (element) => (element.hidden ? "" : element.textContent));

// The rows on screen: [number, text].
const visibleRows = () =>
  page.$$eval("#range-list [data-n]:not([hidden])", (rows) => rows.map((row) => [Number(row.dataset.n), row.textContent]));

describe("conversions as the user types, equal to quenzar-cli's", () => {
  const forward = ["1234", "10", "-10", "007", "$ff", "0X1F", "  42", "-2147483648", "2147483647",
                   "2147483648", "12a", "", "1 2", "<b>7</b>", "1000000", "-0"];
  test("forward", async () => {
    for (const typed of forward) {
      // The result before the last keystroke, which a rejected text leaves standing.
      await typeInto("forward-input", typed.slice(0, -1));
      const before = await textOf("#forward-output");
      if (typed) await page.keyboard.type(typed.slice(-1));
      const expected = cliLine("encode", typed);
      if (expected.text !== undefined) {
        assert.equal(await textOf("#forward-output"), expected.text, typed);
      } else {
        // A rejected text leaves the last result, and the message is plain text.
        assert.equal(await message(), expected.message, typed);
        assert.equal(await textOf("#forward-output"), before, typed);
        assert.equal(await page.$eval("#message", (box) => box.children.length), 0);
      }
    }
    await typeInto("forward-input", "5");
    assert.equal(await message(), "", "a good text takes its message away");
  });

  test("reverse", async () => {
    for (const typed of ["〡二〣〤〥〦", "〤十", "〡千", "三二一", "abc", "〇〸廿"]) {
      await typeInto("reverse-input", typed);
      assert.equal(await textOf("#reverse-output"), cliLine("decode", typed).text, typed);
    }
  });

  test("Enter converts again", async () => {
    await typeInto("forward-input", "12a");
    await page.$eval("#message", (box) => (box.textContent = ""));
    await page.keyboard.press("Enter");
    assert.equal(await message(), "'12a' is not a valid integer value.");
    await typeInto("forward-input", "1");
  });
});

describe("the range list", () => {
  test("a bound that does not read empties the list and names the first box", async () => {
    await typeInto("range-from", "abc");
    await typeInto("range-to", "x");
    assert.equal(await message(), "'abc' is not a valid integer value.");
    assert.deepEqual(await visibleRows(), []);
    await typeInto("range-from", "5");
    await typeInto("range-to", "4");
    assert.equal(await message(), "");
    assert.deepEqual(await visibleRows(), []);
  });

  test("the whole 32-bit range, scrolled to its end and to a typed line", async () => {
    await typeInto("range-from", "-2147483648");
    await typeInto("range-to", "2147483647");
    assert.match(await textOf("#range-count"), /4294967296/);
    let rows = await visibleRows();
    assert.deepEqual(rows.slice(0, 3), cliRange(-2147483648, -2147483646).map((line, i) => [-2147483648 + i, line]));

    // The keyboard: End selects the last line and shows it.
    await page.focus("#range-list");
    await page.keyboard.press("End");
    rows = await visibleRows();
    assert.deepEqual(rows.at(-1), [2147483647, cliRange(2147483646, 2147483647)[1]]);
    assert.equal(await page.$eval("#range-list", (list) => list.getAttribute("aria-activedescendant")), "row-2147483647");
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.$eval("#range-list", (list) => list.getAttribute("aria-activedescendant")), "row-2147483646");

    // The scroll bar, dragged to the top and to the bottom.
    await page.$eval("#range-list", (list) => (list.scrollTop = 0));
    await page.waitForFunction(() => document.querySelector("#range-list [data-n]").dataset.n === "-2147483648");
    await page.$eval("#range-list", (list) => (list.scrollTop = list.scrollHeight));
    await page.waitForFunction(() => [...document.querySelectorAll("#range-list [data-n]:not([hidden])")].at(-1).dataset.n === "2147483647");

    // The wheel moves by rows, also where the scroll bar cannot.
    await page.$eval("#range-list", (list) => (list.scrollTop = 0));
    await page.waitForFunction(() => document.querySelector("#range-list [data-n]").dataset.n === "-2147483648");
    const box = await (await page.$("#range-list")).boundingBox();
    await page.mouse.move(box.x + 50, box.y + 50);
    await page.mouse.wheel({ deltaY: 240 });
    await page.waitForFunction(() => document.querySelector("#range-list [data-n]").dataset.n !== "-2147483648");
    const firstAfterWheel = (await visibleRows())[0][0];
    assert.ok(firstAfterWheel > -2147483648 && firstAfterWheel <= -2147483638, String(firstAfterWheel));

    // A typed line number: line 2147483649 is the number 0.
    await typeInto("range-jump", "2147483649");
    await page.keyboard.press("Enter");
    rows = await visibleRows();
    assert.deepEqual(rows[0], [0, "0 : ０"]);
    const [first, last] = [rows[0][0], rows.at(-1)[0]];
    assert.deepEqual(rows.map(([, line]) => line), cliRange(first, last));

    await typeInto("range-jump", "4294967297");
    await page.keyboard.press("Enter");
    assert.equal(await message(), "'4294967297' 不是 1 到 4294967296 之間的行號。");
    await page.click("#range-jump-go");
    assert.match(await message(), /4294967297/);
  });

  test("an export beyond the capacity is refused with a message", async () => {
    await typeInto("range-from", "1");
    await typeInto("range-to", "8000001");
    await page.click("#export-text");
    assert.equal(await message(), "The range holds 8000001 numbers, more than the 8000000 lines a preview can hold.");
    assert.deepEqual(fs.readdirSync(downloads), []);
  });
});

async function downloaded(name) {
  const file = path.join(downloads, name);
  for (let i = 0; i < 600 && !fs.existsSync(file); ++i) await new Promise((resolve) => setTimeout(resolve, 100));
  return fs.readFileSync(file);
}

describe("exports", () => {
  test("the text file equals quenzar-cli export's, byte for byte, while the page stays usable", async () => {
    const [from, to] = [-5, 1500000];
    await typeInto("range-from", String(from));
    await typeInto("range-to", String(to));
    // The export yields between chunks: a keystroke handled there converts at once, and a
    // second export cannot start.
    const during = await page.evaluate(async () => {
      document.querySelector("#export-text").click();
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(null);
      });
      const input = document.querySelector("#forward-input");
      input.value = "77";
      input.dispatchEvent(new InputEvent("input"));
      // A new range shows at once; the running export keeps the range it started with.
      const to = document.querySelector("#range-to");
      to.value = "3";
      to.dispatchEvent(new InputEvent("input"));
      document.querySelector("#export-csv").click();
      return [document.querySelector("#forward-output").textContent, document.querySelector("#export-csv").disabled,
              document.querySelectorAll("#range-list [data-n]:not([hidden])").length];
    });
    assert.deepEqual(during, ["〧〧", true, 9]);
    const file = await downloaded(`quenzar-${from}-${to}.txt`);

    const reference = path.join(downloads, "reference.txt");
    execFileSync("sh", ["-c", '"$0" range "$1" "$2" | "$0" export "$3"', cli, String(from), String(to), reference]);
    assert.ok(file.equals(fs.readFileSync(reference)), "same bytes as quenzar-cli export");
    assert.equal(await page.$eval("#export-csv", (button) => button.disabled), false);
    assert.equal(fs.readdirSync(downloads).filter((name) => name.endsWith(".csv")).length, 0);
  });

  test("an empty range gives the file's mark alone", async () => {
    await typeInto("range-from", "5");
    await typeInto("range-to", "4");
    await page.click("#export-text");
    assert.deepEqual([...(await downloaded("quenzar-5-4.txt"))], [0xff, 0xfe]);
  });

  test("the CSV file: a mark, then one record a line", async () => {
    await typeInto("range-from", "9");
    await typeInto("range-to", "12");
    await page.click("#export-csv");
    const file = await downloaded("quenzar-9-12.csv");
    assert.equal(file.toString("utf8"), "\ufeff9,〩\r\n10,十\r\n11,〡一\r\n12,〡二\r\n");
  });
});

describe("written amounts, equal to quenzar-cli write and read", () => {
  const amounts = [
    // amount, unit, simplified place names, zero as ０
    ["4250", "元", false, false],
    ["-120000000", "兩", true, false],
    ["0.05", "", false, true],
    ["30000", "", false, false],
    ["1010", "", false, false],
    ["12x", "元", false, false],
    ["5", "千", false, false],
  ];
  test("written as two rows and as one line", async () => {
    for (const [amount, unit, simplified, zero] of amounts) {
      await typeInto("amount-input", amount);
      await typeInto("amount-unit", unit);
      if ((await page.$eval("#amount-simplified", (box) => box.checked)) !== simplified) await page.click("#amount-simplified");
      if ((await page.$eval("#amount-fullwidth-zero", (box) => box.checked)) !== zero) await page.click("#amount-fullwidth-zero");
      const options = [...(unit ? ["--unit", unit] : []), ...(simplified ? ["--simplified"] : []), ...(zero ? ["--zero=０"] : [])];
      const line = cliLine("write", amount, [...options, "--one-line"]);
      if (line.message !== undefined) {
        assert.equal(await message(), line.message, amount);
        continue;
      }
      assert.equal(await message(), "", amount);
      assert.equal(await textOf("#amount-line"), line.text, amount);
      const rows = await page.$$eval("#amount-rows > div", (divs) => divs.map((div) => div.textContent));
      assert.equal(rows.join("\n"), cliLine("write", amount, options).text, amount);
    }
  });

  test("the place row stands under the first digit, after the sign", async () => {
    await typeInto("amount-input", "-42");
    await typeInto("amount-unit", "元");
    const [digit, place] = await page.$$eval("#amount-rows > div", (rows) => {
      const range = document.createRange();
      range.setStart(rows[0].firstChild, 1);
      range.setEnd(rows[0].firstChild, 2);
      const placeText = document.createRange();
      placeText.selectNodeContents(rows[1]);
      return [range.getBoundingClientRect().left, placeText.getBoundingClientRect().left];
    });
    assert.ok(Math.abs(digit - place) < 2, `${digit} ${place}`);
    // Copying waits for the clipboard, so the button's feedback comes a moment after the click.
    await page.click("#amount-line-copy");
    await page.waitForFunction(() => document.querySelector("#amount-line-copy").textContent === "已複製");
  });

  test("a pasted written amount gives its value and unit", async () => {
    for (const record of ["〤〢〥 千元", "負〡二\n亿兩", "〸元", "千"]) {
      await page.$eval("#read-input", (area, text) => {
        area.value = text;
        area.dispatchEvent(new InputEvent("input", { inputType: "insertFromPaste" }));
      }, record);
      const expected = spawnSync(cli, ["read"], { input: `${record}\n`, encoding: "utf8" });
      if (expected.status === 0) assert.equal(await textOf("#read-output"), expected.stdout.replace(/\n$/, ""), record);
      else assert.equal(await message(), expected.stderr.replace(/^quenzar-cli: (line 1: )?/, "").replace(/\n$/, ""), record);
    }
  });
});

describe("the page", () => {
  test("switches language and keeps the choice", async () => {
    assert.equal(await page.$eval("html", (html) => html.lang), "zh-Hant");
    assert.equal(await textOf("#forward-title"), "阿拉伯數字 -> 花碼");
    await page.click("#language");
    assert.equal(await textOf("#forward-title"), "Arabic number -> Suzhou numerals");
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.$eval("html", (html) => html.lang), "en");
    assert.equal(await textOf("#export-text"), "Save as txt file...");
    await page.click("#language");
    assert.equal(await textOf("#forward-title"), "阿拉伯數字 -> 花碼");
  });

  test("every field is labelled and the embedded font shows the glyphs", async () => {
    const unlabelled = await page.$$eval("input, textarea, output, [role=listbox]", (fields) =>
      fields.filter((field) => !(field.labels?.length || field.getAttribute("aria-label"))).map((field) => field.id));
    assert.deepEqual(unlabelled, []);
    // The font's style sheet loads beside the scripts and applies to the screen once loaded;
    // then loading is lazy: ask for the face with the glyphs, and check that it covers them all.
    await page.waitForFunction(() => [...document.styleSheets].some((sheet) =>
      sheet.href?.endsWith("/quenzar-glyphs.css") && matchMedia(sheet.media.mediaText || "all").matches));
    const fonts = await page.evaluate(async () => {
      const glyphs = "〡〢〣〤〥〦〧〨〩０十千萬";
      const faces = await document.fonts.load("16px 'Quenzar Glyphs'", glyphs);
      return {
        faces: faces.length,
        covered: document.fonts.check("16px 'Quenzar Glyphs'", glyphs),
        used: getComputedStyle(document.querySelector("#forward-output")).fontFamily.split(",")[0],
      };
    });
    assert.deepEqual(fonts, { faces: 1, covered: true, used: '"Quenzar Glyphs"' });
  });
});
