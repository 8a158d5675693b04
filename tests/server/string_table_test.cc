/*
 * Checks LoadResString over pairs of id and buffer size: the returned length and the text left in
 * the buffer must agree, also when the text is cut or the result is empty.
 */
#include "server/string_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ZorvikCore::ZorvikServer;

TEST(StringTable, LoadsTheServersTextsCutToTheBuffer) {
  struct Case {
    uint16_t id;
    int32_t size;
    std::string text;  // what the buffer holds, in ANSI
  };
  for (const Case& c : {Case{kStringGuestName, 40, "Invit\xE9"},
                        Case{kStringServerDescription, 256, "Korvel Serveur Windows v 16.01"},
                        Case{kStringServerDescription, 7, "Korvel"},
                        Case{kStringGuestName, 1, ""}, Case{4999, 40, ""}, Case{6074, 40, ""},
                        Case{6001, 40, "Fin de fichier atteinte !"}}) {
    char buffer[300];
    // With 'z' everywhere, a missing terminator shows as extra characters: size 7 must give the 6
    // characters of "Korvel" and then a zero.
    std::fill(std::begin(buffer), std::end(buffer), 'z');
    EXPECT_EQ(LoadResString(c.id, buffer, c.size), static_cast<int32_t>(c.text.size()))
        << c.id << "/" << c.size;
    EXPECT_EQ(std::string(buffer), c.text) << c.id << "/" << c.size;
  }
  char untouched = 'z';
  EXPECT_EQ(LoadResString(kStringGuestName, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'z');
  EXPECT_EQ(LoadResString(kStringGuestName, nullptr, 10), 0);
}

}  // namespace
