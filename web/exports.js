// SPDX-License-Identifier: MIT
// The range's downloads: the window's UTF-16 text file or the CSV of the range's lines, made in
// a worker or in short slices on the page, and handed to the browser as one download.
"use strict";

const Exports = (() => {
  // Lines made per chunk of an export.
  const EXPORT_CHUNK = 1 << 10;
  // An export made on the page's thread runs in slices of about this many milliseconds, between
  // which the page paints and handles its events.
  const EXPORT_SLICE_MS = 8;

  let core = null;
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
    $("export-text").disabled = busy || !RangeList.current();
    $("export-csv").disabled = busy || !RangeList.current();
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
    const range = RangeList.current();
    if (!range) return; // the bound's message stands
    if (range.count === 0) {
      Messages.fail("export", { key: "exportEmpty" });
      return;
    }
    if (range.count > core.capacity) {
      Messages.fail("export", { key: "exportTooLong", args: [range.count, core.capacity] });
      return;
    }
    Messages.succeed("export");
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
      Messages.announce(text("exported", range.count));
    } catch (error) {
      setExportStatus(null);
      Messages.fail("export", { core: { message: String(error && error.message ? error.message : error) } });
    } finally {
      setExporting(null);
    }
  }

  // The next action after an export takes its outcome away.
  function clearExportOutcome(event) {
    if (exportJob || event.target === $("export-text") || event.target === $("export-csv")) return;
    if (exportStatus) setExportStatus(null);
    Messages.succeed("export");
  }

  return {
    start(loaded) {
      core = loaded;
    },
    run: exportRange,
    cancel: cancelExport,
    running: () => exportJob !== null,
    // Enables the download buttons as the range and a running export allow.
    update: setExportable,
    showStatus: showExportStatus,
    clearOutcome: clearExportOutcome,
  };
})();
