// The text of an error code, as the event log shows it: the server's own
// French texts by code range, the system's text for system errors.
#pragma once

#include <cstdint>

namespace ZorvikCore::ZorvikServer {

inline constexpr int32_t kErrorTextSize = 255;  // at most 254 characters and the zero

// Fills `text` (kErrorTextSize bytes, host text) and answers its length. A
// code below -3000 is system error -3000 - code; one the system has no text
// for, and every code without a row, gives "Erreur inconnue !".
int32_t GetErrorText(int16_t code, char* text);

}  // namespace ZorvikCore::ZorvikServer
