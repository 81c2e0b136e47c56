// kelvorin-roster's entry point.
#include "durable.h"
#include "roster.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before any file is opened: none may take a closed standard descriptor.
    if (!OpenStandardDescriptors()) return 1;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunRoster(arguments);
}
