// SPDX-License-Identifier: MIT
// The page's messages: the failures standing beside their fields, and what is said to screen
// readers.
"use strict";

const Messages = (() => {
  const CJK = /[\u2E80-\u9FFF\uF900-\uFAFF\uFF00-\uFFEF]/;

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
    page: { box: "page-error", fields: [] },
  };
  const failures = new Map();

  const asParts = (value) => (Array.isArray(value) ? value : [value]);

  // A message is a failure of the core ({ core: result }), a refusal that the page finds by the
  // core's rules ({ code, args }) or a text of the page's table ({ key, args }); rendered, it is
  // a list of parts: plain texts and quoted texts.
  function messageParts(message) {
    if (message.core) {
      const result = message.core;
      const language = Words.language();
      if (result.quoted === undefined)
        return [{ text: result.message, lang: language === "en" ? null : "en" }];
      if (language === "en")
        return ["'", { quoted: result.quoted }, result.message.slice(1 + result.quoted.length)];
      const wording = result.code && Words.refusal(result.code, result.detail);
      if (!wording) return [{ text: result.message, lang: "en" }];
      const length = result.shortened ? text("length", result.length) : "";
      return ["「", { quoted: result.quoted }, `」${length}`, ...asParts(wording), "。"];
    }
    if (message.code) return asParts(Words.refusal(message.code, ...message.args));
    return asParts(text(message.key, ...(message.args || [])));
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
    announcer.lang = Words.language();
    announcer.textContent = "";
    clearTimeout(announceTimer);
    announceSource = source;
    announceTimer = setTimeout(() => {
      announceSource = null;
      announcer.textContent = words;
    }, 50);
  }

  // Shows every standing failure again, in the language now shown.
  function show() {
    for (const source of failures.keys()) showFailure(source);
    markNewest();
  }

  return { fail, succeed, announce, show };
})();
