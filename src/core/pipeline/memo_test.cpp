#include <gtest/gtest.h>

#include <string>

#include "pipeline/memo.hpp"

using namespace tolva::pipeline;
using tolva::base::Sha256Digest;

namespace {

Sha256Digest key_of(std::string_view text) { return CallKey("test").add(text).finish(); }

Result result_named(std::string tolvaml) {
  Result r;
  r.tolvaml = std::move(tolvaml);
  return r;
}

// Each test starts and ends with an empty memo that is on.
struct Memo : ::testing::Test {
  void SetUp() override { set_memo_enabled(false), set_memo_enabled(true); }
  void TearDown() override { set_memo_enabled(false), set_memo_enabled(true); }
};

}  // namespace

TEST_F(Memo, KeysTellInputListsApartByTheirBoundaries) {
  EXPECT_NE(CallKey("c").add("ab").add("c").finish(), CallKey("c").add("a").add("bc").finish());
  EXPECT_NE(CallKey("create").add("x").finish(), CallKey("inspect").add("x").finish());
  Assets one{{"a.png", {1, 2}}}, other{{"a.png", {1}}, {"b", {}}};
  EXPECT_NE(CallKey("c").add(one).finish(), CallKey("c").add(other).finish());
  EXPECT_EQ(CallKey("c").add("x").add(one).finish(), CallKey("c").add("x").add(one).finish());
}

TEST_F(Memo, FindsWhatWasStoredAndDropsTheLeastRecentlyUsedBeyondTheBound) {
  EXPECT_FALSE(memo_find(key_of("0")));
  for (std::size_t i = 0; i < memo_entries; ++i) {
    memo_store(key_of(std::to_string(i)), result_named(std::to_string(i)));
  }
  ASSERT_TRUE(memo_find(key_of("0")));  // now the most recently used
  memo_store(key_of("new"), result_named("new"));
  EXPECT_EQ(memo_find(key_of("0"))->tolvaml, "0");
  EXPECT_FALSE(memo_find(key_of("1")));  // the least recently used went
  EXPECT_EQ(memo_find(key_of("new"))->tolvaml, "new");
  EXPECT_EQ(memo_find(key_of("2"))->tolvaml, "2");
}

TEST_F(Memo, KeepsNothingTooLargeOrWhileOff) {
  Result big;
  big.package.assign(memo_bytes / 4 + 1, 0);
  memo_store(key_of("big"), big);
  EXPECT_FALSE(memo_find(key_of("big")));

  memo_store(key_of("a"), result_named("a"));
  EXPECT_TRUE(set_memo_enabled(false));
  EXPECT_FALSE(memo_find(key_of("a")));  // turning it off empties it
  memo_store(key_of("b"), result_named("b"));
  EXPECT_FALSE(memo_find(key_of("b")));
  EXPECT_FALSE(set_memo_enabled(true));
}

TEST_F(Memo, ReturnedPackagesAreFoundByTheirBytesAndFormat) {
  Result r = result_named("doc");
  r.package = {'P', 'K', 1, 2};
  r.warnings = {"read back", "lint"};
  r.read_back_warnings = 1;
  memo_store_output("pptx", key_of("call"), std::make_shared<const Result>(r));
  const std::string bytes = "PK\x01\x02";
  const auto inspected = memo_find_output("pptx", bytes);
  ASSERT_TRUE(inspected);
  EXPECT_EQ(inspected->warnings, std::vector<std::string>{"read back"});
  EXPECT_EQ(memo_output_key("pptx", bytes), key_of("call"));
  for (const auto& [format, package] : {std::pair<std::string_view, std::string>{"vsdx", bytes},
                                        {"pptx", "PK\x01\x03"},
                                        {"pptx", "PK\x01"}}) {
    EXPECT_FALSE(memo_find_output(format, package)) << format << package.size();
    EXPECT_FALSE(memo_output_key(format, package));
  }
  set_memo_enabled(false);
  EXPECT_FALSE(memo_output_key("pptx", bytes));
}

TEST_F(Memo, BytesReturnedAgainKeepTheKeyOfTheFirstCall) {
  Result r = result_named("doc");
  r.package = {'P', 'K'};
  memo_store_output("pptx", key_of("create"), std::make_shared<const Result>(r));
  memo_store_output("pptx", key_of("replace"), std::make_shared<const Result>(r));
  EXPECT_EQ(memo_output_key("pptx", "PK"), key_of("create"));
}
