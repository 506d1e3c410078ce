// SPDX-License-Identifier: MIT
#include "Messages.h"

namespace quenzar {

std::string RangeCapacityMessage(std::uint64_t count)
{
    return "The range holds " + std::to_string(count) + " numbers, more than the " +
           std::to_string(PreviewCapacity) + " lines a preview can hold";
}

std::string ShownMessage(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message.push_back('.');
    return message;
}

} // namespace quenzar
