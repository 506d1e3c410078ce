// SPDX-License-Identifier: MIT
#include "PictureDialog.h"
#include "SaveDialog.h"

#include <QFileDialog>

namespace {

// Picks a picture file through a file dialog, or through a replaceable function that is asked in
// its place. The current function is held in one static shared by all dialogs, while each object
// keeps its own last path.
PictureDialog::Runner &runner()
{
    static PictureDialog::Runner current;
    return current;
}

} // namespace

QString PictureDialog::Filter()
{
    return QStringLiteral("PNG、JPEG、WebP 與 TIFF 圖片 (*.png *.jpg *.jpeg *.webp *.tif *.tiff "
                          "*.PNG *.JPG *.JPEG *.WEBP *.TIF *.TIFF)");
}

bool PictureDialog::execute(QWidget *parent)
{
    std::optional<QString> chosen;
    if (runner()) {
        chosen = runner()(*this);
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        chosen = SaveDialog::Run(dialog, Filter(), m_fileName);
    }
    // An empty optional is a cancel, so the earlier path survives for the next run.
    if (!chosen)
        return false;
    m_fileName = *chosen;
    return true;
}

PictureDialog::Runner PictureDialog::SetRunner(Runner replacement)
{
    return std::exchange(runner(), std::move(replacement));
}
