#include "ExportFile.h"

#include "ExportBytes.h"

#include <QSaveFile>

#include <bit>

namespace quenzar {

namespace {

void writeParts(const QString &path, std::initializer_list<std::string_view> parts)
{
    const auto cannotCreate = [&] {
        return ExportError("Cannot create file " + path.toStdString());
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotCreate();
    for (const std::string_view part : parts) {
        const auto size = static_cast<qint64>(part.size());
        if (file.write(part.data(), size) != size) {
            file.cancelWriting();
            throw ExportError("Stream write error");
        }
    }
    if (!file.commit())
        throw file.error() == QFileDevice::RenameError ? cannotCreate()
                                                       : ExportError("Stream write error");
}

} // namespace

void WriteExportFile(const QString &path, std::string_view bytes)
{
    writeParts(path, {bytes});
}

void WriteTextExportFile(const QString &path, const TextExportBuilder &pieces)
{
    if constexpr (std::endian::native == std::endian::little) {
        const std::u16string_view text = pieces.text();
        writeParts(
            path, {std::string_view("\xFF\xFE", 2),
                   std::string_view(reinterpret_cast<const char *>(text.data()), text.size() * 2)});
    } else {
        writeParts(path, {pieces.bytes()});
    }
}

} // namespace quenzar
