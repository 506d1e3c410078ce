// SPDX-License-Identifier: MIT
#include "ExportFile.h"

#include "ExportBytes.h"

#include <QFile>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenzar {

namespace {

// The longest chain of symbolic links followed to the file that is replaced.
constexpr int MostLinks = 40;

class Writer
{
public:
    Writer(NativePath path, std::string shown) : m_target(path.bytes), m_shown(std::move(shown)) {}

    void write(std::initializer_list<std::string_view> parts)
    {
        followLinks();
        const mode_t mode = targetMode();
        createTemporary();
        if (mode != 0)
            ::fchmod(m_fd, mode);
        for (const std::string_view part : parts)
            writeAll(part);
        if (::fsync(m_fd) != 0)
            failWrite();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            failWrite();
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            failCreate();
        m_temporary.clear();
    }

    ~Writer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporary.empty())
            ::unlink(m_temporary.c_str());
    }

private:
    [[noreturn]] void failCreate(int error = errno) const
    {
        throw ExportError("Cannot create file " + m_shown, ExportError::Kind::CannotCreate, error);
    }
    [[noreturn]] void failWrite(int error = errno) const
    {
        throw ExportError("Stream write error", ExportError::Kind::WriteFailed, error);
    }

    std::string folder() const
    {
        const std::size_t slash = m_target.rfind('/');
        return slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    }

    // A link is kept and the file that it names is replaced, also when that file is missing.
    void followLinks()
    {
        if (m_target.empty())
            failCreate(ENOENT);
        if (m_target.find('\0') != std::string::npos)
            failCreate(EINVAL);
        for (int hops = 0; hops < MostLinks; ++hops) {
            struct stat status;
            if (::lstat(m_target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
                return;
            std::string link(std::size_t(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
            const ssize_t size = ::readlink(m_target.c_str(), link.data(), link.size());
            if (size <= 0 || std::size_t(size) >= link.size())
                return;
            link.resize(std::size_t(size));
            m_target = link.front() == '/' ? link : folder() + link;
        }
        failCreate(ELOOP);
    }

    // The permissions to give the new file: those of the file it replaces, or none to set.
    mode_t targetMode() const
    {
        struct stat status;
        if (::stat(m_target.c_str(), &status) != 0) {
            if (errno != ENOENT)
                failCreate();
            return 0;
        }
        if (S_ISDIR(status.st_mode))
            failCreate(EISDIR);
        if (::access(m_target.c_str(), W_OK) != 0)
            failCreate();
        return status.st_mode & 07777;
    }

    void createTemporary()
    {
        const std::string base = folder() + ".quenzar-";
        auto seed = static_cast<unsigned long long>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<unsigned long long>(::getpid()) << 32);
        for (int attempt = 0; attempt < 100; ++attempt) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%016llx", seed);
            std::string name = base + suffix;
            // Created as any new file is, so that the umask applies.
            m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                m_temporary = std::move(name);
                return;
            }
            if (errno != EEXIST)
                failCreate();
        }
        failCreate(EEXIST);
    }

    void writeAll(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                failWrite();
            }
            if (written == 0)
                failWrite(EIO);
            bytes.remove_prefix(std::size_t(written));
        }
    }

    std::string m_target;
    std::string m_shown;
    std::string m_temporary;
    int m_fd = -1;
};

std::string_view textOf(const TextExportBuilder &pieces)
{
    const std::u16string_view text = pieces.text();
    return {reinterpret_cast<const char *>(text.data()), text.size() * 2};
}

void writeText(Writer &writer, const TextExportBuilder &pieces)
{
    if constexpr (std::endian::native == std::endian::little)
        writer.write({std::string_view("\xFF\xFE", 2), textOf(pieces)});
    else
        writer.write({pieces.bytes()});
}

} // namespace

void WriteExportFile(NativePath path, std::string_view bytes)
{
    Writer(path, std::string(path.bytes)).write({bytes});
}

void WriteExportFile(const QString &path, std::string_view bytes)
{
    const QByteArray native = QFile::encodeName(path);
    Writer({std::string_view(native.constData(), std::size_t(native.size()))}, path.toStdString())
        .write({bytes});
}

void WriteTextExportFile(NativePath path, const TextExportBuilder &pieces)
{
    Writer writer(path, std::string(path.bytes));
    writeText(writer, pieces);
}

void WriteTextExportFile(const QString &path, const TextExportBuilder &pieces)
{
    const QByteArray native = QFile::encodeName(path);
    Writer writer({std::string_view(native.constData(), std::size_t(native.size()))},
                  path.toStdString());
    writeText(writer, pieces);
}

} // namespace quenzar
