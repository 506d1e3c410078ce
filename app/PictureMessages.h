// SPDX-License-Identifier: MIT
#pragma once

#include "model/Recognizer.h"

#include <QString>

/**
 * @file
 * The window's words for a picture it refuses, in Traditional Chinese, keyed by the fault's
 * code. Every message begins with the picture's name: the file's name, or PastedPictureName()
 * for a picture pasted or dropped as pixels.
 */

/// The name a pasted or dropped picture goes by in messages: 貼上的圖片.
QString PastedPictureName();

/**
 * @brief The wording of @p fault, with the fields {detail}, {format}, {width}, {height},
 * {limit} and {fileLimit} still in it; empty for a fault that has none.
 */
QString PictureFaultWording(quenzar::recognition::PictureFault fault);

/**
 * @brief The message for the picture named @p name, refused with @p error: its name, a
 * full-width colon and the fault's wording with the error's fields, e.g.
 * "line.png：圖片為 8000 × 5001 像素，超過可讀取的 40,000,000 像素。". A fault that has no
 * wording keeps the error's English sentence.
 */
QString PictureRefusal(const QString &name, const quenzar::recognition::RecognitionError &error);

/// The message for memory that ran out while the picture named @p name was read.
QString PictureOutOfMemory(const QString &name);

/**
 * @brief What the window says of a line of @p glyphCount digits read that is doubtful as a
 * whole, naming where a digit may be missing when @p missingAt (Reading::missingAt) says so:
 * "整行需要核對：第 3 與第 4 字之間或漏讀一字".
 */
QString LineDoubtWording(int glyphCount, int missingAt);
