// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

/**
 * @file
 * Files read and written byte for byte through the system's own calls, under names that are
 * bytes rather than texts: a test sees exactly what a program wrote, whatever Qt would make of
 * the name or the contents.
 */
namespace testing {

/// The bytes of the file at @p path, or "<missing>" when it cannot be opened.
inline QByteArray ReadRaw(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, count);
    ::close(fd);
    return bytes;
}

/// Writes @p bytes as the whole of the file at @p path.
inline void WriteRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
        qWarning("short write to %s", path.constData());
    ::close(fd);
}

} // namespace testing
