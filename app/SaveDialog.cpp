// SPDX-License-Identifier: MIT
#include "SaveDialog.h"

#include <QFileDialog>

namespace {

SaveDialog::Runner &runner()
{
    static SaveDialog::Runner current;
    return current;
}

} // namespace

SaveDialog::SaveDialog(QString defaultSuffix, QString filter, QString fileName)
    : m_defaultSuffix(std::move(defaultSuffix)), m_filter(std::move(filter)),
      m_fileName(std::move(fileName))
{
}

bool SaveDialog::execute(QWidget *parent)
{
    std::optional<QString> chosen;
    if (runner()) {
        chosen = runner()(*this);
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(m_defaultSuffix);
        dialog.setNameFilter(m_filter);
        if (!m_fileName.isEmpty())
            dialog.selectFile(m_fileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen)
        return false;
    m_fileName = *chosen;
    return true;
}

SaveDialog::Runner SaveDialog::SetRunner(Runner replacement)
{
    return std::exchange(runner(), std::move(replacement));
}
