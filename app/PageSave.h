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
 * order mark), PAGE XML, ALTO or JSON.
 */

/// The kinds of file a page is saved as.
enum class PageFileKind { Csv, PageXml, Alto, Json };

/// The kind a file name asks for: ALTO for .alto.xml, PAGE XML for another .xml, JSON for
/// .json, CSV otherwise.
PageFileKind PageFileKindOf(const QString &path);

/**
 * @brief The bytes of the file in @p kind of @p review, the page of the picture @p picture (its
 * path, or the name of a pasted picture), as the documents take a reviewed page
 * (ReviewedPage()): doubt and corrections as the view shows them.
 *
 * With @p savePath, the file saved to, PAGE XML and ALTO name the picture relative to its folder,
 * as quenzar-cli does; leave it empty for a picture with no file.
 */
std::string PageFileBytes(PageFileKind kind, const quenzar::recognition::review::Review &review,
                          const QString &picture, const QString &savePath = {});

/// The review @p review of the picture @p name as its autosave keeps it (JSON).
QByteArray ReviewAutosave(const quenzar::recognition::review::Review &review, const QString &name);

/// The review an autosave holds, nothing to undo; empty when @p bytes are no autosave.
std::optional<quenzar::recognition::review::Review> ReviewFromAutosave(const QByteArray &bytes);
