/*
 * Turns a desktop entry into the argument vector that starts its program. Reading keeps the few
 * keys needed and resolves the string escapes; building the arguments then splits the Exec text
 * into words and expands field codes in the unquoted ones. Backslashes are therefore read twice
 * inside quotes: four in the file become two after reading and one in the argument.
 */
#include "platform/desktop_entry.h"

#include <fstream>

namespace platform {
namespace {

// The escapes of every string value: \s \n \t \r \\.
std::string Unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, so \$ or \" reaches SplitExec intact and is
      // resolved there by the quoting rules.
      default: out += '\\', out += value[i]; break;
    }
  }
  return out;
}

// One word of the Exec line, and whether any of it was quoted: field codes
// are read only outside quotes.
struct Word {
  std::string text;
  bool quoted = false;
};

// Quoted and bare pieces without a blank between them join into one word: a"b c"d gives ab cd,
// marked quoted as a whole. On false, words may already hold the words before the unclosed quote.
bool SplitExec(const std::string& exec, std::vector<Word>* words) {
  Word word;
  bool in_word = false, in_quotes = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
      } else if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        word.text += exec[++i];
      } else {
        word.text += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words->push_back(std::move(word));
      word = Word();
      in_word = false;
    } else if (c == '"') {
      // Setting in_word here makes an empty pair of quotes count as an argument.
      in_quotes = in_word = word.quoted = true;
    } else {
      word.text += c;
      in_word = true;
    }
  }
  if (in_quotes) return false;
  if (in_word) words->push_back(std::move(word));
  return true;
}

bool IsFileCode(char c) { return c == 'f' || c == 'F' || c == 'u' || c == 'U'; }

}  // namespace

bool ReadDesktopEntry(const std::string& path, DesktopEntry* out) {
  std::ifstream in(path);
  if (!in) return false;
  *out = DesktopEntry();
  out->path = path;
  bool in_group = false, has_exec = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Keys must match exactly, so a localized Name[de] is skipped; a repeated key overwrites the
    // earlier value.
    if (key == "Exec") {
      out->exec = Unescaped(value);
      has_exec = true;
    } else if (key == "Name") {
      out->name = Unescaped(value);
    } else if (key == "Icon") {
      out->icon = Unescaped(value);
    } else if (key == "Hidden") {
      out->hidden = value == "true";
    }
  }
  return has_exec;
}

std::vector<std::string> ExecArguments(const DesktopEntry& entry, const std::vector<std::string>& documents) {
  std::vector<Word> words;
  if (!SplitExec(entry.exec, &words)) return {};
  std::vector<std::string> args;
  bool documents_given = false;
  for (const Word& w : words) {
    if (w.quoted) {
      args.push_back(w.text);
      continue;
    }
    // A file code standing alone is the documents, each an argument.
    if (w.text.size() == 2 && w.text[0] == '%' && IsFileCode(w.text[1])) {
      if (!documents_given) args.insert(args.end(), documents.begin(), documents.end());
      documents_given = true;
      continue;
    }
    // The icon needs two arguments, so %i expands only as a whole word; within a longer word it is
    // dropped like an unknown code.
    if (w.text == "%i") {
      if (!entry.icon.empty()) args.insert(args.end(), {"--icon", entry.icon});
      continue;
    }
    std::string text;
    bool had_code = false;
    for (size_t i = 0; i < w.text.size(); ++i) {
      if (w.text[i] != '%' || i + 1 == w.text.size()) {
        text += w.text[i];
        continue;
      }
      had_code = true;
      const char code = w.text[++i];
      if (code == '%') {
        text += '%';
      } else if (code == 'c') {
        text += entry.name;
      } else if (code == 'k') {
        text += entry.path;
      } else if (IsFileCode(code) && !documents_given && !documents.empty()) {
        text += documents.front();  // inside a word: the one document it can hold
        documents_given = true;
      }
    }
    // A word whose codes all expand to nothing, such as a lone %d, yields no argument, while
    // --x=%d still passes --x=.
    if (!text.empty() || !had_code) args.push_back(text);
  }
  // Without a file code, viewer --new with a.txt becomes viewer --new a.txt. A quoted "%f" is
  // passed literally and does not count as one.
  if (!documents_given) args.insert(args.end(), documents.begin(), documents.end());
  if (args.empty() || args[0].empty()) return {};
  return args;
}

}  // namespace platform
