# SPDX-License-Identifier: MIT
"""The recogniser's own line preparation, called through ctypes from its shared library."""
import ctypes
import os

import numpy as np

HEIGHT = 32
WIDTH = 192


class LinePrep:
    def __init__(self, library):
        self.lib = ctypes.CDLL(os.path.abspath(library))
        self.lib.quenzar_prepare_line.restype = ctypes.c_int
        self.lib.quenzar_prepare_line.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_longlong,
            ctypes.c_void_p, ctypes.c_void_p]
        if (self.lib.quenzar_line_input_height() != HEIGHT
                or self.lib.quenzar_line_input_width() != WIDTH):
            raise RuntimeError("the line library's input size is not the script's")

    def prepare(self, pixels):
        """pixels: uint8 array H x W (gray) or H x W x 3 (RGB) or H x W x 4 (RGBA).

        Returns (input uint8 32 x 256, geometry int32[8]) or (None, status)."""
        pixels = np.ascontiguousarray(pixels, dtype=np.uint8)
        channels = 1 if pixels.ndim == 2 else pixels.shape[2]
        out = np.empty((HEIGHT, WIDTH), dtype=np.uint8)
        geometry = np.zeros(8, dtype=np.int32)
        status = self.lib.quenzar_prepare_line(
            pixels.ctypes.data, pixels.shape[1], pixels.shape[0], channels, pixels.strides[0],
            out.ctypes.data, geometry.ctypes.data)
        if status != 0:
            return None, status
        return out, geometry


def to_tensor_values(prepared):
    """The model's input: ink 1, paper 0, float32 (the C++ side computes the same)."""
    return (np.float32(255) - prepared.astype(np.float32)) / np.float32(255)


class PlacePrep:
    """The place row's preparation (a stack laid out as a row first) and the place model's
    characters, from the same shared library."""

    def __init__(self, library):
        self.lib = ctypes.CDLL(os.path.abspath(library))
        self.lib.quenzar_prepare_place.restype = ctypes.c_int
        self.lib.quenzar_prepare_place.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_longlong,
            ctypes.c_void_p, ctypes.c_void_p]
        self.lib.quenzar_place_characters.restype = ctypes.c_int
        self.lib.quenzar_place_characters.argtypes = [ctypes.c_char_p, ctypes.c_int]
        size = self.lib.quenzar_place_characters(None, 0)
        buffer = ctypes.create_string_buffer(size)
        self.lib.quenzar_place_characters(buffer, size)
        self.characters = buffer.value.decode("utf-8")
        self.lib.quenzar_read_place_output.restype = ctypes.c_int
        self.lib.quenzar_read_place_output.argtypes = [
            ctypes.c_void_p, ctypes.c_longlong, ctypes.c_char_p, ctypes.c_int,
            ctypes.POINTER(ctypes.c_float)]
        if (self.lib.quenzar_line_input_height() != HEIGHT
                or self.lib.quenzar_line_input_width() != WIDTH):
            raise RuntimeError("the line library's input size is not the script's")

    def prepare(self, pixels):
        """As LinePrep.prepare(), for a place row."""
        pixels = np.ascontiguousarray(pixels, dtype=np.uint8)
        channels = 1 if pixels.ndim == 2 else pixels.shape[2]
        out = np.empty((HEIGHT, WIDTH), dtype=np.uint8)
        geometry = np.zeros(8, dtype=np.int32)
        status = self.lib.quenzar_prepare_place(
            pixels.ctypes.data, pixels.shape[1], pixels.shape[0], channels, pixels.strides[0],
            out.ctypes.data, geometry.ctypes.data)
        if status != 0:
            return None, status
        return out, geometry

    def words(self):
        """The vocabulary of place rows the reader chooses among (place::Words())."""
        self.lib.quenzar_place_words.restype = ctypes.c_int
        self.lib.quenzar_place_words.argtypes = [ctypes.c_char_p, ctypes.c_int]
        size = self.lib.quenzar_place_words(None, 0)
        buffer = ctypes.create_string_buffer(size)
        self.lib.quenzar_place_words(buffer, size)
        return buffer.value.decode("utf-8").split("\n")[:-1]

    def word_scores(self, logits):
        """place::ScorePlaceWords() of one row's output (classes x frames): the log probability
        of each word of words(), then of nothing, then of the other reading."""
        self.lib.quenzar_score_place_words.restype = ctypes.c_int
        self.lib.quenzar_score_place_words.argtypes = [
            ctypes.c_void_p, ctypes.c_longlong, ctypes.c_void_p, ctypes.c_int]
        logits = np.ascontiguousarray(logits, dtype=np.float32)
        size = self.lib.quenzar_score_place_words(logits.ctypes.data, logits.size, None, 0)
        out = np.zeros(size, dtype=np.float64)
        self.lib.quenzar_score_place_words(logits.ctypes.data, logits.size, out.ctypes.data,
                                           size)
        return out

    def read(self, logits):
        """What the reader makes of the place model's output for one row (classes x frames):
        (text, confidence), the text empty for no place row."""
        logits = np.ascontiguousarray(logits, dtype=np.float32)
        buffer = ctypes.create_string_buffer(256)
        confidence = ctypes.c_float()
        self.lib.quenzar_read_place_output(logits.ctypes.data, logits.size, buffer, 256,
                                           ctypes.byref(confidence))
        return buffer.value.decode("utf-8"), confidence.value
