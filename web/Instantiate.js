// SPDX-License-Identifier: MIT
// Runs inside the module's loader. The WebAssembly is embedded in the script as a data URL;
// the loader would fetch that URL, a round trip through the browser's network service. The
// module is small, so it is compiled and instantiated at once from its bytes instead.
Module["instantiateWasm"] = function (imports, receiveInstance) {
  var module = new WebAssembly.Module(tryParseAsDataURI(wasmBinaryFile));
  receiveInstance(new WebAssembly.Instance(module, imports), module);
  return {};
};
