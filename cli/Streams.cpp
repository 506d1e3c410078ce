// SPDX-License-Identifier: MIT
#include "Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace quenzar::cli {

StandardOutput::StandardOutput() : m_buffer(new char[Capacity]) {}

void StandardOutput::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_size == Capacity)
            flush();
        const std::size_t part = std::min(bytes.size(), Capacity - m_size);
        std::memcpy(m_buffer.get() + m_size, bytes.data(), part);
        m_size += part;
        bytes.remove_prefix(part);
    }
}

void StandardOutput::put(char c)
{
    if (m_size == Capacity)
        flush();
    m_buffer[m_size++] = c;
}

char *StandardOutput::reserve(std::size_t size)
{
    if (Capacity - m_size < size)
        flush();
    return m_buffer.get() + m_size;
}

bool StandardOutput::flush()
{
    const char *data = m_buffer.get();
    std::size_t left = m_error == 0 ? m_size : 0;
    while (left != 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    m_size = 0;
    return m_error == 0;
}

bool StandardOutput::close()
{
    flush();
    // A descriptor closed from the start only matters when something was to be written to it,
    // and then the write has failed already.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR && m_error == 0)
        m_error = errno;
    return m_error == 0;
}

LineReader::LineReader(std::function<void()> beforeRead)
    : m_beforeRead(std::move(beforeRead)), m_buffer(new char[StandardOutput::Capacity]),
      m_capacity(StandardOutput::Capacity)
{
}

bool LineReader::readMore()
{
    if (m_begin != 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_scanned -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity) {
        // One line fills the buffer: it grows, as far as the line needs.
        auto larger = std::make_unique<char[]>(m_capacity * 2);
        std::memcpy(larger.get(), m_buffer.get(), m_end);
        m_buffer = std::move(larger);
        m_capacity *= 2;
    }
    if (m_beforeRead)
        m_beforeRead();
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, m_buffer.get() + m_end, m_capacity - m_end);
        if (count > 0) {
            m_end += static_cast<std::size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            m_error = errno;
        m_atEnd = true;
        return false;
    }
}

namespace {

// A byte order mark that begins a line is passed over, so that files saved by Windows editors
// may be joined one after another.
std::string_view withoutMark(std::string_view line)
{
    static constexpr std::string_view Mark = "\xEF\xBB\xBF";
    if (line.starts_with(Mark))
        line.remove_prefix(Mark.size());
    return line;
}

} // namespace

std::optional<std::string_view> LineReader::next()
{
    for (;;) {
        char *const base = m_buffer.get();
        if (const void *lf = std::memchr(base + m_scanned, '\n', m_end - m_scanned)) {
            const auto end = static_cast<std::size_t>(static_cast<const char *>(lf) - base);
            std::string_view line(base + m_begin, end - m_begin);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            m_begin = m_scanned = end + 1;
            return withoutMark(line);
        }
        m_scanned = m_end;
        if (m_atEnd || !readMore())
            break;
    }
    if (m_error != 0 || m_begin == m_end)
        return std::nullopt;
    // The text after the last line break; a mark alone there is no line.
    const std::string_view last = withoutMark({m_buffer.get() + m_begin, m_end - m_begin});
    m_begin = m_scanned = m_end;
    if (last.empty())
        return std::nullopt;
    return last;
}

} // namespace quenzar::cli
