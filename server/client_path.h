// From the path a client names in its open request to the file the server
// opens: the share and Macintosh volume tables of the settings, then the
// confinement to the data roots. A client names only regular files under a
// data root, however it spells them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/settings.h"

namespace ZorvikCore::ZorvikServer {

struct CSESSION;

// The folder of the share or Macintosh volume of that name (compared
// ignoring case), its trailing separator removed; empty when none.
std::string LookupShare(const platform::SERVERSETTINGS& settings, const std::string& name);
std::string LookupMacVolume(const platform::SERVERSETTINGS& settings, const std::string& name);

// The canonical path of the file a zero-terminated client path names, in
// `server_path`, or the refusal: -2619 for a Macintosh path of more than
// 255 characters; -2706 for a `..` component, a path outside
// every data root, or anything but a regular file; the system's code for a
// path that does not resolve (-3002 for a missing file); -3206 for a result
// too long for a base path. Never raises.
int16_t MapClientPath(const platform::SERVERSETTINGS& settings, const char* client_path,
                      std::string* server_path);
// Over the running server's settings.
int16_t MapClientPath(const char* client_path, std::string* server_path);

// 1 when the session's identity (taken at its connect from the transport)
// may read and write the file by its owner, group and mode bits, else 0.
int16_t CheckAccess(const CSESSION& session, const std::string& server_path);

}  // namespace ZorvikCore::ZorvikServer
