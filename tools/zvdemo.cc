// Shows the stored forms of a few values: what a database file holds for a
// customer's name, a date and a balance, and what an application reads back.
#include <array>
#include <cstdio>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/char_convert.h"
#include "foundation/sdate.h"

namespace {

void Dump(const char* label, const void* p, size_t n) {
  std::printf("  %-22s", label);
  for (size_t i = 0; i < n; ++i) std::printf(" %02X", static_cast<const unsigned char*>(p)[i]);
  std::printf("\n");
}

}  // namespace

int main() {
  std::printf("Stored forms of host values\n");

  char name[32] = "Ren\xE9 M\xFCller";  // ANSI (code page 1252)
  Dump("name, host ANSI:", name, std::strlen(name));
  CvtSetCStr(name, sizeof name);
  Dump("name, stored:", name, std::strlen(name));
  CvtGetCStr(name, sizeof name);
  std::printf("  %-22s %s\n", "name, read back:", std::strcmp(name, "Ren\xE9 M\xFCller") == 0 ? "identical" : "DIFFERENT");

  int32_t balance = 123456;
  unsigned char stored[4];
  std::memcpy(stored, &balance, 4);
  CvtGetLong(stored);
  Dump("balance 123456:", stored, 4);

  for (const auto& [y, m, d] : {std::array{1979, 12, 31}, std::array{1980, 1, 1}, std::array{2000, 2, 29},
                                std::array{2026, 12, 18}}) {
    uint16_t field = MakeSDate(y, m, d);
    std::printf("  date %04d-%02d-%02d:      packed 0x%04X", y, m, d, field);
    unsigned char bytes[2];
    StoreU16BE(bytes, field);
    CvtGetDate(bytes);
    int16_t day_number;
    std::memcpy(&day_number, bytes, 2);
    std::printf("  day number %d\n", day_number);
  }
  const SDATE today = GetTodaySDate();
  std::printf("  today:                 %04d-%02d-%02d (0x%04X)\n", SDateYear(today), SDateMonth(today),
              SDateDay(today), today);
  return 0;
}
