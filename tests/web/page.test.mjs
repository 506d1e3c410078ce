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
// The message of the last rejected entry, where it shows; empty when none stands.
const message = () =>
  page.evaluate(() => {
    const shown = document.getElementById("message");
    return shown && !shown.closest("[hidden]") ? shown.textContent : "";
  });

async function setLanguage(language) {
  if ((await page.$eval("html", (html) => html.lang)) !== language) await page.click("#language");
}

// Sets a field's value as a paste would, one input event for the whole text.
const paste = (id, text) =>
  page.$eval(`#${id}`, (field, text) => {
    field.value = text;
    field.dispatchEvent(new InputEvent("input", { inputType: "insertFromPaste" }));
  }, text);

// The rows on screen: [number, text].
const visibleRows = () =>
  page.$$eval("#range-list [data-n]:not([hidden])", (rows) => rows.map((row) => [Number(row.dataset.n), row.textContent]));

describe("conversions as the user types, equal to quenzar-cli's", () => {
  before(() => setLanguage("en"));
  after(() => setLanguage("zh-Hant"));
  const forward = ["1234", "10", "-10", "007", "$ff", "0X1F", "  42", "-2147483648", "2147483647",
                   "2147483648", "12a", "", "1 2", "<b>7</b>", "1000000", "-0"];
  test("forward", async () => {
    for (const typed of forward) {
      // The result before the last keystroke, which a rejected text leaves standing.
      await typeInto("forward-input", typed);
      const expected = cliLine("encode", typed);
      if (expected.text !== undefined) {
        assert.equal(await textOf("#forward-output"), expected.text, typed);
      } else {
        // A rejected text leaves no result, and the message is plain text.
        assert.equal(await message(), expected.message, typed);
        assert.equal(await textOf("#forward-output"), "", typed);
        assert.equal(await page.$eval("#message", (box) => box.querySelectorAll(":not(span)").length), 0);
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
    await page.focus("#forward-input");
    await page.keyboard.press("Enter");
    assert.equal(await message(), "'12a' is not a valid integer value.");
    await typeInto("forward-input", "1");
  });
});

describe("the range list", () => {
  test("a bound that does not read empties the list and names the first box", async () => {
    await typeInto("range-from", "abc");
    await typeInto("range-to", "x");
    assert.equal(await message(), "「abc」不是有效的整數。");
    assert.deepEqual(await page.$$eval("[aria-invalid=true]", (fields) => fields.map((field) => field.id)), ["range-from"]);
    assert.deepEqual(await visibleRows(), []);
    await typeInto("range-from", "5");
    await typeInto("range-to", "4");
    assert.equal(await message(), "");
    assert.deepEqual(await visibleRows(), []);
  });

  test("the whole 32-bit range, scrolled to its end and to a typed line", async () => {
    await typeInto("range-from", "-2147483648");
    await typeInto("range-to", "2147483647");
    assert.equal(await textOf("#range-count"), "共 4,294,967,296 行");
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
    assert.equal(await message(), "「4294967297」不是 1 到 4,294,967,296 之間的行號。");
    await page.click("#range-jump-go");
    assert.match(await message(), /4294967297/);
  });

  test("arrows of the scroll bar move the list one row, in any range", async () => {
    for (const [from, to] of [["1", "1000"], ["-2147483648", "2147483647"]]) {
      await typeInto("range-from", from);
      await typeInto("range-to", to);
      const box = await page.$eval("#range-list", (list) => {
        list.scrollIntoView({ block: "center" });
        const rect = list.getBoundingClientRect();
        return { right: rect.right - 1, top: rect.top + 1, bottom: rect.bottom - 1, bar: list.offsetWidth - list.clientWidth - 2 };
      });
      assert.ok(box.bar > 0, "the list shows a scroll bar");
      const first = async () => (await visibleRows())[0][0];
      const start = await first();
      const x = box.right - box.bar / 2;
      for (const [y, expected] of [[box.bottom - box.bar / 2, start + 1], [box.bottom - box.bar / 2, start + 2], [box.top + box.bar / 2, start + 1]]) {
        await page.mouse.click(x, y);
        // Let a smooth step of the browser's end, which the list undoes.
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.equal(await first(), expected, `${from}..${to}`);
      }
    }
  });

  test("after a wheel scroll the active option is the first row shown; a jump selects and announces", async () => {
    for (const [from, to] of [["1", "1000"], ["-2147483648", "2147483647"]]) {
      await typeInto("range-from", from);
      await typeInto("range-to", to);
      // The list takes the range at once, but a wheel turned before the browser has painted it
      // may be dropped (one run in three on a busy machine): the wheel waits for two frames,
      // and is turned again while the view has not moved.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const moved = () => page.evaluate(() => document.querySelector("#range-list").scrollTop > 0 ||
                                              document.querySelector("#range-list [data-n]").dataset.index !== "0");
      for (let turn = 0; turn < 50 && !(await moved()); ++turn) {
        const box = await (await page.$("#range-list")).boundingBox();
        await page.mouse.move(box.x + 50, box.y + 50);
        await page.mouse.wheel({ deltaY: 2400 });
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.ok(await moved(), `${from}..${to}: the wheel moved nothing`);
      await new Promise((resolve) => setTimeout(resolve, 300));
      const active = await page.$eval("#range-list", (list) => {
        const row = document.getElementById(list.getAttribute("aria-activedescendant"));
        const rows = [...list.querySelectorAll("[data-n]:not([hidden])")].filter((r) => r.getBoundingClientRect().top >= list.getBoundingClientRect().top - 0.5);
        return row && { selected: row.getAttribute("aria-selected"), index: Number(row.dataset.index), firstShown: Number(rows[0].dataset.index) };
      });
      assert.ok(active && active.index > 0, `${from}..${to}: ${JSON.stringify(active)}`);
      assert.deepEqual([active.selected, active.index], ["true", active.firstShown], `${from}..${to}`);
    }
    await typeInto("range-jump", "500");
    await page.keyboard.press("Enter");
    const jumped = await page.$eval("#range-list", (list) => {
      const row = document.getElementById(list.getAttribute("aria-activedescendant"));
      return [row.dataset.n, row.getAttribute("aria-selected")];
    });
    assert.deepEqual(jumped, ["-2147483149", "true"]);
    await page.waitForFunction(() => document.querySelector("#announcer").textContent !== "");
    assert.equal(await textOf("#announcer"), `第 500 行：${cliRange(-2147483149, -2147483149)[0]}`);
  });

  test("jumping in an empty list says the list is empty", async () => {
    await typeInto("range-from", "5");
    await typeInto("range-to", "4");
    assert.equal(await textOf("#range-count"), "沒有數字");
    await typeInto("range-jump", "1");
    await page.keyboard.press("Enter");
    assert.equal(await message(), "清單是空的，沒有可跳到的行。");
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
    assert.equal(await page.$eval("#export-cancel", (button) => button.hidden), false);
    const file = await downloaded(`quenzar-${from}-${to}.txt`);

    const reference = path.join(downloads, "reference.txt");
    execFileSync("sh", ["-c", '"$0" range "$1" "$2" | "$0" export "$3"', cli, String(from), String(to), reference]);
    assert.ok(file.equals(fs.readFileSync(reference)), "same bytes as quenzar-cli export");
    assert.equal(await page.$eval("#export-csv", (button) => button.disabled), false);
    assert.equal(fs.readdirSync(downloads).filter((name) => name.endsWith(".csv")).length, 0);
  });

  test("an export is cancelled by its button or by Escape, and nothing is downloaded", async () => {
    await typeInto("range-from", "1");
    await typeInto("range-to", "6000000");
    for (const how of ["button", "Escape"]) {
      await page.click("#export-text");
      assert.equal(await page.evaluate(() => document.activeElement.id), "export-cancel");
      await page.waitForFunction(() => /匯出中… [1-9]/.test(document.querySelector("#export-progress").textContent));
      if (how === "button") await page.click("#export-cancel");
      else await page.keyboard.press("Escape");
      await page.waitForFunction(() => document.querySelector("#export-cancel").hidden);
      assert.equal(await textOf("#export-progress"), "已取消匯出，沒有下載任何檔案。", how);
      assert.deepEqual(await page.$$eval("#export-text, #export-csv", (buttons) => buttons.map((button) => button.disabled)), [false, false]);
      assert.equal(await page.evaluate(() => document.activeElement.id), "export-text", how);
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.ok(!fs.readdirSync(downloads).some((name) => name.startsWith("quenzar-1-6000000")));
  });

  const refused = [
    // from, to, the message, in each language
    ["1", "8000001", "一次最多匯出 8,000,000 行，這個範圍有 8,000,001 行；請縮小範圍。",
     "An export holds at most 8,000,000 lines, and this range has 8,000,001: choose a smaller range."],
    ["5", "4", "範圍內沒有數字，沒有可匯出的行。", "The range is empty: there is nothing to export."],
  ];
  test("a range beyond the capacity, or an empty one, gives a message beside the buttons and no file", async () => {
    for (const [from, to, chinese, english] of refused) {
      await typeInto("range-from", from);
      await typeInto("range-to", to);
      for (const [button, language, expected] of [["#export-text", "zh-Hant", chinese], ["#export-csv", "en", english]]) {
        await setLanguage(language);
        await page.click(button);
        assert.equal(await message(), expected);
        assert.equal(await page.$eval("#message", (shown) => shown.closest(".error").id), "export-error");
      }
      await setLanguage("zh-Hant");
      // The next action takes the message away.
      await typeInto("forward-input", "1");
      assert.equal(await message(), "");
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.ok(!fs.readdirSync(downloads).some((name) => name.startsWith(`quenzar-${from}-${to}`)), `${from}..${to}`);
    }
  });

  test("the CSV file: a mark, then one record a line", async () => {
    await typeInto("range-from", "9");
    await typeInto("range-to", "12");
    await page.click("#export-csv");
    const file = await downloaded("quenzar-9-12.csv");
    assert.equal(file.toString("utf8"), "\ufeff9,〩\r\n10,十\r\n11,〡一\r\n12,〡二\r\n");
    assert.equal(await textOf("#export-progress"), "已匯出 4 行。");

    // Where the browser gives the page no worker, or one that cannot run, the page makes the
    // file itself.
    const refusals = [
      ["13", function () {
        throw new DOMException("no worker here", "SecurityError");
      }],
      ["14", function () {
        this.postMessage = () => setTimeout(() => this.onerror(new ErrorEvent("error", { message: "refused" })), 0);
        this.terminate = () => {};
      }],
    ];
    for (const [to, refusal] of refusals) {
      await page.evaluate((refusal) => {
        window.SavedWorker ??= window.Worker;
        window.Worker = (0, eval)(`(${refusal})`);
      }, refusal.toString());
      try {
        await typeInto("range-to", to);
        await page.click("#export-csv");
        const again = await downloaded(`quenzar-9-${to}.csv`);
        assert.equal(again.toString("utf8"), `\ufeff9,〩\r\n10,十\r\n11,〡一\r\n12,〡二\r\n13,〡三\r\n${to === "14" ? "14,〡〤\r\n" : ""}`);
      } finally {
        await page.evaluate(() => (window.Worker = window.SavedWorker));
      }
    }
    // The next action takes the export's outcome away.
    await typeInto("reverse-input", "〡");
    assert.equal(await textOf("#export-progress"), "");
  });
});

describe("written amounts, equal to quenzar-cli write and read", () => {
  before(() => setLanguage("en"));
  after(() => setLanguage("zh-Hant"));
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
    await page.waitForFunction(() => document.querySelector("#copy-status").textContent === "The one line is copied.");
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
    await paste("read-input", "〤〢〥\n千元");
  });
});

describe("never a stale result", () => {
  const rejected = [
    // field, a good text, a rejected one, the outputs emptied, the buttons disabled, where the message shows
    ["forward-input", "12", "abc", ["#forward-output"], [], "forward-error"],
    ["forward-input", "12", "12 ", ["#forward-output"], [], "forward-error"],
    ["amount-input", "12.3", "12.3.4", ["#amount-rows", "#amount-line"], ["#amount-rows-copy", "#amount-line-copy"], "amount-error"],
    ["amount-unit", "元", "千", ["#amount-rows", "#amount-line"], ["#amount-rows-copy", "#amount-line-copy"], "amount-error"],
    ["read-input", "〤〢〥 千元", "千", ["#read-output"], [], "read-error"],
    ["range-to", "20", "x", ["#range-count", "#range-list .rows"], ["#export-text", "#export-csv"], "range-error"],
  ];
  const shownText = (selectors) => page.evaluate((selectors) => selectors.map((selector) =>
    [...document.querySelectorAll(`${selector}`)].map((element) => element.innerText).join("").trim()), selectors);
  const disabled = (selectors) => page.evaluate((selectors) => selectors.map((selector) => document.querySelector(selector).disabled), selectors);
  // The places of everything above a field, which a message must not move.
  const above = (id) => page.evaluate((id) => {
    const limit = document.getElementById(id).getBoundingClientRect().top;
    return [...document.querySelectorAll("h1, h2, label, input, textarea, output, button, [role=img]")]
      .map((element) => element.getBoundingClientRect())
      .filter((rect) => rect.bottom <= limit && rect.height > 0)
      .map((rect) => [Math.round(rect.left + scrollX), Math.round(rect.top + scrollY)]);
  }, id);

  test("a rejected entry empties what depends on it and shows its message beside it, announced once", async () => {
    await typeInto("range-from", "1");
    for (const [id, good, bad, outputs, buttons, box] of rejected) {
      await paste(id, good);
      assert.ok((await shownText(outputs)).every((shown) => shown !== ""), `${id} ${good}`);
      assert.ok((await disabled(buttons)).every((off) => !off), `${id} ${good}`);
      const places = await above(id);
      await page.evaluate(() => {
        window.announced = [];
        window.announceWatch?.disconnect();
        window.announceWatch = new MutationObserver(() => {
          const words = document.querySelector("#announcer").textContent;
          if (words) window.announced.push(words);
        });
        window.announceWatch.observe(document.querySelector("#announcer"), { childList: true, characterData: true, subtree: true });
      });
      await paste(id, bad);
      await new Promise((resolve) => setTimeout(resolve, 200));
      const first = await message();
      // A second keystroke that keeps the entry wrong is not announced again.
      await page.focus(`#${id}`);
      await page.keyboard.press("End");
      await page.keyboard.type("q");
      await new Promise((resolve) => setTimeout(resolve, 200));

      assert.deepEqual(await shownText(outputs), outputs.map(() => ""), `${id} ${bad}`);
      assert.ok((await disabled(buttons)).every((off) => off), `${id} ${bad}`);
      const tie = await page.$eval(`#${id}`, (field) => [field.getAttribute("aria-invalid"), field.getAttribute("aria-describedby")?.split(" ")]);
      assert.equal(tie[0], "true", id);
      assert.ok(tie[1].includes(box), `${id}: ${tie[1]}`);
      const shown = await page.$eval("#message", (span) => [span.closest(".error").id, span.textContent]);
      assert.equal(shown[0], box, id);
      assert.match(shown[1], /^「.*」.+。$/s, id);
      assert.notEqual(shown[1], first, id);
      assert.deepEqual(await page.evaluate(() => window.announced), [first], id);
      assert.deepEqual(await above(id), places, `nothing above ${id} moved`);

      await paste(id, good);
      assert.equal(await page.$eval(`#${id}`, (field) => field.getAttribute("aria-invalid")), null, id);
      assert.equal(await message(), "", id);
      assert.ok((await shownText(outputs)).every((shown) => shown !== ""), `${id} back to ${good}`);
    }
    await typeInto("range-to", "1000");
  });

  test("an entry put right at once is not announced as wrong", async () => {
    const announced = await page.evaluate(async () => {
      const words = [];
      const watch = new MutationObserver(() => words.push(document.querySelector("#announcer").textContent));
      watch.observe(document.querySelector("#announcer"), { childList: true, characterData: true, subtree: true });
      const input = document.querySelector("#forward-input");
      for (const typed of ["", "7"]) {
        input.value = typed;
        input.dispatchEvent(new InputEvent("input"));
      }
      await new Promise((resolve) => setTimeout(resolve, 300));
      watch.disconnect();
      return words.filter((text) => text);
    });
    assert.deepEqual(announced, []);
  });

  test("the message stays on the newest rejected entry", async () => {
    await typeInto("forward-input", "a");
    await typeInto("amount-input", "b");
    assert.equal(await message(), "「b」不是金額。");
    await typeInto("amount-input", "1");
    assert.equal(await message(), "「a」不是有效的整數。");
    await typeInto("forward-input", "1");
    assert.equal(await message(), "");
  });

  const long = `${"1".repeat(40)}${"2".repeat(300)}x`;
  const shortened = `${"1".repeat(32)}…${"2".repeat(31)}x`;
  const messages = [
    // language, the message of the long text
    ["zh-Hant", `「${shortened}」（共 341 字）不是有效的整數。`],
    ["en", `'${shortened}' (341 characters) is not a valid integer value.`],
  ];
  test("a long text is quoted shortened, with its length, so that the reason shows", async () => {
    await paste("forward-input", long);
    for (const [language, expected] of messages) {
      await setLanguage(language);
      assert.equal(await message(), expected, language);
    }
    await setLanguage("zh-Hant");
    await typeInto("forward-input", "1234");
  });
});

describe("every refusal in the page's language", () => {
  const refusals = [
    // field, the refused text, its message in Chinese and in English
    ["read-input", "12", "「12」已經是阿拉伯數字。", "'12' is already a number."],
    ["read-input", "- 〡", "「- 〡」在負號和數字之間有空白。", "'- 〡' has a blank between its sign and its digits."],
    ["read-input", "十〡", "「十〡」把位名寫在數字前面。", "'十〡' has its place row before its digits."],
    ["read-input", "+〡", "「+〡」含有「+」，它不是數字、位名，也不是空白。",
     "'+〡' holds '+', which is neither a digit glyph, a place name nor a blank."],
    ["amount-unit", "元 角", "「元 角」不能作單位：含有空白。", "'元 角' cannot be a unit: it holds a blank."],
  ];
  test("the core's refusals are worded in Chinese, the character they name quoted", async () => {
    for (const [id, refused, chinese, english] of refusals) {
      await paste(id, refused);
      assert.equal(await message(), chinese, refused);
      await setLanguage("en");
      assert.equal(await message(), english, refused);
      await setLanguage("zh-Hant");
    }
    await paste("read-input", "〤〢〥\n千元");
    await paste("amount-unit", "元");
  });

  test("every code the core lists has a Traditional Chinese wording", async () => {
    await setLanguage("zh-Hant");
    const unworded = await page.evaluate(async () => {
      // The whole core's codes: those of pictures and of the review too.
      if (!self.QuenzarPictureCoreWasm) await new Promise((resolve) => document.head.appendChild(Object.assign(document.createElement("script"), { src: "quenzar-picture-core.js", onload: resolve })));
      const codes = (await QuenzarCore({ wasmBase64: QuenzarPictureCoreWasm })).refusalCodes();
      const chinese = (wording) => /[\u3400-\u9fff]/.test(JSON.stringify(wording ?? ""));
      return { count: codes.length, unworded: codes.filter((code) => !chinese(Words.refusal(code, "x", 1, 2))) };
    });
    assert.ok(unworded.count > 0);
    assert.deepEqual(unworded.unworded, []);
  });
});

describe("any length on any screen", () => {
  const widths = [320, 390, 768, 1280, 1920];
  // Runs @p check at each width in each language, with the longest entries shown: a 1000-digit
  // amount, the whole 32-bit range, long rejected texts.
  async function onEveryScreen(check) {
    await paste("amount-input", `-${"9".repeat(52)}.${"8".repeat(948)}`);
    await paste("read-input", `〤${"〢".repeat(600)}\n千元`);
    await paste("forward-input", `${"7".repeat(500)}z`);
    await paste("range-from", "-2147483648");
    await paste("range-to", "2147483647");
    await paste("range-jump", "9".repeat(300));
    await page.click("#range-jump-go");
    const shown = await page.evaluate(() => document.querySelector("#amount-line").textContent.length);
    assert.ok(shown > 1000, "the long amount is written");
    try {
      for (const language of ["zh-Hant", "en"]) {
        await setLanguage(language);
        for (const width of widths) {
          await page.setViewport({ width, height: 900 });
          await check(`${language} ${width}px`);
        }
      }
    } finally {
      await page.setViewport({ width: 1000, height: 1000 });
      await setLanguage("zh-Hant");
      await typeInto("forward-input", "1234");
      await typeInto("amount-input", "4250");
      await paste("read-input", "〤〢〥\n千元");
      await typeInto("range-from", "1");
      await typeInto("range-to", "1000");
      await typeInto("range-jump", "");
    }
  }

  test("no sideways scrolling, outputs wrapped in their sections, labels beside their boxes", () =>
    onEveryScreen(async (screen) => {
      const layout = await page.evaluate(() => {
        const root = document.documentElement;
        const outside = [...document.querySelectorAll("section *")].filter((element) => {
          const section = element.closest("section").getBoundingClientRect();
          const rect = element.getBoundingClientRect();
          return rect.width > 0 && (rect.right > section.right + 0.5 || rect.left < section.left - 0.5);
        }).map((element) => element.id || element.className || element.tagName);
        const apart = [...document.querySelectorAll(".pair-field label")].filter((label) => {
          const box = document.getElementById(label.htmlFor).getBoundingClientRect();
          const rect = label.getBoundingClientRect();
          return Math.abs((rect.top + rect.bottom) / 2 - (box.top + box.bottom) / 2) > 4;
        }).map((label) => label.htmlFor);
        const button = document.querySelector("#language");
        const text = document.createRange();
        text.selectNodeContents(button);
        return { scroll: root.scrollWidth - root.clientWidth, outside, apart, buttonLines: new Set([...text.getClientRects()].map((r) => Math.round(r.top))).size };
      });
      assert.deepEqual(layout, { scroll: 0, outside: [], apart: [], buttonLines: 1 }, screen);
    }));

  test("no text is cut or stands out of its section; every label and caption stands next to its box", () =>
    onEveryScreen(async (screen) => {
      const layout = await page.evaluate(() => {
        // Each line of text lies within its section and within every box that clips it.
        const cut = [];
        const walker = document.createTreeWalker(document.querySelector("main"), NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const element = node.parentElement;
          if (!node.textContent.trim() || element.closest("[hidden], .visually-hidden")) continue;
          const section = element.closest("section").getBoundingClientRect();
          let [left, right] = [section.left, section.right];
          for (let box = element; box.tagName !== "SECTION"; box = box.parentElement) {
            if (getComputedStyle(box).overflowX === "visible") continue;
            const edge = box.getBoundingClientRect().left + box.clientLeft;
            [left, right] = [Math.max(left, edge), Math.min(right, edge + box.clientWidth)];
          }
          const lines = document.createRange();
          lines.selectNodeContents(node);
          if ([...lines.getClientRects()].some((line) => line.left < left - 0.5 || line.right > right + 0.5))
            cut.push(element.id || element.className || element.tagName);
        }
        // A label stands beside its box, or just above it.
        const apart = [...document.querySelectorAll("main label[for], main .caption")].filter((label) => {
          const box = (label.htmlFor ? document.getElementById(label.htmlFor) : label.nextElementSibling).getBoundingClientRect();
          const rect = label.getBoundingClientRect();
          const beside = rect.top < box.bottom && box.top < rect.bottom && box.left - rect.right >= 0 && box.left - rect.right <= 24;
          const above = box.top - rect.bottom >= -1 && box.top - rect.bottom <= 12 && rect.left < box.right && box.left < rect.right;
          return !beside && !above;
        }).map((label) => label.htmlFor || label.id);
        return { cut: [...new Set(cut)], apart };
      });
      assert.deepEqual(layout, { cut: [], apart: [] }, screen);
    }));
});

describe("every reader", () => {
  const accessibleName = async (selector) => {
    const node = await page.accessibility.snapshot({ root: await page.$(selector), interestingOnly: false });
    return node?.name;
  };

  test("the drawn amount reads as its text; the copy buttons say what they copy, and the copy is announced", async () => {
    await typeInto("amount-input", "4250");
    await typeInto("amount-unit", "元");
    assert.equal(await accessibleName("#amount-rows"), "〤〢〥 千元");
    assert.deepEqual([await accessibleName("#amount-rows-copy"), await accessibleName("#amount-line-copy")], ["複製兩行寫法", "複製一行寫法"]);
    // Both copies started at once: each ends, the last one's word stands.
    await page.evaluate(() => {
      document.querySelector("#amount-rows-copy").click();
      document.querySelector("#amount-line-copy").click();
    });
    await page.waitForFunction(() => document.querySelector("#copy-status").textContent === "已複製一行寫法。");
    assert.equal(await page.$eval("#copy-status", (status) => status.getAttribute("aria-live")), "polite");
  });

  test("a refused clipboard says so and leaves the focus on the button", async () => {
    await page.evaluate(() => {
      window.savedClipboard = navigator.clipboard.writeText;
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("refused", "NotAllowedError"));
      window.savedExec = document.execCommand;
      document.execCommand = () => false;
    });
    try {
      await page.focus("#amount-rows-copy");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.querySelector("#copy-status").textContent.startsWith("無法複製"));
      assert.equal(await page.evaluate(() => document.activeElement.id), "amount-rows-copy");
    } finally {
      await page.evaluate(() => {
        navigator.clipboard.writeText = window.savedClipboard;
        document.execCommand = window.savedExec;
      });
    }
  });

  test("contrast: text 4.5:1, borders of the boxes and the selected row 3:1", async () => {
    await typeInto("forward-input", "a"); // a message shows too
    const found = await page.evaluate(() => {
      const rgb = (color) => color.match(/[\d.]+/g).map(Number);
      const luminance = ([r, g, b]) => {
        const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
      };
      const ratio = (a, b) => {
        const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
        return (x + 0.05) / (y + 0.05);
      };
      const background = (element) => {
        for (let e = element; e; e = e.parentElement) {
          const color = rgb(getComputedStyle(e).backgroundColor);
          if (color.length < 4 || color[3] > 0) return color.slice(0, 3);
        }
        return [255, 255, 255];
      };
      const low = [];
      for (const element of document.querySelectorAll("body *")) {
        if (element.closest("[hidden], .visually-hidden") || !element.getClientRects().length) continue;
        const own = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
        const style = getComputedStyle(element);
        if (own && ratio(rgb(style.color), background(element)) < 4.5)
          low.push(`text of ${element.id || element.className || element.tagName}`);
        if (element.matches("input:not([type]), textarea, .list") && ratio(rgb(style.borderTopColor), background(element.parentElement)) < 3)
          low.push(`border of ${element.id}`);
      }
      const selected = document.querySelector("#range-list [aria-selected=true]");
      if (ratio(background(selected), background(selected.parentElement.parentElement.parentElement)) < 3) low.push("selected row");
      return low;
    });
    assert.deepEqual(found, []);
    await typeInto("forward-input", "1234");
  });

  test("every text is in the language it is written in", async () => {
    await typeInto("amount-unit", "千"); // a message quoting Chinese
    for (const language of ["zh-Hant", "en"]) {
      await setLanguage(language);
      const wrong = await page.evaluate(() => {
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        const found = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const element = node.parentElement;
          if (element.closest("[hidden], script")) continue;
          const lang = element.closest("[lang]")?.lang ?? document.documentElement.lang;
          const text = node.textContent;
          if (/[\u3000-\u9fff\uff00-\uffef]/.test(text) && lang !== "zh-Hant") found.push([lang, text.slice(0, 30)]);
          if (/[A-Za-z]{4,}/.test(text) && lang !== "en") found.push([lang, text.slice(0, 30)]);
        }
        return found;
      });
      assert.deepEqual(wrong, [], language);
    }
    await setLanguage("zh-Hant");
    await typeInto("amount-unit", "元");
  });
});

describe("words and small things", () => {
  const words = [
    // selector, in Chinese, in English
    ["#forward-title", "阿拉伯數字 → 花碼", "Arabic number → Suzhou numerals"],
    ["#reverse-title", "花碼 → 阿拉伯數字", "Suzhou numerals → Arabic number"],
    ["#export-text", "下載 txt 檔案", "Download as text"],
    ["#export-csv", "下載 CSV 檔案", "Download as CSV"],
    ["#forward-note", "花碼不寫正負號：負數只寫出它的數字。", "The sign is not written: a negative number shows its digits only."],
    ["#range-count", "共 4,294,967,296 行", "4,294,967,296 lines"],
  ];
  test("headings, buttons, the sign's note and grouped counts in both languages", async () => {
    await typeInto("range-from", "-2147483648");
    await typeInto("range-to", "2147483647");
    for (const [index, language] of ["zh-Hant", "en"].entries()) {
      await setLanguage(language);
      for (const row of words) assert.equal(await textOf(row[0]), row[1 + index], row[0]);
    }
    await setLanguage("zh-Hant");
    assert.ok((await page.$eval("#forward-input", (input) => input.getAttribute("aria-describedby"))).includes("forward-note"));
    await typeInto("range-from", "1");
    await typeInto("range-to", "1000");
  });

  test("the embedded font holds the fullwidth digits and the units written after amounts", async () => {
    const css = fs.readFileSync(path.join(path.dirname(process.env.QUENZAR_PAGE), "quenzar-glyphs.css"), "utf8");
    const font = Buffer.from(css.match(/base64,([A-Za-z0-9+/=]+)/)[1], "base64");
    const wanted = "０１２３４５６７８９元圓角分厘毫兩錢斤擔石斗升尺寸丈里畝文個件隻張本包箱桶瓶罐碗杯¥$";
    const missing = spawnSync(process.env.QUENZAR_PYTHON || "python3", ["-c", `
import io, sys
from fontTools.ttLib import TTFont
cmap = TTFont(io.BytesIO(sys.stdin.buffer.read())).getBestCmap()
print("".join(c for c in sys.argv[1] if ord(c) not in cmap))`, wanted], { input: font, encoding: "utf8" });
    assert.equal(missing.status, 0, missing.stderr);
    assert.equal(missing.stdout.trim(), "");
  });
});

describe("the page", () => {
  test("switches language and keeps the choice", async () => {
    assert.equal(await page.$eval("html", (html) => html.lang), "zh-Hant");
    assert.equal(await textOf("#forward-title"), "阿拉伯數字 → 花碼");
    await page.click("#language");
    assert.equal(await textOf("#forward-title"), "Arabic number → Suzhou numerals");
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await page.$eval("html", (html) => html.lang), "en");
    assert.equal(await textOf("#export-text"), "Download as text");
    await page.click("#language");
    assert.equal(await textOf("#forward-title"), "阿拉伯數字 → 花碼");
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
