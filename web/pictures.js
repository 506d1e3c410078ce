// SPDX-License-Identifier: MIT
// Reading pictures into the Suzhou box: a picture chosen, dropped onto the section or pasted
// into the box is read by the picture reader, and its digits convert at once.
"use strict";

const Pictures = (() => {
  let core = null;
  let convert = () => {}; // converts what the Suzhou box holds

  // The picture reader (the inference runtime and the line model, in quenzar-reader.js) is loaded
  // when a picture is first given. The browser decodes the picture; the core prepares its pixels
  // for the model and decodes the model's output into digits.
  let pictureJob = 0; // the newest picture's number: an older one's result is dropped
  let pictureStatus = null; // { key, args }
  let readerLoading = null; // the promise of the loaded reader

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

  // Starts the line model from the reader's files (gzipped, in base64): a function from the model's
  // input to its logits. It runs in the reader's worker, where its source is copied, or on the page
  // where the browser gives no worker.
  async function startModel(files, height, width) {
    const unpack = async (base64) => {
      const packed = typeof Uint8Array.fromBase64 === "function"
        ? Uint8Array.fromBase64(base64)
        : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    };
    const [runtime, wasm, model] = await Promise.all([files.runtime, files.wasm, files.model].map(unpack));
    // A page opened from disk imports no module by its path: the runtime's module is imported
    // from its bytes, and handed its WebAssembly as bytes, so that nothing is fetched.
    const url = URL.createObjectURL(new Blob([runtime], { type: "text/javascript" }));
    let ort;
    try {
      ort = await import(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    ort.env.wasm.numThreads = 1;
    ort.env.wasm.proxy = false;
    ort.env.wasm.wasmBinary = wasm;
    const session = await ort.InferenceSession.create(model, { executionProviders: ["wasm"] });
    return async (input) => {
      const tensor = new ort.Tensor("float32", input, [1, 1, height, width]);
      const output = await session.run({ [session.inputNames[0]]: tensor });
      return output[session.outputNames[0]].data;
    };
  }

  // The reader's worker: the model starts and runs there, so that its load and its runs never hold
  // up the page. Requests carry an id, answered with { id, logits } or { id, error }.
  function readerWorkerSource() {
    const serve = () => {
      let model = null;
      onmessage = async ({ data }) => {
        try {
          if (data.files) {
            model = startModel(data.files, data.height, data.width);
            await model;
            postMessage({ id: data.id });
          } else {
            const logits = await (await model)(data.input);
            postMessage({ id: data.id, logits }, [logits.buffer]);
          }
        } catch (error) {
          postMessage({ id: data.id, error: String(error && error.message ? error.message : error) });
        }
      };
    };
    return `"use strict";\n${startModel.toString()}\n(${serve.toString()})();\n`;
  }

  function startReaderWorker(files) {
    const url = URL.createObjectURL(new Blob([readerWorkerSource()], { type: "text/javascript" }));
    const worker = new Worker(url);
    const pending = new Map();
    let next = 0;
    const call = (message, transfer = []) =>
      new Promise((resolve, reject) => {
        const id = ++next;
        pending.set(id, { resolve, reject });
        worker.postMessage({ ...message, id }, transfer);
      });
    worker.onmessage = ({ data }) => {
      const waiting = pending.get(data.id);
      pending.delete(data.id);
      if (data.error !== undefined) waiting?.reject(new Error(data.error));
      else waiting?.resolve(data.logits);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      for (const waiting of pending.values()) waiting.reject(new Error(event.message || "the reader stopped"));
      pending.clear();
    };
    return call({ files, height: core.pictureInputHeight, width: core.pictureInputWidth }).then(
      () => (input) => call({ input }, [input.buffer]),
      (error) => {
        worker.terminate();
        throw error;
      });
  }

  async function loadReader() {
    if (!self.QuenzarReaderFiles) await loadScript("quenzar-reader.js");
    const files = self.QuenzarReaderFiles;
    try {
      return await startReaderWorker(files);
    } catch (error) {
      // A browser that runs no worker for a page opened from disk: the model runs on the page.
      return startModel(files, core.pictureInputHeight, core.pictureInputWidth);
    }
  }

  function reader() {
    readerLoading ??= loadReader().catch((error) => {
      readerLoading = null; // the next picture tries again
      throw error;
    });
    return readerLoading;
  }

  class PictureError extends Error {
    constructor(key, ...args) {
      super(key);
      this.key = key;
      this.args = args;
    }
  }

  // The size of the picture in @p file, read by the browser without decoding its pixels.
  function pictureSize(url, name) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
      image.onerror = () => reject(new PictureError("notPicture", name));
      image.src = url;
    });
  }

  // The RGBA pixels of the picture in @p file, as the browser decodes it.
  async function picturePixels(file, name) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    } catch (error) {
      throw new PictureError("notPicture", name);
    }
    try {
      const { width, height } = bitmap;
      const canvas = typeof OffscreenCanvas === "function"
        ? new OffscreenCanvas(width, height)
        : Object.assign(document.createElement("canvas"), { width, height });
      const context = canvas.getContext("2d", { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      return { data: context.getImageData(0, 0, width, height).data, width, height };
    } finally {
      bitmap.close();
    }
  }

  // Reads the numeral in the picture @p file into the Suzhou box, and converts it.
  async function readPicture(file) {
    const job = ++pictureJob;
    const current = () => job === pictureJob;
    const name = file.name || "";
    const preview = $("recognize-preview");
    if (preview.src) URL.revokeObjectURL(preview.src);
    preview.removeAttribute("src");
    preview.hidden = true;
    $("recognize-glyphs").hidden = true;
    reading = null;
    setPictureStatus("pictureReading");
    document.body.dataset.picture = "reading";
    const url = URL.createObjectURL(file);
    try {
      if (!file.size) throw new PictureError("pictureEmpty", name);
      const loading = reader();
      const size = await pictureSize(url, name);
      if (!current()) return;
      if (size.width * size.height > core.maxPicturePixels)
        throw new PictureError("pictureTooLarge", name, size.width, size.height);
      preview.src = url;
      preview.hidden = false;
      const pixels = await picturePixels(file, name);
      if (!current()) return;
      const line = new core.PictureLine(pixels.data, pixels.width, pixels.height);
      try {
        const status = line.status();
        if (status === "tooLarge") throw new PictureError("pictureTooLarge", name, pixels.width, pixels.height);
        if (status === "noInk") throw new PictureError("noNumeral", name);
        if (status !== "ok") throw new PictureError("notPicture", name);
        let loaded;
        try {
          loaded = await loading;
        } catch (error) {
          throw new PictureError("readerFailed");
        }
        if (!current()) return;
        const logits = await loaded(line.input());
        if (!current()) return;
        const result = line.read(logits);
        if (!result.ok) throw new PictureError("noNumeral", name);
        showReading(result);
      } finally {
        line.delete();
      }
    } catch (error) {
      if (!current()) return;
      if (!preview.src || preview.src !== url) URL.revokeObjectURL(url);
      setPictureStatus(null);
      const failure = error instanceof PictureError ? error : new PictureError("readerFailed");
      Messages.fail("picture", { key: failure.key, args: failure.args });
      document.body.dataset.picture = "failed";
    }
  }

  let reading = null; // the glyphs of the last picture read, while they are shown

  function showReading(result) {
    $("reverse-input").value = result.suzhou;
    convert();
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
      reader().catch(() => {});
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
  // is still running: the box's text was typed over it.
  function putAside() {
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
