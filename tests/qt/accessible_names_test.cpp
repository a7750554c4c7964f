// The dialog's controls as a screen reader finds them (QAccessible, in process): each
// control by its role and name, the address field as one text holding the dotted
// address with its four fields in order below it, and Copy pressed through the
// accessibility interface reaching the Copy handler.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/qt/ip_address_edit.h"
#include "app/qt/upgrade_dialog.h"
#include "tests/qt/accessible_tree.h"
#include "upgrade/dialog_view.h"

namespace {

using qt_test::FindAccessible;

QString Describe(QWidget* window) {
  QStringList all;
  for (const qt_test::AccessibleNode& node : qt_test::AccessibleTree(window))
    all << QStringLiteral("%1 '%2'").arg(int(node.role)).arg(node.name);
  return all.join(QStringLiteral(", "));
}

TEST(QtAccessibleNames, EveryControlIsFoundByItsRoleAndName) {
  qvui::UpgradeDialog view;
  struct Row {
    QAccessible::Role role;
    const char* name;
  };
  const Row rows[] = {
      {QAccessible::EditableText, "IP Address"},
      {QAccessible::EditableText, "Status"},
      {QAccessible::ProgressBar, "Progress"},
      {QAccessible::CheckBox, "KMR5"},
      {QAccessible::CheckBox, "KNR5"},
      {QAccessible::CheckBox, "KNXR5"},
      {QAccessible::CheckBox, "PNR5"},
      {QAccessible::CheckBox, "PNXR5"},
      {QAccessible::CheckBox, "LR5"},
      {QAccessible::CheckBox, "PQ8R5"},
      {QAccessible::Button, "Copy"},
      {QAccessible::Button, "Quit"},
  };
  for (const Row& row : rows) {
    QAccessibleInterface* found = FindAccessible(&view, row.role, QString::fromLatin1(row.name));
    EXPECT_NE(found, nullptr) << row.name << " (role " << int(row.role) << ") among "
                              << Describe(&view).toStdString();
  }
  // Each check box is the control of its module (the run reads it by its id).
  for (int id : {upgrade::IDC_KMR5, upgrade::IDC_KNR5, upgrade::IDC_KNXR5, upgrade::IDC_PNR5,
                 upgrade::IDC_PNXR5, upgrade::IDC_LR5, upgrade::IDC_PQ8R5}) {
    QWidget* box = view.control(id);
    QAccessibleInterface* found = FindAccessible(&view, QAccessible::CheckBox, box->accessibleName());
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found->object(), box) << id;
  }
  // The label "IP Address:" is the field's buddy: what it labels for a screen reader.
  bool labelled = false;
  for (QLabel* label : view.findChildren<QLabel*>())
    labelled = labelled || (label->text() == QStringLiteral("IP Address:") &&
                            label->buddy() == view.ipAddress());
  EXPECT_TRUE(labelled);
}

TEST(QtAccessibleNames, TheAddressFieldReadsTheDottedAddressAndItsFieldsInOrder) {
  qvui::UpgradeDialog view;
  QAccessibleInterface* field = FindAccessible(&view, QAccessible::EditableText, QStringLiteral("IP Address"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(QAccessible::Value), QString());  // blank

  ASSERT_TRUE(view.ipAddress()->setText(QStringLiteral("127.0.0.77")));
  EXPECT_EQ(field->text(QAccessible::Value), QStringLiteral("127.0.0.77"));
  QAccessibleTextInterface* text = field->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 10);
  EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("127.0.0.77"));
  EXPECT_EQ(text->text(4, 5), QStringLiteral("0"));

  // Below it, the four fields in order, each named after its place.
  QStringList fields;
  for (int i = 0; i < field->childCount(); ++i) {
    QAccessibleInterface* child = field->child(i);
    if (child->role() == QAccessible::EditableText)
      fields << child->text(QAccessible::Name) + QLatin1Char('=') + child->text(QAccessible::Value);
  }
  EXPECT_EQ(fields, QStringList({QStringLiteral("Field 1 of 4=127"), QStringLiteral("Field 2 of 4=0"),
                                 QStringLiteral("Field 3 of 4=0"), QStringLiteral("Field 4 of 4=77")}));

  // Typed by hand, the same: the value is what the fields show, a half address too.
  view.ipAddress()->clear();
  view.ipAddress()->field(0)->setText(QStringLiteral("10"));
  view.ipAddress()->field(2)->setText(QStringLiteral("5"));
  EXPECT_EQ(field->text(QAccessible::Value), QStringLiteral("10..5."));
}

TEST(QtAccessibleNames, SetTextTakesOnlyAWholeDottedAddress) {
  struct Row {
    const char* text;
    bool taken;
    const char* shown;  // the value afterwards (the fields held "1.2.3.4")
  };
  const Row rows[] = {
      {"127.0.0.52", true, "127.0.0.52"},
      {" 10.0.0.1 ", true, "10.0.0.1"},
      {"127.0.0", false, "1.2.3.4"},
      {"127.0.0.256", false, "1.2.3.4"},
      {"127.0.0.1.5", false, "1.2.3.4"},
      {"localhost", false, "1.2.3.4"},
      {"", false, "1.2.3.4"},
  };
  for (const Row& row : rows) {
    qvui::IpAddressEdit edit;
    ASSERT_TRUE(edit.setText(QStringLiteral("1.2.3.4")));
    EXPECT_EQ(edit.setText(QString::fromLatin1(row.text)), row.taken) << row.text;
    EXPECT_EQ(edit.text(), QString::fromLatin1(row.shown)) << row.text;
  }
}

TEST(QtAccessibleNames, CopyPressedThroughTheAccessibilityInterfaceRunsTheCopyHandler) {
  qvui::UpgradeDialog view;
  int copies = 0, quits = 0;
  view.SetHandlers([&] { ++copies; }, [&] { ++quits; });
  view.show();
  ASSERT_TRUE(qt_test::PressAccessible(FindAccessible(&view, QAccessible::Button, QStringLiteral("Copy"))));
  // A press is an animated click: it lands from the event loop a moment later.
  for (int waited = 0; copies == 0 && waited < 5000; waited += 10) QTest::qWait(10);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(quits, 0);
}

}  // namespace
