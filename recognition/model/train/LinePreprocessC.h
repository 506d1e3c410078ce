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

/**
 * @brief Reads and judges the line model's output @p logits (for each of @p members member
 * networks, 11 rows of 48 values, class by class) of a line prepared with @p geometry (as
 * quenzar_prepare_line() gives it).
 *
 * Writes the measures it is judged by (LineConfidence.h, in their order) to @p features, where
 * a glyph is likeliest missing (or -1) to @p missingAt, and the digits read, as a
 * null-terminated string of at most 48 digits, to @p digits, when they are not null. Returns
 * the calibrated probability that the whole line is read right.
 */
float quenzar_judge_line(const float *logits, int members, const int *geometry, float *features,
                         int *missingAt, char *digits);

/// How many measures quenzar_judge_line() writes, and the probability below which a line is
/// doubtful.
int quenzar_line_feature_count(void);
float quenzar_line_doubtful_below(void);

/// The input's height and width, to check that the script and the library agree.
int quenzar_line_input_height(void);
int quenzar_line_input_width(void);

#ifdef __cplusplus
}
#endif
