#pragma once

#include "Streams.h"
#include "WrittenAmount.h"

#include <span>
#include <string>
#include <string_view>

namespace quenzar::cli {

/// The message as the window shows it: a full stop follows when its last character has a code
/// above that of '.'.
std::string MessageText(std::string message);

/// What the commands share: standard output and the failures so far.
class Session
{
public:
    StandardOutput out;

    /// Writes "quenzar-cli: ", @p where and MessageText() of @p message to standard error and
    /// counts a failure. Standard output is flushed first, so that both keep their order.
    void report(std::string_view where, std::string message);

    bool failed() const noexcept { return m_failed; }

private:
    bool m_failed = false;
};

/// Writes each text, or each line of standard input, in Suzhou numerals, one line each.
void Encode(Session &session, std::span<char *const> texts);
/// Reads each text, or each line of standard input, back into digits, one line each.
void Decode(Session &session, std::span<char *const> texts);
/**
 * @brief Writes each amount, or each line of standard input, as a written amount in @p style:
 * its two rows, or one line each with @p oneLine. @p firstArgument is the number by which
 * messages name the first of @p amounts.
 */
void Write(Session &session, std::span<char *const> amounts, const AmountStyle &style, bool oneLine,
           std::size_t firstArgument);
/// Reads each text, or each record of standard input, as a written amount: one line each, the
/// value and then a blank and the unit when there is one.
void Read(Session &session, std::span<char *const> texts);
/// Writes the preview lines of @p from to @p to, each number read by the integer-reading rule.
void Range(Session &session, std::string_view from, std::string_view to);
/// Writes the text export of the lines of standard input to @p path.
void Export(Session &session, const char *path);

} // namespace quenzar::cli
