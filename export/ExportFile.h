#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzar {

/// A failed export: "Cannot create file <path>" or "Stream write error".
class ExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * @brief Writes @p bytes to @p path as a whole or not at all.
 *
 * The bytes go to a temporary file beside the target, which replaces the target only once it
 * is complete, so a failure leaves an existing file as it was.
 *
 * @throws ExportError "Cannot create file <path>" when the file cannot be created or replaced,
 * "Stream write error" when writing fails.
 */
void WriteExportFile(const QString &path, std::string_view bytes);

class TextExportBuilder;

/// Writes the text export file of @p pieces to @p path, as WriteExportFile() does: the byte
/// order mark, then the text, without a copy of the whole file on little-endian machines.
void WriteTextExportFile(const QString &path, const TextExportBuilder &pieces);

} // namespace quenzar
