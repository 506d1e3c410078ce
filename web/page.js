// SPDX-License-Identifier: MIT
// The page's behaviour. Every number, glyph, message and exported byte comes from the core
// (quenzar-core.js); this file only reads the fields, calls the core and shows what it gives.
"use strict";

const STRINGS = {
  "zh-Hant": {
    subtitle: "阿拉伯數字與花碼",
    switchTo: "English",
    forwardTitle: "阿拉伯數字 → 花碼",
    reverseTitle: "花碼 → 阿拉伯數字",
    rangeTitle: "連貫數字",
    arabic: "阿拉伯數字",
    suzhou: "花碼",
    signNote: "花碼不寫正負號：負數只寫出它的數字。",
    from: "由",
    to: "到",
    preview: "預覽",
    lines: (n) => `共 ${group(n)} 行`,
    lineCount: "行數",
    exportStatus: "匯出進度",
    noLines: "沒有數字",
    jumpLabel: "跳到第幾行",
    jump: "跳到",
    badLine: (quoted, n) => ["「", { quoted }, `」不是 1 到 ${group(n)} 之間的行號。`],
    emptyList: "清單是空的，沒有可跳到的行。",
    jumped: (line, text) => `第 ${group(line)} 行：${text}`,
    exportText: "下載 txt 檔案",
    exportCsv: "下載 CSV 檔案",
    cancel: "取消",
    exporting: (p) => `匯出中… ${p}%`,
    exported: (n) => `已匯出 ${group(n)} 行。`,
    cancelled: "已取消匯出，沒有下載任何檔案。",
    exportEmpty: "範圍內沒有數字，沒有可匯出的行。",
    exportTooLong: (count, most) => `一次最多匯出 ${group(most)} 行，這個範圍有 ${group(count)} 行；請縮小範圍。`,
    amountTitle: "記帳金額",
    amount: "金額",
    unit: "單位",
    simplified: "簡體字",
    fullwidthZero: "零寫作",
    twoLines: "兩行寫法",
    oneLine: "一行寫法",
    copyRows: "複製兩行寫法",
    copyLine: "複製一行寫法",
    copyStatus: "複製",
    copiedRows: "已複製兩行寫法。",
    copiedLine: "已複製一行寫法。",
    copyRefused: "無法複製：瀏覽器不讓本頁使用剪貼簿。",
    readLabel: "貼上記帳金額",
    value: "數值與單位",
    offline: "本頁不連網，一切都在本機計算。",
    fontLicence: "字型授權 (SIL OFL 1.1)",
    runtimeLicence: "圖片辨識執行環境授權 (MIT)",
    picturePreview: "讀取的圖片",
    pictureStatus: "圖片辨識",
    readPicture: "從圖片讀取…",
    pictureNote: "也可以把圖片拖到這裡，或貼到花碼欄。",
    pictureReading: "讀取圖片中…",
    pictureRead: (n) => `從圖片讀到 ${n} 個數字。`,
    pictureLow: (n) => `從圖片讀到 ${n} 個數字，其中劃了底線的不太確定，請核對。`,
    confidence: (p) => `把握 ${p}%`,
    pictureEmpty: (name) => ["「", { quoted: name }, "」是空的檔案。"],
    notPicture: (name) => ["「", { quoted: name }, "」不是能讀取的圖片：只讀 PNG、JPEG 和 WebP 圖片。"],
    pictureDamaged: (name) => ["「", { quoted: name }, "」不是能讀取的圖片：檔案已損壞或不完整。"],
    pictureTooMuchWork: (name, w, h) => ["「", { quoted: name }, `」解碼的工作量太大：這個 ${group(w)} × ${group(h)} 像素的 JPEG 檔掃描太多，不予讀取。`],
    pictureTooLarge: (name, w, h) => ["「", { quoted: name }, `」太大：${group(w)} × ${group(h)} 像素，超過 4,000 萬像素。`],
    noNumeral: (name) => ["「", { quoted: name }, "」裡找不到花碼。"],
    readerFailed: "無法啟動圖片辨識。",
    // The core's reasons for refusing a text, and how long a shortened text is.
    length: (n) => `（共 ${group(n)} 字）`,
    reasons: {
      "is not a valid integer value": "不是有效的整數",
      "is not an amount": "不是金額",
      "has more than 1000 digits": "超過 1,000 位數字",
      "has more than 52 integer digits": "整數部分超過 52 位",
      "holds no digit": "沒有數字",
      "has more than two rows": "超過兩行",
      "has a digit glyph where its place row should be": "在位名那一行有數字",
      "cannot be a unit: it begins like a place name": "不能作單位：開頭像位名",
      "cannot be a unit: it holds a blank": "不能作單位：含有空白",
      "cannot be a unit: it holds a digit glyph": "不能作單位：含有數字",
    },
  },
  en: {
    subtitle: "Arabic numbers and Suzhou numerals",
    switchTo: "中文",
    forwardTitle: "Arabic number → Suzhou numerals",
    reverseTitle: "Suzhou numerals → Arabic number",
    rangeTitle: "Range",
    arabic: "Arabic number",
    suzhou: "Suzhou numerals",
    signNote: "The sign is not written: a negative number shows its digits only.",
    from: "From",
    to: "to",
    preview: "Preview",
    lines: (n) => (n === 1 ? "1 line" : `${group(n)} lines`),
    lineCount: "Number of lines",
    exportStatus: "Export progress",
    noLines: "No numbers",
    jumpLabel: "Go to line",
    jump: "Go",
    badLine: (quoted, n) => ["'", { quoted }, `' is not a line number from 1 to ${group(n)}.`],
    emptyList: "The list is empty: there is no line to go to.",
    jumped: (line, text) => `Line ${group(line)}: ${text}`,
    exportText: "Download as text",
    exportCsv: "Download as CSV",
    cancel: "Cancel",
    exporting: (p) => `Exporting… ${p}%`,
    exported: (n) => (n === 1 ? "Exported 1 line." : `Exported ${group(n)} lines.`),
    cancelled: "Export cancelled: nothing was downloaded.",
    exportEmpty: "The range is empty: there is nothing to export.",
    exportTooLong: (count, most) =>
      `An export holds at most ${group(most)} lines, and this range has ${group(count)}: choose a smaller range.`,
    amountTitle: "Written amounts",
    amount: "Amount",
    unit: "Unit",
    simplified: "Simplified characters",
    fullwidthZero: "Zero as",
    twoLines: "Two lines",
    oneLine: "One line",
    copyRows: "Copy the two lines",
    copyLine: "Copy the one line",
    copyStatus: "Copying",
    copiedRows: "The two lines are copied.",
    copiedLine: "The one line is copied.",
    copyRefused: "Could not copy: the browser does not let this page use the clipboard.",
    readLabel: "Paste a written amount",
    value: "Value and unit",
    offline: "This page uses no network: everything is computed on this computer.",
    fontLicence: "Font licence (SIL OFL 1.1)",
    runtimeLicence: "Picture reader's runtime licence (MIT)",
    picturePreview: "The picture read",
    pictureStatus: "Reading a picture",
    readPicture: "Read from a picture…",
    pictureNote: "You can also drop a picture here, or paste one into the Suzhou box.",
    pictureReading: "Reading the picture…",
    pictureRead: (n) => (n === 1 ? "Read 1 digit from the picture." : `Read ${n} digits from the picture.`),
    pictureLow: (n) => `Read ${n} digits from the picture; the underlined ones are uncertain: check them.`,
    confidence: (p) => `confidence ${p}%`,
    pictureEmpty: (name) => ["'", { quoted: name }, "' is an empty file."],
    notPicture: (name) => ["'", { quoted: name }, "' is not a picture that can be read: only PNG, JPEG and WebP pictures are."],
    pictureDamaged: (name) => ["'", { quoted: name }, "' is not a picture that can be read: it is damaged or incomplete."],
    pictureTooMuchWork: (name, w, h) =>
      ["'", { quoted: name }, `' would take too much work to decode: this JPEG of ${group(w)} × ${group(h)} pixels has too many scans.`],
    pictureTooLarge: (name, w, h) => ["'", { quoted: name }, `' is too large: ${group(w)} × ${group(h)} pixels, over 40 megapixels.`],
    noNumeral: (name) => ["'", { quoted: name }, "' holds no Suzhou numeral that can be read."],
    readerFailed: "The picture reader could not start.",
    length: null, // the core's English message says it
    reasons: null,
  },
};
const LANGUAGE_KEY = "quenzar.language";
// Lines made per chunk of an export.
const EXPORT_CHUNK = 1 << 10;
// An export made on the page's thread runs in slices of about this many milliseconds, between
// which the page paints and handles its events.
const EXPORT_SLICE_MS = 8;
// The tallest scroll area the list asks of a browser; longer ranges scale the scroll bar.
const MOST_SCROLL_HEIGHT = 8000000;

const $ = (id) => document.getElementById(id);
// Digits grouped by threes, 4,294,967,296 (the locale services would take long to start).
const group = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ",");
const CJK = /[\u2E80-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF]/;

let core = null;
let language = "zh-Hant";

// ---- messages ---------------------------------------------------------------------------
// Each source (a conversion, the range, an export...) has at most one failure standing, shown
// beside its own fields, which are marked invalid and described by it. The newest failure's
// text carries the id "message"; a source's success takes its own failure away.
const SLOTS = {
  forward: { box: "forward-error", fields: ["forward-input"] },
  range: { box: "range-error", fields: [] },
  jump: { box: "jump-error", fields: ["range-jump"] },
  export: { box: "export-error", fields: [] },
  amount: { box: "amount-error", fields: [] },
  read: { box: "read-error", fields: ["read-input"] },
  picture: { box: "reverse-error", fields: ["reverse-input"] },
};
const failures = new Map();

// A message is a failure of the core ({ core: result }) or a text of the page's table
// ({ key, args }); rendered, it is a list of parts: plain texts and quoted texts.
function messageParts(message) {
  if (message.core) {
    const result = message.core;
    const reason = STRINGS[language].reasons?.[result.reason];
    if (result.quoted === undefined || (language !== "en" && !reason))
      return [{ text: result.message, lang: language === "en" ? null : "en" }];
    if (language === "en")
      return ["'", { quoted: result.quoted }, result.message.slice(1 + result.quoted.length)];
    return ["「", { quoted: result.quoted }, `」${result.shortened ? text("length", result.length) : ""}${reason}。`];
  }
  const value = text(message.key, ...(message.args || []));
  return Array.isArray(value) ? value : [value];
}

function renderParts(element, parts) {
  element.replaceChildren(...parts.map((part) => {
    if (typeof part === "string") return document.createTextNode(part);
    const span = document.createElement("span");
    if (part.quoted !== undefined) {
      span.textContent = part.quoted;
      span.className = "quoted";
      if (CJK.test(part.quoted)) span.lang = "zh-Hant";
    } else {
      span.textContent = part.text;
      if (part.lang) span.lang = part.lang;
    }
    return span;
  }));
}

function describe(field, id, on) {
  const ids = (field.getAttribute("aria-describedby") || "").split(" ").filter((x) => x && x !== id);
  if (on) ids.unshift(id);
  if (ids.length) field.setAttribute("aria-describedby", ids.join(" "));
  else field.removeAttribute("aria-describedby");
  if (field.tagName !== "BUTTON") {
    if (on) field.setAttribute("aria-invalid", "true");
    else field.removeAttribute("aria-invalid");
  }
}

function fail(source, message, fields = SLOTS[source].fields) {
  const standing = failures.get(source);
  for (const id of standing?.fields || []) if (!fields.includes(id)) describe($(id), SLOTS[source].box, false);
  for (const id of fields) describe($(id), SLOTS[source].box, true);
  failures.delete(source);
  failures.set(source, { message, fields });
  showFailure(source);
  // Announced as the entry turns wrong, not again at each keystroke while it stays wrong.
  if (!standing) announce($(SLOTS[source].box).textContent, source);
  markNewest();
}

function succeed(source) {
  const standing = failures.get(source);
  if (!standing) return;
  if (announceSource === source) clearTimeout(announceTimer);
  failures.delete(source);
  for (const id of standing.fields) describe($(id), SLOTS[source].box, false);
  const box = $(SLOTS[source].box);
  box.hidden = true;
  box.replaceChildren();
  markNewest();
}

function showFailure(source) {
  const box = $(SLOTS[source].box);
  const span = document.createElement("span");
  renderParts(span, messageParts(failures.get(source).message));
  box.replaceChildren(span);
  box.hidden = false;
}

function markNewest() {
  const newest = [...failures.keys()].at(-1);
  const holder = $("message");
  if (!newest) return; // the last message keeps the id, empty and hidden
  const span = $(SLOTS[newest].box).firstElementChild;
  if (holder && holder !== span) holder.removeAttribute("id");
  span.id = "message";
}

// Says @p words once to a screen reader, through the page's polite live region. A failure's
// words are not said once its source has succeeded again.
let announceTimer = 0;
let announceSource = null;
function announce(words, source = null) {
  const announcer = $("announcer");
  announcer.lang = language;
  announcer.textContent = "";
  clearTimeout(announceTimer);
  announceSource = source;
  announceTimer = setTimeout(() => {
    announceSource = null;
    announcer.textContent = words;
  }, 50);
}

// ---- language ---------------------------------------------------------------------------
function text(key, ...args) {
  const value = STRINGS[language][key];
  return typeof value === "function" ? value(...args) : value;
}

function applyLanguage(choice) {
  language = STRINGS[choice] ? choice : "zh-Hant";
  document.documentElement.lang = language;
  // Only words that change are written: the page is written in Traditional Chinese, and a text
  // rewritten is laid out again.
  const write = (element, words) => {
    if (element.textContent !== words) element.textContent = words;
  };
  for (const element of document.querySelectorAll("[data-text]")) write(element, text(element.dataset.text));
  for (const element of document.querySelectorAll("[data-alt]")) element.alt = text(element.dataset.alt);
  for (const element of document.querySelectorAll("[data-label]"))
    element.setAttribute("aria-label", text(element.dataset.label));
  const button = $("language");
  write(button, text("switchTo"));
  button.lang = language === "en" ? "zh-Hant" : "en";
  if (!core) return;
  for (const source of failures.keys()) showFailure(source);
  markNewest();
  list.showCount();
  showExportStatus();
  showCopyStatus();
  showPictureStatus();
  showMarks();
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
    $("forward-output").textContent = "";
    fail("forward", { core: result });
    return;
  }
  $("forward-output").textContent = result.text;
  succeed("forward");
}

function convertReverse() {
  $("reverse-output").textContent = core.reverse($("reverse-input").value);
}

// Typing in the box puts aside what a picture gave: its message and its marks.
function typedReverse() {
  if (placing) return;
  readIn = false;
  ++pictureJob;
  setPictureStatus(null);
  $("recognize-glyphs").hidden = true;
  reading = null;
  succeed("picture");
  convertReverse();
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
  arrow: null, // { direction, pressed, steps } while a scroll bar arrow is held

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
    this.element.addEventListener("pointerdown", (event) => this.onPointerDown(event));
    for (const type of ["pointerup", "pointercancel"]) window.addEventListener(type, () => this.releaseArrow());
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
    $("range-count").textContent = !this.range ? "" : count ? text("lines", count) : text("noLines");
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

  // A press on one of the scroll bar's arrows moves the view one row, and one row a repeat
  // while it is held, in any range; the browser's own step for it is undone.
  onPointerDown(event) {
    const box = this.element.getBoundingClientRect();
    const style = getComputedStyle(this.element);
    const left = box.left + parseFloat(style.borderLeftWidth) + this.element.clientWidth;
    const bar = this.element.offsetWidth - this.element.clientWidth -
                parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
    if (bar <= 0 || event.clientX < left || !this.count()) return;
    const top = box.top + parseFloat(style.borderTopWidth);
    const bottom = top + this.element.clientHeight;
    const direction = event.clientY < top + bar ? -1 : event.clientY >= bottom - bar ? 1 : 0;
    if (!direction) return;
    this.releaseArrow();
    const arrow = { direction, released: null, timer: 0 };
    this.arrow = arrow;
    const step = (delay) => {
      this.scrollTo(Math.round(this.top) + direction);
      this.keepActive();
      arrow.timer = setTimeout(() => step(50), delay);
    };
    step(300);
  },

  releaseArrow() {
    if (!this.arrow || this.arrow.released !== null) return;
    clearTimeout(this.arrow.timer);
    this.arrow.released = performance.now();
  },

  onScroll() {
    const scrollTop = this.element.scrollTop;
    if (this.expectedScrollTop !== null && Math.abs(scrollTop - this.expectedScrollTop) < 2) {
      this.expectedScrollTop = null;
      return;
    }
    this.expectedScrollTop = null;
    if (this.arrow && (this.arrow.released === null || performance.now() - this.arrow.released < 400)) {
      this.scrollTo(this.top);
      return;
    }
    if (this.scaled()) {
      const room = this.scrollRoom();
      this.top = room > 0 ? (scrollTop / room) * this.lastTop() : 0;
    } else {
      this.top = scrollTop / this.rowHeight;
    }
    this.top = Math.min(Math.max(0, this.top), this.lastTop());
    this.keepActive();
  },

  onWheel(event) {
    if (!this.scaled()) return; // native scrolling is exact
    event.preventDefault();
    const perRow = event.deltaMode === 1 ? 1 : event.deltaMode === 2 ? this.visibleRows() : 1 / this.rowHeight;
    this.scrollTo(this.top + event.deltaY * perRow);
    this.keepActive();
  },

  // After the view moves by the wheel or the scroll bar, the active row is one on screen: the
  // selected one while it is shown, the first whole row otherwise.
  keepActive() {
    if (!this.count()) return this.render();
    const first = Math.ceil(this.top - 0.01);
    const last = Math.floor(this.top + this.element.clientHeight / this.rowHeight + 0.01) - 1;
    if (this.current < first || this.current > Math.max(first, last))
      this.current = Math.min(first, this.count() - 1);
    this.render();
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
    announce(text("jumped", index + 1, core.line(this.range.from + index)));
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
    setExportable();
    fail("range", { core: result }, [result.bound === "to" ? "range-to" : "range-from"]);
    return;
  }
  succeed("range");
  succeed("jump");
  list.setRange(result);
  setExportable();
}

function jump() {
  const typed = $("range-jump").value;
  const count = list.count();
  if (!count) {
    fail("jump", { key: "emptyList" });
    return;
  }
  const line = /^\s*[0-9]+\s*$/.test(typed) ? Number(typed) : NaN;
  if (!(line >= 1 && line <= count)) {
    fail("jump", { key: "badLine", args: [core.quote(typed).quoted, count] });
    return;
  }
  succeed("jump");
  list.jumpTo(line - 1);
}

// ---- exports --------------------------------------------------------------------------------
let exportJob = null; // { cancelled } while an export runs
let exportStatus = null; // { key, args } of the last export's progress or outcome

function showExportStatus() {
  $("export-progress").textContent = exportStatus ? text(exportStatus.key, ...(exportStatus.args || [])) : "";
}

function setExportStatus(key, ...args) {
  exportStatus = key ? { key, args } : null;
  showExportStatus();
}

function setExportable() {
  const busy = exportJob !== null;
  $("export-text").disabled = busy || !list.range;
  $("export-csv").disabled = busy || !list.range;
  $("export-cancel").hidden = !busy;
}

function setExporting(job) {
  const focused = document.activeElement;
  exportJob = job;
  setExportable();
  // The focus follows the button that can act: the cancel button while the export runs.
  if (job && (focused === $("export-text") || focused === $("export-csv"))) $("export-cancel").focus();
  else if (!job && (focused === $("export-cancel") || focused === document.body)) $("export-text").focus();
}

function cancelExport() {
  if (!exportJob) return;
  exportJob.cancelled = true;
  exportJob.cancel?.();
}

// Lets the page paint and handle its pending events; unlike a timer, a message is never held
// back.
const yieldChannel = new MessageChannel();
const yieldWaiting = [];
yieldChannel.port1.onmessage = () => yieldWaiting.shift()();

function nextTask() {
  return new Promise((resolve) => {
    yieldWaiting.push(resolve);
    yieldChannel.port2.postMessage(null);
  });
}

// The export's worker: the core's loader, given the module that the page compiled, makes the
// file's chunks and hands back one Blob of them. A script cannot be loaded into a worker from a
// page opened from disk, so the worker's script is written here, the loader's source in it.
function workerSource() {
  const make = () => {
    onmessage = async ({ data }) => {
      const core = await QuenzarCore({ wasmModule: data.module });
      const maker = new core.RangeExport(data.kind, data.from, data.count);
      const slices = [];
      let told = performance.now();
      while (maker.remaining() > 0) {
        const parts = [];
        for (let i = 0; i < 16 && maker.remaining() > 0; ++i) parts.push(maker.next(data.chunk));
        slices.push(new Blob(parts));
        if (performance.now() - told > 100) {
          told = performance.now();
          postMessage({ done: 1 - maker.remaining() / data.count });
        }
      }
      maker.delete();
      postMessage({ blob: new Blob(slices, { type: data.type }) });
    };
  };
  return `"use strict";\nvar QuenzarCore = ${QuenzarCore.toString()};\n(${make.toString()})();\n`;
}

let workerUrl = null;

// A worker for an export, or null where the browser gives the page none.
function startWorker() {
  try {
    workerUrl ??= URL.createObjectURL(new Blob([workerSource()], { type: "text/javascript" }));
    return new Worker(workerUrl);
  } catch (error) {
    return null;
  }
}

// Makes the file in @p worker, so that the page's thread only shows the progress: the Blob, or
// null when @p job is cancelled.
function exportInWorker(worker, job, request, progress) {
  return new Promise((resolve, reject) => {
    job.cancel = () => {
      worker.terminate();
      resolve(null);
    };
    worker.onmessage = ({ data }) => {
      if (data.blob) {
        worker.terminate();
        resolve(data.blob);
      } else {
        progress(data.done);
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || "The export stopped."));
    };
    worker.postMessage({ ...request, module: core.wasmModule, chunk: EXPORT_CHUNK });
  });
}

// Makes the file on the page's thread, in short slices between which the page paints and
// handles its events: for a browser that gives no worker.
async function exportInPage(job, request, progress) {
  const maker = new core.RangeExport(request.kind, request.from, request.count);
  try {
    const slices = [];
    while (maker.remaining() > 0) {
      const parts = [];
      const end = performance.now() + EXPORT_SLICE_MS;
      do parts.push(maker.next(EXPORT_CHUNK));
      while (maker.remaining() > 0 && performance.now() < end);
      slices.push(new Blob(parts));
      progress(1 - maker.remaining() / request.count);
      await nextTask();
      if (job.cancelled) return null;
    }
    return new Blob(slices, { type: request.type });
  } finally {
    maker.delete();
  }
}

// Makes the file of the range's lines and hands it to the browser as a download. The range is
// the one shown when the export starts.
async function exportRange(kind) {
  if (exportJob) return;
  const range = list.range;
  if (!range) return; // the bound's message stands
  if (range.count === 0) {
    fail("export", { key: "exportEmpty" });
    return;
  }
  if (range.count > core.capacity) {
    fail("export", { key: "exportTooLong", args: [range.count, core.capacity] });
    return;
  }
  succeed("export");
  const job = { cancelled: false, cancel: null };
  setExporting(job);
  setExportStatus("exporting", 0);
  const request = { kind, from: range.from, count: range.count, type: kind === "csv" ? "text/csv" : "text/plain" };
  const progress = (done) => {
    if (!job.cancelled) setExportStatus("exporting", Math.floor(100 * done));
  };
  try {
    const worker = startWorker();
    let blob = null;
    try {
      if (worker) blob = await exportInWorker(worker, job, request, progress);
    } catch (error) {
      // A worker that cannot run the core (a browser's rules for pages opened from disk) leaves
      // the work to the page.
    }
    if (!blob && !job.cancelled) {
      job.cancel = null;
      blob = await exportInPage(job, request, progress);
    }
    if (!blob || job.cancelled) {
      setExportStatus("cancelled");
      return;
    }
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = `quenzar-${range.from}-${range.to}.${kind === "csv" ? "csv" : "txt"}`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    setExportStatus("exported", range.count);
    announce(text("exported", range.count));
  } catch (error) {
    setExportStatus(null);
    fail("export", { core: { message: String(error && error.message ? error.message : error) } });
  } finally {
    setExporting(null);
  }
}

// The next action after an export takes its outcome away.
function clearExportOutcome(event) {
  if (exportJob || event.target === $("export-text") || event.target === $("export-csv")) return;
  if (exportStatus) setExportStatus(null);
  succeed("export");
}

// ---- written amounts ------------------------------------------------------------------------
let written = null;

function setWritten(result) {
  written = result;
  $("amount-rows-copy").disabled = !result;
  $("amount-line-copy").disabled = !result;
}

function writeAmount() {
  if (copyStatus) {
    copyStatus = null;
    showCopyStatus();
  }
  const result = core.writeAmount($("amount-input").value, $("amount-unit").value,
                                  $("amount-simplified").checked, $("amount-fullwidth-zero").checked);
  const drawn = $("amount-rows");
  if (!result.ok) {
    setWritten(null);
    drawn.replaceChildren();
    drawn.setAttribute("aria-label", text("twoLines"));
    $("amount-line").textContent = "";
    const unit = result.reason.startsWith("cannot be a unit");
    fail("amount", { core: result }, [unit ? "amount-unit" : "amount-input"]);
    return;
  }
  succeed("amount");
  setWritten(result);
  // Drawn as written: the rows of the two-line text, the place row under the first digit,
  // after the sign.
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
  // Read out as its one-line form, which says the same.
  drawn.setAttribute("aria-label", result.line);
  $("amount-line").textContent = result.line;
}

function readAmount() {
  const result = core.readAmount($("read-input").value);
  if (!result.ok) {
    $("read-output").textContent = "";
    fail("read", { core: result });
    return;
  }
  succeed("read");
  $("read-output").textContent = result.text;
}

let copyStatus = null;

function showCopyStatus() {
  $("copy-status").textContent = copyStatus ? text(copyStatus) : "";
}

// Copies @p value, falling back on a selection where the clipboard is refused (pages opened from
// a file may be); the focus stays on the button either way.
async function copy(button, value, doneKey) {
  let copied = false;
  try {
    await navigator.clipboard.writeText(value);
    copied = true;
  } catch (error) {
    const area = document.createElement("textarea");
    area.value = value;
    area.readOnly = true;
    area.className = "visually-hidden";
    document.body.appendChild(area);
    area.select();
    try {
      copied = document.execCommand("copy");
    } catch (refused) {
      copied = false;
    }
    area.remove();
    button.focus();
  }
  copyStatus = copied ? doneKey : "copyRefused";
  showCopyStatus();
}

// ---- reading pictures -----------------------------------------------------------------------
// The picture reader (PictureReader.js) checks, decodes, prepares and reads a picture in its
// worker; its runtime and line model (quenzar-reader.js) are loaded when a picture is first given.
let pictureJob = 0; // the newest picture's number: an older one's result is dropped
let pictureStatus = null; // { key, args }
let pictureReader = null;
let placing = false; // while the page itself puts a text in the Suzhou box
// The box's text is the last picture's reading, not typed over since.
let readIn = false;
// The most size of a picture's thumbnail in pixels, twice what the page shows.
const THUMBNAIL = { width: 320, height: 96 };
// The page's message of each reason the reader gives for not reading a picture.
const PICTURE_FAULTS = {
  "picture-empty": "pictureEmpty",
  "picture-not-a-picture": "notPicture",
  "picture-damaged": "pictureDamaged",
  "picture-too-many-pixels": "pictureTooLarge",
  "picture-too-much-work": "pictureTooMuchWork",
  "picture-no-numeral": "noNumeral",
};

function setPictureStatus(key, ...args) {
  pictureStatus = key ? { key, args } : null;
  showPictureStatus();
}

function showPictureStatus() {
  $("recognize-status").textContent = pictureStatus ? text(pictureStatus.key, ...pictureStatus.args) : "";
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} cannot be loaded`));
    document.head.appendChild(script);
  });
}

function picturesReader() {
  pictureReader ??= QuenzarPictureReader(core, async () => {
    if (!self.QuenzarReaderFiles) await loadScript("quenzar-reader.js");
    return self.QuenzarReaderFiles;
  });
  return pictureReader;
}

// Shows the thumbnail @p blob beside the box, or none.
function showThumbnail(blob) {
  const preview = $("recognize-preview");
  if (preview.src) URL.revokeObjectURL(preview.src);
  preview.removeAttribute("src");
  preview.hidden = !blob;
  if (blob) preview.src = URL.createObjectURL(blob);
}

// Puts @p glyphs in the Suzhou box in place of its text, as one edit that Ctrl+Z undoes, and
// converts them.
function placeReverseText(glyphs) {
  const box = $("reverse-input");
  box.focus();
  box.select();
  let placed = false;
  placing = true;
  try {
    placed = typeof document.execCommand === "function" &&
      document.execCommand(glyphs ? "insertText" : "delete", false, glyphs) && box.value === glyphs;
  } catch (error) {
    placed = false;
  } finally {
    placing = false;
  }
  if (!placed) box.setRangeText(glyphs, 0, box.value.length, "end");
  convertReverse();
}

function pictureFault(outcome, name) {
  const key = PICTURE_FAULTS[outcome.code];
  if (key) return { key, args: [name, outcome.width, outcome.height] };
  if (!outcome.message) return { key: "readerFailed" };
  return { core: { message: outcome.message } };
}

// Reads the numeral in the picture @p file into the Suzhou box, and converts it.
async function readPicture(file) {
  const job = ++pictureJob;
  const current = () => job === pictureJob;
  showThumbnail(null);
  $("recognize-glyphs").hidden = true;
  reading = null;
  setPictureStatus("pictureReading");
  document.body.dataset.picture = "reading";
  let thumbnail = null;
  let outcome;
  try {
    outcome = await picturesReader().read(file, {
      thumbnail: THUMBNAIL,
      stale: () => !current(),
      onThumbnail: (blob) => (thumbnail = blob),
    });
  } catch (error) {
    outcome = { ok: false, code: "reader-failed" };
  }
  if (!current() || !outcome) return;
  // The thumbnail shows with its own picture's outcome, never beside the digits of the one before.
  showThumbnail(thumbnail);
  if (outcome.ok) {
    showReading(outcome.reading);
    return;
  }
  if (readIn) {
    placeReverseText("");
    readIn = false;
  }
  setPictureStatus(null);
  fail("picture", pictureFault(outcome, file.name || ""));
  document.body.dataset.picture = "failed";
}

let reading = null; // the glyphs of the last picture read, while they are shown

function showReading(result) {
  placeReverseText(result.suzhou);
  readIn = true;
  succeed("picture");
  reading = result;
  showMarks();
  const low = result.glyphs.filter((glyph) => glyph.low).length;
  setPictureStatus(low ? "pictureLow" : "pictureRead", result.glyphs.length);
  announce(text(low ? "pictureLow" : "pictureRead", result.glyphs.length));
  document.body.dataset.picture = "read";
}

// The glyphs read, those below the core's confidence threshold underlined, with their
// confidence in a tooltip and for screen readers.
function showMarks() {
  const marks = $("recognize-glyphs");
  if (!reading) return;
  marks.replaceChildren(...reading.glyphs.map((glyph) => {
    const span = document.createElement("span");
    span.textContent = glyph.glyph;
    if (!glyph.low) return span;
    const said = text("confidence", Math.floor(glyph.confidence * 100));
    span.className = "low";
    span.title = said;
    const hidden = document.createElement("span");
    hidden.className = "visually-hidden";
    hidden.textContent = `(${said})`;
    span.appendChild(hidden);
    return span;
  }));
  marks.dataset.digits = reading.digits;
  marks.hidden = false;
}

function pictureOf(items) {
  for (const file of items || []) if (file && (!file.type || file.type.startsWith("image/"))) return file;
  return items && items[0];
}

function wirePictures() {
  const input = $("recognize-input");
  // The reader starts loading while the user picks the file.
  $("recognize-button").addEventListener("click", () => {
    picturesReader().prepare();
    input.click();
  });
  input.addEventListener("change", () => {
    const file = input.files[0];
    input.value = "";
    if (file) readPicture(file);
  });
  $("reverse-input").addEventListener("paste", (event) => {
    const files = [...(event.clipboardData?.files || [])].filter((file) => file.type.startsWith("image/"));
    if (!files.length) return;
    event.preventDefault();
    readPicture(files[0]);
  });
  const section = $("reverse-title").closest("section");
  const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes("Files");
  section.addEventListener("dragover", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    section.classList.add("dropping");
  });
  section.addEventListener("dragleave", (event) => {
    if (!section.contains(event.relatedTarget)) section.classList.remove("dropping");
  });
  section.addEventListener("drop", (event) => {
    section.classList.remove("dropping");
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const file = pictureOf(event.dataTransfer.files);
    if (file) readPicture(file);
  });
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
  // The number in the first box shows first; the rest of the page follows after that frame.
  onTypeAndEnter("forward-input", convertForward);
  convertForward();
  performance.mark("quenzar-first-conversion");
  requestAnimationFrame(() => setTimeout(startRest, 0));
}

function startRest() {
  list.init();
  // The page is written in Traditional Chinese. The language chosen before is read from the
  // browser's storage only now: the first read of it takes the page a few milliseconds, which
  // the first number would wait for.
  applyLanguage(storedLanguage());
  $("language").addEventListener("click", switchLanguage);
  onTypeAndEnter("reverse-input", typedReverse);
  wirePictures();
  onTypeAndEnter("range-from", readRange);
  onTypeAndEnter("range-to", readRange);
  $("range-jump").addEventListener("keydown", (event) => {
    if (event.key === "Enter") jump();
  });
  $("range-jump-go").addEventListener("click", jump);
  $("export-text").addEventListener("click", () => exportRange("text"));
  $("export-csv").addEventListener("click", () => exportRange("csv"));
  $("export-cancel").addEventListener("click", cancelExport);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && exportJob) {
      event.preventDefault();
      cancelExport();
    }
  });
  for (const type of ["input", "change", "click"]) document.addEventListener(type, clearExportOutcome, true);
  for (const id of ["amount-input", "amount-unit"]) onTypeAndEnter(id, writeAmount);
  for (const id of ["amount-simplified", "amount-fullwidth-zero"])
    $(id).addEventListener("change", writeAmount);
  onTypeAndEnter("read-input", readAmount);
  $("amount-rows-copy").addEventListener("click", (event) => written && copy(event.currentTarget, written.rows, "copiedRows"));
  $("amount-line-copy").addEventListener("click", (event) => written && copy(event.currentTarget, written.line, "copiedLine"));

  convertReverse();
  readRange();
  writeAmount();
  readAmount();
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
