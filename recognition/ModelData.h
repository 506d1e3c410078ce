// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace quenzar::recognition {

/// The bytes of the line model (ONNX) built into the library.
std::span<const std::uint8_t> LineModelBytes() noexcept;

} // namespace quenzar::recognition
