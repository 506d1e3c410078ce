// SPDX-License-Identifier: MIT
// Written by recognition/model/train/train_places.py (scripts/train-places.sh): do not edit.
// Fitted on 600 rows drawn apart from the training's; expected calibration error
// on the test rows 0.0554.
#pragma once

namespace quenzar::recognition::page::calibration {

/// The temperature the place model's word probabilities are raised to 1 / it by.
inline constexpr double Temperature = 1.296800;

} // namespace quenzar::recognition::page::calibration
