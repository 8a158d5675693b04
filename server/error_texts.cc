/*
 * Turns an error code into display text by one of two routes. Codes below -3000 first go through
 * SystemText, which maps a Windows error number to an errno and copies the C library's message for
 * it. The remaining codes, and system errors that yield no message, go through RowOf, which picks
 * a row of kRows, and the string resource numbered by that row is loaded into the caller's buffer.
 */
#include "server/error_texts.h"

#include <cstring>
#include <string.h>

#include "platform/last_error.h"
#include "server/string_table.h"

namespace ZorvikCore::ZorvikServer {
namespace {

// A code matches the first row with low <= code <= high; the row of low 0
// ends the table and gives the text of every other code.
struct ErrorTextRow {
  // Both ends are inclusive and low is the more negative one, as in -2373 to -2102.
  int16_t low;
  int16_t high;
  uint16_t text;  // string 6000 + text
};

constexpr uint16_t kErrorTextBase = 6000;
// Exclusive: -3000 itself is looked up in kRows, and -3001 is the first code taken as a system
// error, number 1.
constexpr int16_t kFirstSystemCode = -3000;

// The ranges do not overlap, so rows may stand in any order, but the row of low 0 must stay last:
// the scan in RowOf has no other bound, and a row placed after it is never reached.
constexpr ErrorTextRow kRows[] = {
    {-110, -110, 1},
    {-111, -111, 2},
    {-100, -100, 3},
    {-2000, -2000, 4},
    {-2001, -2001, 5},
    {-2002, -2002, 6},
    {-2013, -2013, 7},
    {-2017, -2017, 8},
    {-2018, -2018, 9},
    {-2100, -2100, 10},
    {-2373, -2102, 11},
    {-2374, -2374, 12},
    {-2376, -2376, 13},
    {-2409, -2409, 14},
    {-2410, -2410, 15},
    {-2411, -2411, 16},
    {-2415, -2415, 17},
    {-2416, -2416, 18},
    {-2417, -2417, 19},
    {-2418, -2418, 20},
    {-2419, -2419, 21},
    {-2426, -2426, 22},
    {-2428, -2428, 23},
    {-2429, -2429, 24},
    {-2430, -2430, 25},
    {-2500, -2500, 26},
    {-2501, -2501, 27},
    {-2502, -2502, 28},
    {-2503, -2503, 29},
    {-2504, -2504, 30},
    {-2505, -2505, 31},
    {-2506, -2506, 32},
    {-2507, -2507, 33},
    {-2508, -2508, 34},
    {-2509, -2509, 35},
    {-2511, -2511, 36},
    {-2512, -2512, 37},
    {-2513, -2513, 38},
    {-2600, -2600, 39},
    {-2601, -2601, 40},
    {-2602, -2602, 41},
    {-2603, -2603, 42},
    {-2607, -2607, 43},
    {-2608, -2608, 44},
    {-2609, -2609, 45},
    {-2610, -2610, 46},
    {-2611, -2611, 47},
    {-2612, -2612, 48},
    {-2613, -2613, 49},
    {-2614, -2614, 50},
    {-2615, -2615, 51},
    {-2616, -2616, 65},
    {-2617, -2617, 75},
    {-2618, -2618, 76},
    {-2619, -2619, 77},
    {-2620, -2620, 78},
    {-2621, -2621, 79},
    {-2623, -2623, 81},
    {-2624, -2624, 82},
    {-2625, -2625, 83},
    {-2626, -2626, 84},
    {-2627, -2627, 85},
    {-2628, -2628, 86},
    {-2630, -2630, 87},
    {-2700, -2700, 52},
    {-2701, -2701, 53},
    {-2702, -2702, 54},
    {-2703, -2703, 55},
    {-2704, -2704, 56},
    {-2705, -2705, 57},
    {-2706, -2706, 58},
    {-2707, -2707, 59},
    {-2708, -2708, 60},
    {-2709, -2709, 61},
    {-2710, -2710, 62},
    {-2711, -2711, 63},
    {-2713, -2713, 66},
    {-2715, -2715, 67},
    {-2716, -2716, 68},
    {-2717, -2717, 69},
    {-2718, -2718, 70},
    {-2719, -2719, 71},
    {-2720, -2720, 72},
    {-2721, -2721, 73},
    {-2723, -2723, 88},
    {-2724, -2724, 89},
    {-2725, -2725, 90},
    {-2631, -2631, 91},
    {-2632, -2632, 92},
    {-2633, -2633, 93},
    {-2726, -2726, 94},
    {-2634, -2634, 95},
    {-2635, -2635, 96},
    {0, 0, 64},
};

// -2200 lies within -2373 to -2102 and gives text 11, so string 6011; -2101 and positive codes
// match no range and end on text 64.
const ErrorTextRow& RowOf(int16_t code) {
  const ErrorTextRow* row = kRows;
  while (row->low != 0 && !(row->low <= code && code <= row->high)) ++row;
  return *row;
}

// The system's text of Windows error `n`, through the errno that stands for
// it; false when none does.
bool SystemText(uint32_t n, char* text) {
  const int err = platform::ErrnoFromWinError(n);
  if (err == 0) return false;
  char buffer[kErrorTextSize];
  // The returned pointer may lead to a constant string instead of `buffer`, so the copy is made
  // from the result.
  const char* message = strerror_r(err, buffer, sizeof buffer);
  std::strncpy(text, message, kErrorTextSize - 1);
  // strncpy adds no zero when the message fills all 254 bytes.
  text[kErrorTextSize - 1] = '\0';
  return text[0] != '\0';
}

}  // namespace

int32_t GetErrorText(int16_t code, char* text) {
  // -3005 becomes Windows error 5. The subtraction is done in int, so even -32768 does not
  // overflow.
  if (code < kFirstSystemCode && SystemText(static_cast<uint32_t>(kFirstSystemCode - code), text))
    return static_cast<int32_t>(std::strlen(text));
  if (code < kFirstSystemCode) code = 0;
  return LoadResString(static_cast<uint16_t>(kErrorTextBase + RowOf(code).text), text,
                       kErrorTextSize);
}

}  // namespace ZorvikCore::ZorvikServer
