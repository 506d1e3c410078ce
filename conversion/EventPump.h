// SPDX-License-Identifier: MIT
#pragma once

namespace quenzar {

/**
 * @brief A hook that long loops call at each point where the window may process its pending
 * events.
 *
 * The core knows nothing of windows: a caller that has one hands in a pump, a caller that has
 * none (the CLI, the benchmarks) leaves it empty. It is a plain function pointer with a context,
 * so an empty pump costs one branch per call.
 */
class EventPump
{
public:
    using Function = void (*)(void *context);

    constexpr EventPump() noexcept = default;
    constexpr EventPump(Function function, void *context) noexcept
        : m_function(function), m_context(context)
    {
    }

    /// Builds a pump that calls @p object ->process() at every point.
    template <class T> static EventPump of(T &object) noexcept
    {
        return {[](void *context) { static_cast<T *>(context)->process(); }, &object};
    }

    void operator()() const
    {
        if (m_function)
            m_function(m_context);
    }

    explicit operator bool() const noexcept { return m_function != nullptr; }

private:
    Function m_function = nullptr;
    void *m_context = nullptr;
};

} // namespace quenzar
