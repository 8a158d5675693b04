/*
 * Splits a text in one pass from left to right, tracking whether an argument has begun and whether
 * a quote is open. Null gives no arguments, and an unclosed quote runs to the end.
 */
#include "foundation/command_line.h"

namespace zvfile {

std::vector<std::string> SplitCommandLine(const char* text) {
  std::vector<std::string> args;
  if (!text) return args;
  std::string arg;
  bool in_arg = false, in_quotes = false;
  for (const char* p = text; *p;) {
    if (!in_quotes && (*p == ' ' || *p == '\t')) {
      if (in_arg) args.push_back(std::move(arg));
      arg.clear();
      in_arg = false;
      ++p;
      continue;
    }
    // Set even for a quote, so a bare "" yields an empty argument.
    in_arg = true;
    if (*p == '\\') {
      size_t n = 0;
      while (*p == '\\') ++n, ++p;
      if (*p == '"') {
        // 2n backslashes and a quote: n backslashes, the quote groups;
        // 2n+1: n backslashes and the quote itself.
        arg.append(n / 2, '\\');
        // With an even count the quote stays unread, and the next round handles it as grouping.
        if (n % 2 == 1) {
          arg += '"';
          ++p;
        }
      } else {
        arg.append(n, '\\');
      }
      continue;
    }
    if (*p == '"') {
      if (in_quotes && p[1] == '"') {
        arg += '"';
        p += 2;
      } else {
        in_quotes = !in_quotes;
        ++p;
      }
      continue;
    }
    arg += *p++;
  }
  if (in_arg) args.push_back(std::move(arg));
  return args;
}

}  // namespace zvfile
