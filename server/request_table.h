// The table of request codes 0 to 112: for each, what its payload must hold,
// whether it needs a connected session and an open database, and its
// handler. A row without a layout is a refused code; a row without a handler
// is refused until its handler exists.
#pragma once

#include <array>
#include <cstdint>

#include "server/frame.h"
#include "server/request_layouts.h"

namespace ZorvikCore::ZorvikServer {

class CCONNECTION;
struct CSESSION;

// Requests the server's own threads look at after they were served.
inline constexpr int16_t kRequestConnect = 1;
inline constexpr int16_t kRequestOpen = 3;

// Converts its request in place, does its work and writes its reply; raises
// on failure, and the dispatcher answers with the error frame.
using RequestHandler = void (*)(CCONNECTION& connection, CSESSION& session, REQUESTFRAME& request);
using RequestLayoutOf = REQUESTLAYOUT (*)(uint32_t version, const uint8_t* frame, size_t size);

struct REQUESTROW {
  RequestLayoutOf layout = nullptr;  // null: the code is refused
  bool needs_connect = true;
  bool needs_database = true;
  RequestHandler handler = nullptr;
};

using REQUESTTABLE = std::array<REQUESTROW, kRequestCodeCount>;

const REQUESTTABLE& RequestTable();

// The row of `code`, or null for a code outside 0 to 112.
const REQUESTROW* FindRequest(const REQUESTTABLE& table, int16_t code);

}  // namespace ZorvikCore::ZorvikServer
