// SPDX-License-Identifier: MIT
// Runs inside the module's loader. The WebAssembly is embedded in the script as a data URL;
// the loader would fetch that URL, a round trip through the browser's network service. It is
// compiled from its bytes instead, off the page's thread, so that the page shows and takes
// input meanwhile.
Module["instantiateWasm"] = function (imports, receiveInstance) {
  var bytes = typeof Uint8Array.fromBase64 === "function"
    ? Uint8Array.fromBase64(wasmBinaryFile.slice(wasmBinaryFile.indexOf(",") + 1))
    : tryParseAsDataURI(wasmBinaryFile);
  WebAssembly.instantiate(bytes, imports).then((output) =>
    receiveInstance(output.instance, output.module));
  return {};
};
