#include "app/qt/dialog_settings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace qvui {

namespace {
// The names that put the file at <configuration folder>/QVUpgrade/QVUpgrade.conf.
constexpr char kOrganisation[] = "QVUpgrade";
constexpr char kApplication[] = "QVUpgrade";
constexpr char kAddressKey[] = "LastAddress";
constexpr char kPackageKey[] = "LastPackageFolder";

// The file under `file` may be read and written: a regular file, or nothing yet (the
// first value written makes it). Anything else is passed over: a FIFO would keep the
// dialog waiting for a writer before its window opened, a device such as /dev/zero
// would never end, a folder holds no values. stat() follows a link to what it names.
bool UsableFile(const QString& file) {
  struct stat info{};
  if (::stat(QFile::encodeName(file).constData(), &info) != 0) return true;  // not there
  return S_ISREG(info.st_mode);
}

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

// The file QSettings names for the organisation and application in the user's scope,
// named here without asking QSettings: a QSettings object reads its files as it is
// made, the system-wide and organisation-wide ones too, before anything could look at
// what they are.
DialogSettings::DialogSettings()
    : DialogSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QLatin1Char('/') + QLatin1String(kOrganisation) + QLatin1Char('/') +
                     QLatin1String(kApplication) + QStringLiteral(".conf")) {}

DialogSettings::DialogSettings(const QString& file) : file_(file) { Open(); }

DialogSettings::~DialogSettings() = default;

bool DialogSettings::Open() {
  if (!settings_ && UsableFile(file_))
    settings_ = std::make_unique<QSettings>(file_, QSettings::NativeFormat);
  return settings_ != nullptr;
}

QString DialogSettings::fileName() const { return file_; }

std::optional<std::string> DialogSettings::Address() const {
  return settings_ ? Stored(*settings_, kAddressKey) : std::nullopt;
}

std::optional<std::string> DialogSettings::PackageFolder() const {
  return settings_ ? Stored(*settings_, kPackageKey) : std::nullopt;
}

void DialogSettings::SetAddress(const std::string& dotted) { Write(kAddressKey, dotted); }

void DialogSettings::SetPackageFolder(const std::string& folder) { Write(kPackageKey, folder); }

void DialogSettings::Write(const char* key, const std::string& value) {
  // Looked at again before each write: what stands under the name may have changed
  // since the start, and writing reads the file first.
  if (!UsableFile(file_) || !Open()) return;
  Store(*settings_, key, value);
}

}  // namespace qvui
