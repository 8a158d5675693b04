// What the replication handlers share: raw identifiers of a request, the
// file number as the client sends it, the replies that carry nothing but
// their status, and the end of an exclusive section that a synchronisation
// left open.
#pragma once

#include <cstdint>

#include "engine/engine_types.h"
#include "server/handler_guards.h"
#include "server/frame.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
class CZVSERVER;
struct CSESSION;

// The 16 bytes at `at`, as the client sent them.
GUID RequestGuid(const REQUESTFRAME& request, size_t at);

// A file number used as sent; a temporary number names only the session's
// own file (-2426). Permanent numbers are the engine's to check.
int16_t ReplicationFile(const CSESSION& session, int16_t file);

// -2619 unless a zero ends the text at `at` within `most` characters.
void CheckClosedText(const REQUESTFRAME& request, size_t at, size_t most);

// A change of a record's stamp or synchronisation mark: file lock 1 on its
// file, held to the end of the request, then refused when another session
// modifies the file (-2513) or holds a lock on the record (-2512).
struct RECORDMARKLOCK {
  RECORDMARKLOCK(CSESSION& session, int16_t file, uint32_t record);
  FileLockGuard file;
};

// Ends the exclusive section when one is open, after a reply that already
// went: nothing it meets is raised any more.
void EndSectionIfOpen(CZVSERVER& database) noexcept;

// Runs EndSectionIfOpen when it goes out of scope, whatever ended the scope.
class SECTIONENDER {
 public:
  explicit SECTIONENDER(CZVSERVER& database) : database_(database) {}
  ~SECTIONENDER() { EndSectionIfOpen(database_); }
  SECTIONENDER(const SECTIONENDER&) = delete;
  SECTIONENDER& operator=(const SECTIONENDER&) = delete;

 private:
  CZVSERVER& database_;
};

}  // namespace ZorvikCore::ZorvikServer
