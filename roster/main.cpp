// kelvorin-roster's entry point.
#include "roster.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunRoster(arguments);
}
