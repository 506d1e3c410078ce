// SPDX-License-Identifier: MIT
#include "ModelData.h"

// The model file is assembled into the library's read-only data, so that the library needs no
// file at run time. QUENZAR_LINE_MODEL is its absolute path, given by the build.
#define QUENZAR_STRINGIFY2(x) #x
#define QUENZAR_STRINGIFY(x) QUENZAR_STRINGIFY2(x)

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global quenzar_line_model_begin\n"
        ".hidden quenzar_line_model_begin\n"
        "quenzar_line_model_begin:\n"
        ".incbin \"" QUENZAR_STRINGIFY(QUENZAR_LINE_MODEL) "\"\n"
                                                           ".global quenzar_line_model_end\n"
                                                           ".hidden quenzar_line_model_end\n"
                                                           "quenzar_line_model_end:\n"
                                                           ".previous\n");

extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint8_t quenzar_line_model_begin[];
__attribute__((visibility("hidden"))) extern const std::uint8_t quenzar_line_model_end[];
}

namespace quenzar::recognition {

std::span<const std::uint8_t> LineModelBytes() noexcept
{
    return {quenzar_line_model_begin,
            static_cast<std::size_t>(quenzar_line_model_end - quenzar_line_model_begin)};
}

} // namespace quenzar::recognition
