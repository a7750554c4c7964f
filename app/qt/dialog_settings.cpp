#include "app/qt/dialog_settings.h"

#include <QFile>
#include <QSettings>

namespace qvui {

namespace {
// The names that put the file at <configuration folder>/QVUpgrade/QVUpgrade.conf.
constexpr char kOrganisation[] = "QVUpgrade";
constexpr char kApplication[] = "QVUpgrade";
constexpr char kAddressKey[] = "LastAddress";
constexpr char kPackageKey[] = "LastPackageFolder";

std::optional<std::string> Stored(const QSettings& settings, const char* key) {
  const QString value = settings.value(QLatin1String(key)).toString();
  if (value.isEmpty()) return std::nullopt;
  // Folders are kept as the file system names them (local 8-bit, UTF-8 here).
  return QFile::encodeName(value).toStdString();
}

void Store(QSettings& settings, const char* key, const std::string& value) {
  settings.setValue(QLatin1String(key), QFile::decodeName(QByteArray::fromStdString(value)));
  settings.sync();
}
}  // namespace

DialogSettings::DialogSettings()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QLatin1String(kOrganisation),
                                            QLatin1String(kApplication))) {}

DialogSettings::DialogSettings(const QString& file)
    : settings_(std::make_unique<QSettings>(file, QSettings::NativeFormat)) {}

DialogSettings::~DialogSettings() = default;

QString DialogSettings::fileName() const { return settings_->fileName(); }

std::optional<std::string> DialogSettings::Address() const { return Stored(*settings_, kAddressKey); }

std::optional<std::string> DialogSettings::PackageFolder() const {
  return Stored(*settings_, kPackageKey);
}

void DialogSettings::SetAddress(const std::string& dotted) { Store(*settings_, kAddressKey, dotted); }

void DialogSettings::SetPackageFolder(const std::string& folder) {
  Store(*settings_, kPackageKey, folder);
}

}  // namespace qvui
