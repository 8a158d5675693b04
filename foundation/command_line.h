// A parameter text split into arguments as Windows programs split their
// command line, so that a text written for that system gives the same
// arguments: blanks separate, double quotes group, "" inside quotes is one
// quote, and backslashes escape only the quotes they precede.
#pragma once

#include <string>
#include <vector>

namespace zvfile {

std::vector<std::string> SplitCommandLine(const char* text);

}  // namespace zvfile
