// A tree of files, folders, links and a pipe under a data root, with a share
// and a Macintosh volume in it, and the table of client paths that name
// them: the server path each maps to, or its refusal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace zvtest {

struct ClientPathTree {
  std::string root;     // the data root, canonical
  std::string outside;  // a regular file beside the root
  platform::SERVERSETTINGS settings;
};

// Under `scratch`: the data root "data" and the files of the table, each
// holding `content`.
ClientPathTree MakeClientPathTree(const std::string& scratch, const std::vector<uint8_t>& content);

struct ClientPathCase {
  std::string client;
  std::string server;  // relative to the root, when served
  int16_t code;
};
std::vector<ClientPathCase> ClientPathCases(const ClientPathTree& tree);

}  // namespace zvtest
