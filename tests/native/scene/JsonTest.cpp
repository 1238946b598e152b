#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "engine/scene/Json.h"

namespace orvo::test {
namespace {

i32 Parse(const std::string& text, JsonDocument* document) {
  return ParseJson(reinterpret_cast<const u8*>(text.data()), text.size(), document);
}

// A misuse of the JSON library is a programming error: it ends in the engine's assertion, which
// stays on in every build, not in the C library's, which release builds drop.
TEST(JsonTest, TheLibrarysOwnChecksEndInTheEngineAssertion) {
  EXPECT_EXIT(
      {
        JsonValue number(3);
        (void)number.GetString();
      },
      testing::ExitedWithCode(kAssertExitCode), "IsString");
}

TEST(JsonTest, NestingIsRefusedPastTheLimitAndTheTextIsCopied) {
  JsonDocument document;
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(0, Parse(deepest, &document));
  const std::string deeper = "[" + deepest + "]";
  EXPECT_EQ(-1, Parse(deeper, &document));
  EXPECT_TRUE(document.IsNull());

  std::string text = R"({"name": "stone", "n": 3.5e38})";
  ASSERT_EQ(0, Parse(text, &document));
  std::memset(text.data(), 'x', text.size());  // the document keeps its own copies
  std::string_view name;
  ASSERT_TRUE(ReadString(document, "name", &name));
  EXPECT_EQ("stone", name);
  f32 n = 0.0f;
  EXPECT_FALSE(ReadFloat(document, "n", &n));  // past the largest float
  EXPECT_EQ(0.0f, n);
}

}  // namespace
}  // namespace orvo::test
