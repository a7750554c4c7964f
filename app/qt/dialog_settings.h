// What the dialog keeps for the user's next start: the address the last Copy took and
// the package folder last chosen. Stored with QSettings in the user's configuration
// folder, as $XDG_CONFIG_HOME/QVUpgrade/QVUpgrade.conf (~/.config/QVUpgrade/QVUpgrade.conf
// when XDG_CONFIG_HOME is unset), a small INI-style text file the engineer may read or
// delete. Each value is written through at once: a dialog that is killed afterwards
// still has it at the next start. Only a regular file is read or written: anything
// else under the name (a FIFO, a folder, a device) is passed over, the dialog starts
// with no remembered values and keeps none, and never waits on it.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace qvui {

class DialogSettings {
 public:
  // The user's own file (above).
  DialogSettings();
  // Another file, in the same format: for tests, which must never touch the user's.
  explicit DialogSettings(const QString& file);
  ~DialogSettings();
  DialogSettings(const DialogSettings&) = delete;
  DialogSettings& operator=(const DialogSettings&) = delete;

  // The file the values live in.
  QString fileName() const;

  // As stored, unchecked: the caller decides whether the value is still usable (a
  // valid instrument address, a folder that still holds a package). Nothing when no
  // value was ever stored, or it is empty.
  std::optional<std::string> Address() const;
  std::optional<std::string> PackageFolder() const;
  void SetAddress(const std::string& dotted);
  void SetPackageFolder(const std::string& folder);

 private:
  // Makes settings_ once the file is usable; whether there is one.
  bool Open();
  void Write(const char* key, const std::string& value);

  QString file_;
  std::unique_ptr<QSettings> settings_;  // none while the file is passed over
};

}  // namespace qvui
