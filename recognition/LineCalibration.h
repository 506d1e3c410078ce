// SPDX-License-Identifier: MIT
// Written by recognition/train/calibrate.py (scripts/train-recognizer.sh): do not edit.
// The line confidence's logistic model, fitted on the held-out lines of 5 folds;
// expected calibration error 0.0254 cross-fitted.
#pragma once

namespace quenzar::recognition::line::calibration {

inline constexpr double Bias = 0.507371;
/// One weight a measure, in the order of LineFeature.
inline constexpr double Weights[] = {
    1.841752,
    -0.341112,
    -0.002094,
    -0.104487,
    0.083730,
    -0.814460,
    -0.479566,
    -0.286389,
    0.270273,
};
inline constexpr float DoubtfulBelow = 0.974f;
/// A place a glyph may be missing: room for this many pitches, or a reading one
/// glyph longer within this log odds of the reading.
inline constexpr double MissingRoom = 1.6;
inline constexpr double MissingMargin = -6.0;

} // namespace quenzar::recognition::line::calibration
