// The dialog as a screen reader sees it, read in process through QAccessible: every
// object below the window with its role, name and value, and a named object's action
// interface to press a button the way assistive technology does.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

#include <string>
#include <vector>

namespace qt_test {

struct AccessibleNode {
  QAccessible::Role role;
  QString name;
  QString value;
  QAccessibleInterface* iface;
};

inline void CollectAccessible(QAccessibleInterface* iface, std::vector<AccessibleNode>& out) {
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (child == nullptr) continue;
    out.push_back({child->role(), child->text(QAccessible::Name), child->text(QAccessible::Value),
                   child});
    CollectAccessible(child, out);
  }
}

// Every accessible object below `window`, depth first.
inline std::vector<AccessibleNode> AccessibleTree(QWidget* window) {
  std::vector<AccessibleNode> nodes;
  if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
    CollectAccessible(root, nodes);
  return nodes;
}

// The one object of this role and name below `window`; nullptr when there is none or
// more than one (a name a screen reader cannot tell apart is no use to it).
inline QAccessibleInterface* FindAccessible(QWidget* window, QAccessible::Role role,
                                            const QString& name) {
  QAccessibleInterface* found = nullptr;
  for (const AccessibleNode& node : AccessibleTree(window)) {
    if (node.role != role || node.name != name) continue;
    if (found != nullptr) return nullptr;
    found = node.iface;
  }
  return found;
}

// Carries out one of the object's actions (a button's "Press", a check box's
// "Toggle"); false when it has no such action.
inline bool DoAccessibleAction(QAccessibleInterface* iface, const QString& action) {
  QAccessibleActionInterface* actions = iface != nullptr ? iface->actionInterface() : nullptr;
  if (actions == nullptr || !actions->actionNames().contains(action)) return false;
  actions->doAction(action);
  return true;
}

inline bool PressAccessible(QAccessibleInterface* iface) {
  return DoAccessibleAction(iface, QAccessibleActionInterface::pressAction());
}

}  // namespace qt_test
