// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "review/Review.h"

#include <QByteArray>

#include <QString>

#include <optional>
#include <string>
#include <vector>

/**
 * @file
 * The files a page view saves, written by the documents' writers that quenzar-cli uses, so that
 * the window's file equals the command line's for the same amounts: the CSV (UTF-8 with a byte
 * order mark), PAGE XML or JSON.
 */

/// What a page view saves: the reviewed page as the documents take it.
struct PageSheet
{
    /// The picture's file name (or the name of a pasted picture).
    QString imageName;
    /// The amounts in order, corrections made.
    quenzar::recognition::PageReading reading;
    /// For each amount, whether the user typed or confirmed it.
    std::vector<bool> corrected;
    /// The file saved to, when the picture is named relative to its folder (imageName a path).
    QString savePath;
};

/// The kinds of file a page is saved as.
enum class PageFileKind { Csv, PageXml, Json };

/// The kind a file name asks for: PAGE XML for .xml, JSON for .json, CSV otherwise.
PageFileKind PageFileKindOf(const QString &path);

/// The bytes of the file of @p sheet in @p kind.
std::string PageFileBytes(PageFileKind kind, const PageSheet &sheet);

/// The review @p review of the picture @p name as its autosave keeps it (JSON).
QByteArray ReviewAutosave(const quenzar::recognition::review::Review &review, const QString &name);

/// The review an autosave holds, nothing to undo; empty when @p bytes are no autosave.
std::optional<quenzar::recognition::review::Review> ReviewFromAutosave(const QByteArray &bytes);
