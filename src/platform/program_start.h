#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// Starting other programs: the player and the text editor.
namespace yomibako::platform {

// A program that could not be started, and why.
class StartError : public std::runtime_error
{
public:
    enum class Reason {
        NotSet,    // an empty path
        Missing,   // no such file, or no such program on the PATH
        CannotRun, // there, but it does not start: not executable, not a program
    };
    explicit StartError(const QString& program, Reason reason);
    const QString& program() const { return m_program; }
    Reason reason() const { return m_reason; }

private:
    QString m_program;
    Reason m_reason;
};

// Starts the program with the one argument, without a shell, and does not wait for it.
// Throws StartError when it cannot be started (an empty path, no such program).
void StartProgram(const QString& program, const QString& argument);
void StartProgram(const QString& program, const QStringList& arguments);

// Opens a text file in the desktop's text editor, also one that does not exist yet (the editor
// offers to create it): Notepad on Windows; elsewhere the application registered as the
// default for text/plain, else xdg-open. Throws StartError.
void StartEditor(const QString& path);

} // namespace yomibako::platform
