// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzar {

/// A failed export: "Cannot create file <path>", "Stream write error" or "Unable to insert a
/// line".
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

    explicit ExportError(const std::string &message, Kind kind = Kind::Other, int systemError = 0)
        : std::runtime_error(message), m_kind(kind), m_systemError(systemError)
    {
    }

    Kind kind() const noexcept { return m_kind; }
    /// The errno that the system gave for the failure, or 0.
    int systemError() const noexcept { return m_systemError; }

private:
    Kind m_kind;
    int m_systemError;
};

/// A file name exactly as the system takes it, byte for byte, with no text encoding between.
struct NativePath
{
    std::string_view bytes;
};

/**
 * @brief Writes @p bytes to @p path as a whole or not at all.
 *
 * The bytes go to a temporary file beside the target, are flushed to the disk, and the file then
 * replaces the target in one rename, so a failure leaves an existing file as it was. A target
 * that is a symbolic link keeps its link: the file it points to is replaced. An existing file
 * keeps its permissions; a new one gets those that creating it would give.
 *
 * @throws ExportError "Cannot create file <path>" (Kind::CannotCreate) when the file cannot be
 * created or replaced, "Stream write error" (Kind::WriteFailed) when writing fails; either with
 * the errno of the failure.
 */
void WriteExportFile(NativePath path, std::string_view bytes);

/// WriteExportFile() to the file that @p path names, encoded as file names are on this system.
void WriteExportFile(const QString &path, std::string_view bytes);

class TextExportBuilder;

/// Writes the text export file of @p pieces to @p path, as WriteExportFile() does: the byte
/// order mark, then the text, without a copy of the whole file on little-endian machines.
void WriteTextExportFile(NativePath path, const TextExportBuilder &pieces);
void WriteTextExportFile(const QString &path, const TextExportBuilder &pieces);

} // namespace quenzar
