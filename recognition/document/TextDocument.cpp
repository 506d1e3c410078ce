// SPDX-License-Identifier: MIT
#include "document/TextDocument.h"

#include "Utf8Text.h"
#include "WrittenAmount.h"

namespace quenzar::recognition {

// Adds to what the caller has gathered so far, so several pages can share one string.
void AppendPageText(std::string &out, const PageResult &result)
{
    if (!result.error.empty())
        return;
    const std::string name = PageResultName(result);
    for (const PageAmount &amount : result.reading.amounts) {
        if (!amount.value.empty())
            AppendUtf8(out, FormatReadResult({amount.value, amount.unit}));
        // Written outside the condition above: a line whose value is unknown still has its four
        // fields, and scripts can split it by position.
        out += '\t';
        out += amount.reading.digits;
        out += '\t';
        out += std::to_string(amount.box.x) + ',' + std::to_string(amount.box.y) + ',' +
               std::to_string(amount.box.width) + ',' + std::to_string(amount.box.height);
        out += '\t';
        out += name;
        out += '\n';
    }
}

} // namespace quenzar::recognition
