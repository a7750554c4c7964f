// The IP address field: what the user types and what the dialog reads from it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "app/qt/ip_address_edit.h"

namespace {

using qvui::IpAddressEdit;

// Types into the field that has the focus, key by key; '\b' is Backspace, '<' and
// '>' the arrow keys.
void Type(const QString& keys) {
  for (QChar c : keys) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    if (c == QLatin1Char('\b'))
      QTest::keyClick(target, Qt::Key_Backspace);
    else if (c == QLatin1Char('<'))
      QTest::keyClick(target, Qt::Key_Left);
    else if (c == QLatin1Char('>'))
      QTest::keyClick(target, Qt::Key_Right);
    else
      QTest::keyClicks(target, QString(c));
  }
}

class QtIpAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_.resize(200, 24);
    edit_.show();
    QApplication::setActiveWindow(&edit_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit_));
    edit_.setFocus();
  }
  QStringList Fields() const {
    QStringList list;
    for (int i = 0; i < 4; ++i) list << edit_.field(i)->text();
    return list;
  }
  IpAddressEdit edit_;
};

TEST_F(QtIpAddressTest, TypedKeysGiveFieldsAndAddress) {
  struct Row {
    const char* name;
    const char* keys;
    const char* fields;  // the four fields joined by "|"
    std::uint32_t address;
    bool blank;
  } rows[] = {
      {"dotted address", "192.168.1.20", "192|168|1|20", 0xC0A80114u, false},
      {"three digits move on without a dot", "1921681", "192|168|1|", 0xC0A80100u, false},
      {"a dot after three digits does not skip a field", "192.168", "192|168||", 0xC0A80000u, false},
      {"above 255 is held at 255", "300.256.999.1", "255|255|255|1", 0xFFFFFF01u, false},
      {"letters and signs are not taken", "1a2.-3x.+4", "12|3|4|", 0x0C030400u, false},
      {"blank fields read 0", "10>>5", "10||5|", 0x0A000500u, false},
      {"a dot in an empty field stays there", "10..5", "10|5||", 0x0A050000u, false},
      {"blank space moves on like a dot", "10 20", "10|20||", 0x0A140000u, false},
      {"nothing typed is blank", "", "|||", 0u, true},
      {"dots alone leave it blank", "...", "|||", 0u, true},
      {"0.0.0.0 is not blank", "0.0.0.0", "0|0|0|0", 0u, false},
      {"backspace crosses back into the previous field", "12.3\b\b\b", "1|||", 0x01000000u, false},
      {"arrow keys cross the dots", "1.2<<9", "19|2||", 0x13020000u, false},
      {"right arrow at the end goes on", "5>6", "5|6||", 0x05060000u, false},
      {"the last field takes three digits, then no more", "1.2.3.1234", "1|2|3|123", 0x0102037Bu,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    edit_.clear();
    edit_.field(0)->setFocus();
    Type(QString::fromLatin1(row.keys));
    EXPECT_EQ(Fields().join(QLatin1Char('|')), QString::fromLatin1(row.fields));
    EXPECT_EQ(edit_.address(), row.address);
    EXPECT_EQ(edit_.isBlank(), row.blank);
  }
}

// Typing a new address over one the field already holds, as an engineer moving from
// one instrument of a lab to the next does: the first field selected (as Tab into the
// control leaves it), then the whole address with its dots. A third digit moves the
// caret on with the old value selected; the dot typed next belongs to the field just
// left and must not move again, or the address lands one field too far.
TEST_F(QtIpAddressTest, RetypingOverAnAddressGivesTheTypedOne) {
  struct Row {
    const char* name;
    const char* before;  // the four fields joined by "|"
    const char* keys;
    const char* fields;
    std::uint32_t address;
  } rows[] = {
      {"last field differs", "127|0|0|120", "127.0.0.140", "127|0|0|140", 0x7F00008Cu},
      {"three digits in every field", "10|20|30|40", "192.168.100.200", "192|168|100|200",
       0xC0A864C8u},
      {"short fields over long ones", "127|0|0|120", "1.2.3.4", "1|2|3|4", 0x01020304u},
      {"three digits without dots", "127|0|0|120", "127001002003", "127|001|002|003", 0x7F010203u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QStringList before = QString::fromLatin1(row.before).split(QLatin1Char('|'));
    for (int i = 0; i < 4; ++i) edit_.field(i)->setText(before[i]);
    edit_.field(0)->setFocus();
    edit_.field(0)->selectAll();
    Type(QString::fromLatin1(row.keys));
    EXPECT_EQ(Fields().join(QLatin1Char('|')).toStdString(), row.fields);
    EXPECT_EQ(edit_.address(), row.address);
  }
}

// Ctrl+V of an address copied from a lab list: a whole dotted address fills all four
// fields whichever field has the caret; text with a dot that is no whole address
// changes nothing (a part of it must never pass for the address); plain digits go
// into the field like typed ones.
TEST_F(QtIpAddressTest, PastingWithTheKeyboard) {
  struct Row {
    const char* name;
    const char* before;
    int field;  // where the caret is
    const char* clipboard;
    const char* fields;
  } rows[] = {
      {"address into an empty control", "|||", 0, "127.0.0.101", "127|0|0|101"},
      {"address over another one", "10|1|1|1", 0, "127.0.0.101", "127|0|0|101"},
      {"address into the third field", "|||", 2, "127.0.0.101", "127|0|0|101"},
      {"blanks and a line end around it", "|||", 0, " 192.168.1.20\n", "192|168|1|20"},
      {"three fields only", "10|1|1|1", 0, "127.0.0", "10|1|1|1"},
      {"a field above 255", "10|1|1|1", 0, "127.0.0.256", "10|1|1|1"},
      {"a host name", "|||", 0, "qv450.lab", "|||"},
      {"digits into a field", "|||", 1, "42", "|42||"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QStringList before = QString::fromLatin1(row.before).split(QLatin1Char('|'));
    for (int i = 0; i < 4; ++i) edit_.field(i)->setText(before[i]);
    QApplication::clipboard()->setText(QString::fromLatin1(row.clipboard));
    edit_.field(row.field)->setFocus();
    edit_.field(row.field)->selectAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Fields().join(QLatin1Char('|')).toStdString(), row.fields);
  }
  // After a pasted address the caret waits at the end of the last field.
  QApplication::clipboard()->setText(QStringLiteral("127.0.0.101"));
  edit_.clear();
  edit_.field(0)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  Type(QStringLiteral("\b"));
  EXPECT_EQ(Fields().join(QLatin1Char('|')).toStdString(), "127|0|0|10");
}

}  // namespace
