#include "platform/utf8_character_type.h"

#include "support/stderr_capture.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

// Only the character type changes, and only away from a set that is not
// UTF-8; what the environment gave for the other categories stays.
TEST(Utf8CharacterType, OnlyALocaleThatIsNotUtf8GetsAUtf8CharacterType)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    struct Case {
        const char *given;
        bool changed;
        const char *characterType;
    };
    for (const Case &c : {Case{"C", true, "C.UTF-8"}, Case{"POSIX", true, "C.UTF-8"}, Case{"C.UTF-8", false, "C.UTF-8"}}) {
        SCOPED_TRACE(c.given);
        ASSERT_TRUE(std::setlocale(LC_ALL, c.given));
        const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
        StderrCapture captured;
        const platform::CharacterTypeChange change = platform::UseUtf8CharacterType();
        const std::string told = captured.Stop();
        EXPECT_EQ(change.changed, c.changed);
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.characterType);
        EXPECT_EQ(std::setlocale(LC_MESSAGES, nullptr), messages);
        EXPECT_EQ(told.empty(), !c.changed) << told;
    }
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
