// Accounts of the local machine, looked up by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The user and primary group of the account `name`. False when there is no
// such account (`err` 0) or the lookup failed (`err` its errno).
bool LookupAccount(const std::string& name, uint32_t* uid, uint32_t* gid, int* err);

// The groups of the account with that user number: its primary group `gid`
// and every group that lists it. Only `gid` when the account has no entry.
std::vector<uint32_t> AccountGroups(uint32_t uid, uint32_t gid);

}  // namespace platform
