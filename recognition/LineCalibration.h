// SPDX-License-Identifier: MIT
// Written by recognition/train/calibrate.py (scripts/train-recognizer.sh): do not edit.
#pragma once

namespace quenzar::recognition::line::calibration {

inline constexpr double Bias = 0.0;
inline constexpr double Weights[] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr float DoubtfulBelow = 0.5f;
inline constexpr double MissingRoom = 1.6;
inline constexpr double MissingMargin = -6.0;

} // namespace quenzar::recognition::line::calibration
