/*
 * Checks the French error texts by code and the entries that the server's log calls produce. Error
 * texts are compared as single-byte ANSI strings, while log entries are compared as UTF-8, so a
 * station name's \xE9 has to come out as é. For the log tests the fixture puts a memory sink in
 * place of the current one; the log calls run, and the entries are then read back from the sink in
 * call order.
 */
#include "server/event_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "server/csession.h"
#include "server/error_texts.h"

namespace {

using namespace ZorvikCore::ZorvikServer;

TEST(ErrorTexts, ByCodeRange) {
  struct Case {
    int16_t code;
    std::string text;  // host text (ANSI)
  };
  // Some literals are split after \xE9 because a hex escape takes in every hex digit that follows:
  // in "d\xE9fini" the f would become part of the escape.
  const Case cases[] = {
      {-110, "Fin de fichier atteinte !"},
      {-100, "Espace m\xE9moire insuffisant !"},
      // The ends of the index row, and just past them.
      {-2102, "Erreur d'index !"},
      {-2373, "Erreur d'index !"},
      {-2200, "Erreur d'index !"},
      {-2101, "Erreur inconnue !"},
      {-2374, "Num\xE9ro d'index ill\xE9gal !"},
      {-2616, "Trop de lien d\xE9" "fini !"},
      {-2631, "Impl\xE9mentation Zorvik non disponible !"},
      {-2635, "Fichier inconnu !"},
      {-2703, "Attente de verrouillages..."},
      {-2712, "Erreur inconnue !"},
      {-2726, "La premi\xE8re ouverture d\x92une base de donn\xE9" "es restaur\xE9" "e n\xE9"
              "cessite une connexion en tant que DBA !"},
      {0, "Erreur inconnue !"},
      {1, "Erreur inconnue !"},
      {10054, "Erreur inconnue !"},
      {-3000, "Erreur inconnue !"},
      // System errors: the text of the errno that stands for the number.
      {-3005, "Permission denied"},
      {-3002, "No such file or directory"},
      {-3112, "No space left on device"},
      // Numbers no errno stands for.
      {-3031, "Erreur inconnue !"},
      {-4155, "Erreur inconnue !"},
      {-32768, "Erreur inconnue !"},
  };
  for (const Case& c : cases) {
    char text[kErrorTextSize];
    // Filled with a nonzero byte so that a missing terminator shows as a wrong string. The
    // returned length does not count the terminator.
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(GetErrorText(c.code, text), static_cast<int32_t>(c.text.size())) << c.code;
    EXPECT_EQ(std::string(text), c.text) << c.code;
  }
}

TEST(ErrorTexts, EveryTextFitsItsBuffer) {
  // The counter is an int: an int16_t could never exceed 32767, and the loop would not end.
  for (int code = -32768; code <= 32767; ++code) {
    char text[kErrorTextSize + 1];
    // One byte past the size the function may use, to catch a write beyond it. A length below
    // kErrorTextSize leaves room for the terminator.
    text[kErrorTextSize] = 'z';
    const int32_t n = GetErrorText(static_cast<int16_t>(code), text);
    ASSERT_GT(n, 0) << code;
    ASSERT_LT(n, kErrorTextSize) << code;
    ASSERT_EQ(text[kErrorTextSize], 'z') << code;
  }
}

class EventLog : public ::testing::Test {
 protected:
  // The sink is set for the whole process, so the previous one is kept and put back before sink_
  // is destroyed. Otherwise later log calls would reach a dead object.
  void SetUp() override { previous_ = SetEventSink(&sink_); }
  void TearDown() override { SetEventSink(previous_); }

  // At most one byte less than the field is copied, so a longer name is cut and the last byte is
  // left alone.
  static std::unique_ptr<CSESSION> Session(const char* station, uid_t uid) {
    auto s = std::make_unique<CSESSION>();
    std::strncpy(s->station_name.data(), station, s->station_name.size() - 1);
    s->identity.uid = uid;
    s->identity.gid = 100;
    return s;
  }

  MEMORYEVENTSINK sink_;
  EVENTSINK* previous_ = nullptr;
};

TEST_F(EventLog, EachEntryWithItsIdTypeTextAndUser) {
  const auto owned = Session("Poste \xE9t\xE9", 1001);
  const CSESSION& s = *owned;
  LogServerStart();
  LogConnection(s);
  LogOpening(s);  // no database: an empty path
  LogDisconnection(s);
  LogCrash(s);
  ReportError(-2001, &s);
  ReportError(-2712, nullptr);
  LogServerStop();
  struct Want {
    EventType type;
    uint32_t id;
    const char* line;
  };
  // The top two bits of an id give its severity: 0x4 information, 0x8 warning, 0xC error. A line
  // is the id in eight hex digits, the text, and the uid when a session was given. Both errors
  // share one id and differ in text only.
  const Want want[] = {
      {kEventTypeInformation, 0x40000100, "40000100 Démarrage de Serveur Korvel."},
      {kEventTypeInformation, 0x40000103, "40000103 Connexion avec 'Poste été'. uid=1001"},
      {kEventTypeInformation, 0x40000104, "40000104 Ouverture de ''. uid=1001"},
      {kEventTypeInformation, 0x40000105, "40000105 Déconnexion 'Poste été'. uid=1001"},
      {kEventTypeWarning, 0x80000106, "80000106 Plantage 'Poste été'. uid=1001"},
      {kEventTypeError, 0xC0000107,
       "C0000107 Erreur [-2001] : Mauvaise version de dossier ! uid=1001"},
      {kEventTypeError, 0xC0000107, "C0000107 Erreur [-2712] : Erreur inconnue !"},
      {kEventTypeInformation, 0x40000101, "40000101 Arrêt de Serveur Korvel."},
  };
  const auto entries = sink_.Entries();
  // Must stop the test on a mismatch, as the code below indexes both lists.
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, want[i].type) << i;
    EXPECT_EQ(entries[i].id, want[i].id) << i;
    EXPECT_EQ(entries[i].line, want[i].line) << i;
  }
  // An error of no session carries no user.
  EXPECT_FALSE(entries[6].has_user);
  EXPECT_TRUE(entries[5].has_user);
  EXPECT_EQ(entries[5].uid, 1001u);
}

TEST_F(EventLog, ClientTextIsDataOnly) {
  // Format marks and insertion marks are given as they stand; control
  // characters become '?'.
  LogConnection(*Session("%s%n%1%2", 7));
  // The newline, the escape byte and 0x7F each become one '?', while the printable "[31m" stays.
  // The session is a temporary that is gone after this statement, so the entry needs its own copy
  // of the name.
  LogDisconnection(*Session("a\nb\x1b[31mc\x7f", 7));
  LogNotice(kEventTypeWarning, "tcp: %s\n");
  const auto entries = sink_.Entries();
  ASSERT_EQ(entries.size(), 3u);
  // The text field has neither the id nor the uid, which appear only in the line. A notice has no
  // id in its line either.
  EXPECT_EQ(entries[0].text, "Connexion avec '%s%n%1%2'.");
  EXPECT_EQ(entries[1].text, "Déconnexion 'a?b?[31mc?'.");
  EXPECT_EQ(entries[2].line, "tcp: %s?");
  EXPECT_EQ(entries[2].type, kEventTypeWarning);
}

TEST_F(EventLog, AStationNameFillsItsWholeField) {
  // 33 characters and no room for more: the field's end is the text's end.
  auto s = Session("", 5);
  // No zero byte is left in the field, so reading the name must stop at the field's size, 34
  // characters, and not search for a terminator.
  s->station_name.fill('x');
  LogConnection(*s);
  EXPECT_EQ(sink_.Entries().at(0).text, "Connexion avec '" + std::string(34, 'x') + "'.");
}

}  // namespace
