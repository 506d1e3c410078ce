// SPDX-License-Identifier: MIT
#pragma once

/**
 * @file
 * C entry points of the line preparation, for the training script (through ctypes): the script
 * prepares its pictures with the very code the recogniser runs.
 */
#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Prepares one picture for the line model.
 *
 * Writes 32 x 192 bytes (255 paper, 0 ink) to @p input and, when @p geometry is not null, eight
 * ints: the crop's x, y, width and height, the scaled width and height, the row offset and the
 * ink threshold. Returns 0 on success, 1 for pixels that are not a picture, 2 for a picture too
 * large, 3 for a picture with no ink.
 */
int quenzar_prepare_line(const unsigned char *pixels, int width, int height, int channels,
                         long long stride, unsigned char *input, int *geometry);

/// The input's height and width, to check that the script and the library agree.
int quenzar_line_input_height(void);
int quenzar_line_input_width(void);

#ifdef __cplusplus
}
#endif
