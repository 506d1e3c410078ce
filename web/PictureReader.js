// SPDX-License-Identifier: MIT
// The picture reader: a picture file is checked by the core before anything decodes it, decoded
// by the browser, prepared for the line model by the core, read by the model (onnxruntime-web,
// from quenzar-reader.js), and the model's output decoded by the core. All of it runs in a worker,
// so that the page never waits on a large picture; where the browser gives no worker, the same
// code runs on the page.
//
// The picture's pixels are held once: the browser's decoded bitmap is copied into the core's
// memory a tile at a time, and each copy is let go as soon as the next step has it. Each picture
// is read by a fresh instance of the core, whose memory goes with it.

// The work on one picture, self-contained (but for QuenzarCore) so that the worker's script is
// written from its source.
var QuenzarPictureWork = function () {
  "use strict";

  // The most bytes of pixels copied out of the browser's bitmap at a time.
  var TILE_BYTES = 1 << 24;

  function canvasOf(width, height) {
    if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(width, height);
    return Object.assign(document.createElement("canvas"), { width: width, height: height });
  }

  // Writes the RGBA pixels of @p bitmap into @p area, a tile at a time (a canvas as large as the
  // picture would be one copy more, and browsers refuse canvases over 32,767 pixels a side).
  function copyPixels(bitmap, area) {
    var width = bitmap.width;
    var height = bitmap.height;
    var tileWidth = Math.min(width, 4096);
    var tileHeight = Math.min(height, Math.max(1, Math.floor(TILE_BYTES / (4 * tileWidth))));
    var canvas = canvasOf(tileWidth, tileHeight);
    var context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error("the browser gives no canvas of " + tileWidth + " x " + tileHeight);
    context.imageSmoothingEnabled = false;
    for (var y = 0; y < height; y += tileHeight) {
      var rows = Math.min(tileHeight, height - y);
      for (var x = 0; x < width; x += tileWidth) {
        var columns = Math.min(tileWidth, width - x);
        context.clearRect(0, 0, tileWidth, tileHeight);
        context.drawImage(bitmap, x, y, columns, rows, 0, 0, columns, rows);
        var tile = context.getImageData(0, 0, columns, rows).data;
        if (columns === width) {
          area.set(tile, y * width * 4);
        } else {
          for (var row = 0; row < rows; ++row)
            area.set(tile.subarray(row * columns * 4, (row + 1) * columns * 4), ((y + row) * width + x) * 4);
        }
      }
    }
    canvas.width = 0;
    canvas.height = 0;
  }

  // A small PNG of @p bitmap that fits in @p most ({ width, height }), for the page to show.
  async function thumbnailOf(bitmap, most) {
    var scale = Math.min(1, most.width / bitmap.width, most.height / bitmap.height);
    var width = Math.max(1, Math.round(bitmap.width * scale));
    var height = Math.max(1, Math.round(bitmap.height * scale));
    var small = await createImageBitmap(bitmap, { resizeWidth: width, resizeHeight: height, resizeQuality: "low" });
    var canvas = canvasOf(width, height);
    canvas.getContext("2d").drawImage(small, 0, 0);
    small.close();
    if (canvas.convertToBlob) return canvas.convertToBlob({ type: "image/png" });
    return new Promise(function (resolve) { canvas.toBlob(resolve, "image/png"); });
  }

  // Lets the thread take its next task: a worker being ended stops there, and the page draws.
  function pause() {
    return new Promise(function (resolve) { setTimeout(resolve, 0); });
  }

  function fault(code, size) {
    return { ok: false, code: code, width: (size && size.width) || 0, height: (size && size.height) || 0 };
  }

  /**
   * Reads the picture file @p file (a Blob) with a core made from @p module and the models that
   * @p models promises ({ lines, places }: functions from an input to its logits; places may be
   * null), as the core's reading asks for them; the core tells a cut line, read whole as the line
   * model reads a line, from a page. options: thumbnail, the most
   * size of the thumbnail handed to onThumbnail(blob) once the picture is decoded; onProgress(done,
   * total) as the models run; stale(), true once the picture is no longer wanted. Gives { ok: true,
   * reading } for a line, { ok: true, page } for a page (the JSON of quenzar-cli recognize --page
   * --json), or { ok: false, code, width, height, message } for a picture that cannot be read, or
   * null when stale; throws when the models cannot start.
   */
  async function read(file, module, models, options) {
    var stale = options.stale || function () { return false; };
    var progress = options.onProgress || function () {};
    var core = await QuenzarCore({ wasmModule: module });
    // A file larger than the core's check takes is refused unread.
    if (file.size > core.maxPictureFileBytes) return fault("picture-file-too-large");
    var checked = core.checkPicture(new Uint8Array(await file.arrayBuffer()));
    if (!checked.ok) return checked;
    if (stale()) return null;
    var bitmap;
    try {
      var decoding = { colorSpaceConversion: "none", premultiplyAlpha: "none" };
      var region = options.region;
      bitmap = region ? await createImageBitmap(file, region.x, region.y, region.width, region.height, decoding)
        : await createImageBitmap(file, decoding);
    } catch (error) {
      return fault("picture-damaged", checked);
    }
    var job = null;
    try {
      if (stale()) return null;
      var size = { width: bitmap.width, height: bitmap.height };
      if (options.onThumbnail) options.onThumbnail(await thumbnailOf(bitmap, options.thumbnail));
      if (stale()) return null;
      if (size.width * size.height > core.maxPicturePixels) return fault("picture-too-many-pixels", size);
      job = new core.PageJob(function (area) { copyPixels(bitmap, area); }, size.width, size.height);
      bitmap.close();
      await pause();
      var begun = job.begin();
      if (!begun.ok) return begun.code ? Object.assign(fault(begun.code, size), { message: begun.message }) : fault("picture-damaged");
      var run = await models;
      if (stale()) return null;
      // The core drives the reading: it asks for each model's runs, and tells a cut line from a
      // page.
      for (var batch = job.next(); batch.model; batch = job.next()) {
        var model = batch.model === "digits" ? run.lines : run.places;
        if (!model) break; // without the place model, the place rows stay unread
        for (var i = 0; i < batch.count; ++i) {
          progress(batch.done + i, batch.known);
          var logits = await model(job.input(i));
          if (stale()) return null;
          job.give(i, logits);
        }
      }
      var page = job.finish(file.name || "");
      // A box drawn on a page holds one amount, digits and place, however much of it it covers.
      if (region && page.amounts.length) return { ok: true, page: page };
      if (job.kind() === "page") return page.amounts.length ? { ok: true, page: page } : fault("picture-no-numeral");
      var reading = job.lineReading();
      return reading.ok ? { ok: true, reading: reading } : fault("picture-no-numeral");
    } finally {
      bitmap.close();
      if (job) job.delete();
    }
  }

  /**
   * Starts the models from the reader's files (gzipped, in base64): { lines, places }, each a
   * function from the model's input (@p height x @p width floats) to its logits; places is null
   * when the reader has no place model.
   */
  async function startModel(files, height, width) {
    var unpack = async function (base64) {
      var packed = typeof Uint8Array.fromBase64 === "function"
        ? Uint8Array.fromBase64(base64)
        : Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
      var stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("gzip"));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    };
    var unpacked = await Promise.all([files.runtime, files.wasm, files.model, files.places || ""].map(function (packed) {
      return packed ? unpack(packed) : null;
    }));
    // A page opened from disk imports no module by its path: the runtime's module is imported
    // from its bytes, and handed its WebAssembly as bytes, so that nothing is fetched.
    var url = URL.createObjectURL(new Blob([unpacked[0]], { type: "text/javascript" }));
    var ort;
    try {
      ort = await import(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    ort.env.wasm.numThreads = 1;
    ort.env.wasm.proxy = false;
    ort.env.wasm.wasmBinary = unpacked[1];
    var runner = function (session) {
      return async function (input) {
        await pause();
        var tensor = new ort.Tensor("float32", input, [1, 1, height, width]);
        var feeds = {};
        feeds[session.inputNames[0]] = tensor;
        var output = await session.run(feeds);
        return output[session.outputNames[0]].data;
      };
    };
    var sessions = await Promise.all([unpacked[2], unpacked[3]].map(function (model) {
      return model ? ort.InferenceSession.create(model, { executionProviders: ["wasm"] }) : null;
    }));
    // Without the place model the place rows stay unread, and every amount's value unknown.
    var models = { lines: runner(sessions[0]), places: sessions[1] ? runner(sessions[1]) : null };
    // A model's first run takes a few times longer than the next ones: it is made now, ahead of
    // the first picture.
    var blank = new Float32Array(height * width);
    await models.lines(blank);
    if (models.places) await models.places(blank);
    return models;
  }

  /**
   * Reads a small made-up page with a core made from @p module, so that the browser has compiled
   * the page finder's functions before the first picture needs them.
   */
  async function warmUp(module) {
    var core = await QuenzarCore({ wasmModule: module });
    var width = 96;
    var height = 48;
    var job = new core.PageJob(function (area) {
      area.fill(255);
      for (var y = 12; y < 36; ++y)
        for (var x = 12; x < 84; ++x) if (x % 16 < 4) area.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
    }, width, height);
    try {
      job.begin();
      var frames = core.pictureInputWidth / 4;
      for (var batch = job.next(); batch.model === "digits"; batch = job.next())
        for (var i = 0; i < batch.count; ++i) job.give(i, new Float32Array(11 * frames));
      job.finish("");
    } finally {
      job.delete();
    }
  }

  return { read: read, startModel: startModel, warmUp: warmUp };
};

// The reader's worker. Its first message hands it the core's compiled module; { files, height,
// width } starts the models; { picture, thumbnail } reads a picture, answered with { thumbnail },
// { progress } as the models run, and then { outcome }, or { error } when the worker cannot do
// the work. A newer picture, or { cancel }, makes the older ones stale, so that one large picture
// at a time is held.
function quenzarPictureWorkerMain() {
  "use strict";
  var work = QuenzarPictureWork();
  var module = null;
  var giveModel;
  var model = new Promise(function (resolve) { giveModel = resolve; });
  model.catch(function () {});
  var latest = 0;
  onmessage = async function (event) {
    var data = event.data;
    var reply = function (message) {
      message.id = data.id;
      postMessage(message);
    };
    try {
      if (data.module) {
        module = data.module;
        await work.warmUp(module);
      } else if ("files" in data) {
        var started = data.files ? work.startModel(data.files, data.height, data.width)
          : Promise.reject(new Error("the reader's files did not load"));
        started.catch(function () {});
        giveModel(started);
        await started;
        reply({ started: true });
      } else if (data.cancel) {
        // The picture being read is no longer wanted: it stops at its next model run.
        latest = data.id;
        reply({ cancelled: true });
      } else if (data.picture) {
        latest = data.id;
        var outcome = await work.read(data.picture, module, model, {
          thumbnail: data.thumbnail,
          region: data.region,
          stale: function () { return latest !== data.id; },
          onThumbnail: function (blob) { reply({ thumbnail: blob }); },
          onProgress: function (done, total) { reply({ progress: { done: done, total: total } }); },
        });
        reply({ outcome: outcome });
      }
    } catch (error) {
      reply({ error: String(error && error.message ? error.message : error) });
    }
  };
}

/**
 * The page's side of the reader: read(file, options) as QuenzarPictureWork's read, in the worker,
 * or on the page where the browser gives no worker or the worker fails. @p loadFiles gives a
 * promise of the reader's files; it is called when the reader is first needed.
 */
function QuenzarPictureReader(core, loadFiles) {
  "use strict";
  var worker = null; // the worker, once started; false where there is none
  var pending = new Map();
  var next = 0;
  var filesLoading = null;
  var pageModel = null;
  var reading = 0; // the id of the picture being read in the worker, 0 for none

  function files() {
    filesLoading = filesLoading || loadFiles().catch(function (error) {
      filesLoading = null; // the next picture tries again
      throw error;
    });
    return filesLoading;
  }

  function stopWorker(reason) {
    if (worker) worker.terminate();
    worker = false;
    reading = 0;
    pending.forEach(function (waiting) { waiting.reject(new Error(reason)); });
    pending.clear();
  }

  // Ends the worker and what it is doing at once (the core cannot be stopped halfway through a
  // stage): the picture in it gives null, and the next call starts a fresh worker.
  function endWorker() {
    if (!worker) return;
    worker.terminate();
    worker = null;
    reading = 0;
    pending.forEach(function (waiting) { waiting.resolve({ outcome: null }); });
    pending.clear();
  }

  function startWorker() {
    if (worker !== null) return worker;
    try {
      var source = '"use strict";\nvar QuenzarCore = ' + QuenzarCore.toString() + ";\nvar QuenzarPictureWork = " +
        QuenzarPictureWork.toString() + ";\n(" + quenzarPictureWorkerMain.toString() + ")();\n";
      var url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
      worker = new Worker(url);
    } catch (error) {
      worker = false;
      return worker;
    }
    worker.onmessage = function (event) {
      var data = event.data;
      var waiting = pending.get(data.id);
      if (!waiting) return;
      if (data.thumbnail) {
        if (waiting.onThumbnail) waiting.onThumbnail(data.thumbnail);
        return;
      }
      if (data.progress) {
        if (waiting.onProgress) waiting.onProgress(data.progress.done, data.progress.total);
        return;
      }
      pending.delete(data.id);
      if (data.error !== undefined) waiting.reject(new Error(data.error));
      else waiting.resolve(data);
    };
    worker.onerror = function (event) {
      event.preventDefault();
      stopWorker(event.message || "the reader stopped");
    };
    worker.postMessage({ module: core.wasmModule });
    var call = function (message) {
      return new Promise(function (resolve, reject) {
        message.id = ++next;
        pending.set(message.id, { resolve: resolve, reject: reject, onThumbnail: message.onThumbnail,
                                  onProgress: message.onProgress });
        delete message.onThumbnail;
        delete message.onProgress;
        worker.postMessage(message);
      });
    };
    worker.call = call;
    files().catch(function () { return null; }).then(function (loaded) {
      if (!worker) return;
      call({ files: loaded, height: core.pictureInputHeight, width: core.pictureInputWidth }).then(function () {
        // For the benchmark: when the reader is ready.
        if (typeof performance.mark === "function") performance.mark("quenzar-reader-ready");
      }, function (error) {
        // A worker that cannot start the model (a browser's rules for pages opened from disk):
        // the pictures are read on the page.
        stopWorker(error.message);
      });
    });
    return worker;
  }

  function readOnPage(file, options) {
    pageModel = pageModel || files().then(function (loaded) {
      return QuenzarPictureWork().startModel(loaded, core.pictureInputHeight, core.pictureInputWidth);
    }).catch(function (error) {
      pageModel = null;
      throw error;
    });
    return QuenzarPictureWork().read(file, core.wasmModule, pageModel, options);
  }

  return {
    /** Starts the reader and its models, ahead of the first picture. */
    prepare: function () {
      if (!startWorker()) files().catch(function () {});
    },
    /**
     * Stops the picture being read (its read() then gives null): the worker reading it is ended at
     * once, and the next picture or prepare() starts a fresh one; on the page, it stops at its
     * next model run.
     */
    cancel: function () {
      if (reading) endWorker();
    },
    read: async function (file, options) {
      // One picture at a time: a newer one ends the reading of the one before.
      if (reading) endWorker();
      var started = startWorker();
      if (started) {
        try {
          var answer = started.call({ picture: file, region: options.region, thumbnail: options.thumbnail, onThumbnail: options.onThumbnail,
                                      onProgress: options.onProgress });
          var id = next;
          reading = id;
          answer = await answer;
          if (reading === id) reading = 0;
          return answer.outcome;
        } catch (error) {
          // The worker could not do it: the page does.
          stopWorker(error.message);
        }
      }
      return readOnPage(file, options);
    },
  };
}
