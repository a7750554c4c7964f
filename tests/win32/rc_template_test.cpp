// The Windows dialog resource (app/win32/qvupgrade.rc) against the template table the
// Qt dialog is built from: the same controls in the same (tab) order, with the same
// ids, texts, kinds and rectangles in dialog units, and the same dialog size, so the
// two dialogs cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/qt/upgrade_dialog.h"

namespace {

using qvui::TemplateControl;

struct RcControl {
  TemplateControl::Kind kind;
  int id;
  std::string text;
  int x, y, width, height;
  std::string style;  // the rest of the line
};

struct RcDialog {
  int width = 0, height = 0;
  std::string caption, style, exStyle, font;
  std::vector<RcControl> controls;
};

// Reads the statements of dialog 102 as windres takes them, one control per line:
//   KEYWORD ["text",] id, x, y, width, height [, style]
//   CONTROL "text", id, "class", style, x, y, width, height
RcDialog ParseDialog102(const std::string& rc) {
  RcDialog d;
  std::istringstream in(rc);
  std::string line;
  bool inDialog = false, inBody = false;
  const std::regex header(R"re(^102\s+DIALOGEX\s+\d+,\s*\d+,\s*(\d+),\s*(\d+))re");
  const std::regex control(
      R"re(^\s*CONTROL\s+"([^"]*)",\s*(-?\d+),\s*"([^"]+)",\s*([^,]*),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*$)re");
  const std::regex plain(
      R"re(^\s*(LTEXT|GROUPBOX|PUSHBUTTON|DEFPUSHBUTTON|AUTOCHECKBOX|EDITTEXT)\s+(?:"([^"]*)",\s*)?(-?\d+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\s*(?:,\s*(.*))?$)re");
  std::smatch m;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_search(line, m, header)) {
      inDialog = true;
      d.width = std::stoi(m[1]);
      d.height = std::stoi(m[2]);
      continue;
    }
    if (!inDialog) continue;
    if (line.rfind("CAPTION", 0) == 0) d.caption = line.substr(line.find('"'));
    if (line.rfind("STYLE", 0) == 0) d.style = line;
    if (line.rfind("EXSTYLE", 0) == 0) d.exStyle = line;
    if (line.rfind("FONT", 0) == 0) d.font = line;
    if (line == "BEGIN") inBody = true;
    if (line == "END") break;
    if (!inBody) continue;
    if (std::regex_match(line, m, control)) {
      const std::string cls = m[3];
      auto kind = cls == "SysIPAddress32" ? TemplateControl::kIpAddress : TemplateControl::kProgress;
      d.controls.push_back({kind, std::stoi(m[2]), m[1], std::stoi(m[5]), std::stoi(m[6]),
                            std::stoi(m[7]), std::stoi(m[8]), cls + " " + std::string(m[4])});
    } else if (std::regex_match(line, m, plain)) {
      const std::string k = m[1];
      auto kind = k == "LTEXT"           ? TemplateControl::kStatic
                  : k == "GROUPBOX"      ? TemplateControl::kGroupBox
                  : k == "PUSHBUTTON"    ? TemplateControl::kButton
                  : k == "DEFPUSHBUTTON" ? TemplateControl::kDefButton
                  : k == "AUTOCHECKBOX"  ? TemplateControl::kCheckBox
                                         : TemplateControl::kEdit;
      const int id = std::stoi(m[3]);
      d.controls.push_back({kind, id < 0 ? 0 : id, m[2], std::stoi(m[4]), std::stoi(m[5]),
                            std::stoi(m[6]), std::stoi(m[7]), m[8]});
    } else if (line.find_first_not_of(" \t") != std::string::npos && line != "BEGIN") {
      ADD_FAILURE() << "a line of dialog 102 that this check does not read: " << line;
    }
  }
  return d;
}

std::string ReadResourceFile() {
  std::ifstream in(QV_DIALOG_RC, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Win32DialogResource, MatchesTheTemplateTableControlForControl) {
  const RcDialog d = ParseDialog102(ReadResourceFile());
  EXPECT_EQ(d.width, qvui::kDialogWidthDu);
  EXPECT_EQ(d.height, qvui::kDialogHeightDu);
  EXPECT_EQ(d.caption, "\"QV450 Upgrade\"");
  ASSERT_EQ(d.controls.size(), std::size(qvui::kTemplate102));
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    const TemplateControl& t = qvui::kTemplate102[i];
    const RcControl& r = d.controls[i];
    SCOPED_TRACE("control " + std::to_string(i) + " " + std::to_string(t.id) + " " + t.text);
    EXPECT_EQ(r.kind, t.kind);
    EXPECT_EQ(r.id, t.id);
    EXPECT_EQ(r.text, t.text);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
              (std::vector<int>{t.x, t.y, t.width, t.height}));
  }
}

// The styles the dialog's behaviour rests on: an application window with caption and
// close box only; the status box read-only, scrolling, out of the tab order; the
// address field a tab stop; the progress bar bordered and segmented.
TEST(Win32DialogResource, StylesOfTheDialogAndItsControls) {
  const RcDialog d = ParseDialog102(ReadResourceFile());
  for (const char* s : {"WS_POPUP", "WS_VISIBLE", "WS_CAPTION", "WS_SYSMENU", "DS_MODALFRAME"})
    EXPECT_NE(d.style.find(s), std::string::npos) << s;
  for (const char* s : {"WS_MINIMIZEBOX", "WS_MAXIMIZEBOX", "WS_THICKFRAME"})
    EXPECT_EQ(d.style.find(s), std::string::npos) << s;
  EXPECT_NE(d.exStyle.find("WS_EX_APPWINDOW"), std::string::npos);
  EXPECT_NE(d.font.find("FONT 8,"), std::string::npos);
  ASSERT_EQ(d.controls.size(), std::size(qvui::kTemplate102));
  const RcControl& edit = d.controls[4];
  for (const char* s : {"ES_MULTILINE", "ES_AUTOVSCROLL", "ES_READONLY", "WS_VSCROLL", "NOT WS_TABSTOP"})
    EXPECT_NE(edit.style.find(s), std::string::npos) << s;
  EXPECT_NE(d.controls[1].style.find("WS_TABSTOP"), std::string::npos);
  EXPECT_NE(d.controls[5].style.find("WS_BORDER"), std::string::npos);
  EXPECT_EQ(d.controls[5].style.find("PBS_SMOOTH"), std::string::npos);
}

}  // namespace
