#pragma once

#include <QString>

#include <stdexcept>

namespace yomibako::ui {

// A program that could not be started.
class StartError : public std::runtime_error
{
public:
    explicit StartError(const QString& program);
};

// Starts the program with the one argument, without a shell, and does not wait for it.
// Throws StartError when it cannot be started (an empty path, no such program).
void StartProgram(const QString& program, const QString& argument);

// Opens a text file in the system's editor: Notepad on Windows, xdg-open elsewhere.
void StartEditor(const QString& path);

} // namespace yomibako::ui
