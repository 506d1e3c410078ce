// SPDX-License-Identifier: MIT
#include "Commands.h"

namespace quenzar::cli {

int Ocrd(Session &session, std::span<char *const>, std::string_view)
{
    session.report({}, "not yet");
    return 1;
}

} // namespace quenzar::cli
