# SPDX-License-Identifier: MIT
"""Cuts the page's font out of Noto Sans CJK TC: the Suzhou glyphs and every other character
that the page's sources and the core's tables hold, and writes it with a style sheet that
embeds it, so that the page needs no file beside it to show them."""

import argparse
import base64
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

FAMILY = "Noto Sans CJK TC"
# What people write beside amounts, which the page's boxes take: fullwidth digits, and the units
# of money, weight, measure and count.
WRITTEN_BESIDE = ("０１２３４５６７８９"
                  "元圓角分厘毫兩錢斤擔石斗升尺寸丈里畝文個件隻張本包箱桶瓶罐碗杯"
                  "公克噸米頃合對雙條枝支棵頭匹套盒袋罈壺疋捆把份封¥$￥＄")


def characters(paths):
    chars = set(chr(c) for c in range(0x20, 0x7F))
    chars.update(WRITTEN_BESIDE)
    for path in paths:
        with open(path, encoding="utf-8") as source:
            text = source.read()
        chars.update(c for c in text if ord(c) > 0x7E)
        # Tables written as escapes: \u3021, u'\uFF10'.
        chars.update(chr(int(code, 16)) for code in re.findall(r"\\u([0-9A-Fa-f]{4})", text))
    return "".join(sorted(chars))


def load(collection):
    if collection.lower().endswith(".ttc"):
        for font in TTCollection(collection).fonts:
            if font["name"].getDebugName(1) == FAMILY:
                return font
        sys.exit(f"subset: no {FAMILY} in {collection}")
    return TTFont(collection)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--font", required=True)
    parser.add_argument("--out-font", required=True,
                        help="the cut font, which the style sheet embeds")
    parser.add_argument("--out-css", required=True)
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    font = load(args.font)
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=characters(args.sources))
    subsetter.subset(font)
    # WOFF2 needs brotli; it is a third smaller than the bare OpenType font.
    font.flavor = "woff2"
    font.save(args.out_font)

    with open(args.out_font, "rb") as data:
        encoded = base64.b64encode(data.read()).decode("ascii")
    with open(args.out_css, "w", encoding="utf-8") as css:
        css.write("@font-face {\n  font-family: 'Quenzar Glyphs';\n"
                  f"  src: url(data:font/woff2;base64,{encoded}) format('woff2');\n"
                  "  font-display: swap;\n}\n")


if __name__ == "__main__":
    main()
