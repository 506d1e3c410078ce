// SPDX-License-Identifier: MIT
// The core's loader: the WebAssembly of Bindings.cpp, embedded below in base64, and the calls the
// page makes on it. QuenzarCore(options) gives a promise of the core; options.wasmModule is a
// module already compiled (a worker is handed the page's). Texts go into the core's input area in
// UTF-8, or in UTF-16 where the core reads UTF-16, and answers come back as JSON, a text or bytes.
//
// The module is small and the browser compiles its functions when they are first called, so it
// is compiled and instantiated at once, in about a millisecond: the core is there by the time
// the page has been read. QuenzarCore's source is self-contained but for the embedded bytes,
// so that a worker's script can be written from it.
var QuenzarCoreWasm = "@QUENZAR_CORE_WASM@";

var QuenzarCore = function (options) {
  "use strict";
  var module = options && options.wasmModule;
  if (!module) {
    // The page's own core converts; the whole core's bytes (quenzar-picture-core.js) read pictures.
    var base64 = (options && options.wasmBase64) || QuenzarCoreWasm;
    var code = typeof Uint8Array.fromBase64 === "function"
      ? Uint8Array.fromBase64(base64)
      : Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
    module = new WebAssembly.Module(code);
  }
  var imports = {
    env: { emscripten_notify_memory_growth: function () {} },
    wasi_snapshot_preview1: {
      proc_exit: function (code) { throw new Error("The core stopped with status " + code + "."); },
      // The clock, in nanoseconds since 1970, for the documents that stamp their time.
      clock_time_get: function (id, precision, at) {
        new DataView(wasm.memory.buffer).setBigUint64(at, BigInt(Date.now()) * 1000000n, true);
        return 0;
      },
      // An empty environment.
      environ_sizes_get: function (count, size) {
        var memory = new DataView(wasm.memory.buffer);
        memory.setUint32(count, 0, true);
        memory.setUint32(size, 0, true);
        return 0;
      },
      environ_get: function () { return 0; },
    },
  };
  // The page has no files: any other call of the system the core's library asks for fails, as
  // one it does not support (ENOSYS, 52 in WASI).
  WebAssembly.Module.imports(module).forEach(function (wanted) {
    if (wanted.kind !== "function") return;
    var from = (imports[wanted.module] = imports[wanted.module] || {});
    if (!from[wanted.name]) from[wanted.name] = function () { return -52; };
  });
  var wasm = new WebAssembly.Instance(module, imports).exports;
  wasm._initialize();

  var encoder = new TextEncoder();
  var decoder = new TextDecoder();
  var memory = function () { return wasm.memory.buffer; };

  // Puts the texts in the input area, one after the other: UTF-16 ones first (the area is
  // aligned for them), then UTF-8 ones; gives the lengths, in code units and bytes.
  function put(utf16, utf8) {
    var encoded = utf8.map(function (text) { return encoder.encode(text); });
    var size = 2 * utf16.reduce(function (sum, text) { return sum + text.length; }, 0) +
      encoded.reduce(function (sum, text) { return sum + text.length; }, 0);
    var at = wasm.quenzar_input(size);
    var lengths = [];
    utf16.forEach(function (text) {
      var units = view(Uint16Array, at, text.length);
      for (var i = 0; i < text.length; ++i) units[i] = text.charCodeAt(i);
      at += 2 * text.length;
      lengths.push(text.length);
    });
    encoded.forEach(function (text) {
      view(Uint8Array, at, text.length).set(text);
      at += text.length;
      lengths.push(text.length);
    });
    return lengths;
  }
  // A view of the module's memory is taken only after every call that may grow it: a grown
  // memory is a new buffer, and views of the old one are detached.
  function view(Type, at, length) { return new Type(memory(), at, length); }
  function bytes(length) {
    var at = wasm.quenzar_result();
    return view(Uint8Array, at, length);
  }
  function text(length) { return decoder.decode(bytes(length)); }
  function object(length) { return JSON.parse(text(length)); }

  /** An export of a range's preview lines, a chunk of bytes at a time. */
  function RangeExport(kind, from, count) {
    this.handle = wasm.quenzar_export_start(kind === "csv", from, count);
  }
  RangeExport.prototype.remaining = function () { return wasm.quenzar_export_remaining(this.handle); };
  RangeExport.prototype.next = function (lines) {
    return bytes(wasm.quenzar_export_next(this.handle, lines)).slice();
  };
  RangeExport.prototype.delete = function () {
    if (this.handle) wasm.quenzar_export_end(this.handle);
    this.handle = 0;
  };

  /**
   * A picture's RGBA pixels prepared for the line model, and the model's output read. @p rgba is
   * the pixels, or a function that writes them into the view of the core's memory it is given
   * (width x height x 4 bytes), so that they need no copy of their own; it may not call the core.
   */
  function PictureLine(rgba, width, height) {
    var fits = Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0 &&
      width <= 0x7fffffff && height <= 0x7fffffff;
    var length = typeof rgba === "function" ? (fits ? width * height * 4 : 0) : rgba.length;
    if (!fits || length > 0xffffffff) length = 0;
    // The pixels are copied only when they are the picture's and the picture is not too large.
    if (fits && width * height <= wasm.quenzar_max_picture_pixels() && length === width * height * 4) {
      var at = wasm.quenzar_input(length);
      var area = view(Uint8Array, at, length);
      if (typeof rgba === "function") rgba(area);
      else area.set(rgba);
    }
    this.handle = wasm.quenzar_picture_start(fits ? width : 0, fits ? height : 0, length);
  }
  PictureLine.prototype.status = function () { return text(wasm.quenzar_picture_status(this.handle)); };
  PictureLine.prototype.input = function () {
    var length = wasm.quenzar_picture_input(this.handle);
    var at = wasm.quenzar_result();
    return new Float32Array(memory().slice(at, at + length));
  };
  PictureLine.prototype.read = function (logits) {
    var at = wasm.quenzar_input(4 * logits.length);
    view(Float32Array, at, logits.length).set(logits);
    return object(wasm.quenzar_picture_read(this.handle, logits.length));
  };
  PictureLine.prototype.delete = function () {
    if (this.handle && !this.owned) wasm.quenzar_picture_end(this.handle);
    this.handle = 0;
  };

  /**
   * A ledger page read in stages, the models run by the caller between them. @p fill writes the
   * page's RGBA pixels into the view of the core's memory it is given (width x height x 4 bytes);
   * it may not call the core. A size that is no picture's, or too large, gives a job whose
   * begin() refuses it.
   */
  function PageJob(fill, width, height) {
    var fits = Number.isInteger(width) && Number.isInteger(height) && width > 0 && height > 0 &&
      width * height <= wasm.quenzar_max_picture_pixels();
    this.handle = fits ? wasm.quenzar_page_start(width, height) : 0;
    if (this.handle) fill(view(Uint8Array, wasm.quenzar_page_pixels(this.handle), width * height * 4));
  }
  /** Finds the candidate rows: { ok: true } or the picture's refusal { ok: false, code }. */
  PageJob.prototype.begin = function () {
    if (!this.handle) return { ok: false, code: "picture-too-many-pixels" };
    return object(wasm.quenzar_page_begin(this.handle));
  };
  function floats(length) {
    var at = wasm.quenzar_result();
    return new Float32Array(memory().slice(at, at + length));
  }
  function putFloats(values) {
    var at = wasm.quenzar_input(4 * values.length);
    view(Float32Array, at, values.length).set(values);
    return values.length;
  }
  /**
   * The model runs the reading asks for next: { model: "digits", "places" or "" once it needs no
   * more, count, done, known }; input(i) is run i's input, give(i, logits) takes its output.
   */
  PageJob.prototype.next = function () { return object(wasm.quenzar_page_next(this.handle)); };
  PageJob.prototype.input = function (index) { return floats(wasm.quenzar_page_input(this.handle, index)); };
  PageJob.prototype.give = function (index, logits) {
    return !!wasm.quenzar_page_give(this.handle, index, putFloats(logits));
  };
  /** After finish(): "line" or "page", and a cut line's reading as PictureLine's read() gives it. */
  PageJob.prototype.kind = function () { return text(wasm.quenzar_page_kind(this.handle)); };
  PageJob.prototype.lineReading = function () { return object(wasm.quenzar_page_line_reading(this.handle)); };
  /** The page's amounts: the JSON of quenzar-cli recognize --page --json, for the file @p name. */
  PageJob.prototype.finish = function (name) {
    return object(wasm.quenzar_page_finish(this.handle, put([], [name || ""])[0]));
  };
  PageJob.prototype.delete = function () {
    if (this.handle) wasm.quenzar_page_end(this.handle);
    this.handle = 0;
  };

  var DOCUMENT_KINDS = { csv: 0, pageXml: 1, json: 2 };
  // The table's Suzhou cell holds the digit glyphs alone: it corrects the digits.
  var REVIEW_FIELDS = { digits: 0, row: 0, suzhou: 1, placeRow: 2, place: 3, unit: 4 };
  var REVIEW_STATUS = { read: 0, confirmed: 1, corrected: 2 };

  // Gives @p amount (as finish() gives one, or as Review's state() does) to the review @p handle.
  function giveAmount(handle, amount) {
    var lengths = put([amount.place || "", amount.unit || "", amount.place_row || ""],
                      [amount.digits || "", amount.value || ""]);
    var box = amount.box;
    var placeBox = amount.place_box || { x: 0, y: 0, width: 0, height: 0 };
    var status = REVIEW_STATUS[amount.status] !== undefined ? REVIEW_STATUS[amount.status] : amount.corrected ? 2 : 0;
    wasm.quenzar_review_amount(handle, lengths[0], lengths[1], lengths[2], lengths[3], lengths[4],
      box.x, box.y, box.width, box.height, placeBox.x, placeBox.y, placeBox.width, placeBox.height,
      amount.confidence || 0,
      amount.digits_confidence === undefined || amount.digits_confidence === null ? amount.confidence || 0 : amount.digits_confidence,
      amount.place_confidence || 0,
      amount.line_confidence === undefined || amount.line_confidence === null ? 1 : amount.line_confidence,
      amount.missing_at === undefined || amount.missing_at === null ? -1 : amount.missing_at,
      !!amount.doubtful, status, !!amount.added);
    (amount.glyphs || []).forEach(function (glyph) {
      wasm.quenzar_review_glyph(handle, glyph.digit, glyph.confidence, glyph.box.x, glyph.box.y,
                                glyph.box.width, glyph.box.height);
    });
  }

  /**
   * A page reading under review, by the core's one correction rule, with its undo stack: @p page
   * is { width, height, layout, amounts } as finish() gives it, or as state() gave it (each
   * amount's status kept). Ended by delete().
   */
  function Review(page) {
    this.handle = wasm.quenzar_review_start(page.width, page.height, page.layout === "columns");
    var handle = this.handle;
    page.amounts.forEach(function (amount) { giveAmount(handle, amount); });
    wasm.quenzar_review_begin(handle);
  }
  /**
   * The amounts as they stand, in order, each with the fields of finish()'s, its status ("read",
   * "confirmed", "corrected"), added, and still_doubtful; with doubtfulCount, canUndo, canRedo.
   */
  Review.prototype.state = function () {
    var state = object(wasm.quenzar_review_state(this.handle));
    return {
      amounts: state.page.amounts.map(function (amount, i) {
        return Object.assign(amount, { status: state.status[i], added: state.added[i], still_doubtful: state.doubtful[i] });
      }),
      doubtfulCount: state.doubtful_count,
      canUndo: state.can_undo,
      canRedo: state.can_redo,
    };
  };
  /**
   * Types @p typed into @p field ("digits", "row", "placeRow", "place" or "unit") of amount
   * @p index: { ok: true, changed } or the refusal { ok: false, code, quoted, detail, message }.
   */
  Review.prototype.edit = function (index, field, typed) {
    var units = put([typed], [])[0];
    return object(wasm.quenzar_review_edit(this.handle, index, REVIEW_FIELDS[field], units));
  };
  Review.prototype.confirm = function (index) { return !!wasm.quenzar_review_confirm(this.handle, index); };
  Review.prototype.remove = function (index) { return !!wasm.quenzar_review_delete(this.handle, index); };
  /** Adds @p amount, drawn by the person and read; its index in the book's order, or -1. */
  Review.prototype.add = function (amount) {
    giveAmount(this.handle, Object.assign({}, amount, { status: "read", added: true }));
    return wasm.quenzar_review_add(this.handle);
  };
  /** Undoes the last command: the index of the amount it touched, or -1. */
  Review.prototype.undo = function () { return wasm.quenzar_review_undo(this.handle, false); };
  Review.prototype.redo = function () { return wasm.quenzar_review_undo(this.handle, true); };
  /** The next doubtful amount after @p from (-1 for none), before it when @p forward is false; -1 for none. */
  Review.prototype.nextDoubtful = function (from, forward) {
    return wasm.quenzar_review_next_doubtful(this.handle, from, forward !== false);
  };
  /** The bytes of the review's document (@p kind "csv", "pageXml" or "json") for the file @p name. */
  Review.prototype.document = function (kind, name, created) {
    var lengths = put([], [name || "", created || ""]);
    return bytes(wasm.quenzar_review_document(this.handle, DOCUMENT_KINDS[kind], lengths[0], lengths[1])).slice();
  };
  Review.prototype.delete = function () {
    if (this.handle) wasm.quenzar_review_end(this.handle);
    this.handle = 0;
  };

  // A file is handed to the core's check a piece at a time, so that the module's memory never
  // grows to the size of a large file.
  var CHECK_PIECE = 1 << 20;

  /**
   * Looks at a picture file's bytes before the browser decodes them: { ok: true, format, width,
   * height }, or { ok: false, code, message, format, width, height } for a file that is no
   * picture read, too large, or a JPEG whose scans would cost too much to decode.
   */
  function checkPicture(fileBytes) {
    var handle = wasm.quenzar_check_start();
    for (var at = 0; at < fileBytes.length; at += CHECK_PIECE) {
      var piece = fileBytes.subarray(at, Math.min(at + CHECK_PIECE, fileBytes.length));
      // The input area is made room for before the memory is looked at: growing it replaces
      // the memory's buffer.
      var place = wasm.quenzar_input(piece.length);
      view(Uint8Array, place, piece.length).set(piece);
      if (!object(wasm.quenzar_check_feed(handle, piece.length)).ok) break;
    }
    return object(wasm.quenzar_check_end(handle));
  }

  // The conversion core has no pictures: it gives none of their calls.
  var whole = typeof wasm.quenzar_page_start === "function";
  var constant = function (name) { return whole ? wasm[name]() : 0; };
  return Promise.resolve({
    wasmModule: module,
    pictures: whole,
    capacity: wasm.quenzar_capacity(),
    maxPicturePixels: constant("quenzar_max_picture_pixels"),
    maxPictureFileBytes: constant("quenzar_max_picture_file_bytes"),
    pictureInputHeight: constant("quenzar_picture_input_height"),
    pictureInputWidth: constant("quenzar_picture_input_width"),
    forward: function (typed) { return object(wasm.quenzar_forward(put([], [typed])[0])); },
    reverse: function (glyphs) { return text(wasm.quenzar_reverse(put([glyphs], [])[0])); },
    quote: function (shown) { return object(wasm.quenzar_quote(put([], [shown])[0])); },
    readRange: function (from, to) {
      var lengths = put([], [from, to]);
      return object(wasm.quenzar_read_range(lengths[0], lengths[1]));
    },
    line: function (n) { return text(wasm.quenzar_line(n)); },
    writeAmount: function (amount, unit, simplified, fullwidthZero) {
      var lengths = put([unit], [amount]);
      return object(wasm.quenzar_write_amount(lengths[0], lengths[1], simplified, fullwidthZero));
    },
    readAmount: function (record) { return object(wasm.quenzar_read_amount(put([record], [])[0])); },
    refusalCodes: function () { return object(wasm.quenzar_refusal_codes()); },
    RangeExport: RangeExport,
    PictureLine: PictureLine,
    checkPicture: checkPicture,
    PageJob: PageJob,
    placeClassCount: constant("quenzar_place_class_count"),
    Review: Review,
    /** The place rows a person may type: places, units, and places with their units. */
    placeVocabulary: function () { return object(wasm.quenzar_review_vocabulary()); },
  });
};

if (typeof module === "object" && module && module.exports) module.exports = QuenzarCore;
