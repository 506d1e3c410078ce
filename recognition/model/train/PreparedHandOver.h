// SPDX-License-Identifier: MIT
#pragma once

#include "line/LinePreprocess.h"

namespace quenzar::recognition::line {

/**
 * @brief What the C entry points of the training's shared library give for a prepared row: 0 with
 * its input bytes copied to @p input and, when @p geometry is not null, its crop, scaled size,
 * offset and ink threshold (8 ints); 1 for bad pixels, 2 too large, 3 no ink.
 */
int HandOverPrepared(const PreparedLine &prepared, unsigned char *input, int *geometry);

} // namespace quenzar::recognition::line
