// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

class QWidget;

/**
 * @brief The application's default error display: every failure that leaves a command ends up
 * here, as a modal message box with the error icon and one OK button.
 */
namespace ErrorDisplay {

/**
 * @brief The application title formed from the program file's name: the name without its
 * folder, cut at its first ".", every character after the first in lower case.
 */
QString ApplicationTitle(const QString &programPath);

/// The text the box shows: @p message with "." appended unless it ends in a character of
/// code 46 or less or in the ideographic full stop 。.
QString MessageText(const QString &message);

/**
 * @brief The text the box shows on screen for the message text @p text: the text itself, or,
 * when it is longer than fits a box of normal size, its start and its end joined by an ellipsis,
 * so that the explanation at the end of a message stays in view. The whole text goes into the
 * box's details.
 */
QString ScreenText(const QString &text);

/**
 * @brief Keeps every message box of the program plain text, Qt's own boxes (those of the file
 * dialog) included, so that markup in a box text, a file name or a message is shown as typed.
 * Installs itself once on the running application.
 */
void KeepMessageBoxesPlain();

/// Where messages go instead of a message box; tests install one to capture them. The sink
/// gets the whole message text.
using Sink = std::function<void(QWidget *parent, const QString &caption, const QString &text)>;

/// Replaces the sink, returning the previous one; an empty sink restores the message box.
Sink SetSink(Sink sink);

/// Shows @p message, captioned with the application title of the running program.
void Show(QWidget *parent, const QString &message);

} // namespace ErrorDisplay
