// SPDX-License-Identifier: MIT
#include "SuzhouGlyphs.h"

#include <algorithm>

namespace quenzar {

// The tens form of k is 十 卄 卅 for 1 to 3 and the digit glyph before 十 from 4 on; hundreds,
// thousands and ten thousands put the digit glyph before 百, 千 or 万; from 10^5 on, a form is
// the form of k × 10^(p-4) followed by 万.
// clang-format off
const std::array<RoundForm, 64> RoundForms = {{
    {0, u"０"},
    {10, u"十"}, {20, u"卄"}, {30, u"卅"}, {40, u"〤十"}, {50, u"〥十"}, {60, u"〦十"}, {70, u"〧十"}, {80, u"〨十"}, {90, u"〩十"},
    {100, u"〡百"}, {200, u"〢百"}, {300, u"〣百"}, {400, u"〤百"}, {500, u"〥百"}, {600, u"〦百"}, {700, u"〧百"}, {800, u"〨百"}, {900, u"〩百"},
    {1000, u"〡千"}, {2000, u"〢千"}, {3000, u"〣千"}, {4000, u"〤千"}, {5000, u"〥千"}, {6000, u"〦千"}, {7000, u"〧千"}, {8000, u"〨千"}, {9000, u"〩千"},
    {10000, u"〡万"}, {20000, u"〢万"}, {30000, u"〣万"}, {40000, u"〤万"}, {50000, u"〥万"}, {60000, u"〦万"}, {70000, u"〧万"}, {80000, u"〨万"}, {90000, u"〩万"},
    {100000, u"十万"}, {200000, u"卄万"}, {300000, u"卅万"}, {400000, u"〤十万"}, {500000, u"〥十万"}, {600000, u"〦十万"}, {700000, u"〧十万"}, {800000, u"〨十万"}, {900000, u"〩十万"},
    {1000000, u"〡百万"}, {2000000, u"〢百万"}, {3000000, u"〣百万"}, {4000000, u"〤百万"}, {5000000, u"〥百万"}, {6000000, u"〦百万"}, {7000000, u"〧百万"}, {8000000, u"〨百万"}, {9000000, u"〩百万"},
    {10000000, u"〡千万"}, {20000000, u"〢千万"}, {30000000, u"〣千万"}, {40000000, u"〤千万"}, {50000000, u"〥千万"}, {60000000, u"〦千万"}, {70000000, u"〧千万"}, {80000000, u"〨千万"}, {90000000, u"〩千万"},
}};
// clang-format on

std::optional<std::u16string_view> FindRoundForm(std::int32_t value) noexcept
{
    // Every key but zero is a positive multiple of ten: most values leave here.
    if (value < 0 || (value % 10 != 0) || value > 90000000)
        return std::nullopt;
    const auto it =
        std::lower_bound(RoundForms.begin(), RoundForms.end(), value,
                         [](const RoundForm &f, std::int32_t v) { return f.value < v; });
    if (it == RoundForms.end() || it->value != value)
        return std::nullopt;
    return it->form;
}

std::optional<std::int32_t> RoundFormValue(std::u16string_view form) noexcept
{
    for (const RoundForm &entry : RoundForms)
        if (entry.form == form)
            return entry.value;
    return std::nullopt;
}

} // namespace quenzar
