// Accounts of the local machine, looked up by name.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The user and primary group of the account `name`. False when there is no
// such account (`err` 0) or the lookup failed (`err` its errno).
bool LookupAccount(const std::string& name, uint32_t* uid, uint32_t* gid, int* err);

}  // namespace platform
