// SPDX-License-Identifier: MIT
// Reading pictures: a picture chosen, dropped onto the section or pasted into the box is read by
// the picture reader; a cut line's digits go into the Suzhou box and convert at once, a ledger
// page's amounts into the page's section (ledger.js).
"use strict";

const Pictures = (() => {
  let core = null;
  let convert = () => {}; // converts what the Suzhou box holds

  // The picture reader (PictureReader.js) checks, decodes, prepares and reads a picture in its
  // worker; its runtime and models (quenzar-reader.js) are loaded as the page starts.
  let pictureJob = 0; // the newest picture's number: an older one's result is dropped
  let pictureStatus = null; // { key, args }
  let pictureReader = null;
  let placing = false; // while the page itself puts a text in the Suzhou box
  // The box's text is the last picture's reading, not typed over since.
  let readIn = false;
  // The most size of a picture's thumbnail in pixels, twice what the page shows.
  const THUMBNAIL = { width: 320, height: 96 };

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

  // The whole core (quenzar-picture-core.js): the page's own converts, this one reads pictures
  // and reviews pages. It is read once the page can convert.
  let wholeLoading = null;
  function wholeCore() {
    wholeLoading ??= (async () => {
      if (!self.QuenzarPictureCoreWasm) await loadScript("quenzar-picture-core.js");
      return QuenzarCore({ wasmBase64: self.QuenzarPictureCoreWasm });
    })();
    wholeLoading.catch(() => (wholeLoading = null)); // the next picture tries again
    return wholeLoading;
  }

  // A promise of the picture reader, made with the whole core.
  async function reader() {
    const whole = await wholeCore();
    pictureReader ??= QuenzarPictureReader(whole, async () => {
      if (!self.QuenzarReaderFiles) await loadScript("quenzar-reader.js");
      return self.QuenzarReaderFiles;
    });
    return pictureReader;
  }
  const prepare = () => reader().then((loaded) => loaded.prepare(), () => {});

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
  function placeText(glyphs) {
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
    convert();
  }

  function faultMessage(outcome, name) {
    if (outcome.code && Words.refusal(outcome.code, name, outcome.width, outcome.height) !== undefined)
      return { code: outcome.code, args: [name, outcome.width, outcome.height] };
    if (!outcome.message) return { key: "readerFailed" };
    return { core: { message: outcome.message } };
  }

  // Shows whether a picture is being read: its Cancel button, and the page's state for tests.
  function setReading(on) {
    $("recognize-cancel").hidden = !on;
    if (on) document.body.dataset.picture = "reading";
  }

  // Takes the digits that the picture before put into the box away, as one edit that Ctrl+Z
  // undoes: a picture never stands beside another picture's digits.
  function takeBackReading() {
    if (!readIn) return;
    placeText("");
    readIn = false;
  }

  // Reads the picture @p file: a cut line's numeral into the Suzhou box, converted; a ledger
  // page's amounts into the page's section.
  async function readPicture(file, saved = null) {
    const job = ++pictureJob;
    Ledger.dropRegion();
    const current = () => job === pictureJob;
    showThumbnail(null);
    $("recognize-glyphs").hidden = true;
    reading = null;
    setPictureStatus("pictureReading");
    setReading(true);
    let thumbnail = null;
    let outcome;
    try {
      outcome = await (await reader()).read(file, {
        thumbnail: THUMBNAIL,
        stale: () => !current(),
        onThumbnail: (blob) => (thumbnail = blob),
        onProgress: (done, total) => {
          if (current() && total > 1) setPictureStatus("pictureProgress", done, total);
        },
      });
    } catch (error) {
      outcome = { ok: false, code: "reader-failed" };
    }
    if (!current() || !outcome) return;
    setReading(false);
    if (outcome.ok && outcome.page) {
      takeBackReading();
      Messages.succeed("picture");
      Ledger.show(file, outcome.page, saved);
      setPictureStatus("picturePage", outcome.page.amounts.length);
      Messages.announce(text("picturePage", outcome.page.amounts.length));
      document.body.dataset.picture = "page";
      return;
    }
    // The thumbnail shows with its own picture's outcome, never beside the digits of the one
    // before.
    showThumbnail(thumbnail);
    if (outcome.ok) {
      showReading(outcome.reading);
      return;
    }
    takeBackReading();
    setPictureStatus(null);
    Messages.fail("picture", faultMessage(outcome, file.name || ""));
    document.body.dataset.picture = "failed";
  }

  let reading = null; // the glyphs of the last picture read, while they are shown

  function showReading(result) {
    placeText(result.suzhou);
    readIn = true;
    Messages.succeed("picture");
    reading = result;
    showMarks();
    const low = result.glyphs.filter((glyph) => glyph.low).length;
    const said = result.doubtful ? "pictureDoubtful" : low ? "pictureLow" : "pictureRead";
    setPictureStatus(said, result.glyphs.length, result.missing_at);
    Messages.announce(text(said, result.glyphs.length, result.missing_at));
    document.body.dataset.picture = "read";
  }

  // The glyphs read, those below the core's confidence threshold underlined, with their
  // confidence in a tooltip and for screen readers; a line doubtful as a whole outlined, with a
  // caret where a digit may be missing.
  function showMarks() {
    const marks = $("recognize-glyphs");
    if (!reading) return;
    const spans = reading.glyphs.map((glyph) => {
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
    });
    if (reading.doubtful && reading.missing_at != null) {
      const caret = document.createElement("span");
      caret.className = "missing";
      caret.textContent = "‸";
      caret.title = text("missingMark");
      const hidden = document.createElement("span");
      hidden.className = "visually-hidden";
      hidden.textContent = `(${text("missingMark")})`;
      caret.appendChild(hidden);
      spans.splice(Math.min(reading.missing_at, spans.length), 0, caret);
    }
    marks.replaceChildren(...spans);
    marks.classList.toggle("doubtful", Boolean(reading.doubtful));
    marks.dataset.digits = reading.digits;
    marks.hidden = false;
  }

  // Reads the box @p box (page pixels) of the picture @p file, for an amount drawn on the page: its
  // outcome as read() gives it, or null while a picture is being read (which it would stop).
  function readRegion(file, box) {
    if (!$("recognize-cancel").hidden) return Promise.resolve(null);
    return reader().then((loaded) => loaded.read(file, { region: box, thumbnail: THUMBNAIL }));
  }

  const isDocument = (file) => /\.json$/i.test(file.name || "") || file.type === "application/json";

  // Reads the files chosen together: a picture, or a picture and the JSON document the page
  // saved of it, whose amounts and corrections then stand in place of the reading's.
  async function readChosen(files) {
    const documentFile = files.find(isDocument);
    const picture = files.find((file) => !isDocument(file));
    if (!documentFile) return picture && readPicture(picture);
    let saved = null;
    try {
      const json = JSON.parse(await documentFile.text());
      if (json && Array.isArray(json.amounts)) saved = { ...json, name: documentFile.name };
    } catch (error) {
      saved = null;
    }
    if (!saved) {
      Messages.fail("picture", { key: "documentUnreadable", args: [documentFile.name] });
      document.body.dataset.picture = "failed";
      return;
    }
    if (picture) readPicture(picture, saved);
  }

  function pictureOf(items) {
    for (const file of items || []) if (file && (!file.type || file.type.startsWith("image/"))) return file;
    return items && items[0];
  }

  function wirePictures() {
    const input = $("recognize-input");
    // The reader starts loading while the user picks the file.
    $("recognize-button").addEventListener("click", () => {
      prepare();
      input.click();
    });
    $("recognize-cancel").addEventListener("click", cancel);
    input.addEventListener("change", () => {
      const files = [...input.files];
      input.value = "";
      if (files.length) readChosen(files);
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

  // Stops the picture being read: nothing it gives is shown.
  function cancel() {
    if ($("recognize-cancel").hidden) return false;
    ++pictureJob;
    pictureReader?.cancel();
    setReading(false);
    setPictureStatus("pictureCancelled");
    Messages.announce(text("pictureCancelled"));
    document.body.dataset.picture = "cancelled";
    return true;
  }

  // Puts aside what the last picture gave, its message and its marks, and drops a reading that
  // is still running: the box's text was typed over it (an undo of a reading included). The page's
  // own edits of the box are not typing.
  function putAside() {
    if (placing) return;
    readIn = false;
    if (!$("recognize-cancel").hidden) {
      pictureReader?.cancel();
      setReading(false);
    }
    ++pictureJob;
    setPictureStatus(null);
    $("recognize-glyphs").hidden = true;
    reading = null;
    Messages.succeed("picture");
  }

  return {
    // Wires the picture's button, the box's paste and the section's drop; @p convertBox converts
    // the Suzhou box once a picture's digits are put into it.
    start(loaded, convertBox) {
      core = loaded;
      convert = convertBox;
      wirePictures();
      // The reader and its models start once the page has shown itself, so that the first
      // picture finds them ready.
      setTimeout(prepare, 0);
    },
    putAside,
    cancel,
    readRegion,
    wholeCore,
    // Shows the status and the marks of the last picture again, in the language now shown.
    showWords() {
      showPictureStatus();
      showMarks();
    },
  };
})();
