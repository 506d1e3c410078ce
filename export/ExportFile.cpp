#include "ExportFile.h"

#include <QSaveFile>

namespace quenzar {

void WriteExportFile(const QString &path, const std::string &bytes)
{
    const auto cannotCreate = [&] {
        return ExportError("Cannot create file " + path.toStdString());
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw cannotCreate();
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size) {
        file.cancelWriting();
        throw ExportError("Stream write error");
    }
    if (!file.commit())
        throw file.error() == QFileDevice::RenameError ? cannotCreate()
                                                       : ExportError("Stream write error");
}

} // namespace quenzar
