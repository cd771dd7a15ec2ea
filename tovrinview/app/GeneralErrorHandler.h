// The one place where errors of a command end up: whatever a handler throws
// is shown in an error box captioned with the application title, and the
// program goes on waiting for the next command.
#pragma once

#include <QString>

#include <functional>

class Dialogs;
class QWidget;

namespace tv {

inline constexpr const char *kApplicationTitle = "Tovrin resource viewer";

// Sets the application title (the caption of the general error boxes).
void setApplicationTitle();
QString applicationTitle();

// Runs one command; an exception it throws is shown and goes no further.
void runCommand(Dialogs &dialogs, QWidget *parent, const std::function<void()> &command);

} // namespace tv
