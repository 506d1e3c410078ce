// SPDX-License-Identifier: MIT
// The whole core's WebAssembly (web/Bindings.cpp with its pictures, pages, review and documents),
// in base64, read by the page once it can convert: QuenzarCore({ wasmBase64: QuenzarPictureCoreWasm }).
var QuenzarPictureCoreWasm = "@QUENZAR_CORE_WASM@";
