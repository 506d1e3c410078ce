// SPDX-License-Identifier: MIT
#include "ExportFile.h"

#include "ExportBytes.h"

#include <QFile>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenzar {

namespace {

// The longest chain of symbolic links followed to the file that is written.
constexpr int MostLinks = 40;

// The temporary file of the export in progress, for RemoveExportTemporary().
std::atomic<const char *> g_temporary{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

std::string fillName(std::string_view pattern, std::string_view name)
{
    const std::size_t slot = pattern.find("%s");
    if (slot == std::string_view::npos)
        return std::string(pattern);
    std::string text(pattern.substr(0, slot));
    text += name;
    text += pattern.substr(slot + 2);
    return text;
}

std::string reasonOf(int systemError, std::string reason)
{
    if (reason.empty() && systemError != 0)
        reason = std::strerror(systemError);
    return reason;
}

// Holds back the signals that end an export while a temporary file is created and noted, so that
// no such signal falls between the two.
class EndingSignalsHeld
{
public:
    EndingSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

private:
    sigset_t m_previous;
};

// The descriptor that a name such as /dev/stdout or /dev/fd/3 stands for, or -1.
int descriptorNamed(std::string_view name)
{
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(folder))
            continue;
        const std::string_view digits = name.substr(folder.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return -1;
        int fd = 0;
        for (const char digit : digits)
            fd = fd * 10 + (digit - '0');
        return fd;
    }
    return -1;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

ExportError::ExportError(const std::string &message)
    : std::runtime_error(message), m_kind(Kind::Other), m_systemError(0), m_pattern(message)
{
}

ExportError::ExportError(Kind kind, std::string_view name, int systemError, std::string reason)
    : std::runtime_error(fillName(ExportErrorPattern(kind, reasonOf(systemError, reason)), name)),
      m_kind(kind), m_systemError(systemError), m_reason(reasonOf(systemError, std::move(reason))),
      m_pattern(ExportErrorPattern(kind, m_reason))
{
}

std::string ExportErrorPattern(ExportError::Kind kind, std::string_view reason)
{
    std::string pattern =
        kind == ExportError::Kind::WriteFailed ? "Stream write error: %s" : "Cannot create file %s";
    if (!reason.empty()) {
        pattern += ": ";
        pattern += reason;
    }
    return pattern;
}

void RemoveExportTemporary() noexcept
{
    if (const char *temporary = g_temporary.load())
        ::unlink(temporary);
}

ExportFileWriter::ExportFileWriter(NativePath path) : m_shown(path.bytes)
{
    open(std::string(path.bytes), true);
}

ExportFileWriter::ExportFileWriter(const QString &path) : m_shown(path.toStdString())
{
    const QByteArray native = QFile::encodeName(path);
    open(std::string(native.constData(), std::size_t(native.size())), false);
}

ExportFileWriter::~ExportFileWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_linked >= 0)
        ::close(m_linked);
    forgetTemporary();
}

void ExportFileWriter::failCreate(int error, std::string reason) const
{
    throw ExportError(ExportError::Kind::CannotCreate, m_shown, error, std::move(reason));
}

void ExportFileWriter::failWrite(int error) const
{
    throw ExportError(ExportError::Kind::WriteFailed, m_shown, error);
}

void ExportFileWriter::open(std::string target, bool command)
{
    if (target.empty())
        failCreate(ENOENT);
    if (target.find('\0') != std::string::npos)
        failCreate(EINVAL);

    // A link is kept and the file that it names is written, also when that file is missing. For a
    // command, a name of a descriptor that the process holds is that descriptor, wherever a link
    // leads; a window's descriptors are its own business.
    for (int hops = 0;; ++hops) {
        const int descriptor = command ? descriptorNamed(target) : -1;
        if (descriptor >= 0 && ::fcntl(descriptor, F_GETFD) != -1) {
            openInPlace(target, descriptor);
            return;
        }
        struct stat status;
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            break;
        if (hops == MostLinks)
            failCreate(ELOOP);
        std::string link(std::size_t(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        const ssize_t size = ::readlink(target.c_str(), link.data(), link.size());
        if (size <= 0 || std::size_t(size) >= link.size())
            break;
        link.resize(std::size_t(size));
        target = link.front() == '/' ? link : folderOf(target) + link;
    }
    m_target = target;

    struct stat status;
    if (::stat(target.c_str(), &status) != 0) {
        if (errno != ENOENT)
            failCreate(errno);
        createTemporary(target);
        return;
    }
    if (S_ISDIR(status.st_mode))
        failCreate(EISDIR);
    if (S_ISSOCK(status.st_mode))
        failCreate(ENXIO, "Is a socket");
    if (S_ISBLK(status.st_mode))
        failCreate(ENXIO, "Is a block device");
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        openInPlace(target, -1, command || !S_ISFIFO(status.st_mode));
        return;
    }
    if (!S_ISREG(status.st_mode))
        failCreate(EINVAL);
    if (::access(target.c_str(), W_OK) != 0)
        failCreate(errno);
    if (status.st_nlink > 1) {
        // Opened now, so that a file that cannot be written is refused before anything else.
        m_linked = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_linked < 0)
            failCreate(errno);
        createTemporary(target);
        return;
    }
    createTemporary(target);
    // The owner first, since a change of owner may clear the set-user-ID and set-group-ID bits.
    if (::fchown(m_fd, status.st_uid, status.st_gid) != 0 &&
        ::fchown(m_fd, uid_t(-1), status.st_gid) != 0) {
        // The process may not give the file away: it keeps the owner that creating it gave.
    }
    if (::fchmod(m_fd, status.st_mode & 07777) != 0)
        failCreate(errno);
}

void ExportFileWriter::openInPlace(const std::string &target, int descriptor, bool waitForReader)
{
    if (descriptor >= 0) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
            failCreate(EBADF);
        m_fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    } else {
        // Without waiting, a FIFO that no process reads fails to open at once (ENXIO); what is
        // then written to it waits as any write does.
        m_fd = ::open(target.c_str(),
                      O_WRONLY | O_CLOEXEC | O_NOCTTY | (waitForReader ? 0 : O_NONBLOCK));
        if (m_fd >= 0 && !waitForReader)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (m_fd < 0)
        failCreate(errno);
    struct stat status;
    if (::fstat(m_fd, &status) != 0)
        failCreate(errno);
    if (S_ISDIR(status.st_mode))
        failCreate(EISDIR);
    if (S_ISBLK(status.st_mode))
        failCreate(ENXIO, "Is a block device");
}

void ExportFileWriter::createTemporary(const std::string &target)
{
    const std::string base = folderOf(target) + ".quenzar-";
    auto seed = static_cast<unsigned long long>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", seed);
        std::string name = base + suffix;
        const EndingSignalsHeld held;
        // Created as any new file is, so that the umask applies.
        m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_temporary = std::move(name);
            g_temporary.store(m_temporary.c_str());
            return;
        }
        if (errno != EEXIST)
            failCreate(errno);
    }
    failCreate(EEXIST);
}

void ExportFileWriter::forgetTemporary() noexcept
{
    if (m_temporary.empty())
        return;
    // Removed before it is forgotten: a signal in between only removes a name that is gone.
    ::unlink(m_temporary.c_str());
    g_temporary.store(nullptr);
    m_temporary.clear();
}

void ExportFileWriter::writeAll(int fd, std::string_view bytes)
{
    // A reader that has gone away is a failed write, not the end of the process: SIGPIPE is held
    // back, and the one that the write raised is taken away again.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t previous;
    const bool hold = m_temporary.empty();
    bool pending = false;
    if (hold) {
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
        sigset_t waiting;
        sigpending(&waiting);
        pending = sigismember(&waiting, SIGPIPE) == 1;
    }
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (written == 0) {
            error = EIO;
            break;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    if (hold) {
        if (error == EPIPE && !pending) {
            const timespec now{};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (error != 0)
        failWrite(error);
}

void ExportFileWriter::write(std::string_view bytes)
{
    if (m_fd < 0)
        failWrite(EBADF);
    writeAll(m_fd, bytes);
}

void ExportFileWriter::copyIntoLinkedFile()
{
    if (::lseek(m_fd, 0, SEEK_SET) != 0 || ::ftruncate(m_linked, 0) != 0)
        failWrite(errno);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failWrite(errno);
        if (count == 0)
            break;
        writeAll(m_linked, std::string_view(buffer, std::size_t(count)));
    }
    if (::fsync(m_linked) != 0)
        failWrite(errno);
    const int linked = m_linked;
    m_linked = -1;
    if (::close(linked) != 0)
        failWrite(errno);
}

void ExportFileWriter::finish()
{
    if (m_fd < 0)
        failWrite(EBADF);
    if (m_temporary.empty()) {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0 && errno != EINTR)
            failWrite(errno);
        return;
    }
    if (::fsync(m_fd) != 0)
        failWrite(errno);
    if (m_linked >= 0) {
        copyIntoLinkedFile();
        forgetTemporary();
        ::close(std::exchange(m_fd, -1));
        return;
    }
    if (::close(std::exchange(m_fd, -1)) != 0)
        failWrite(errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        failCreate(errno);
    // Forgotten after the rename: a signal in between only removes a name that is gone.
    g_temporary.store(nullptr);
    m_temporary.clear();
}

namespace {

std::string_view textOf(const TextExportBuilder &pieces)
{
    const std::u16string_view text = pieces.text();
    return {reinterpret_cast<const char *>(text.data()), text.size() * 2};
}

void writeText(ExportFileWriter &writer, const TextExportBuilder &pieces)
{
    if constexpr (std::endian::native == std::endian::little) {
        writer.write(TextExportMark);
        writer.write(textOf(pieces));
    } else {
        writer.write(pieces.bytes());
    }
    writer.finish();
}

} // namespace

void WriteExportFile(NativePath path, std::string_view bytes)
{
    ExportFileWriter writer(path);
    writer.write(bytes);
    writer.finish();
}

void WriteExportFile(const QString &path, std::string_view bytes)
{
    ExportFileWriter writer(path);
    writer.write(bytes);
    writer.finish();
}

void WriteTextExportFile(NativePath path, const TextExportBuilder &pieces)
{
    ExportFileWriter writer(path);
    writeText(writer, pieces);
}

void WriteTextExportFile(const QString &path, const TextExportBuilder &pieces)
{
    ExportFileWriter writer(path);
    writeText(writer, pieces);
}

} // namespace quenzar
