// SPDX-License-Identifier: MIT
// Runs inside the module's loader. The WebAssembly is embedded in the script as a data URL;
// the loader would fetch that URL, a round trip through the browser's network service. It is
// compiled from its bytes instead, off the page's thread, so that the page shows and takes
// input meanwhile; a module already compiled (handed to a worker) is instantiated as it is. The
// compiled module is kept as Module.wasmModule for the page's workers.
Module["instantiateWasm"] = function (imports, receiveInstance) {
  if (Module["wasmModule"]) {
    WebAssembly.instantiate(Module["wasmModule"], imports).then((instance) =>
      receiveInstance(instance, Module["wasmModule"]));
    return {};
  }
  var bytes = typeof Uint8Array.fromBase64 === "function"
    ? Uint8Array.fromBase64(wasmBinaryFile.slice(wasmBinaryFile.indexOf(",") + 1))
    : tryParseAsDataURI(wasmBinaryFile);
  WebAssembly.instantiate(bytes, imports).then((output) => {
    Module["wasmModule"] = output.module;
    receiveInstance(output.instance, output.module);
  });
  return {};
};
