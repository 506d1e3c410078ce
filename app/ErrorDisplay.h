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
/// code 46 or less.
QString MessageText(const QString &message);

/// Where messages go instead of a message box; tests install one to capture them.
using Sink = std::function<void(QWidget *parent, const QString &caption, const QString &text)>;

/// Replaces the sink, returning the previous one; an empty sink restores the message box.
Sink SetSink(Sink sink);

/// Shows @p message, captioned with the application title of the running program.
void Show(QWidget *parent, const QString &message);

} // namespace ErrorDisplay
