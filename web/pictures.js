// SPDX-License-Identifier: MIT
// Reading pictures into the Suzhou box: a picture chosen, dropped onto the section or pasted
// into the box is read by the picture reader, and its digits convert at once.
"use strict";

const Pictures = (() => {
  let core = null;
  let convert = () => {}; // converts what the Suzhou box holds

  // The picture reader (PictureReader.js) checks, decodes, prepares and reads a picture in its
  // worker; its runtime and line model (quenzar-reader.js) are loaded when a picture is first
  // given.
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

  function reader() {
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
      outcome = await reader().read(file, {
        thumbnail: THUMBNAIL,
        stale: () => !current(),
        onThumbnail: (blob) => (thumbnail = blob),
      });
    } catch (error) {
      outcome = { ok: false, code: "reader-failed" };
    }
    if (!current() || !outcome) return;
    // The thumbnail shows with its own picture's outcome, never beside the digits of the one
    // before.
    showThumbnail(thumbnail);
    if (outcome.ok) {
      showReading(outcome.reading);
      return;
    }
    if (readIn) {
      placeText("");
      readIn = false;
    }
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
    setPictureStatus(low ? "pictureLow" : "pictureRead", result.glyphs.length);
    Messages.announce(text(low ? "pictureLow" : "pictureRead", result.glyphs.length));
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
      reader().prepare();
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

  // Puts aside what the last picture gave, its message and its marks, and drops a reading that
  // is still running: the box's text was typed over it (an undo of a reading included). The page's
  // own edits of the box are not typing.
  function putAside() {
    if (placing) return;
    readIn = false;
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
    },
    putAside,
    // Shows the status and the marks of the last picture again, in the language now shown.
    showWords() {
      showPictureStatus();
      showMarks();
    },
  };
})();
