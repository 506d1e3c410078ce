// SPDX-License-Identifier: MIT
// Written by recognition/train/calibrate.py (scripts/train-recognizer.sh): do not edit.
// The line confidence's logistic model, fitted on the held-out lines of 5 folds;
// expected calibration error 0.0204 cross-fitted.
#pragma once

namespace quenzar::recognition::line::calibration {

inline constexpr double Bias = 0.438401;
/// One weight a measure, in the order of LineFeature.
inline constexpr double Weights[] = {
    1.310051,
    -0.347304,
    -0.036956,
    0.019619,
    -0.049606,
    -1.523949,
    0.048865,
    -0.151369,
    0.227586,
    -0.005109,
    -0.006437,
};
inline constexpr float DoubtfulBelow = 0.963f;
/// A place a glyph may be missing: room for this many pitches, or a reading one
/// glyph longer within this log odds of the reading.
inline constexpr double MissingRoom = 1.6;
inline constexpr double MissingMargin = -6.0;

} // namespace quenzar::recognition::line::calibration
