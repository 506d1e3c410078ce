// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

/**
 * @brief A save-file dialog of the window: its settings, and the path it remembers.
 *
 * After a confirmed run it holds the full path the user chose, and its next run opens with
 * that path filled in; a cancelled run leaves it unchanged. It asks before it replaces an
 * existing file, and shows the dates of the files in the program's locale.
 */
class SaveDialog
{
public:
    SaveDialog(QString defaultSuffix, QString filter, QString fileName = {});

    /// Runs the dialog modally over @p parent. True when the user confirmed a file name.
    bool execute(QWidget *parent);

    const QString &defaultSuffix() const { return m_defaultSuffix; }
    const QString &filter() const { return m_filter; }
    /// The last confirmed path, or the initial name before any.
    const QString &fileName() const { return m_fileName; }

    /// The column of the file dialog's list that holds the dates.
    static constexpr int DateColumn = 3;
    /// A date as the dialog shows it: in the default locale, as 2026/12/15 下午 3:48 in zh_TW.
    static QString DateText(const QDateTime &time);
    /**
     * @brief Runs @p dialog modally as every file dialog of the window runs: its dates written
     * with DateText(), @p filter as its name filter, @p fileName selected when not empty.
     * @return the file chosen, or nothing for a cancel.
     */
    static std::optional<QString> Run(QFileDialog &dialog, const QString &filter,
                                      const QString &fileName);

    /// Runs instead of the real dialog: gives the chosen path, or nothing for a cancel.
    using Runner = std::function<std::optional<QString>(const SaveDialog &dialog)>;
    /// Replaces the runner (tests); returns the previous one. An empty runner restores the
    /// real dialog.
    static Runner SetRunner(Runner runner);

private:
    QString m_defaultSuffix;
    QString m_filter;
    QString m_fileName;
};
