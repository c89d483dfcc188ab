#pragma once

#include "platform/file_io.h"
#include "platform/program_start.h"

#include <QString>

// What the windows say under a failure message: why it failed, in the user's words.
namespace yomibako::ui {

// The cause of a file's failure, naming the file as the user knows it (its name in the folder).
QString Cause(const platform::FileFailure& failure);

// The cause of a program that could not be started, naming it by its path as set.
QString Cause(const platform::StartError& error);

} // namespace yomibako::ui
