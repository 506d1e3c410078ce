// SPDX-License-Identifier: MIT
// Written by recognition/model/train/calibrate.py (scripts/train-recognizer.sh): do not edit.
// The line confidence's logistic model, fitted on the held-out lines of 5 folds;
// expected calibration error 0.0198 cross-fitted.
#pragma once

namespace quenzar::recognition::line::calibration {

inline constexpr double Bias = 0.755040;
/// One weight a measure, in the order of LineFeature.
inline constexpr double Weights[] = {
    1.371718,
    -0.289323,
    -0.051549,
    -0.023656,
    -0.182500,
    -1.756393,
    -0.043035,
    0.005845,
    0.251405,
    -0.258024,
    -0.009567,
};
inline constexpr float DoubtfulBelow = 0.962f;
/// A place a glyph may be missing: room for this many pitches, or a reading one
/// glyph longer within this log odds of the reading.
inline constexpr double MissingRoom = 1.6;
inline constexpr double MissingMargin = -6.0;

} // namespace quenzar::recognition::line::calibration
