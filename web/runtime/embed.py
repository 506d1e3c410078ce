#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the page's picture reader as one classic script that a page opened from disk can load:
the inference runtime's module, its WebAssembly, the line model and the place model (when there
is one), each gzipped and in base64, as the global QuenzarReaderFiles. The page loads it once it
has shown itself, ahead of the first picture."""
import argparse
import base64
import gzip
import json


def packed(path):
    with open(path, "rb") as file:
        data = file.read()
    # mtime=0: the same inputs give the same script.
    return base64.b64encode(gzip.compress(data, compresslevel=9, mtime=0)).decode("ascii"), len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runtime", required=True, help="the runtime's module bundle (.mjs)")
    parser.add_argument("--wasm", required=True, help="the runtime's WebAssembly")
    parser.add_argument("--model", required=True, help="the line model (.onnx)")
    parser.add_argument("--places", help="the place model (.onnx); without it no place row is read")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    parts = []
    for name in ("runtime", "wasm", "model", "places"):
        if getattr(args, name) is None:
            continue
        text, size = packed(getattr(args, name))
        parts.append(f"  {name}: {json.dumps(text)},\n  {name}Size: {size},\n")
    with open(args.out, "w", encoding="ascii") as out:
        out.write("// SPDX-License-Identifier: MIT\n")
        out.write("// The picture reader's files: onnxruntime-web (MIT) and the models, gzipped, in base64.\n")
        out.write("self.QuenzarReaderFiles = {\n" + "".join(parts) + "};\n")


if __name__ == "__main__":
    main()
