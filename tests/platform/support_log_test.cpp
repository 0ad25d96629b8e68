// The support log's line: time stamp and text on one line of the error
// output, whatever the text holds.
#include "platform/SupportLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace platform {
namespace {

TEST(SupportLog, OneStampedLinePerEventWhateverTheText) {
    const std::string longText(2000, 'x');
    const struct {
        std::string text;
        std::string shown; // the text as the line shows it; a prefix when cut
    } cases[] = {
        {"call ended: final SIP status 486", "call ended: final SIP status 486"},
        {"a box\nwith two lines\r\tand a tab", "a box with two lines  and a tab"},
        {longText, std::string(400, 'x')},
    };
    const std::regex stamp("Halvix_Brio \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC: ");
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        SupportLog("%s", c.text.c_str());
        const std::string line = testing::internal::GetCapturedStderr();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, stamp, std::regex_constants::match_continuous))
            << line;
        const std::string shown = match.suffix();
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
        EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line, ended";
        EXPECT_LT(line.size(), 600u);
    }
}

} // namespace
} // namespace platform
