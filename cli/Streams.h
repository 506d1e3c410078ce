// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quenzar::cli {

/**
 * @brief Standard output through one buffer, written in large blocks with write(2).
 *
 * The first failed write is kept and everything after it is dropped, so that a caller checks
 * once, at the end, with close().
 */
class StandardOutput
{
public:
    static constexpr std::size_t Capacity = std::size_t{1} << 16;

    StandardOutput();

    void write(std::string_view bytes);
    void put(char c);

    /// At least @p size free bytes at the end of the buffer, flushing it first when needed.
    char *reserve(std::size_t size);
    /// The free bytes at reserve().
    std::size_t available() const noexcept { return Capacity - m_size; }
    /// Counts @p size bytes written at reserve() as part of the output.
    void commit(std::size_t size) noexcept { m_size += size; }

    /// Writes out what the buffer holds; false once any write has failed.
    bool flush();
    /// Flushes and closes the descriptor; false when anything written was lost.
    bool close();

    bool failed() const noexcept { return m_error != 0; }
    /// The errno of the first failure, or 0.
    int error() const noexcept { return m_error; }

private:
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_size = 0;
    int m_error = 0;
};

/**
 * @brief Standard input line by line.
 *
 * A line ends at LF, and a CR just before the LF is dropped. Text after the last LF is a line
 * when it is not empty, so "a\n", "a" and "a\n\n" hold one, one and two lines. One byte order
 * mark (EF BB BF) at the start of each line is skipped, so that a mark alone after the last line
 * break is no line.
 */
class LineReader
{
public:
    /// @p beforeRead runs before each read(2) that may wait for more input.
    explicit LineReader(std::function<void()> beforeRead = {});

    /// The next line, valid until the next call; nothing at the end of the input or on error.
    std::optional<std::string_view> next();

    /// The errno of a failed read, or 0.
    int error() const noexcept { return m_error; }

private:
    bool readMore();

    std::function<void()> m_beforeRead;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    // Where the search for the next LF goes on after a read that found none.
    std::size_t m_scanned = 0;
    bool m_atEnd = false;
    int m_error = 0;
};

} // namespace quenzar::cli
