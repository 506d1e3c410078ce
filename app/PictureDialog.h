// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

/**
 * @brief The open-file dialog for a picture to read: PNG, JPEG, WebP and TIFF files, the kinds the
 * window reads.
 *
 * After a confirmed run it holds the path chosen, and its next run opens in that file's
 * folder; a cancelled run leaves it unchanged.
 */
class PictureDialog
{
public:
    /// The dialog's name filter.
    static QString Filter();

    /// Runs the dialog modally over @p parent. True when the user chose a file.
    bool execute(QWidget *parent);

    /// The last path chosen, or empty before any.
    const QString &fileName() const { return m_fileName; }

    /// Runs instead of the real dialog: gives the chosen path, or nothing for a cancel.
    using Runner = std::function<std::optional<QString>(const PictureDialog &dialog)>;
    /// Replaces the runner (tests); returns the previous one. An empty runner restores the
    /// real dialog.
    static Runner SetRunner(Runner runner);

private:
    QString m_fileName;
};
