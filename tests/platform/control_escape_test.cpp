// The one escaper of texts from outside the program: what the run log, the terminal
// and the dialogs make of control characters.
#include <gtest/gtest.h>

#include <string>

#include "platform/control_escape.h"

namespace {

using platform::ControlEscape;

struct Row {
  const char* name;
  std::string text;
  const char* record;  // the run log's line
  const char* line;    // one line of a terminal's table or report
  const char* shown;   // a status box or a message box
};

const Row kRows[] = {
    {"WindowTitleAndBell", "\x1B]0;owned\x07QV450", "\\x1B]0;owned\\x07QV450",
     "\\x1B]0;owned\\x07QV450", "\\x1B]0;owned\\x07QV450"},
    {"CursorUpAndEraseLine", "ok\x1B[1A\x1B[2KFAILED", "ok\\x1B[1A\\x1B[2KFAILED",
     "ok\\x1B[1A\\x1B[2KFAILED", "ok\\x1B[1A\\x1B[2KFAILED"},
    {"LineBreaksStayOnlyInBoxes", "Error\n\nnext\r\nend", "Error\\n\\nnext\\r\\nend",
     "Error\\n\\nnext\\r\\nend", "Error\n\nnext\r\nend"},
    {"ACarriageReturnAloneReturnsNowhere", "550\r Denied", "550\\r Denied", "550\\r Denied",
     "550\\r Denied"},
    {"TabNulAndDelete", std::string("a\tb\0c\x7F", 6), "a\\tb\\x00c\\x7F", "a\\tb\\x00c\\x7F",
     "a\\tb\\x00c\\x7F"},
    // U+009B is the one-character form of ESC [ that some terminals obey.
    {"EightBitControlInUtf8", "a\xC2\x9B" "2Jb", "a\\xC2\\x9B2Jb", "a\\xC2\\x9B2Jb",
     "a\\xC2\\x9B2Jb"},
    {"LettersBeyondAsciiPass", "\xC2\xB5s \xCE\xA3 \xE4\xBF\xA1", "\xC2\xB5s \xCE\xA3 \xE4\xBF\xA1",
     "\xC2\xB5s \xCE\xA3 \xE4\xBF\xA1", "\xC2\xB5s \xCE\xA3 \xE4\xBF\xA1"},
    // The log's escapes read back unambiguously; a Windows path reads as it is.
    {"Backslash", "C:\\QV\\Target", "C:\\\\QV\\\\Target", "C:\\QV\\Target", "C:\\QV\\Target"},
    {"TextEndingInALoneLeadByte", "a\xC2", "a\xC2", "a\xC2", "a\xC2"},
};

class ControlEscapeTest : public ::testing::TestWithParam<Row> {};

TEST_P(ControlEscapeTest, WritesOutControlCharacters) {
  const Row& r = GetParam();
  EXPECT_EQ(platform::EscapeControls(r.text, ControlEscape::kRecord), r.record);
  EXPECT_EQ(platform::EscapeControls(r.text, ControlEscape::kLine), r.line);
  EXPECT_EQ(platform::EscapeControls(r.text, ControlEscape::kText), r.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, ControlEscapeTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
