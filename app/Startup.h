// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

/**
 * @brief Start-up of the program: the application object, Qt's own words in the window's
 * language, the window and its event loop.
 */
namespace Startup {

/**
 * @brief Installs Qt's own translation for Traditional Chinese (qtbase_zh_TW) from @p folder,
 * replacing one installed before, whatever the locale: the window speaks Traditional Chinese
 * everywhere, so the buttons of Qt's boxes, its file dialog and its context menus do too.
 * The few words of the file dialog that the translation lacks (the kinds of file, such as
 * "Folder") come with it.
 * @return false when the folder holds no such translation; Qt's words then stay English.
 */
bool InstallQtTranslation(const QString &folder);

/// The locale of Qt's own numbers and dates, and of those of the save dialog: Traditional
/// Chinese, as used in Taiwan.
QLocale WindowLocale();

/// The folder of Qt's translations on this system.
QString QtTranslationsFolder();

/**
 * @brief Qt's bound on the memory of one picture it decodes, in MiB, as
 * QImageReader::setAllocationLimit() takes it: the largest picture read, MaxImagePixels, at
 * 8 bytes a pixel (16-bit RGBA), rounded up. Pictures pasted or dropped as data are decoded by
 * Qt; picture files are read by the core with the same bound on their pixels.
 */
int PictureAllocationLimit();

/**
 * @brief The picture files named by the arguments @p arguments (the program's name left out):
 * every argument but the options, which begin with "-", and the word that follows one of Qt's
 * options that take one (-platform, -style…); after "--" every argument is a file.
 */
QStringList PictureArguments(const QStringList &arguments);

/**
 * @brief Runs the program and returns its exit code: 0 once the window has closed, 1 when
 * there is no display to show it on.
 *
 * The pictures named on the command line (PictureArguments()) are read once the window shows,
 * each into page views of its own. Qt is handed the program's name alone: none of Qt's own
 * options (-reverse, -qwindowtitle, -platform, -style…) changes the window. Qt's numbers
 * and dates, those of its file dialog included, follow WindowLocale(). Qt decodes pictures of
 * up to PictureAllocationLimit() MiB.
 */
int Run(int argc, char *argv[]);

} // namespace Startup
