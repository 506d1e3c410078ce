// SPDX-License-Identifier: MIT
// Written by recognition/train/calibrate.py (scripts/train-recognizer.sh): do not edit.
// The line confidence's logistic model, fitted on the held-out lines of 4 folds;
// expected calibration error 0.0258 cross-fitted.
#pragma once

namespace quenzar::recognition::line::calibration {

inline constexpr double Bias = 0.445887;
/// One weight a measure, in the order of LineFeature.
inline constexpr double Weights[] = {
    1.293719,
    -0.506062,
    -0.015495,
    -0.106499,
    0.511224,
    -0.888524,
    -0.691528,
    -0.067076,
    0.100936,
};
inline constexpr float DoubtfulBelow = 0.959f;
/// A place a glyph may be missing: room for this many pitches, or a reading one
/// glyph longer within this log odds of the reading.
inline constexpr double MissingRoom = 1.6;
inline constexpr double MissingMargin = -6.0;

} // namespace quenzar::recognition::line::calibration
