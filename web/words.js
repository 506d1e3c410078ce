// SPDX-License-Identifier: MIT
// The page's words in both its languages, and the language shown. The page's scripts run in this
// order: words.js, messages.js, range.js, exports.js, amounts.js, ledger.js, pictures.js, and page.js, which
// wires them; each keeps its state to itself and offers one object. Every number, glyph, message
// and exported byte comes from the core (quenzar-core.js); the scripts only read the fields, call
// the core and show what it gives.
"use strict";

// Shared by the page's scripts: an element by its id, and digits grouped by threes,
// 4,294,967,296 (the locale services would take long to start).
const $ = (id) => document.getElementById(id);
const group = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ",");

const Words = (() => {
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
      pictureDoubtful: (n, at) => `從圖片讀到 ${n} 個數字，但整行不太確定` +
        (at == null ? "，或有字讀錯、漏讀，請逐字核對。"
          : at === 0 ? "：第 1 字之前或漏讀一字，請核對。"
          : at >= n ? `：第 ${n} 字之後或漏讀一字，請核對。`
          : `：第 ${at} 與第 ${at + 1} 字之間或漏讀一字，請核對。`),
      missingMark: "或漏讀一字",
      missingPlace: (at, n) => at === 0 ? "第 1 字前或漏一字" : at >= n ? `第 ${n} 字後或漏一字`
        : `第 ${at}、${at + 1} 字間或漏一字`,
      confidence: (p) => `把握 ${p}%`,
      readerFailed: "無法啟動圖片辨識。",
      pictureProgress: (done, total) => `讀取圖片中… 第 ${done + 1} / ${total} 列`,
      pictureCancelled: "已取消讀取圖片。",
      picturePage: (n) => `讀到一張帳頁，找到 ${n} 筆金額，列在下方。`,
      pageTitle: "帳頁",
      pageNote: "點選一列或一個框，兩者一起標示。在選定的列上直接打數字即可更正，Tab 移到位名和單位，Enter 確定，Esc 放棄；Ctrl+Enter 確認無誤並跳到下一筆待核對，F8／Shift+F8 跳到下一筆／上一筆待核對，Delete 刪除，Ctrl+Z 復原，Ctrl+Shift+Z 或 Ctrl+Y 重做。在圖上拖出一個框即可加一筆金額（框住已有的框時按住 Shift）；Ctrl+滾輪或 + − 鍵縮放。",
      pageKeys: "鍵盤操作",
      zoomIn: "放大",
      zoomOut: "縮小",
      zoomFit: "整頁",
      confirmAmount: "確認無誤",
      nextDoubtful: "下一筆待核對",
      downloadJson: "下載 JSON 檔案",
      deleteNamed: (what) => `刪除 ${what}`,
      amountNamed: (n, what) => `第 ${n} 筆：${what}`,
      restoreOffer: (n, when) => `這張圖片在 ${when} 有 ${n} 筆更正留在這個瀏覽器裡。`,
      restore: "取回更正",
      discard: "捨棄",
      restored: (n) => `已取回 ${n} 筆更正。`,
      regionReading: "讀取框中的金額…",
      regionNone: "框中找不到花碼。",
      regionAdded: (what) => `已加入 ${what}。`,
      documentOpened: (name) => `已開啟「${name}」的金額與更正。`,
      documentOther: (name, w, h) => `「${name}」是另一張圖片（${group(w)} × ${group(h)} 像素）的記錄，沒有開啟。`,
      documentUnreadable: (name) => `「${name}」不是這個網頁存下的 JSON 檔案。`,
      documentXmlLater: (name) => `「${name}」是 PAGE XML 檔案；目前網頁只能重新開啟它存下的 JSON 檔案。`,
      placeList: "位名與單位",
      pagePicture: "讀取的帳頁",
      pageBoxes: "找到的金額",
      pageAmountsLabel: "帳頁的金額",
      pageStatus: (n, unsure) => `共 ${n} 筆金額${unsure ? `，其中 ${unsure} 筆待核對（標有「?」）` : ""}。`,
      undo: "復原",
      redo: "重做",
      downloadCsv: "下載 CSV 檔案",
      downloadXml: "下載 PAGE XML 檔案",
      column_value: "數值",
      column_unit: "單位",
      column_place: "位名",
      column_row: "花碼",
      column_digits: "阿拉伯數字",
      column_confidence: "把握",
      column_actions: "操作",
      unknownValue: "不明",
      doubtfulMark: "? 待核對",
      correctedMark: "已更正",
      deleteAmount: "刪除",
      // How long a shortened text is, and the core's refusals by their codes: each says what is
      // wrong with the text quoted before it (given the refusal's detail), but for the range's,
      // which is a whole sentence.
      length: (n) => `（共 ${group(n)} 字）`,
      refusals: {
        "integer-invalid": "不是有效的整數",
        "amount-not-an-amount": "不是金額",
        "amount-too-many-digits": "超過 1,000 位數字",
        "amount-too-many-integer-digits": "整數部分超過 52 位",
        "amount-no-digit": "沒有數字",
        "amount-already-number": "已經是阿拉伯數字",
        "amount-blank-after-sign": "在負號和數字之間有空白",
        "amount-place-row-first": "把位名寫在數字前面",
        "amount-stray-character": (character) => ["含有「", { quoted: character }, "」，它不是數字、位名，也不是空白"],
        "amount-too-many-rows": "超過兩行",
        "amount-digit-in-place-row": "在位名那一行有數字",
        "unit-like-place-name": "不能作單位：開頭像位名",
        "unit-with-blank": "不能作單位：含有空白",
        "unit-with-digit-glyph": "不能作單位：含有數字",
        // The review's refusals of a correction, given the text refused, the detail and, for
        // review-amount, the rule of written amounts' own code.
        // An empty entry is said so, never quoted as 「」.
        "review-digits-empty": (typed) => (typed ? ["「", { quoted: typed }, "」沒有數字。"] : "沒有打數字。"),
        "review-not-a-digit": (typed, character) => ["「", { quoted: typed }, "」含有「", { quoted: character }, "」，它不是數字：只能打 0 到 9 或花碼數字。"],
        "review-too-many-digits": (typed) => ["「", { quoted: typed }, "」超過 1,000 位數字。"],
        "review-two-rows": (typed) => ["「", { quoted: typed }, "」不只一行。"],
        "review-not-a-place": (typed) => ["「", { quoted: typed }, "」不是位名：位名一行是一個位名（十、百、千、萬、十萬…），後面最多跟一個單位（元、兩、錢…）；萬萬不是位名。"],
        "review-not-a-unit": (typed) => ["「", { quoted: typed }, "」不是單位：單位如元、兩、錢。"],
        "review-suzhou-empty": (typed) => (typed ? ["「", { quoted: typed }, "」沒有寫花碼。"] : "沒有寫花碼。"),
        "review-amount": (typed, detail, code) => {
          const wording = Words.refusal(code, detail);
          return ["「", { quoted: typed }, "」", ...(wording === undefined ? ["不是金額"] : Array.isArray(wording) ? wording : [wording]), "。"];
        },
        "review-no-such-amount": () => "這筆金額已不在帳頁上。",
        "review-empty-box": () => "畫出的框沒有大小。",
        "range-too-large": (count, most) => `一次最多匯出 ${group(most)} 行，這個範圍有 ${group(count)} 行；請縮小範圍。`,
        // A picture's refusals, given its file's name, width and height.
        "picture-cannot-open": (name) => ["「", { quoted: name }, "」無法讀取。"],
        "picture-empty": (name) => ["「", { quoted: name }, "」是空的檔案。"],
        "picture-file-too-large": (name) => ["「", { quoted: name }, "」超過 256 MiB，比任何能讀取的圖片都大。"],
        "picture-not-a-picture": (name) => ["「", { quoted: name }, "」不是這個網頁能讀取的圖片：網頁只讀 PNG、JPEG 和 WebP 圖片；TIFF 圖片請用桌面程式或 quenzar-cli 讀取。"],
        "picture-damaged": (name) => ["「", { quoted: name }, "」不是能讀取的圖片：檔案已損壞或不完整。"],
        "picture-unsupported": (name) => ["「", { quoted: name }, "」是無法讀取的 PNG、JPEG 或 WebP 類型。"],
        "picture-too-many-pixels": (name, w, h) => ["「", { quoted: name }, `」太大：${group(w)} × ${group(h)} 像素，超過 4,000 萬像素。`],
        "picture-too-much-work": (name) => ["「", { quoted: name }, "」無法讀取：這個 JPEG 檔的掃描要花的解碼工夫，遠超過這個大小的圖片所需。"],
        "picture-no-pixels": (name) => ["「", { quoted: name }, "」沒有像素。"],
        "picture-no-numeral": (name) => ["「", { quoted: name }, "」裡找不到花碼。"],
        "picture-not-enough-memory": (name) => ["記憶體不足，無法讀取「", { quoted: name }, "」。"],
        "picture-model-unavailable": (name) => ["「", { quoted: name }, "」無法讀取：辨識模型載入失敗。"],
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
      pictureDoubtful: (n, at) => `Read ${n === 1 ? "1 digit" : `${n} digits`} from the picture, but the line as a whole is uncertain` +
        (at == null ? ": a digit may be misread or missing. Check each one."
          : at === 0 ? ": a digit may be missing before the first. Check it."
          : at >= n ? `: a digit may be missing after digit ${n}. Check it.`
          : `: a digit may be missing between digits ${at} and ${at + 1}. Check it.`),
      missingMark: "a digit may be missing here",
      missingPlace: (at, n) => at === 0 ? "a digit may be missing before the first" : at >= n
        ? `a digit may be missing after digit ${n}` : `a digit may be missing between digits ${at} and ${at + 1}`,
      confidence: (p) => `confidence ${p}%`,
      readerFailed: "The picture reader could not start.",
      pictureProgress: (done, total) => `Reading the picture… row ${done + 1} of ${total}`,
      pictureCancelled: "Reading the picture was cancelled.",
      picturePage: (n) => (n === 1 ? "Read a ledger page: 1 amount found, listed below." : `Read a ledger page: ${n} amounts found, listed below.`),
      pageTitle: "Ledger page",
      pageNote: "Select a row or a box to highlight both. Type digits on the selected row to correct them, Tab to its place and unit, Enter to keep, Escape to drop; Ctrl+Enter confirms it as read and goes to the next to check, F8 / Shift+F8 go to the next / previous to check, Delete deletes, Ctrl+Z undoes, Ctrl+Shift+Z or Ctrl+Y redoes. Drag on the picture to add an amount (hold Shift over a box); Ctrl+wheel or the + and − keys zoom.",
      pageKeys: "Keyboard",
      zoomIn: "Zoom in",
      zoomOut: "Zoom out",
      zoomFit: "Whole page",
      confirmAmount: "Confirm as read",
      nextDoubtful: "Next to check",
      downloadJson: "Download as JSON",
      deleteNamed: (what) => `Delete ${what}`,
      amountNamed: (n, what) => `Amount ${n}: ${what}`,
      restoreOffer: (n, when) => `${n === 1 ? "1 correction" : `${n} corrections`} of this picture, made ${when}, were kept in this browser.`,
      restore: "Take them back",
      discard: "Discard",
      restored: (n) => `${n === 1 ? "1 correction" : `${n} corrections`} taken back.`,
      regionReading: "Reading the amount in the box…",
      regionNone: "No Suzhou numeral found in the box.",
      regionAdded: (what) => `Added ${what}.`,
      documentOpened: (name) => `Opened the amounts and corrections of '${name}'.`,
      documentOther: (name, w, h) => `'${name}' is the record of another picture (${group(w)} × ${group(h)} pixels): it was not opened.`,
      documentUnreadable: (name) => `'${name}' is not a JSON file saved by this page.`,
      documentXmlLater: (name) => `'${name}' is a PAGE XML file; the page reopens the JSON files it saves for now.`,
      placeList: "Places and units",
      pagePicture: "The ledger page read",
      pageBoxes: "The amounts found",
      pageAmountsLabel: "The page's amounts",
      pageStatus: (n, unsure) => `${n === 1 ? "1 amount" : `${n} amounts`}${unsure ? `, ${unsure} to check (marked “?”)` : ""}.`,
      undo: "Undo",
      redo: "Redo",
      downloadCsv: "Download as CSV",
      downloadXml: "Download as PAGE XML",
      column_value: "Value",
      column_unit: "Unit",
      column_place: "Place",
      column_row: "Suzhou numerals",
      column_digits: "Digits",
      column_confidence: "Confidence",
      column_actions: "Actions",
      unknownValue: "unknown",
      doubtfulMark: "? check",
      correctedMark: "corrected",
      deleteAmount: "Delete",
      length: null, // the core's English message says it
      // The core's own English is shown for its refusals of texts, but for the range's (the page
      // tells it before an export); a picture's refusals are worded here, with its file's name.
      refusals: {
        "range-too-large": (count, most) =>
          `An export holds at most ${group(most)} lines, and this range has ${group(count)}: choose a smaller range.`,
        "review-digits-empty": (typed) => (typed ? ["'", { quoted: typed }, "' holds no digit."] : "No digit was typed."),
        "review-not-a-digit": (typed, character) => ["'", { quoted: typed }, "' holds '", { quoted: character }, "', which is no digit: only 0 to 9 or the digit glyphs."],
        "review-too-many-digits": (typed) => ["'", { quoted: typed }, "' has more than 1,000 digits."],
        "review-two-rows": (typed) => ["'", { quoted: typed }, "' is more than one row."],
        "review-not-a-place": (typed) => ["'", { quoted: typed }, "' is not a place name: a place row is one place (十, 百, 千, 萬, 十萬 …) with at most one unit after it (元, 兩, 錢 …); 萬萬 is none."],
        "review-not-a-unit": (typed) => ["'", { quoted: typed }, "' is not a unit: a unit is one such as 元, 兩 or 錢."],
        "review-suzhou-empty": (typed) => (typed ? ["'", { quoted: typed }, "' holds no written amount."] : "No written amount was typed."),
        "review-amount": (typed) => ["'", { quoted: typed }, "' is not a written amount."],
        "review-no-such-amount": () => "That amount is no longer on the page.",
        "review-empty-box": () => "The box drawn has no size.",
        // A picture's refusals, given its file's name, width and height.
        "picture-cannot-open": (name) => ["'", { quoted: name }, "' cannot be read."],
        "picture-empty": (name) => ["'", { quoted: name }, "' is an empty file."],
        "picture-file-too-large": (name) => ["'", { quoted: name }, "' holds more than 256 MiB, more than any picture that is read."],
        "picture-not-a-picture": (name) => ["'", { quoted: name }, "' is not a picture that can be read on this page: it reads PNG, JPEG and WebP pictures; TIFF pictures are read by the desktop program and quenzar-cli."],
        "picture-damaged": (name) => ["'", { quoted: name }, "' is not a picture that can be read: it is damaged or incomplete."],
        "picture-unsupported": (name) => ["'", { quoted: name }, "' is a PNG, JPEG or WebP of a kind that is not read."],
        "picture-too-many-pixels": (name, w, h) => ["'", { quoted: name }, `' is too large: ${group(w)} × ${group(h)} pixels, over 40 megapixels.`],
        "picture-too-much-work": (name) => ["'", { quoted: name }, "' cannot be read: its JPEG scans would take far more work to decode than a picture of its size needs."],
        "picture-no-pixels": (name) => ["'", { quoted: name }, "' has no pixels."],
        "picture-no-numeral": (name) => ["'", { quoted: name }, "' holds no Suzhou numeral that can be read."],
        "picture-not-enough-memory": (name) => ["There is not enough memory to read '", { quoted: name }, "'."],
        "picture-model-unavailable": (name) => ["'", { quoted: name }, "' cannot be read: the picture reader's model could not be loaded."],
      },
    },
  };
  const LANGUAGE_KEY = "quenzar.language";

  let language = "zh-Hant";

  // The words of @p key in the language shown, given @p args when they take any.
  function text(key, ...args) {
    const value = STRINGS[language][key];
    return typeof value === "function" ? value(...args) : value;
  }

  // Shows the page's own words in @p choice (Traditional Chinese when it has none).
  function apply(choice) {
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
  }

  // Keeps @p choice in the browser's storage for the next visit.
  function store(choice) {
    try {
      localStorage.setItem(LANGUAGE_KEY, choice);
    } catch (error) {
      // A page opened where storage is refused still switches; it only forgets the choice.
    }
  }

  function stored() {
    try {
      return localStorage.getItem(LANGUAGE_KEY) || "zh-Hant";
    } catch (error) {
      return "zh-Hant";
    }
  }

  return {
    text,
    apply,
    store,
    stored,
    language: () => language,
    // The page's wording of the core's refusal @p code in the language shown, given its
    // details: a text or a list of parts, or undefined where the core's own English is shown.
    refusal(code, ...details) {
      const wording = STRINGS[language].refusals[code];
      return typeof wording === "function" ? wording(...details) : wording;
    },
  };
})();

const text = Words.text;
