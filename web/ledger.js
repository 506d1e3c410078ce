// SPDX-License-Identifier: MIT
// A ledger page read: the picture with each amount's box drawn over it and its value beside it,
// and the table of its amounts, reviewed, corrected, deleted, undone and redone, and downloaded
// as CSV or PAGE XML with the corrections. The core reads the page, works out each corrected
// value and writes the files; this script shows what it gives and keeps the user's edits.
"use strict";

const Ledger = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  // The core's LowConfidence: an amount's confidence (its lowest glyph's or place row's) below it
  // is worth a second look.
  const LOW_CONFIDENCE = 0.9;
  let core = null;
  let page = null; // { name, width, height, layout } of the page shown
  let pictureUrl = null;
  let amounts = []; // the amounts as the user left them: the core's fields, row, corrected
  let selected = -1;
  let undoStack = [];
  let redoStack = [];
  let editing = null; // { index, field, input }

  // An amount is doubtful as the core reads it (a glyph or its place row unsure, its digit row
  // unsure as a whole, or no value), until the user corrects it; a corrected amount only while
  // its value is unknown.
  const doubtful = (amount) =>
    !amount.value || (!amount.corrected && (amount.doubtful || amount.confidence < LOW_CONFIDENCE));
  const valueText = (amount) => (amount.value ? (amount.unit ? `${amount.value} ${amount.unit}` : amount.value) : "");

  function snapshot() {
    return { amounts: structuredClone(amounts), selected };
  }

  // Records the state before an edit, so that Ctrl+Z gives it back.
  function remember() {
    undoStack.push(snapshot());
    redoStack = [];
  }

  function restore(from, to) {
    if (!from.length) return;
    finishEditing(false);
    to.push(snapshot());
    const state = from.pop();
    amounts = state.amounts;
    selected = Math.min(state.selected, amounts.length - 1);
    Messages.succeed("page");
    render();
  }

  const undo = () => restore(undoStack, redoStack);
  const redo = () => restore(redoStack, undoStack);

  // Shows @p reading (the core's JSON of the page) read from the picture file @p file.
  function show(file, reading) {
    finishEditing(false);
    if (pictureUrl) URL.revokeObjectURL(pictureUrl);
    pictureUrl = URL.createObjectURL(file);
    page = { name: file.name || "", width: reading.width, height: reading.height, layout: reading.layout };
    amounts = reading.amounts.map((amount) => ({
      ...amount,
      row: amount.glyphs.map((glyph) => glyph.glyph).join(""),
      corrected: false,
    }));
    selected = -1;
    undoStack = [];
    redoStack = [];
    Messages.succeed("page");
    const picture = $("page-picture");
    picture.src = pictureUrl;
    $("page-boxes").setAttribute("viewBox", `0 0 ${page.width} ${page.height}`);
    $("page-section").hidden = false;
    render();
  }

  function render() {
    renderBoxes();
    renderTable();
    showStatus();
    $("page-undo").disabled = !undoStack.length;
    $("page-redo").disabled = !redoStack.length;
    for (const id of ["page-csv", "page-xml"]) $(id).disabled = !amounts.length;
  }

  function renderBoxes() {
    const svg = $("page-boxes");
    // A label's size follows the page, so that it reads alike on a small picture and a large one.
    const size = Math.max(12, Math.round(Math.max(page.width, page.height) / 70));
    svg.replaceChildren(...amounts.map((amount, index) => {
      const group = document.createElementNS(SVG, "g");
      group.dataset.index = index;
      group.classList.add("amount");
      if (doubtful(amount)) group.classList.add("doubtful");
      if (amount.corrected) group.classList.add("corrected");
      if (index === selected) group.classList.add("selected");
      const rect = document.createElementNS(SVG, "rect");
      const { x, y, width, height } = amount.box;
      for (const [name, value] of Object.entries({ x, y, width, height })) rect.setAttribute(name, value);
      rect.setAttribute("stroke-width", Math.max(2, size / 6));
      const label = document.createElementNS(SVG, "text");
      // A doubtful amount is marked by a sign as well as by its colour.
      label.textContent = (doubtful(amount) ? "? " : "") + (valueText(amount) || text("unknownValue"));
      // Beside the box, on its left where the page ends too soon on its right.
      const room = label.textContent.length * size * 0.7;
      const right = x + width + size / 3 + room <= page.width;
      label.setAttribute("x", right ? x + width + size / 3 : Math.max(0, x - size / 3));
      label.setAttribute("text-anchor", right ? "start" : "end");
      label.setAttribute("y", y + height / 2);
      label.setAttribute("font-size", size);
      label.setAttribute("dominant-baseline", "middle");
      const title = document.createElementNS(SVG, "title");
      title.textContent = `${amount.row} ${label.textContent}`;
      group.append(title, rect, label);
      return group;
    }));
  }

  function cell(content, className, field) {
    const td = document.createElement("td");
    td.className = className;
    if (field) td.dataset.field = field;
    td.textContent = content;
    return td;
  }

  function renderTable() {
    const body = $("page-amounts").tBodies[0];
    body.replaceChildren(...amounts.map((amount, index) => {
      const row = document.createElement("tr");
      row.dataset.index = index;
      row.dataset.value = amount.value || "";
      row.dataset.unit = amount.unit || "";
      row.dataset.digits = amount.digits;
      row.tabIndex = index === Math.max(selected, 0) ? 0 : -1;
      row.setAttribute("aria-selected", index === selected ? "true" : "false");
      if (index === selected) row.classList.add("selected");
      if (doubtful(amount)) row.classList.add("doubtful");
      if (amount.corrected) row.classList.add("corrected");
      const value = cell(valueText(amount) ? amount.value : text("unknownValue"), "value");
      const confidence = cell(`${Math.floor(amount.confidence * 100)}%`, "confidence");
      // Doubtful and corrected amounts say so in words, not by colour alone.
      const marks = [];
      if (doubtful(amount)) marks.push(["doubtful-mark", text("doubtfulMark")]);
      // Where a digit may be missing, as the core says it of the digits it read.
      if (!amount.corrected && amount.missing_at != null)
        marks.push(["missing-mark", text("missingPlace", amount.missing_at, amount.digits.length)]);
      if (amount.corrected) marks.push(["corrected-mark", text("correctedMark")]);
      for (const [className, words] of marks) {
        const mark = document.createElement("span");
        mark.className = `mark ${className}`;
        mark.textContent = words;
        confidence.append(" ", mark);
      }
      const suzhou = cell(amount.row, "suzhou glyphs", "row");
      suzhou.lang = "zh-Hant";
      const actions = document.createElement("td");
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "delete";
      remove.textContent = text("deleteAmount");
      actions.appendChild(remove);
      row.append(value, cell(amount.unit || "", "unit", "unit"), cell(amount.place || "", "place", "place"),
                 suzhou, cell(amount.digits, "digits", "digits"), confidence, actions);
      return row;
    }));
  }

  function showStatus() {
    if (!page) return;
    const unsure = amounts.filter(doubtful).length;
    $("page-status").textContent = text("pageStatus", amounts.length, unsure);
    $("page-name").textContent = page.name;
  }

  // Selects amount @p index: its row and its box are highlighted, and the row comes into view.
  function select(index, focus = true) {
    if (index < 0 || index >= amounts.length) return;
    selected = index;
    for (const row of $("page-amounts").tBodies[0].rows) {
      const on = Number(row.dataset.index) === index;
      row.classList.toggle("selected", on);
      row.setAttribute("aria-selected", on ? "true" : "false");
      row.tabIndex = on ? 0 : -1;
      if (on) {
        row.scrollIntoView({ block: "nearest" });
        if (focus && !editing) row.focus({ preventScroll: true });
      }
    }
    for (const group of $("page-boxes").children) group.classList.toggle("selected", Number(group.dataset.index) === index);
  }

  // Puts an input into @p field's cell of amount @p index, to correct it in place.
  function startEditing(index, field) {
    finishEditing(true);
    if (editing) return; // the edit before was refused and stays open
    select(index, false);
    const row = $("page-amounts").tBodies[0].rows[index];
    const td = row.querySelector(`[data-field="${field}"]`);
    if (!td) return;
    const input = document.createElement("input");
    input.id = "page-edit";
    input.value = td.textContent;
    input.autocomplete = "off";
    input.spellcheck = false;
    input.setAttribute("aria-label", text(`column_${field}`));
    if (field === "row") input.lang = "zh-Hant";
    td.replaceChildren(input);
    editing = { index, field, input };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        finishEditing(true, true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        finishEditing(false, true);
      }
    });
    input.addEventListener("blur", () => {
      if (editing && editing.input === input) finishEditing(true, false, true);
    });
    input.focus();
    input.select();
  }

  /**
   * Ends the edit in progress: @p keep commits it (the core works out the amount anew, or refuses
   * it with a message, the input then staying open unless @p leaving); @p refocus puts the focus
   * back on the row.
   */
  function finishEditing(keep, refocus = false, leaving = false) {
    if (!editing) return;
    const { index, field, input } = editing;
    if (keep) {
      const amount = amounts[index];
      const entry = { row: amount.row, place: amount.place || "", unit: amount.unit || "" };
      const was = field === "digits" ? amount.digits : entry[field];
      entry[field === "digits" ? "row" : field] = input.value;
      if (input.value !== was) {
        const result = core.pageAmount(entry.row, entry.place, entry.unit);
        if (!result.ok) {
          Messages.fail("page", result.code === "page-place-invalid" ? { code: result.code, args: [result.quoted] } : { core: result });
          input.setAttribute("aria-invalid", "true");
          input.setAttribute("aria-describedby", "page-error");
          if (!leaving) return;
        } else {
          remember();
          Messages.succeed("page");
          const changedDigits = result.digits !== amount.digits;
          Object.assign(amount, {
            digits: result.digits,
            row: result.glyphs,
            value: result.value || null,
            place: result.place,
            unit: result.unit,
            place_row: result.place + result.unit,
            corrected: true,
          });
          // Glyphs read no longer stand for digits typed over them.
          if (changedDigits) amount.glyphs = [];
        }
      }
    }
    editing = null;
    render();
    if (refocus) select(index);
  }

  function remove(index) {
    if (index < 0 || index >= amounts.length) return;
    finishEditing(false);
    remember();
    amounts.splice(index, 1);
    selected = amounts.length ? Math.min(index, amounts.length - 1) : -1;
    Messages.succeed("page");
    render();
    if (selected >= 0) select(selected);
    else $("page-amounts").focus();
  }

  // Hands the page's amounts, as the user left them, to the browser as a CSV or PAGE XML file.
  function download(kind) {
    if (!page || !amounts.length) return;
    finishEditing(true);
    const created = new Date().toISOString().slice(0, 19);
    const bytes = core.pageDocument(kind, { width: page.width, height: page.height, layout: page.layout, amounts }, page.name, created);
    const blob = new Blob([bytes], { type: kind === "csv" ? "text/csv;charset=utf-8" : "application/xml" });
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = `${(page.name || "page").replace(/\.[^.]*$/, "") || "page"}.${kind === "csv" ? "csv" : "xml"}`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  const editable = (target) => target.closest("td[data-field]");
  const rowOf = (target) => target.closest("tr[data-index]");

  function wire() {
    const table = $("page-amounts");
    table.addEventListener("click", (event) => {
      if (event.target.closest("#page-edit")) return;
      const row = rowOf(event.target);
      if (!row) return;
      const index = Number(row.dataset.index);
      if (event.target.closest("button.delete")) return remove(index);
      finishEditing(true);
      if (!editing) select(index);
    });
    table.addEventListener("dblclick", (event) => {
      const td = editable(event.target);
      const row = rowOf(event.target);
      if (td && row && !event.target.closest("#page-edit")) startEditing(Number(row.dataset.index), td.dataset.field);
    });
    table.addEventListener("keydown", (event) => {
      const row = rowOf(event.target);
      if (!row || event.target.closest("input, button")) return;
      const index = Number(row.dataset.index);
      const moves = { ArrowDown: 1, ArrowUp: -1 };
      if (event.key in moves) {
        event.preventDefault();
        select(Math.max(0, Math.min(amounts.length - 1, index + moves[event.key])));
      } else if (event.key === "Enter" || event.key === "F2") {
        event.preventDefault();
        startEditing(index, "digits");
      } else if (event.key === "Delete") {
        event.preventDefault();
        remove(index);
      }
    });
    $("page-boxes").addEventListener("click", (event) => {
      const group = event.target.closest("g[data-index]");
      if (group) {
        finishEditing(true);
        if (!editing) select(Number(group.dataset.index));
      }
    });
    $("page-undo").addEventListener("click", undo);
    $("page-redo").addEventListener("click", redo);
    $("page-csv").addEventListener("click", () => download("csv"));
    $("page-xml").addEventListener("click", () => download("pageXml"));
    // Ctrl+Z and Ctrl+Y in the page's section undo and redo its edits; an input being typed in
    // keeps its own.
    $("page-section").addEventListener("keydown", (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.target.closest("input")) return;
      const key = event.key.toLowerCase();
      if (key === "z" && !event.shiftKey) undo();
      else if (key === "y" || (key === "z" && event.shiftKey)) redo();
      else return;
      event.preventDefault();
    });
  }

  return {
    start(loaded) {
      core = loaded;
      wire();
    },
    show,
    // Shows the section's words again, in the language now shown.
    showWords() {
      if (!page) return;
      finishEditing(false);
      render();
    },
  };
})();
