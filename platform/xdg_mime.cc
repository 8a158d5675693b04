/*
 * Answers desktop questions about a file from the shared MIME and XDG folders: its type by name,
 * the type's description and icon, and the application that opens it. Each lookup walks the same
 * ordered folder list, the user's before the system's, and rereads the files on every call, so
 * nothing is cached or shared between threads. Type names, desktop ids and icon names are checked
 * before they become part of a path, and a lookup that finds nothing answers with an empty string
 * or false.
 */
#include "platform/xdg_mime.h"

#include <fnmatch.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

// The user's folder first, then the system's, as the base-directory rules
// order them.
std::vector<std::string> BaseFolders(const char* home_var, const char* home_default, const char* dirs_var,
                                     const char* dirs_default) {
  std::vector<std::string> folders;
  std::string home = Env(home_var);
  // With neither the variable nor HOME set there is no user folder, and only the system folders
  // are searched.
  if (home.empty() && !Env("HOME").empty()) home = Env("HOME") + home_default;
  if (!home.empty()) folders.push_back(home);
  std::string dirs = Env(dirs_var);
  if (dirs.empty()) dirs = dirs_default;
  std::stringstream list(dirs);
  for (std::string d; std::getline(list, d, ':');) {
    // Relative and empty entries are dropped, so a lookup never depends on the current directory.
    if (!d.empty() && d.front() == '/') folders.push_back(d);
  }
  return folders;
}

std::vector<std::string> DataFolders() {
  return BaseFolders("XDG_DATA_HOME", "/.local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

std::vector<std::string> ConfigFolders() {
  return BaseFolders("XDG_CONFIG_HOME", "/.config", "XDG_CONFIG_DIRS", "/etc/xdg");
}

std::string Lower(std::string s) {
  for (char& c : s) {
    // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 characters stay
    // intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A type name is a media and a subtype of plain characters: never a path.
bool IsTypeName(const std::string& t) {
  const size_t slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '+' || c == '.' || c == '_';
    // Only the first slash is let through: "a/b/c" fails at its second one.
    if (!plain && !(c == '/' && i == slash)) return false;
  }
  return t.find("..") == std::string::npos;
}

// A desktop file id names a file of an applications folder, never a path.
bool IsDesktopId(const std::string& id) {
  return !id.empty() && id.find('/') == std::string::npos && id != "." && id != "..";
}

// Writes `out` only on success, so a caller can try several ids with the same object.
bool FindInstalledEntry(const std::string& id, DesktopEntry* out) {
  if (!IsDesktopId(id)) return false;
  for (const std::string& base : DataFolders()) {
    DesktopEntry entry;
    if (ReadDesktopEntry(base + "/applications/" + id, &entry)) {
      if (entry.hidden) return false;  // hidden by the first folder that has it
      *out = std::move(entry);
      return true;
    }
  }
  return false;
}

// The desktop ids a group of one mimeapps.list names for the type.
std::vector<std::string> ListedIds(const std::string& file, const std::string& group, const std::string& type) {
  std::ifstream in(file);
  std::vector<std::string> ids;
  bool in_group = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Set anew at every header, so a group that appears twice in the file is read both times.
      in_group = line == "[" + group + "]";
      continue;
    }
    if (!in_group || line.rfind(type + "=", 0) != 0) continue;
    // "text/plain=a.desktop;b.desktop;" gives a.desktop and b.desktop in that order, which is the
    // order of preference.
    std::stringstream list(line.substr(type.size() + 1));
    for (std::string id; std::getline(list, id, ';');) {
      if (!id.empty()) ids.push_back(id);
    }
  }
  return ids;
}

std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> files;
  for (const std::string& c : ConfigFolders()) files.push_back(c + "/mimeapps.list");
  for (const std::string& d : DataFolders()) files.push_back(d + "/applications/mimeapps.list");
  return files;
}

// Decodes in a single pass, so a decoded '&' is not read again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string XmlText(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool known = false;
    for (const auto& e : kEntities) {
      if (raw.compare(i, std::strlen(e.first), e.first) == 0) {
        out += e.second;
        // Stops on the entity's last character, since the loop's own step moves past it.
        i += std::strlen(e.first) - 1;
        known = true;
        break;
      }
    }
    if (!known) out += '&';
  }
  return out;
}

// The first mime/<type>.xml of the data folders.
std::string TypeDefinition(const std::string& type) {
  if (!IsTypeName(type)) return {};
  for (const std::string& base : DataFolders()) {
    std::ifstream in(base + "/mime/" + type + ".xml");
    if (!in) continue;
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  return {};
}

// The name attribute of the first element <tag name="..."/>.
std::string NameAttribute(const std::string& xml, const std::string& tag) {
  // The space after the tag keeps a search for "icon" from stopping at a longer tag that begins
  // the same way.
  const size_t at = xml.find("<" + tag + " ");
  if (at == std::string::npos) return {};
  const size_t end = xml.find('>', at);
  const size_t name = xml.find("name=\"", at);
  // A name found beyond the closing '>' belongs to a later element and is refused. The 6 below is
  // the length of name=" with its quote.
  if (name == std::string::npos || name > end) return {};
  const size_t close = xml.find('"', name + 6);
  return close == std::string::npos ? std::string() : XmlText(xml.substr(name + 6, close - name - 6));
}

// An icon name is a file name without its extension: never a path.
std::string IconFileOf(const std::string& name, int size) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  const std::string sized = std::to_string(size) + "x" + std::to_string(size);
  for (const std::string& base : DataFolders()) {
    // The folder counts first, then the context, then the size: a scalable icon under mimetypes is
    // preferred to one of the exact size under places.
    for (const char* context : {"mimetypes", "places", "apps", "devices"}) {
      for (const char* ext : {".png", ".svg", ".xpm"}) {
        const std::string file = base + "/icons/hicolor/" + sized + "/" + context + "/" + name + ext;
        if (PathExists(file.c_str())) return file;
      }
      const std::string scalable = base + "/icons/hicolor/scalable/" + context + "/" + name + ".svg";
      if (PathExists(scalable.c_str())) return scalable;
    }
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      const std::string file = base + "/pixmaps/" + name + ext;
      if (PathExists(file.c_str())) return file;
    }
  }
  return {};
}

}  // namespace

// Compares the name with the patterns of all folders and keeps the best; the file itself is not
// opened.
std::string MimeTypeOfName(const std::string& name) {
  const std::string lower = Lower(name);
  std::string best;
  int best_weight = -1;
  size_t best_length = 0;
  for (const std::string& base : DataFolders()) {
    std::ifstream in(base + "/mime/globs2");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      // weight:type:pattern[:flags]
      const size_t a = line.find(':');
      // A missing first colon carries over to b, so the one check below covers both.
      // "50:text/x-csrc:*.c:cs" splits into weight 50, the type, the pattern "*.c" and the flags.
      const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const size_t c = line.find(':', b + 1);
      const int weight = std::atoi(line.substr(0, a).c_str());
      const std::string type = line.substr(a + 1, b - a - 1);
      const std::string pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      const bool case_sensitive = c != std::string::npos && line.find("cs", c) != std::string::npos;
      if (pattern == "__NOGLOBS__" || !IsTypeName(type)) continue;
      const bool match = case_sensitive ? fnmatch(pattern.c_str(), name.c_str(), 0) == 0
                                        : fnmatch(Lower(pattern).c_str(), lower.c_str(), 0) == 0;
      if (!match) continue;
      // At equal weight the longer pattern wins: for "x.tar.gz", "*.tar.gz" (8) beats "*.gz" (4).
      // On a full tie the first one found stays, so the user's folder goes before the system's.
      if (weight > best_weight || (weight == best_weight && pattern.size() > best_length)) {
        best = type;
        best_weight = weight;
        best_length = pattern.size();
      }
    }
  }
  return best;
}

std::string MimeTypeOfFile(const std::string& path) {
  if (IsDirectory(path.c_str())) return "inode/directory";
  const size_t slash = path.find_last_of('/');
  return MimeTypeOfName(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool DefaultApplication(const std::string& mime_type, DesktopEntry* out) {
  if (!IsTypeName(mime_type)) return false;
  // The group is the outer loop: defaults from every list are tried before any added association.
  // An id that is not installed, or is hidden, is passed over for the next.
  for (const char* group : {"Default Applications", "Added Associations"}) {
    for (const std::string& file : MimeAppsLists()) {
      for (const std::string& id : ListedIds(file, group, mime_type)) {
        if (FindInstalledEntry(id, out)) return true;
      }
    }
  }
  return false;
}

std::string MimeComment(const std::string& mime_type) {
  const std::string xml = TypeDefinition(mime_type);
  // Matches only the tag without attributes, so a translation marked with xml:lang is not picked.
  // The 9 below is the tag's length.
  const size_t at = xml.find("<comment>");
  if (at == std::string::npos) return {};
  const size_t end = xml.find("</comment>", at);
  if (end == std::string::npos) return {};
  return XmlText(xml.substr(at + 9, end - at - 9));
}

std::string MimeIconFile(const std::string& mime_type, int size) {
  if (!IsTypeName(mime_type)) return {};
  const std::string xml = TypeDefinition(mime_type);
  std::string dashed = mime_type;
  // The type check above guarantees a slash, so the index is valid; image/png becomes image-png.
  dashed[dashed.find('/')] = '-';
  const std::string media = mime_type.substr(0, mime_type.find('/'));
  // Goes from the most specific name to the least, ending for image/png at image-x-generic. A name
  // the definition lacks is empty, which the icon search answers with nothing, so the next is
  // tried.
  for (const std::string& name : {NameAttribute(xml, "icon"), dashed, NameAttribute(xml, "generic-icon"),
                                  media + "-x-generic"}) {
    std::string file = IconFileOf(name, size);
    if (!file.empty()) return file;
  }
  return {};
}

}  // namespace platform
