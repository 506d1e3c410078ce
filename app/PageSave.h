// SPDX-License-Identifier: MIT
#pragma once

#include "PageAmountsModel.h"

#include <QList>
#include <QString>

#include <string>

/**
 * @file
 * The files a page's amounts are saved as: a CSV table (UTF-8 with a byte order mark, so that
 * spreadsheets take its characters as they are) or a PAGE XML document, each amount with its
 * boxes, its rows, its value and whether it was read, corrected or added.
 */

/// What a page view saves.
struct PageSheet
{
    /// The picture's file name (or the name of a pasted picture).
    QString imageName;
    int width = 0;
    int height = 0;
    QList<PageRow> rows;
};

/// The kinds of file a page is saved as.
enum class PageFileKind { Csv, PageXml };

/// The kind a file name asks for: PAGE XML for a name ending in .xml, CSV otherwise.
PageFileKind PageFileKindOf(const QString &path);

/// The bytes of the file of @p sheet in @p kind.
std::string PageFileBytes(PageFileKind kind, const PageSheet &sheet);

/// The status of @p row as the files write it: read, doubtful, corrected or added.
QString PageRowStatusName(const PageRow &row);
