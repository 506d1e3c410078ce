// SPDX-License-Identifier: MIT
// A ledger page read: the picture with each amount's box drawn over it and its value beside it,
// and the table of its amounts, reviewed from the keyboard, corrected, confirmed, deleted, added
// by a box drawn on the picture, undone and redone, kept in the browser's storage as they are
// made, and downloaded as CSV, PAGE XML or JSON with the corrections. The core reads the page,
// works out each corrected value and writes the files; this script shows what it gives and keeps
// the user's edits.
"use strict";

const Ledger = (() => {
  const SVG = "http://www.w3.org/2000/svg";
  // A label's height on the screen, in pixels, whatever the zoom.
  const LABEL_PIXELS = 13;
  // Glyphs smaller than this on the screen are zoomed to when their amount is chosen.
  const READABLE_PIXELS = 28;
  const MOST_ZOOM = 8;
  // The corrections kept in the browser's storage: a key a picture (its content's hash), the
  // newest few pictures.
  const STORE_PREFIX = "quenzar-page:";
  const STORE_MOST = 20;
  const FIELDS = ["digits", "place", "unit"];
  let core = null;
  let page = null; // { name, width, height, layout } of the page shown
  let pictureFile = null;
  let pictureUrl = null;
  let review = null; // the core's review of the page shown: its amounts, rule and undo stack
  let amounts = []; // the review's amounts as they stand, each with its row of glyphs
  let canUndo = false;
  let canRedo = false;
  let selected = -1;
  let editing = null; // { index, field, input }
  let zoom = 1;
  let storeKey = null; // a promise of the page's key in the storage, or of null
  let readAmounts = ""; // the amounts as read, as JSON: a page left so keeps nothing stored
  let offered = null; // the corrections stored for the page shown, offered back
  let regionJob = 0; // the newest box drawn to read: an older one's outcome is dropped
  let readRegion = null; // reads a box of the picture: (file, box) => a promise of an outcome
  let downloaded = ""; // the amounts as shown or last downloaded, as JSON

  // An amount is doubtful as the core's review says: as the reader doubts it, until the person
  // types or confirms it.
  const doubtful = (amount) => amount.still_doubtful;
  const valueText = (amount) => (amount.value ? (amount.unit ? `${amount.value} ${amount.unit}` : amount.value) : "");
  // An amount as said to the user: its value, or its digits where the value is unknown.
  const spoken = (amount) => valueText(amount) || amount.digits || amount.row || text("unknownValue");

  // Takes the review's amounts as they stand; @p touched, the amount a command touched, is
  // selected.
  function sync(touched = null) {
    const state = review.state();
    amounts = kept(state.amounts);
    canUndo = state.canUndo;
    canRedo = state.canRedo;
    if (touched !== null && touched >= 0) selected = touched;
    selected = Math.min(selected, amounts.length - 1);
  }

  // Undoes (or redoes) the last command, and selects the amount it touched.
  function step(redoing) {
    finishEditing(false);
    if (!review || !(redoing ? canRedo : canUndo)) return;
    sync(redoing ? review.redo() : review.undo());
    Messages.succeed("page");
    changed();
  }

  const undo = () => step(false);
  const redo = () => step(true);

  // The amounts of a reading or of a saved document, as the page keeps them.
  const kept = (list) => list.map((amount) => ({
    ...amount,
    row: amount.row ?? (amount.suzhou ? amount.suzhou.split("\n")[0] : (amount.glyphs || []).map((glyph) => glyph.glyph).join("")),
    corrected: Boolean(amount.corrected),
  }));

  /**
   * Shows @p reading (the core's JSON of the page) read from the picture file @p file; with
   * @p saved (the JSON document the page downloaded for this picture), its amounts instead.
   */
  function show(file, reading, saved = null) {
    finishEditing(false);
    if (pictureUrl) URL.revokeObjectURL(pictureUrl);
    pictureFile = file;
    pictureUrl = URL.createObjectURL(file);
    page = { name: file.name || "", width: reading.width, height: reading.height, layout: reading.layout };
    begin(reading.amounts);
    readAmounts = JSON.stringify(amounts);
    selected = -1;
    zoom = 1;
    ++regionJob;
    hideOffer();
    Messages.succeed("page");
    if (saved) openSaved(saved);
    downloaded = JSON.stringify(amounts);
    const picture = $("page-picture");
    picture.src = pictureUrl;
    $("page-boxes").setAttribute("viewBox", `0 0 ${page.width} ${page.height}`);
    $("page-section").hidden = false;
    layoutView();
    render();
    const shown = page;
    storeKey = keyOf(file);
    storeKey.then((key) => {
      if (key && page === shown && !saved) offer(key);
    });
  }

  // Puts the amounts of @p saved (a JSON document of this page) in place of those read.
  function openSaved(saved) {
    const name = saved.name || "";
    if (saved.width !== page.width || saved.height !== page.height || !Array.isArray(saved.amounts)) {
      Messages.fail("page", { key: "documentOther", args: [name, saved.width || 0, saved.height || 0] });
      return;
    }
    begin(saved.amounts);
    Messages.announce(text("documentOpened", name));
  }

  // A review of the page shown with @p list, its amounts as read or as kept, nothing to undo.
  function begin(list) {
    review?.delete();
    review = new core.Review({ width: page.width, height: page.height, layout: page.layout, amounts: list });
    sync();
  }

  // The key of @p file's corrections in the browser's storage: the hash of its bytes.
  async function keyOf(file) {
    try {
      if (!crypto.subtle) return null;
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", await file.arrayBuffer()));
      return STORE_PREFIX + [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("");
    } catch (error) {
      return null;
    }
  }

  function stored(key) {
    try {
      const saved = JSON.parse(localStorage.getItem(key) || "null");
      return saved && Array.isArray(saved.amounts) ? saved : null;
    } catch (error) {
      return null;
    }
  }

  // Offers back the corrections kept for the page shown, when there are any.
  function offer(key) {
    const saved = stored(key);
    if (!saved || saved.width !== page.width || saved.height !== page.height) return;
    offered = saved;
    const when = new Date(saved.savedAt).toLocaleString(Words.language() === "en" ? "en" : "zh-Hant");
    $("page-offer-text").textContent = text("restoreOffer", saved.edits, when);
    $("page-offer").hidden = false;
  }

  function hideOffer() {
    offered = null;
    $("page-offer").hidden = true;
  }

  // Takes back the corrections kept: the review as it stood, nothing to undo.
  function takeBack() {
    if (!offered) return;
    finishEditing(false);
    begin(offered.amounts);
    selected = -1;
    Messages.announce(text("restored", offered.edits));
    hideOffer();
    changed();
  }

  async function discard() {
    hideOffer();
    const key = await storeKey;
    if (key) {
      try {
        localStorage.removeItem(key);
      } catch (error) {
        // Storage refused: nothing was kept.
      }
    }
  }

  // Keeps the amounts as the user left them in the browser's storage, for the page shown; a page
  // left as read keeps nothing.
  async function save() {
    const shown = page;
    const key = await storeKey;
    if (!key || page !== shown) return;
    try {
      if (JSON.stringify(amounts) === readAmounts) {
        localStorage.removeItem(key);
        return;
      }
      localStorage.setItem(key, JSON.stringify({
        name: page.name, width: page.width, height: page.height, savedAt: Date.now(),
        edits: amounts.filter((amount) => amount.corrected).length, amounts,
      }));
      // The oldest pictures' corrections make room for the newest.
      const keys = [];
      for (let i = 0; i < localStorage.length; ++i) {
        const name = localStorage.key(i);
        if (name.startsWith(STORE_PREFIX)) keys.push([stored(name)?.savedAt || 0, name]);
      }
      keys.sort((a, b) => b[0] - a[0]);
      for (const [, name] of keys.slice(STORE_MOST)) localStorage.removeItem(name);
    } catch (error) {
      // Storage full or refused: the corrections stay on the page, and in its downloads.
    }
  }

  // After every edit: shown, and kept.
  function changed() {
    render();
    save();
  }

  function render() {
    const section = $("page-section");
    const active = document.activeElement;
    const hadFocus = active === document.body || (section.contains(active) && !active.closest("button"));
    renderBoxes();
    renderTable();
    showStatus();
    $("page-undo").disabled = !canUndo;
    $("page-redo").disabled = !canRedo;
    $("page-confirm").disabled = selected < 0;
    $("page-next").disabled = !amounts.some(doubtful);
    for (const id of ["page-csv", "page-xml", "page-json"]) $(id).disabled = !amounts.length;
    placeLabels();
    // The focus stays in the table after every action.
    if (hadFocus && !editing) focusTable();
  }

  function focusTable() {
    const rows = $("page-amounts").tBodies[0].rows;
    if (selected >= 0 && rows[selected]) rows[selected].focus({ preventScroll: true });
    else $("page-amounts").focus({ preventScroll: true });
  }

  function renderBoxes() {
    const svg = $("page-boxes");
    const drawing = svg.querySelector(".drawing");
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
      rect.setAttribute("vector-effect", "non-scaling-stroke");
      const label = document.createElementNS(SVG, "text");
      // A doubtful amount is marked by a sign as well as by its colour.
      label.textContent = (doubtful(amount) ? "? " : "") + (valueText(amount) || text("unknownValue"));
      const title = document.createElementNS(SVG, "title");
      title.textContent = `${amount.row} ${label.textContent}`;
      group.append(title, rect, label);
      return group;
    }));
    if (drawing) svg.append(drawing);
  }

  const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  // Puts each amount's label beside its box where it covers no box and no other label: on its
  // right, its left, above or below it; a label with no such room is shown on hover alone. The
  // selected amount's label is placed first.
  function placeLabels() {
    const svg = $("page-boxes");
    const shownWidth = svg.getBoundingClientRect().width;
    if (!page || !shownWidth) return;
    const size = LABEL_PIXELS * page.width / shownWidth;
    const gap = size / 4;
    const boxes = amounts.map((amount) => amount.box);
    const placed = [];
    const groups = [...svg.querySelectorAll("g.amount")];
    groups.sort((a, b) => (Number(b.dataset.index) === selected) - (Number(a.dataset.index) === selected));
    for (const group of groups) {
      const box = amounts[Number(group.dataset.index)].box;
      const label = group.querySelector("text");
      label.setAttribute("font-size", size);
      label.setAttribute("x", 0);
      label.setAttribute("y", 0);
      group.classList.remove("tucked");
      const extent = label.getBBox();
      const width = extent.width + gap;
      const height = extent.height;
      const middle = box.y + (box.height - height) / 2;
      const candidates = [
        [box.x + box.width + gap, middle],
        [box.x - gap - width, middle],
        [box.x, box.y - gap - height],
        [box.x, box.y + box.height + gap],
        [box.x + box.width - width, box.y - gap - height],
        [box.x + box.width - width, box.y + box.height + gap],
      ];
      const spot = candidates.map(([x, y]) => ({ x, y, width, height })).find((rect) =>
        rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= page.width && rect.y + rect.height <= page.height &&
        !boxes.some((other) => overlaps(rect, other)) && !placed.some((other) => overlaps(rect, other)));
      if (!spot) {
        group.classList.add("tucked");
        label.setAttribute("x", box.x);
        label.setAttribute("y", box.y - gap - extent.y - height);
        continue;
      }
      placed.push(spot);
      label.setAttribute("x", spot.x - extent.x);
      label.setAttribute("y", spot.y - extent.y);
    }
  }

  function cell(content, className, field) {
    const td = document.createElement("td");
    td.className = className;
    if (field) td.dataset.field = field;
    td.textContent = content;
    return td;
  }

  // The table's rows are kept from one rendering to the next, so that a click that ends an edit
  // still lands on its row.
  function renderTable() {
    const body = $("page-amounts").tBodies[0];
    while (body.rows.length > amounts.length) body.lastElementChild.remove();
    amounts.forEach((amount, index) => {
      const row = body.rows[index] || body.appendChild(document.createElement("tr"));
      row.className = "";
      row.dataset.index = index;
      row.dataset.value = amount.value || "";
      row.dataset.unit = amount.unit || "";
      row.dataset.digits = amount.digits;
      row.tabIndex = index === Math.max(selected, 0) ? 0 : -1;
      row.setAttribute("aria-selected", index === selected ? "true" : "false");
      row.setAttribute("aria-label", text("amountNamed", index + 1, spoken(amount)));
      if (index === selected) row.classList.add("selected");
      if (doubtful(amount)) row.classList.add("doubtful");
      if (amount.corrected) row.classList.add("corrected");
      const value = cell(valueText(amount) ? amount.value : text("unknownValue"), "value");
      // The value's confidence; the digits' where there is no value (no place row to weigh in).
      const sure = amount.value ? amount.confidence : amount.digits_confidence ?? amount.confidence;
      const confidence = cell(`${Math.floor(sure * 100)}%`, "confidence");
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
      remove.tabIndex = -1;
      remove.textContent = text("deleteAmount");
      remove.setAttribute("aria-label", text("deleteNamed", spoken(amount)));
      actions.appendChild(remove);
      row.replaceChildren(value, cell(amount.unit || "", "unit", "unit"), cell(amount.place || "", "place", "place"),
                          suzhou, cell(amount.digits, "digits", "digits"), confidence, actions);
    });
  }

  function showStatus() {
    if (!page) return;
    const unsure = amounts.filter(doubtful).length;
    $("page-status").textContent = text("pageStatus", amounts.length, unsure);
    $("page-name").textContent = page.name;
  }

  /**
   * Selects amount @p index: its row and its box are highlighted, the row comes into view and
   * takes the focus (unless @p focus is false); with @p follow, the picture is centred on its box
   * at a zoom where its glyphs read.
   */
  function select(index, { focus = true, follow = true } = {}) {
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
    for (const group of $("page-boxes").querySelectorAll("g.amount"))
      group.classList.toggle("selected", Number(group.dataset.index) === index);
    $("page-confirm").disabled = false;
    placeLabels();
    if (follow) centreOn(amounts[index].box);
  }

  // The next doubtful amount after the selected one (before it, with @p step -1), round the page.
  const nextDoubtful = (step = 1) => review.nextDoubtful(selected, step > 0);

  function goDoubtful(step) {
    finishEditing(true);
    if (editing) return;
    const index = nextDoubtful(step);
    if (index >= 0) select(index);
  }

  // Confirms the selected amount as read: it is no longer doubtful, its confidence is a person's;
  // then the next doubtful one is selected.
  function confirm() {
    finishEditing(true);
    if (editing || selected < 0) return;
    review.confirm(selected);
    sync();
    changed();
    const next = nextDoubtful(1);
    select(next >= 0 ? next : selected);
  }

  // Puts an input into @p field's cell of amount @p index, to correct it in place; @p typed, the
  // first key typed, stands in place of the cell's text.
  function startEditing(index, field, typed = null) {
    finishEditing(true);
    if (editing) return; // the edit before was refused and stays open
    select(index, { focus: false, follow: false });
    const row = $("page-amounts").tBodies[0].rows[index];
    const td = row.querySelector(`[data-field="${field}"]`);
    if (!td) return;
    const input = document.createElement("input");
    input.id = "page-edit";
    input.value = typed ?? td.textContent;
    input.autocomplete = "off";
    input.spellcheck = false;
    input.setAttribute("aria-label", `${text(`column_${field}`)}, ${text("amountNamed", index + 1, spoken(amounts[index]))}`);
    if (field === "place") input.setAttribute("list", "page-places");
    if (field === "unit") input.setAttribute("list", "page-units");
    if (field === "row" || field === "place" || field === "unit") input.lang = "zh-Hant";
    td.replaceChildren(input);
    editing = { index, field, input };
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        event.stopPropagation();
        if (finishEditing(true, false, false, true)) confirm();
      } else if (event.key === "Enter") {
        event.preventDefault();
        finishEditing(true, true, false, true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        finishEditing(false, true);
      } else if (event.key === "Tab") {
        // Tab goes on to the amount's place and unit, Shift+Tab back; past them, to the row.
        event.preventDefault();
        const at = FIELDS.indexOf(field === "row" ? "digits" : field) + (event.shiftKey ? -1 : 1);
        if (!finishEditing(true)) return;
        if (at >= 0 && at < FIELDS.length) startEditing(index, FIELDS[at]);
        else select(index);
      }
    });
    input.addEventListener("blur", () => {
      if (editing && editing.input === input) finishEditing(true, false, true);
    });
    input.focus();
    if (typed === null) input.select();
  }

  /**
   * Ends the edit in progress: @p keep commits it (the core works out the amount anew, or refuses
   * it with a message, the input then staying open unless @p leaving); @p refocus puts the focus
   * back on the row; @p confirming (Enter) takes an entry left as it was as the person's word
   * for it. False when the entry was refused.
   */
  function finishEditing(keep, refocus = false, leaving = false, confirming = false) {
    if (!editing) return true;
    const { index, field, input } = editing;
    if (keep) {
      const amount = amounts[index];
      const was = field === "digits" ? amount.digits : field === "row" ? amount.row : amount[field] || "";
      if (input.value !== was || confirming) {
        const result = review.edit(index, field, input.value);
        if (!result.ok) {
          Messages.fail("page", { code: result.code, args: [result.quoted, result.detail, result.amount_code] });
          input.setAttribute("aria-invalid", "true");
          input.setAttribute("aria-describedby", "page-error");
          if (!leaving) return false;
        } else {
          Messages.succeed("page");
          // Enter on an entry left as it was confirms the amount as read.
          if (!result.changed && confirming) review.confirm(index);
          sync();
        }
      }
    }
    editing = null;
    changed();
    if (refocus) select(index, { follow: false });
    return true;
  }

  function remove(index) {
    if (index < 0 || index >= amounts.length) return;
    finishEditing(false);
    review.remove(index);
    sync();
    selected = amounts.length ? Math.min(index, amounts.length - 1) : -1;
    Messages.succeed("page");
    changed();
    if (selected >= 0) select(selected, { follow: false });
    else $("page-amounts").focus();
  }

  // The picture's size: the whole page fits the frame at zoom 1.
  function layoutView() {
    if (!page) return;
    const frame = $("page-frame");
    const most = parseFloat(getComputedStyle(frame).maxHeight) || window.innerHeight * 0.75;
    const fit = Math.min(frame.clientWidth || 1, most * page.width / page.height);
    $("page-view").style.width = `${Math.max(1, Math.floor(fit * zoom))}px`;
  }

  // Zooms the picture to @p to, keeping the point @p at ({ x, y } in the frame's pixels, its
  // middle by default) where it is.
  function setZoom(to, at = null) {
    const frame = $("page-frame");
    const next = Math.min(MOST_ZOOM, Math.max(1, to));
    const point = at || { x: frame.clientWidth / 2, y: frame.clientHeight / 2 };
    const view = $("page-view");
    const before = view.getBoundingClientRect().width || 1;
    const fx = (frame.scrollLeft + point.x) / before;
    const fy = (frame.scrollTop + point.y) / (view.getBoundingClientRect().height || 1);
    zoom = next;
    layoutView();
    const after = view.getBoundingClientRect();
    frame.scrollLeft = fx * after.width - point.x;
    frame.scrollTop = fy * after.height - point.y;
    placeLabels();
  }

  // Centres the picture on @p box, zoomed in as far as its glyphs need.
  function centreOn(box) {
    const frame = $("page-frame");
    const view = $("page-view");
    const shown = view.getBoundingClientRect().width / zoom;
    if (!shown) return;
    const want = READABLE_PIXELS / (box.height * shown / page.width);
    if (want > zoom) {
      zoom = Math.min(MOST_ZOOM, want);
      layoutView();
      placeLabels();
    }
    const scale = view.getBoundingClientRect().width / page.width;
    frame.scrollLeft = (box.x + box.width / 2) * scale - frame.clientWidth / 2;
    frame.scrollTop = (box.y + box.height / 2) * scale - frame.clientHeight / 2;
  }

  // A point of the picture under a pointer event, in the page's pixels.
  function pointOf(event) {
    const shown = $("page-boxes").getBoundingClientRect();
    return {
      x: Math.min(page.width, Math.max(0, ((event.clientX - shown.left) / shown.width) * page.width)),
      y: Math.min(page.height, Math.max(0, ((event.clientY - shown.top) / shown.height) * page.height)),
    };
  }

  // Adds the amount read in @p box (page pixels), drawn by the user, and selects it.
  async function addRegion(box) {
    finishEditing(true);
    if (editing || !readRegion) return;
    const job = ++regionJob;
    const shown = page;
    Messages.succeed("page");
    $("page-status").textContent = text("regionReading");
    let outcome = null;
    try {
      outcome = await readRegion(pictureFile, box);
    } catch (error) {
      outcome = null;
    }
    if (job !== regionJob || page !== shown) return;
    const shift = (b) => b && { x: b.x + box.x, y: b.y + box.y, width: b.width, height: b.height };
    let amount = null;
    if (outcome && outcome.ok && outcome.page && outcome.page.amounts.length) {
      // The largest amount found in the box: digits, place and value.
      const found = outcome.page.amounts.reduce((a, b) => (b.box.width * b.box.height > a.box.width * a.box.height ? b : a));
      amount = { ...found, box: shift(found.box), place_box: shift(found.place_box),
                 glyphs: (found.glyphs || []).map((glyph) => ({ ...glyph, box: shift(glyph.box) })) };
    } else if (outcome && outcome.ok && outcome.reading) {
      // Digits alone, read as a cut line: no place row, no value.
      const reading = outcome.reading;
      amount = {
        digits: reading.digits, value: null, unit: "", place: "", place_row: "",
        confidence: Math.min(1, ...reading.glyphs.map((glyph) => glyph.confidence)), place_confidence: 0,
        doubtful: reading.doubtful, missing_at: reading.missing_at, box: { ...box }, place_box: null,
        glyphs: [], row: reading.suzhou,
      };
    }
    if (!amount) {
      showStatus();
      Messages.fail("page", { key: "regionNone" });
      return;
    }
    sync(review.add(amount));
    changed();
    select(selected, { follow: false });
    Messages.announce(text("regionAdded", spoken(amount)));
  }

  // Hands the page's amounts, as the user left them, to the browser as a CSV, PAGE XML or JSON file.
  function download(kind) {
    if (!page || !amounts.length) return;
    finishEditing(true);
    const created = new Date().toISOString().slice(0, 19);
    const bytes = review.document(kind, page.name, created);
    const types = { csv: "text/csv;charset=utf-8", pageXml: "application/xml", json: "application/json" };
    const endings = { csv: "csv", pageXml: "xml", json: "json" };
    const blob = new Blob([bytes], { type: types[kind] });
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = `${(page.name || "page").replace(/\.[^.]*$/, "") || "page"}.${endings[kind]}`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    downloaded = JSON.stringify(amounts);
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  const editable = (target) => target.closest("td[data-field]");
  const rowOf = (target) => target.closest("tr[data-index]");
  // A digit key, ASCII or fullwidth.
  const isDigitKey = (event) => !event.ctrlKey && !event.metaKey && !event.altKey && /^[0-9０-９]$/.test(event.key);

  function wireDrawing() {
    const svg = $("page-boxes");
    let drawing = null; // { start, rect, pointer }
    svg.addEventListener("pointerdown", (event) => {
      if (event.button !== 0 || !page) return;
      // A press on a box selects it; with Shift, a box is drawn over it.
      if (event.target.closest("g.amount") && !event.shiftKey) return;
      event.preventDefault();
      const start = pointOf(event);
      const rect = document.createElementNS(SVG, "rect");
      rect.classList.add("drawing");
      rect.setAttribute("vector-effect", "non-scaling-stroke");
      svg.append(rect);
      drawing = { start, rect, pointer: event.pointerId, box: { ...start, width: 0, height: 0 } };
      svg.setPointerCapture(event.pointerId);
    });
    svg.addEventListener("pointermove", (event) => {
      if (!drawing || event.pointerId !== drawing.pointer) return;
      const at = pointOf(event);
      const box = {
        x: Math.min(at.x, drawing.start.x), y: Math.min(at.y, drawing.start.y),
        width: Math.abs(at.x - drawing.start.x), height: Math.abs(at.y - drawing.start.y),
      };
      drawing.box = box;
      for (const [name, value] of Object.entries(box)) drawing.rect.setAttribute(name, value);
    });
    const end = (event, keep) => {
      if (!drawing || event.pointerId !== drawing.pointer) return;
      const { rect, box } = drawing;
      drawing = null;
      rect.remove();
      const scale = svg.getBoundingClientRect().width / page.width;
      // A press without a drag is a click, not a box.
      if (!keep || box.width * scale < 6 || box.height * scale < 6) return;
      const whole = { x: Math.floor(box.x), y: Math.floor(box.y) };
      addRegion({ ...whole, width: Math.ceil(box.x + box.width) - whole.x, height: Math.ceil(box.y + box.height) - whole.y });
    };
    svg.addEventListener("pointerup", (event) => end(event, true));
    svg.addEventListener("pointercancel", (event) => end(event, false));
  }

  function wire() {
    const table = $("page-amounts");
    const section = $("page-section");
    // A press elsewhere while an edit is open ends the edit and does its own command at once: the
    // edit's end redraws the rows, and the click that would follow could be lost with them.
    let pressedAt = -Infinity;
    const pressDuringEdit = (event, command) => {
      if (!editing || event.button !== 0 || event.target.closest("#page-edit")) return;
      event.preventDefault();
      pressedAt = event.timeStamp;
      command();
    };
    const clickHandled = (event) => event.timeStamp - pressedAt < 1000;
    table.addEventListener("mousedown", (event) => {
      const row = rowOf(event.target);
      if (!row) return;
      const index = Number(row.dataset.index);
      const onDelete = event.target.closest("button.delete");
      pressDuringEdit(event, () => {
        if (!finishEditing(true)) return;
        if (onDelete) remove(index);
        else select(index);
      });
    });
    $("page-boxes").addEventListener("pointerdown", (event) => {
      const group = event.target.closest("g[data-index]");
      if (group && !event.shiftKey)
        pressDuringEdit(event, () => {
          if (finishEditing(true)) select(Number(group.dataset.index), { follow: false });
        });
    });
    table.addEventListener("click", (event) => {
      if (event.target.closest("#page-edit") || clickHandled(event)) return;
      const row = rowOf(event.target);
      if (!row) return;
      const index = Number(row.dataset.index);
      if (event.target.closest("button.delete")) return remove(index);
      if (!finishEditing(true)) return;
      select(index);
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
      if (event.key in moves && !event.ctrlKey) {
        event.preventDefault();
        select(Math.max(0, Math.min(amounts.length - 1, index + moves[event.key])));
      } else if (event.key === "Home" || event.key === "End") {
        event.preventDefault();
        select(event.key === "Home" ? 0 : amounts.length - 1);
      } else if ((event.key === "Enter" && !event.ctrlKey && !event.metaKey) || event.key === "F2") {
        event.preventDefault();
        startEditing(index, "digits");
      } else if (isDigitKey(event)) {
        // Digits typed on a row replace its digits.
        event.preventDefault();
        startEditing(index, "digits", event.key);
      } else if (event.key === "Tab" && !event.shiftKey) {
        event.preventDefault();
        startEditing(index, "place");
      } else if (event.key === "Delete") {
        event.preventDefault();
        remove(index);
      }
    });
    $("page-boxes").addEventListener("click", (event) => {
      const group = event.target.closest("g[data-index]");
      if (group && !event.shiftKey && !clickHandled(event)) {
        if (!finishEditing(true)) return;
        select(Number(group.dataset.index), { follow: false });
      }
    });
    wireDrawing();
    const frame = $("page-frame");
    frame.addEventListener("wheel", (event) => {
      if (!event.ctrlKey || !page) return;
      event.preventDefault();
      const bounds = frame.getBoundingClientRect();
      setZoom(zoom * Math.exp(-event.deltaY / 300), { x: event.clientX - bounds.left, y: event.clientY - bounds.top });
    }, { passive: false });
    new ResizeObserver(() => {
      layoutView();
      placeLabels();
    }).observe(frame);
    // The page's font comes after the page: the labels take its sizes.
    document.fonts?.addEventListener?.("loadingdone", () => placeLabels());
    $("page-zoom-in").addEventListener("click", () => setZoom(zoom * 1.5));
    $("page-zoom-out").addEventListener("click", () => setZoom(zoom / 1.5));
    $("page-zoom-fit").addEventListener("click", () => setZoom(1));
    $("page-undo").addEventListener("click", undo);
    $("page-redo").addEventListener("click", redo);
    $("page-confirm").addEventListener("click", confirm);
    $("page-next").addEventListener("click", () => goDoubtful(1));
    $("page-csv").addEventListener("click", () => download("csv"));
    $("page-xml").addEventListener("click", () => download("pageXml"));
    $("page-json").addEventListener("click", () => download("json"));
    $("page-restore").addEventListener("click", takeBack);
    // Leaving the page with edits not downloaded asks first (they are kept in the browser too).
    window.addEventListener("beforeunload", (event) => {
      if (!page || JSON.stringify(amounts) === downloaded) return;
      event.preventDefault();
      event.returnValue = "";
    });
    $("page-discard").addEventListener("click", discard);
    // The section's keys, from anywhere in it (or from the page, once the focus has fallen to its
    // body): an input being typed in keeps its own Ctrl+Z and its own keys.
    document.addEventListener("keydown", (event) => {
      if (section.hidden || !page || event.defaultPrevented) return;
      const target = event.target;
      if (target !== document.body && !section.contains(target)) return;
      const typing = target.closest("input, textarea");
      const control = (event.ctrlKey || event.metaKey) && !event.altKey;
      const key = event.key.toLowerCase();
      if (event.key === "F8") {
        goDoubtful(event.shiftKey ? -1 : 1);
      } else if (control && event.key === "Enter" && !typing) {
        confirm();
      } else if (control && !typing && key === "z" && !event.shiftKey) {
        undo();
      } else if (control && !typing && (key === "y" || (key === "z" && event.shiftKey))) {
        redo();
      } else if (!typing && !event.ctrlKey && !event.metaKey && !event.altKey && (event.key === "+" || event.key === "=")) {
        setZoom(zoom * 1.5);
      } else if (!typing && !event.ctrlKey && !event.metaKey && !event.altKey && event.key === "-") {
        setZoom(zoom / 1.5);
      } else if (!typing && !event.ctrlKey && !event.metaKey && !event.altKey && event.key === "0" && !rowOf(target)) {
        setZoom(1);
      } else {
        return;
      }
      event.preventDefault();
    });
  }

  return {
    /**
     * Wires the section: @p whole gives a promise of the whole core (its review and documents),
     * which a page shown has by then; @p reader reads a box of a picture: (file, box) => a
     * promise of its outcome.
     */
    start(whole, reader) {
      readRegion = reader;
      whole().then((loaded) => {
        core = loaded;
        // The places and units the core's rule takes, offered as the place is typed.
        $("page-places").replaceChildren(...core.placeVocabulary().map((word) => Object.assign(document.createElement("option"), { value: word })));
      }, () => {});
      wire();
    },
    show,
    // Drops a box being read: a new picture is being read.
    dropRegion() {
      ++regionJob;
    },
    // Shows the section's words again, in the language now shown.
    showWords() {
      if (!page) return;
      // An entry being typed stays open, as typed, with its message.
      const open = editing && { index: editing.index, field: editing.field, value: editing.input.value,
                                invalid: editing.input.getAttribute("aria-invalid") };
      editing = null;
      render();
      if (open) {
        startEditing(open.index, open.field, open.value);
        if (open.invalid && editing) {
          editing.input.setAttribute("aria-invalid", open.invalid);
          editing.input.setAttribute("aria-describedby", "page-error");
        }
      }
      if (offered) {
        const when = new Date(offered.savedAt).toLocaleString(Words.language() === "en" ? "en" : "zh-Hant");
        $("page-offer-text").textContent = text("restoreOffer", offered.edits, when);
      }
    },
  };
})();
