#include "app/qt/upgrade_dialog.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextCursor>

#include "app/qt/dialog_settings.h"
#include "app/qt/ip_address_edit.h"
#include "app/qt/qt_ui_host.h"
#include "app/qt/segmented_progress_bar.h"
#include "platform/ui.h"
#include "upgrade/qvupgrade_dlg.h"

namespace qvui {

using namespace platform;
using namespace upgrade;

namespace {

// A group box as Windows draws one (a button of style BS_GROUPBOX): its frame's top
// line runs through the middle of the caption's first line, and the caption, on the
// dialog's background, breaks the line a little way in from the left corner. The
// template places the controls of a group from that line down: a frame drawn below a
// caption of its own (Qt's way) would run through them. The frame itself is the
// style's, as every other frame of the window.
class TemplateGroupBox : public QGroupBox {
 public:
  TemplateGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

  // The frame's top line, in the box's own coordinates.
  int FrameTop() const { return std::max(0, fontMetrics().height() / 2 - 1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    frame.features = QStyleOptionFrame::None;
    // Raised by the band the style keeps for a caption, the frame's top line lands on
    // FrameTop(); the part above the box is clipped.
    frame.rect.setTop(FrameTop() - StyleCaptionBand(frame));
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
    if (title().isEmpty()) return;
    // The caption's cell, two pixels wider on each side, is cleared before the text.
    const int left = metrics.averageCharWidth() + 1;
    const QRect caption(left, 0, metrics.horizontalAdvance(title()), metrics.height());
    painter.fillRect(caption.adjusted(-2, 0, 2, 0), palette().brush(QPalette::Window));
    style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::AlignTop, palette(),
                          isEnabled(), title(), QPalette::WindowText);
  }

 private:
  // How far below the top of the rectangle it is given the style draws a group box's
  // frame: a style may keep a band for a caption of its own above it (Fusion keeps
  // the caption's height), which no metric tells. Found by drawing the frame once into
  // a clear image of the box's size, and kept while the size stays.
  int StyleCaptionBand(QStyleOptionFrame frame) {
    if (bandSize_ == size()) return band_;
    frame.rect = rect();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
    }
    band_ = 0;
    bandSize_ = size();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0) return band_ = y;
    return band_;
  }

  QSize bandSize_;
  int band_ = 0;
};

}  // namespace

const TemplateControl kTemplate102[16] = {
    {TemplateControl::kStatic, 0, "IP Address:", 12, 9, 38, 8},
    {TemplateControl::kIpAddress, IDC_IPADDRESS, "", 56, 7, 80, 12},
    {TemplateControl::kStatic, IDC_WARNING, "DO NOT TURN OFF THE POWER OF QV450 UNTIL COMPLETED.",
     10, 23, 223, 8},
    {TemplateControl::kGroupBox, 0, "Status", 5, 38, 235, 175},
    {TemplateControl::kEdit, IDC_STATUS, "", 8, 48, 229, 143},
    {TemplateControl::kProgress, IDC_PROGRESS, "", 8, 196, 229, 10},
    {TemplateControl::kButton, IDC_COPY, "Copy", 192, 224, 47, 14},
    {TemplateControl::kDefButton, IDC_QUIT, "Quit", 192, 250, 47, 14},
    {TemplateControl::kGroupBox, 0, "Select Modules to download Signals", 7, 217, 177, 51},
    {TemplateControl::kCheckBox, IDC_KMR5, " KMR5", 18, 228, 37, 10},
    {TemplateControl::kCheckBox, IDC_KNR5, " KNR5", 18, 241, 37, 10},
    {TemplateControl::kCheckBox, IDC_KNXR5, " KNXR5", 18, 254, 44, 10},
    {TemplateControl::kCheckBox, IDC_PNR5, " PNR5", 80, 241, 37, 10},
    {TemplateControl::kCheckBox, IDC_PNXR5, " PNXR5", 80, 254, 43, 10},
    {TemplateControl::kCheckBox, IDC_LR5, " LR5", 80, 228, 32, 10},
    {TemplateControl::kCheckBox, IDC_PQ8R5, " PQ8R5", 135, 228, 42, 10},
};

// An application window, not a dialog-type one: task bars on X11 leave dialog
// windows out, and the engineer must find the upgrade tool there while it runs. It
// still runs modally through exec(). Caption, system menu and close box only.
UpgradeDialog::UpgradeDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromLatin1(kDialogCaption));
  setWindowIcon(QIcon(QStringLiteral(":/qvupgrade/icon128.png")));
  setFont(DialogFont());
  units_ = FontBaseUnits(font());
  setFixedSize(MulDiv(kDialogWidthDu, units_.x, 4), MulDiv(kDialogHeightDu, units_.y, 8));

  // Screen readers (and tests) find each control by its accessible name: the label's
  // text without its colon for the address field, whose label is also its buddy; the
  // status box and the bar after the group they stand in; a check box or button by
  // its own text without the template's leading blank.
  QLabel* addressLabel = nullptr;
  QWidget* previousTabStop = nullptr;
  for (const TemplateControl& c : kTemplate102) {
    const QString text = QString::fromLatin1(c.text);
    QWidget* widget = nullptr;
    bool tabStop = false;
    switch (c.kind) {
      case TemplateControl::kStatic: {
        auto* label = new QLabel(text, this);
        if (addressLabel == nullptr && c.id == 0) addressLabel = label;  // "IP Address:"
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        if (c.id == IDC_WARNING) {
          // Red text on the dialog's own background: only this control is coloured.
          QPalette palette = label->palette();
          palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
          label->setPalette(palette);
          label->setAutoFillBackground(false);
        }
        widget = label;
        break;
      }
      case TemplateControl::kIpAddress:
        ipAddress_ = new IpAddressEdit(this);
        if (addressLabel != nullptr) {
          addressLabel->setBuddy(ipAddress_);
          QString name = addressLabel->text();
          if (name.endsWith(QLatin1Char(':'))) name.chop(1);
          ipAddress_->setAccessibleName(name);
        }
        widget = ipAddress_;
        tabStop = true;
        break;
      case TemplateControl::kGroupBox:
        widget = new TemplateGroupBox(text, this);
        break;
      case TemplateControl::kEdit: {
        status_ = new QPlainTextEdit(this);
        status_->setReadOnly(true);
        status_->setUndoRedoEnabled(false);
        status_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        status_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        status_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        status_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // No tab stop: reached by the mouse only. A read-only box has the dialog's
        // background.
        status_->setFocusPolicy(Qt::ClickFocus);
        status_->setAccessibleName(QStringLiteral("Status"));
        QPalette palette = status_->palette();
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
        status_->setPalette(palette);
        widget = status_;
        break;
      }
      case TemplateControl::kProgress:
        progress_ = new SegmentedProgressBar(this);
        progress_->setAccessibleName(QStringLiteral("Progress"));
        widget = progress_;
        break;
      case TemplateControl::kButton:
      case TemplateControl::kDefButton: {
        auto* button = new QPushButton(text, this);
        button->setAccessibleName(text);
        button->setAutoDefault(true);
        button->setDefault(c.kind == TemplateControl::kDefButton);
        connect(button, &QPushButton::clicked, this,
                c.id == IDC_COPY ? &UpgradeDialog::RunCopy : &UpgradeDialog::RunQuit);
        widget = button;
        tabStop = true;
        break;
      }
      case TemplateControl::kCheckBox: {
        auto* box = new QCheckBox(text, this);
        box->setAccessibleName(text.trimmed());
        box->setChecked(false);
        widget = box;
        tabStop = true;
        break;
      }
    }
    if (c.id != 0) widget->setObjectName(QString::number(c.id));
    widget->setGeometry(MapDialogRect(QRect(c.x, c.y, c.width, c.height), units_));
    if (!tabStop && c.kind != TemplateControl::kEdit) widget->setFocusPolicy(Qt::NoFocus);
    if (tabStop) {
      if (previousTabStop != nullptr) setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
    }
  }
}

UpgradeDialog::~UpgradeDialog() = default;

void UpgradeDialog::SetHandlers(std::function<void()> onCopy, std::function<void()> onQuit) {
  onCopy_ = std::move(onCopy);
  onQuit_ = std::move(onQuit);
}

QWidget* UpgradeDialog::control(int id) const {
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void UpgradeDialog::RunCopy() {
  if (running_) return;  // never entered twice
  running_ = true;
  if (onCopy_) onCopy_();
  running_ = false;
  // Keys and clicks that came while the Copy waited were held back by its repaints
  // (see QtUiHost::Repaint). Wake the event loop so that it delivers them now, as the
  // engineer gave them, rather than whenever the window system next reports something.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    dispatcher->wakeUp();
  // A close that came during the run (the close command after a successful upgrade,
  // or the user's) is carried out now that the handler has returned.
  if (closePending_) {
    closePending_ = false;
    QDialog::reject();
  }
}

void UpgradeDialog::RunQuit() {
  if (running_) return;
  if (onQuit_) {
    onQuit_();
  } else {
    EndDialog(IDOK);
  }
}

void UpgradeDialog::reject() {
  if (running_) {
    closePending_ = true;
    return;
  }
  QDialog::reject();
}

bool UpgradeDialog::AddressIsBlank() { return ipAddress_->isBlank(); }

std::uint32_t UpgradeDialog::AddressValue() { return ipAddress_->address(); }

void UpgradeDialog::FocusControl(int id) {
  if (QWidget* widget = control(id)) widget->setFocus(Qt::OtherFocusReason);
}

void UpgradeDialog::SetStatusText(const std::string& text) {
  QString lines = Shown(text);
  lines.remove(QLatin1Char('\r'));
  status_->setPlainText(lines);
}

void UpgradeDialog::AppendStatusText(const std::string& text) {
  QString lines = Shown(text);
  lines.remove(QLatin1Char('\r'));  // lines end in CR LF; the box keeps LF only
  QTextCursor cursor = status_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(lines);
  status_->setTextCursor(cursor);
  // The end of the text, the new line, in view.
  status_->ensureCursorVisible();
  status_->verticalScrollBar()->setValue(status_->verticalScrollBar()->maximum());
}

void UpgradeDialog::SetProgressPos(int percent) {
  // The bar clamps a position outside its range to the nearest end.
  progress_->setValue(percent < 0 ? 0 : (percent > 100 ? 100 : percent));
}

bool UpgradeDialog::IsChecked(int id) {
  auto* box = qobject_cast<QCheckBox*>(control(id));
  return box != nullptr && box->isChecked();
}

void UpgradeDialog::ShowControl(int id, bool visible) {
  if (QWidget* widget = control(id)) widget->setVisible(visible);
}

int UpgradeDialog::DialogMessageBox(const std::string& text, const std::string& caption,
                                    unsigned flags) {
  return ShowMessageBox(this, text, caption, flags);
}

void UpgradeDialog::PostClose() {
  if (running_) {
    closePending_ = true;  // carried out when the Copy handler returns
    return;
  }
  QMetaObject::invokeMethod(this, &UpgradeDialog::reject, Qt::QueuedConnection);
}

void UpgradeDialog::EndDialog(int result) { done(result); }

}  // namespace qvui

namespace qvui {

QString UpgradeDialog::PackageChooserCaption() {
  return QStringLiteral("Choose the upgrade package folder (it holds Target and MainFrame)");
}

void UpgradeDialog::RememberAddress(const std::string& dotted) {
  if (settings_ != nullptr) settings_->SetAddress(dotted);
}

std::optional<std::string> UpgradeDialog::ChoosePackageFolder() {
  // The chooser opens where the last package was, else in the home folder.
  QString start = QDir::homePath();
  if (settings_ != nullptr)
    if (const std::optional<std::string> last = settings_->PackageFolder())
      start = QFile::decodeName(QByteArray::fromStdString(*last));
  const QString folder =
      QFileDialog::getExistingDirectory(this, PackageChooserCaption(), start, chooserOptions_);
  if (folder.isEmpty()) return std::nullopt;  // Cancel
  return QFile::encodeName(QDir::toNativeSeparators(folder)).toStdString();
}

void UpgradeDialog::RememberPackageFolder(const std::string& folder) {
  if (settings_ != nullptr) settings_->SetPackageFolder(folder);
}

}  // namespace qvui
