// How far a command's long work has come, for the user who waits at a
// terminal: one line on standard error, written over in place, and gone
// again at the end. Work done within a second shows nothing, and nothing is
// ever written when standard error is not a terminal (a timer's log, a
// pipe, a file), so that what is kept there holds only what was said.
#pragma once

#include <cstdint>
#include <string_view>

// The work of the command is under way: the time the second is counted from.
void StartProgress();
// Where the work stands: the step, and done of all in its units (a share is
// shown when all is above 0, else the count done when it is above 0).
// Cheap to call often: the line is written at most a few times a second.
void ShowProgress(std::string_view step, int64_t done = 0, int64_t all = 0);
// The same for work counted in bytes of a file.
void ShowByteProgress(std::string_view step, uint64_t done, uint64_t all);
// The line is taken away for what the command writes on the terminal
// meanwhile; it comes back with the next ShowProgress.
void ClearProgressLine();
// The line is taken away again, before anything else is said on standard
// error or the command ends, and nothing more is shown.
void EndProgress();
