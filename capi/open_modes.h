// The open modes applications give, mapped to the engine's base modes. Modes
// 3 and 4 (and 5 and 9 for a creation) are refused with -2720; values the
// tables do not name pass unchanged, for the engine to judge.
#pragma once

#include <cstdint>

// ZV_Ouvre: 5, 7 and 9 open exclusively, 6 shared, 8 after forgetting the
// recorded users.
int16_t MapOpenMode(int16_t mode);
// ZV_Create: 6 becomes 0 and 7 becomes 1; 8 stays 8.
int16_t MapCreateMode(int16_t mode);
// ZV_SetBaseMode: 3 and 6 become 0 (shared); 4, 5, 7 and 9 become 1.
int16_t MapBaseMode(int16_t mode);
