// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzar {

/**
 * @brief A failed export: "Cannot create file <name>: <reason>", "Stream write error: <name>:
 * <reason>" or "Unable to insert a line".
 *
 * what() is the whole message, with the file's name as the caller gave it for showing; a caller
 * that shows names its own way (escaped, shortened) fills pattern() instead.
 */
class ExportError : public std::runtime_error
{
public:
    enum class Kind {
        /// The file could not be created, opened or put in place of the old one.
        CannotCreate,
        /// Writing the bytes failed.
        WriteFailed,
        /// Anything else, such as memory running out while the pieces are collected.
        Other,
    };

    /// An error of Kind::Other whose message is @p message as it stands.
    explicit ExportError(const std::string &message);
    /**
     * @brief An error about the file shown as @p name, with the system's @p systemError (an
     * errno) as its reason, or @p reason when that is given instead.
     */
    ExportError(Kind kind, std::string_view name, int systemError, std::string reason = {});

    Kind kind() const noexcept { return m_kind; }
    /// The errno that the system gave for the failure, or 0.
    int systemError() const noexcept { return m_systemError; }
    /// Why it failed, "Permission denied" or "Is a socket"; empty when there is no reason.
    const std::string &reason() const noexcept { return m_reason; }
    /// The message with "%s" where the file's name stands; the message itself for Kind::Other.
    const std::string &pattern() const noexcept { return m_pattern; }

private:
    Kind m_kind;
    int m_systemError;
    std::string m_reason;
    std::string m_pattern;
};

/**
 * @brief The message of a failed export with "%s" for the file's name: "Cannot create file %s"
 * or "Stream write error: %s", then ": " and @p reason when there is one.
 */
std::string ExportErrorPattern(ExportError::Kind kind, std::string_view reason);

/// A file name exactly as the system takes it, byte for byte, with no text encoding between.
struct NativePath
{
    std::string_view bytes;
};

/**
 * @brief Writes an export file as its bytes come, in one pass.
 *
 * What the name stands for decides how:
 * - a regular file, or no file yet: the bytes go to a temporary file beside it, are flushed to
 *   the disk, and the file then replaces the old one in one rename, so that a failure or an
 *   abandoned export leaves an old file as it was. The new file keeps the old one's permission
 *   bits and, where the process may set them, its owner and group; a new file gets what creating
 *   it gives. A regular file with more than one hard link is written in place instead, once all
 *   the bytes are in the temporary file, so that every link sees the new text.
 * - a character device (a terminal, /dev/null), a FIFO, or, for a command, a descriptor that the
 *   process holds (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N): opened and written in
 *   place, in order; nothing is renamed over it.
 * - a directory, a socket or a block device: refused, and nothing is changed.
 * A symbolic link stays, and the file it names is written.
 *
 * While a temporary file exists, RemoveExportTemporary() removes it; an export abandoned by an
 * exception or a failure removes it too.
 */
class ExportFileWriter
{
public:
    /// Opens @p path for the export as a command does: a FIFO waits for its reader, and
    /// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name the descriptors that the
    /// process holds. @throws ExportError (Kind::CannotCreate).
    explicit ExportFileWriter(NativePath path);
    /// Opens the file that @p path names, encoded as file names are on this system, for a
    /// program with a window: a FIFO that no process reads is refused ("No such device or
    /// address") rather than waited for, and a descriptor's name is a path like any other.
    explicit ExportFileWriter(const QString &path);
    /// Abandons an unfinished export: the temporary file is removed, the old file stays.
    ~ExportFileWriter();
    ExportFileWriter(const ExportFileWriter &) = delete;
    ExportFileWriter &operator=(const ExportFileWriter &) = delete;

    /// Writes @p bytes after those written so far. @throws ExportError (Kind::WriteFailed).
    void write(std::string_view bytes);
    /// Puts the file in place. @throws ExportError (Kind::WriteFailed or Kind::CannotCreate).
    void finish();

private:
    void open(std::string target, bool command);
    void openInPlace(const std::string &target, int descriptor, bool waitForReader = true);
    void createTemporary(const std::string &target);
    void writeAll(int fd, std::string_view bytes);
    void copyIntoLinkedFile();
    void forgetTemporary() noexcept;
    [[noreturn]] void failCreate(int error, std::string reason = {}) const;
    [[noreturn]] void failWrite(int error) const;

    std::string m_shown;
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    // The file with hard links that receives the bytes once they are all written.
    int m_linked = -1;
    bool m_finished = false;
};

/**
 * @brief Removes the temporary file of the export in progress, if there is one.
 *
 * Async-signal-safe: a signal handler calls it before the process ends, so that an interrupted
 * export leaves nothing behind.
 */
void RemoveExportTemporary() noexcept;

/**
 * @brief Writes @p bytes to @p path as a whole or not at all, as ExportFileWriter does.
 *
 * @throws ExportError "Cannot create file <path>: <reason>" (Kind::CannotCreate) when the file
 * cannot be created or replaced, "Stream write error: <path>: <reason>" (Kind::WriteFailed)
 * when writing fails; either with the errno of the failure.
 */
void WriteExportFile(NativePath path, std::string_view bytes);

/// WriteExportFile() to the file that @p path names, encoded as file names are on this system;
/// a FIFO that no process reads is refused, as ExportFileWriter(const QString &) does.
void WriteExportFile(const QString &path, std::string_view bytes);

class TextExportBuilder;

/// Writes the text export file of @p pieces to @p path, as WriteExportFile() does: the byte
/// order mark, then the text, without a copy of the whole file on little-endian machines.
void WriteTextExportFile(NativePath path, const TextExportBuilder &pieces);
void WriteTextExportFile(const QString &path, const TextExportBuilder &pieces);

} // namespace quenzar
