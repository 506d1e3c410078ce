// SPDX-License-Identifier: MIT
// Runs inside the module's loader. The WebAssembly is embedded in the script as a data URL;
// the loader would fetch that URL, a round trip through the browser's network service. It is
// compiled from its bytes instead, off the page's thread, so that the page shows and takes
// input meanwhile.
Module["instantiateWasm"] = function (imports, receiveInstance) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then((output) =>
    receiveInstance(output.instance, output.module));
  return {};
};
