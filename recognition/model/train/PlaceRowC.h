// SPDX-License-Identifier: MIT
#pragma once

/**
 * @file
 * C entry points of the place row's preparation, for the training script (through ctypes): the
 * script prepares its place rows, stacks laid out as rows, with the very code the reader runs.
 */
#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief Prepares one picture of a place row for the place model, as quenzar_prepare_line()
 * does for a digit row (same arguments, same results), a stack laid out as a row first.
 */
int quenzar_prepare_place(const unsigned char *pixels, int width, int height, int channels,
                          long long stride, unsigned char *input, int *geometry);

/**
 * @brief The characters of the place model's classes after the blank, in their order, in UTF-8
 * with a final NUL, written to @p out when @p size is large enough. Returns the bytes needed,
 * the NUL counted.
 */
int quenzar_place_characters(char *out, int size);

/**
 * @brief What ReadPlaceOutput() reads in @p count logits (the place model's output, class by
 * class): the text in UTF-8 with a final NUL, written to @p out when @p size is large enough,
 * and its confidence to @p confidence when not null. Returns the bytes needed, the NUL counted.
 */
int quenzar_read_place_output(const float *logits, long long count, char *out, int size,
                              float *confidence);

/**
 * @brief The words of the place rows' vocabulary (place::Words()), in its order, each followed
 * by a newline, in UTF-8 with a final NUL, written to @p out when @p size is large enough.
 * Returns the bytes needed, the NUL counted.
 */
int quenzar_place_words(char *out, int size);

/**
 * @brief place::ScorePlaceWords() of @p count logits: one log probability a word of
 * quenzar_place_words(), then nothing's, then the other reading's, written to @p out when
 * @p size is large enough. Returns the values needed (0 for an output of the wrong size).
 */
int quenzar_score_place_words(const float *logits, long long count, double *out, int size);

#ifdef __cplusplus
}
#endif
