// A file without long fields writes, rewrites and frees its records without
// reading their old cell data back for long fields: the bytes it leaves must
// be those of the path that files with long fields take, and every record
// must read back as written.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/record_cell.h"
#include "tests/engine/record_fixture.h"

namespace {

using namespace recordtest;
using ZorvikCore::kNoIndexPos;

struct PathCase {
  const char* name;
  bool long_field;
};

const PathCase kPathCases[] = {{"WithoutLongFields", false}, {"WithALongField", true}};

testdb::Description DescriptionOf(const PathCase& c) {
  testdb::Description d = RecordDescription(0x60000, 1u << 20);
  if (!c.long_field) d.files = {testdb::File{kRecordLength, {}}};
  return d;
}

class LongFieldPaths : public testing::TestWithParam<PathCase> {
 protected:
  LongFieldPaths() {
    for (const bool plain : {false, true}) {
      sides_.push_back(std::make_unique<RecordFile>(DescriptionOf(GetParam())));
      sides_.back()->e().Records()->SetPlainLongFields(plain);
    }
  }

  // A record whose every byte counts: the text (a long field, or plain
  // bytes) varies in length, the rest is filled.
  static Record Made(uint32_t unique, uint16_t dup, uint32_t k) {
    return MakeRecord(unique, dup, 0, std::string(k % 21, static_cast<char>('a' + k % 26)),
                      static_cast<uint8_t>(0x41 + k % 90));
  }

  static uint32_t UniqueOf(const Record& r) {
    return uint32_t{r[0]} << 24 | uint32_t{r[1]} << 16 | uint32_t{r[2]} << 8 | r[3];
  }

  void Add(uint32_t unique, uint16_t dup, uint32_t k) {
    uint32_t at = 0;
    for (size_t s = 0; s < sides_.size(); ++s) {
      Record r = Made(unique, dup, k);
      const uint32_t p = sides_[s]->Add(r);
      if (s == 0) {
        at = p;
        model_.Add(p, r);
      }
      ASSERT_EQ(p, at);
    }
  }

  void Update(uint32_t p, Record r) {
    // The counter may not change.
    std::copy(model_.Records().at(p).begin() + 8, model_.Records().at(p).begin() + 12, r.begin() + 8);
    for (auto& side : sides_) {
      RECORDPOS pos{0, p, kNoIndexPos, 1};
      Record copy = r;
      ASSERT_EQ(RecordFile::Status([&] { return side->e().UpdateRecord(0, copy.data(), &pos, 0, nullptr); }), 0);
    }
    model_.Update(p, r);
  }

  void Delete(uint32_t p, int16_t through) {
    for (auto& side : sides_) {
      RECORDPOS pos{0, p, kNoIndexPos, 1};
      if (through != kNoIndexPos) {
        ASSERT_EQ(side->e().SetRecordPos(through, p, nullptr, &pos), 0);
      }
      ASSERT_EQ(RecordFile::Status([&] { return side->e().DeleteRecord(0, &pos, 0); }), 0);
    }
    model_.Remove(p);
  }

  void ExpectReads(const char* after) {
    SCOPED_TRACE(after);
    for (auto& side : sides_) {
      Record buffer(kRecordLength);
      for (const auto& [p, r] : model_.Records()) {
        RECORDPOS pos;
        ASSERT_EQ(side->e().SetRecordPos(kUnique, p, buffer.data(), &pos), 0);
        ASSERT_EQ(buffer, r) << "record at " << p;
      }
    }
  }

  std::vector<std::unique_ptr<RecordFile>> sides_;
  Model model_;
};

TEST_P(LongFieldPaths, LeaveTheBytesOfThePathThatReadsTheOldCell) {
  std::mt19937 rng(5);
  for (uint32_t k = 0; k < 400; ++k) Add((k * 7919) % 400 + 1, static_cast<uint16_t>(k % 9), k);
  ExpectReads("adds");

  // Rewrites: the text grows or shrinks (a long field changes its cell),
  // some keys move.
  std::vector<uint32_t> positions;
  for (const auto& [p, r] : model_.Records()) positions.push_back(p);
  for (size_t i = 0; i < positions.size(); i += 2) {
    const uint32_t p = positions[i];
    const uint32_t unique = i % 6 == 0 ? 1000 + static_cast<uint32_t>(i) : UniqueOf(model_.Records().at(p));
    Update(p, Made(unique, static_cast<uint16_t>(rng() % 9), static_cast<uint32_t>(rng())));
  }
  ExpectReads("updates");

  // Deletes through each index and as a bookmark, then the cells they
  // freed taken again.
  const int16_t ways[] = {kUnique, kDuplicates, kCounter, kNoIndexPos};
  for (size_t i = 0; i < positions.size(); i += 3) Delete(positions[i], ways[(i / 3) % 4]);
  ExpectReads("deletes");
  for (uint32_t k = 0; k < 100; ++k) Add(5000 + k, static_cast<uint16_t>(k % 5), k * 3);
  ExpectReads("adds into freed cells");

  for (auto& side : sides_) side->engine->CloseBase();
  const std::vector<uint8_t> fast = sides_[0]->disk.Bytes();
  const std::vector<uint8_t> plain = sides_[1]->disk.Bytes();
  ASSERT_EQ(fast.size(), plain.size());
  const auto differ = std::mismatch(fast.begin(), fast.end(), plain.begin());
  EXPECT_TRUE(differ.first == fast.end()) << "first differing byte at " << (differ.first - fast.begin());
  // Open again for the fixture's close.
  for (auto& side : sides_) {
    ASSERT_EQ(side->engine->OpenBase(ZorvikCore::kOpenExclusive), 0);
    side->engine->LeaveCall();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LongFieldPaths, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
