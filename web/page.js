// SPDX-License-Identifier: MIT
// The page's behaviour. Every number, glyph, message and exported byte comes from the core
// (quenzar-core.js); this file only reads the fields, calls the core and shows what it gives.
"use strict";

const STRINGS = {
  "zh-Hant": {
    subtitle: "阿拉伯數字與花碼",
    switchTo: "English",
    forwardTitle: "阿拉伯數字 -> 花碼",
    reverseTitle: "花碼 -> 阿拉伯數字",
    rangeTitle: "連貫數字",
    arabic: "阿拉伯數字",
    suzhou: "花碼",
    from: "由",
    to: "到",
    preview: "預覽",
    lines: (n) => `共 ${n} 行`,
    lineCount: "行數",
    exportStatus: "匯出進度",
    noLines: "沒有數字",
    jumpLabel: "跳到第幾行",
    jump: "跳到",
    badLine: (text, n) => `'${text}' 不是 1 到 ${n} 之間的行號。`,
    exportText: "存爲txt檔案...",
    exportCsv: "存爲CSV檔案...",
    exporting: (p) => `匯出中… ${p}%`,
    exported: (n) => `已匯出 ${n} 行。`,
    amountTitle: "記帳金額",
    amount: "金額",
    unit: "單位",
    simplified: "簡體字 (负 万 亿)",
    fullwidthZero: "零寫作 ０",
    twoLines: "兩行寫法",
    oneLine: "一行寫法",
    copy: "複製",
    copied: "已複製",
    readLabel: "貼上記帳金額",
    value: "數值與單位",
    offline: "本頁不連網，一切都在本機計算。",
    fontLicence: "字型授權 (SIL OFL 1.1)",
  },
  en: {
    subtitle: "Arabic numbers and Suzhou numerals",
    switchTo: "中文",
    forwardTitle: "Arabic number -> Suzhou numerals",
    reverseTitle: "Suzhou numerals -> Arabic number",
    rangeTitle: "Range",
    arabic: "Arabic number",
    suzhou: "Suzhou numerals",
    from: "From",
    to: "to",
    preview: "Preview",
    lines: (n) => `${n} lines`,
    lineCount: "Number of lines",
    exportStatus: "Export progress",
    noLines: "No numbers",
    jumpLabel: "Go to line",
    jump: "Go",
    badLine: (text, n) => `'${text}' is not a line number from 1 to ${n}.`,
    exportText: "Save as txt file...",
    exportCsv: "Save as CSV file...",
    exporting: (p) => `Exporting… ${p}%`,
    exported: (n) => `Exported ${n} lines.`,
    amountTitle: "Written amounts",
    amount: "Amount",
    unit: "Unit",
    simplified: "Simplified characters (负 万 亿)",
    fullwidthZero: "Zero as ０",
    twoLines: "Two lines",
    oneLine: "One line",
    copy: "Copy",
    copied: "Copied",
    readLabel: "Paste a written amount",
    value: "Value and unit",
    offline: "This page uses no network: everything is computed on this computer.",
    fontLicence: "Font licence (SIL OFL 1.1)",
  },
};
const LANGUAGE_KEY = "quenzar.language";
// Lines made per chunk of an export, between which the page handles its events.
const EXPORT_CHUNK = 1 << 14;
// The tallest scroll area the list asks of a browser; longer ranges scale the scroll bar.
const MOST_SCROLL_HEIGHT = 8000000;

const $ = (id) => document.getElementById(id);

let core = null;
let language = "zh-Hant";

// ---- messages ---------------------------------------------------------------------------
// Each source (a conversion, the range, an export...) has at most one failure standing; the
// newest one shows, and a source's success takes its own failure away.
const failures = new Map();

function fail(source, text) {
  failures.delete(source);
  failures.set(source, text);
  showMessage();
}

function succeed(source) {
  if (failures.delete(source)) showMessage();
}

function showMessage() {
  const box = $("message");
  const texts = [...failures.values()];
  box.textContent = texts.length ? texts[texts.length - 1] : "";
  box.hidden = texts.length === 0;
}

// ---- language ---------------------------------------------------------------------------
function text(key, ...args) {
  const value = STRINGS[language][key];
  return typeof value === "function" ? value(...args) : value;
}

function applyLanguage(choice) {
  language = STRINGS[choice] ? choice : "zh-Hant";
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll("[data-text]"))
    element.textContent = text(element.dataset.text);
  for (const element of document.querySelectorAll("[data-label]"))
    element.setAttribute("aria-label", text(element.dataset.label));
  const button = $("language");
  button.textContent = text("switchTo");
  button.lang = language === "en" ? "zh-Hant" : "en";
  list.showCount();
}

function switchLanguage() {
  const next = language === "en" ? "zh-Hant" : "en";
  try {
    localStorage.setItem(LANGUAGE_KEY, next);
  } catch (error) {
    // A page opened where storage is refused still switches; it only forgets the choice.
  }
  applyLanguage(next);
}

function storedLanguage() {
  try {
    return localStorage.getItem(LANGUAGE_KEY) || "zh-Hant";
  } catch (error) {
    return "zh-Hant";
  }
}

// ---- the two single conversions -------------------------------------------------------------
function convertForward() {
  const result = core.forward($("forward-input").value);
  if (!result.ok) {
    // Like the window, a rejected text leaves the last result standing.
    fail("forward", result.message);
    return;
  }
  $("forward-output").textContent = result.text;
  succeed("forward");
}

function convertReverse() {
  $("reverse-output").textContent = core.reverse($("reverse-input").value);
}

// ---- the range list -------------------------------------------------------------------------
// A virtual list: only the rows on screen exist, and each row shows the line of its number. The
// position is a row number, fractional while scrolling; short ranges scroll natively pixel for
// pixel, longer ones map the scroll bar onto the rows and move by rows under the wheel and keys.
const list = {
  range: null, // { from, to, count }, or null while a bound does not read
  top: 0, // the row at the top of the view, fractional
  current: 0, // the row that keyboard moves select
  rowHeight: 24,
  rows: [],
  expectedScrollTop: null,

  element: null,
  rowsElement: null,
  track: null,
  spacer: null,

  init() {
    this.element = $("range-list");
    this.rowsElement = this.element.querySelector(".rows");
    this.spacer = this.element.querySelector(".spacer");
    this.track = document.createElement("div");
    this.track.setAttribute("role", "presentation");
    this.rowsElement.appendChild(this.track);
    const height = parseFloat(getComputedStyle(this.element).getPropertyValue("--row-height"));
    if (height > 0) this.rowHeight = height;
    this.element.addEventListener("scroll", () => this.onScroll());
    this.element.addEventListener("wheel", (event) => this.onWheel(event), { passive: false });
    this.element.addEventListener("keydown", (event) => this.onKey(event));
    this.element.addEventListener("click", (event) => {
      const row = event.target.closest("[data-n]");
      if (row) this.select(Number(row.dataset.index));
    });
    new ResizeObserver(() => this.layout()).observe(this.element);
  },

  count() {
    return this.range ? this.range.count : 0;
  },
  visibleRows() {
    return Math.max(1, Math.floor(this.element.clientHeight / this.rowHeight));
  },
  lastTop() {
    return Math.max(0, this.count() - this.element.clientHeight / this.rowHeight);
  },
  scaled() {
    return this.count() * this.rowHeight > MOST_SCROLL_HEIGHT;
  },
  scrollRoom() {
    return Math.max(0, this.spacer.offsetHeight + this.rowsElement.offsetHeight -
                           this.element.clientHeight);
  },

  setRange(range) {
    this.range = range;
    for (const row of this.rows) row.element.setAttribute("aria-setsize", String(this.count()));
    this.top = 0;
    this.current = 0;
    this.layout();
    this.showCount();
  },

  showCount() {
    const count = this.count();
    $("range-count").textContent = count ? text("lines", count) : text("noLines");
  },

  layout() {
    const height = this.element.clientHeight;
    const content = Math.min(this.count() * this.rowHeight, MOST_SCROLL_HEIGHT);
    this.rowsElement.style.height = `${height}px`;
    this.spacer.style.height = `${Math.max(0, content - height)}px`;
    this.scrollTo(this.top);
  },

  // Moves the view so that row @p top is at its top, and the scroll bar with it.
  scrollTo(top) {
    this.top = Math.min(Math.max(0, top), this.lastTop());
    const room = this.scrollRoom();
    const last = this.lastTop();
    const scrollTop = this.scaled()
      ? (last > 0 ? (this.top / last) * room : 0)
      : this.top * this.rowHeight;
    if (Math.abs(this.element.scrollTop - scrollTop) >= 1) {
      this.expectedScrollTop = scrollTop;
      this.element.scrollTop = scrollTop;
    }
    this.render();
  },

  onScroll() {
    const scrollTop = this.element.scrollTop;
    if (this.expectedScrollTop !== null && Math.abs(scrollTop - this.expectedScrollTop) < 2) {
      this.expectedScrollTop = null;
      return;
    }
    this.expectedScrollTop = null;
    if (this.scaled()) {
      const room = this.scrollRoom();
      this.top = room > 0 ? (scrollTop / room) * this.lastTop() : 0;
    } else {
      this.top = scrollTop / this.rowHeight;
    }
    this.top = Math.min(Math.max(0, this.top), this.lastTop());
    this.render();
  },

  onWheel(event) {
    if (!this.scaled()) return; // native scrolling is exact
    event.preventDefault();
    const perRow = event.deltaMode === 1 ? 1 : event.deltaMode === 2 ? this.visibleRows() : 1 / this.rowHeight;
    this.scrollTo(this.top + event.deltaY * perRow);
  },

  onKey(event) {
    const count = this.count();
    if (!count) return;
    const page = Math.max(1, this.visibleRows() - 1);
    const moves = {
      ArrowDown: this.current + 1,
      ArrowUp: this.current - 1,
      PageDown: this.current + page,
      PageUp: this.current - page,
      Home: 0,
      End: count - 1,
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    this.select(moves[event.key]);
  },

  // Selects row @p index and scrolls it into view.
  select(index) {
    this.current = Math.min(Math.max(0, Math.round(index)), this.count() - 1);
    const rows = this.element.clientHeight / this.rowHeight;
    if (this.current < this.top) this.scrollTo(this.current);
    else if (this.current + 1 > this.top + rows) this.scrollTo(this.current + 1 - rows);
    else this.render();
  },

  // Shows row @p index at the top of the view (as far as the range reaches) and selects it.
  jumpTo(index) {
    this.current = index;
    this.scrollTo(index);
  },

  render() {
    const count = this.count();
    const first = Math.floor(this.top);
    const shown = count ? Math.min(count - first, Math.ceil(this.element.clientHeight / this.rowHeight) + 1) : 0;
    while (this.rows.length < shown) {
      const row = document.createElement("div");
      row.setAttribute("role", "option");
      row.setAttribute("aria-setsize", String(count));
      row.className = "row";
      this.track.appendChild(row);
      this.rows.push({ element: row, n: null });
    }
    this.track.style.transform = `translateY(${-(this.top - first) * this.rowHeight}px)`;
    let active = "";
    for (let i = 0; i < this.rows.length; ++i) {
      const row = this.rows[i];
      if (i >= shown) {
        row.element.hidden = true;
        row.n = null;
        continue;
      }
      const index = first + i;
      const n = this.range.from + index;
      row.element.hidden = false;
      if (row.n !== n) {
        row.n = n;
        row.element.dataset.n = String(n);
        row.element.dataset.index = String(index);
        row.element.id = `row-${n}`;
        row.element.setAttribute("aria-posinset", String(index + 1));
        row.element.textContent = core.line(n);
      }
      const selected = index === this.current;
      row.element.setAttribute("aria-selected", String(selected));
      if (selected) active = row.element.id;
    }
    if (active) this.element.setAttribute("aria-activedescendant", active);
    else this.element.removeAttribute("aria-activedescendant");
  },
};

function readRange() {
  const result = core.readRange($("range-from").value, $("range-to").value);
  if (!result.ok) {
    // Like the window, a bound that does not read leaves the list empty.
    list.setRange(null);
    fail("range", result.message);
    return;
  }
  succeed("range");
  succeed("jump");
  list.setRange(result);
}

function jump() {
  const typed = $("range-jump").value;
  const count = list.count();
  const line = /^\s*[0-9]+\s*$/.test(typed) ? Number(typed) : NaN;
  if (!(line >= 1 && line <= count)) {
    fail("jump", text("badLine", typed, count));
    return;
  }
  succeed("jump");
  list.jumpTo(line - 1);
}

// ---- exports --------------------------------------------------------------------------------
let exporting = false;

function setExporting(busy) {
  exporting = busy;
  $("export-text").disabled = busy;
  $("export-csv").disabled = busy;
}

// Lets the page handle its pending events; unlike a timer, a message is never held back.
const yieldChannel = new MessageChannel();
const yieldWaiting = [];
yieldChannel.port1.onmessage = () => yieldWaiting.shift()();

function nextTask() {
  return new Promise((resolve) => {
    yieldWaiting.push(resolve);
    yieldChannel.port2.postMessage(null);
  });
}

// Makes the file of the range's lines a chunk at a time and hands it to the browser as a
// download. The range is the one shown when the export starts.
async function exportRange(kind) {
  if (exporting) return;
  const range = list.range;
  if (!range) return; // the bound's message stands
  const refusal = core.exportRefusal(range.count);
  if (refusal) {
    fail("export", refusal);
    return;
  }
  succeed("export");
  setExporting(true);
  const progress = $("export-progress");
  const job = new core.RangeExport(kind, range.from, range.count);
  try {
    // The first chunk is made even for an empty range: it holds the file's mark.
    const parts = [];
    do {
      parts.push(job.next(EXPORT_CHUNK));
      progress.textContent = text("exporting", Math.floor(100 * (1 - job.remaining() / Math.max(1, range.count))));
      await nextTask();
    } while (job.remaining() > 0);
    const type = kind === "csv" ? "text/csv" : "text/plain";
    const url = URL.createObjectURL(new Blob(parts, { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = `quenzar-${range.from}-${range.to}.${kind === "csv" ? "csv" : "txt"}`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    progress.textContent = text("exported", range.count);
  } catch (error) {
    progress.textContent = "";
    fail("export", String(error && error.message ? error.message : error));
  } finally {
    job.delete();
    setExporting(false);
  }
}

// ---- written amounts ------------------------------------------------------------------------
let written = null;

function writeAmount() {
  const result = core.writeAmount($("amount-input").value, $("amount-unit").value,
                                  $("amount-simplified").checked, $("amount-fullwidth-zero").checked);
  if (!result.ok) {
    fail("amount", result.message);
    return;
  }
  succeed("amount");
  written = result;
  // Drawn as written: the rows of the two-line text, the place row under the first digit,
  // after the sign.
  const drawn = $("amount-rows");
  const [digitsRow, placeRow] = result.rows.split("\n");
  const rows = [digitsRow];
  if (placeRow !== undefined) rows.push(placeRow);
  drawn.replaceChildren(...rows.map((row, i) => {
    const element = document.createElement("div");
    element.className = i === 0 ? "digits" : "place";
    element.textContent = row;
    if (i === 1 && /^[負负]/.test(digitsRow)) element.style.paddingInlineStart = "1em";
    return element;
  }));
  drawn.setAttribute("aria-label", result.line);
  $("amount-line").textContent = result.line;
}

function readAmount() {
  const result = core.readAmount($("read-input").value);
  if (!result.ok) {
    fail("read", result.message);
    return;
  }
  succeed("read");
  $("read-output").textContent = result.text;
}

async function copy(button, value) {
  try {
    await navigator.clipboard.writeText(value);
  } catch (error) {
    // Pages opened from a file may be refused the clipboard: copy through a selection instead.
    const area = document.createElement("textarea");
    area.value = value;
    document.body.appendChild(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
  button.textContent = text("copied");
  setTimeout(() => (button.textContent = text("copy")), 1500);
}

// ---- wiring ---------------------------------------------------------------------------------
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
  // The number in the first box is converted before anything that needs the page laid out.
  convertForward();
  performance.mark("quenzar-first-conversion");
  list.init();
  applyLanguage(storedLanguage());
  $("language").addEventListener("click", switchLanguage);
  onTypeAndEnter("forward-input", convertForward);
  onTypeAndEnter("reverse-input", convertReverse);
  onTypeAndEnter("range-from", readRange);
  onTypeAndEnter("range-to", readRange);
  $("range-jump").addEventListener("keydown", (event) => {
    if (event.key === "Enter") jump();
  });
  $("range-jump-go").addEventListener("click", jump);
  $("export-text").addEventListener("click", () => exportRange("text"));
  $("export-csv").addEventListener("click", () => exportRange("csv"));
  for (const id of ["amount-input", "amount-unit"]) onTypeAndEnter(id, writeAmount);
  for (const id of ["amount-simplified", "amount-fullwidth-zero"])
    $(id).addEventListener("change", writeAmount);
  onTypeAndEnter("read-input", readAmount);
  $("amount-rows-copy").addEventListener("click", (event) => written && copy(event.currentTarget, written.rows));
  $("amount-line-copy").addEventListener("click", (event) => written && copy(event.currentTarget, written.line));

  convertReverse();
  readRange();
  writeAmount();
  readAmount();
  document.body.dataset.ready = "true";
}

QuenzarCore().then(start);
