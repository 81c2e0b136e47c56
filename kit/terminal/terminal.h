// The console on the Linux terminal the program runs in (/dev/tty).
#pragma once

#include "device.h"

#include <string_view>

// Takes over the terminal: raw keys, the mouse where the terminal reports
// it, the program's own screen. The terminal is put back as it was found on
// every way out. Without a usable terminal the program ends with a message
// on standard error, after the program's name. Reports go to the printer as
// jobs of the given title. Later calls give the same device.
ConsoleDevice& OpenTerminalDevice(std::string_view programName, std::string_view printJobTitle);
