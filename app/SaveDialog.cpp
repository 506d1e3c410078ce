// SPDX-License-Identifier: MIT
#include "SaveDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

namespace {

// The file dialog writes its dates in the system's locale, whatever the program's; this writes
// them in the program's locale, in a pattern that every locale's data can fill.
class DatesInTheWindowLocale : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the display text of the date column is replaced. Other roles and columns keep the
        // answer of the base class.
        if (role == Qt::DisplayRole && index.column() == SaveDialog::DateColumn) {
            // The dates come from the file system model, which knows only its own indexes, hence
            // mapToSource(). Over any other source model the usual text is shown.
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel()))
                return SaveDialog::DateText(files->lastModified(mapToSource(index)));
        }
        return QIdentityProxyModel::data(index, role);
    }
};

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
        chosen = Run(dialog, m_filter, m_fileName);
    }
    // The remembered path changes only after a choice, so a cancelled run keeps the one before.
    if (!chosen)
        return false;
    m_fileName = *chosen;
    return true;
}

QString SaveDialog::DateText(const QDateTime &time)
{
    // A default-constructed QLocale is the one given to QLocale::setDefault(). With "ap" in the
    // pattern, h counts in twelve hours: 15:48 gives 3:48 after the locale's word for the
    // afternoon.
    return QLocale().toString(time, QStringLiteral("yyyy/M/d ap h:mm"));
}

std::optional<QString> SaveDialog::Run(QFileDialog &dialog, const QString &filter,
                                       const QString &fileName)
{
    // The dialog is the parent of the proxy and deletes it.
    dialog.setProxyModel(new DatesInTheWindowLocale(&dialog));
    dialog.setNameFilter(filter);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    // An accepted dialog without a file counts as a cancel, so constFirst() is never called on an
    // empty list.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().constFirst();
    return std::nullopt;
}

SaveDialog::Runner SaveDialog::SetRunner(Runner replacement)
{
    return std::exchange(runner(), std::move(replacement));
}
