#include "app/ui/aboutform.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "texts/texts.h"
#include "app/settings.h"
#include "platform/system/msgbox.h"
#include "platform/system/paths.h"
#include "platform/store/registry.h"
#include "platform/system/textfield.h"

#ifndef KV_VERSION
#define KV_VERSION ""
#endif
#ifndef KV_WEB_ADDRESS
#define KV_WEB_ADDRESS ""
#endif
#ifndef KV_MAIL_ADDRESS
#define KV_MAIL_ADDRESS ""
#endif
#ifndef KV_PROJECT_URL
#define KV_PROJECT_URL ""
#endif
#ifndef KV_LICENSE
#define KV_LICENSE ""
#endif
#ifndef KV_USER_GUIDE
#define KV_USER_GUIDE "man:kelvidor(1)"
#endif

namespace ui {

using namespace texts;

namespace {

// Texts of the dialog are built in buffers of 100 bytes: the title takes up
// to 99, a label's text 97 and " :".
constexpr std::size_t kTitleMax = 99;
constexpr std::size_t kLabelTextMax = 97;
constexpr std::size_t kVersionMax = 19;
// Stored texts are read into 256 bytes, like the other settings.
constexpr platform::DWORD kAddressBuffer = 256;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Cut(const std::string& s, std::size_t max) { return s.substr(0, platform::Utf8CutLength(s, max)); }

// A non-empty text value under the settings key, else fallback.
std::string ReadAddress(const platform::RegKey& key, const char* name, const std::string& fallback) {
  const std::optional<std::string> value = key.Text(name, kAddressBuffer);
  return value && !value->empty() ? *value : fallback;
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

std::string DefaultWebAddress() { return *KV_WEB_ADDRESS ? KV_WEB_ADDRESS : KV_PROJECT_URL; }

std::string UserGuideAddress() { return KV_USER_GUIDE; }

std::string LicenceName() { return KV_LICENSE; }

std::string DefaultMailAddress() { return KV_MAIL_ADDRESS; }

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  name_ = MakeLabel(this, "ProgramName");
  name_->setText(QStringLiteral("Kelvidor"));
  QFont nameFont = name_->font();
  nameFont.setBold(true);
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
  name_->setFont(nameFont);
  description_ = MakeLabel(this, "Description");
  lbVersion_ = MakeLabel(this, "LbVersion");
  lbLicence_ = MakeLabel(this, "LbLicence");
  licence_ = MakeLabel(this, "Licence");
  licence_->setText(Q(LicenceName()));
  // A link as the desktop shows links: the user documentation is what a
  // reader of this dialog looks for.
  guide_ = new QLabel(this);
  guide_->setObjectName(QStringLiteral("UserGuide"));
  guide_->setTextFormat(Qt::RichText);
  guide_->setOpenExternalLinks(false);
  guide_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(guide_, &QLabel::linkActivated, this, [this] { GuideClick(); });
  version_ = MakeLabel(this, "Version");
  lbEmail_ = MakeLabel(this, "LbEmail");
  mail_ = MakeLabel(this, "Mail");
  lbWeb_ = MakeLabel(this, "LbWeb");
  web_ = MakeLabel(this, "Web");
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("Ok");
  ok_->setDefault(true);
  for (QLabel* hot : {mail_, web_}) {
    hot->setCursor(Qt::PointingHandCursor);
    hot->installEventFilter(this);
    HotLabelLeave(hot);
  }

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->addWidget(lbVersion_, 0, 0);
  grid->addWidget(version_, 0, 1);
  grid->addWidget(lbLicence_, 1, 0);
  grid->addWidget(licence_, 1, 1);
  grid->addWidget(lbEmail_, 2, 0);
  grid->addWidget(mail_, 2, 1);
  grid->addWidget(lbWeb_, 3, 0);
  grid->addWidget(web_, 3, 1);
  grid->setColumnStretch(1, 1);
  auto* top = new QVBoxLayout(this);
  top->addWidget(name_);
  top->addWidget(description_);
  top->addSpacing(6);
  top->addLayout(grid);
  top->addSpacing(6);
  top->addWidget(guide_);
  top->addStretch(1);
  top->addWidget(ok_, 0, Qt::AlignHCenter);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  platform::RegKey key;
  key.Open(platform::HKEY_LOCAL_MACHINE, app::kSettingsKey, platform::KEY_QUERY_VALUE);
  mailAddress_ = ReadAddress(key, kMailValue, DefaultMailAddress());
  webAddress_ = ReadAddress(key, kWebValue, DefaultWebAddress());
  mail_->setText(Q(mailAddress_));
  web_->setText(Q(webAddress_));
  // No address, no row.
  lbEmail_->setVisible(!mailAddress_.empty());
  mail_->setVisible(!mailAddress_.empty());
  lbWeb_->setVisible(!webAddress_.empty());
  web_->setVisible(!webAddress_.empty());
  lbLicence_->setVisible(!LicenceName().empty());
  licence_->setVisible(!LicenceName().empty());
  guide_->setVisible(!UserGuideAddress().empty());

  ShowVersionText();
  FitToTexts();
}

void TAboutForm::FitToTexts() {
  // A fixed border; the design's client area, or more for longer texts.
  // The labels of a hidden dialog do not tell its layouts of new texts:
  // activation measures everything again.
  layout()->invalidate();
  layout()->activate();
  setFixedSize(sizeHint().expandedTo(QSize(219, 120)));
}

void TAboutForm::ShowVersionText() { version_->setText(Q(Cut(KV_VERSION, kVersionMax))); }

void TAboutForm::ApplyAboutTexts() {
  std::string title;
  for (char c : LangStrings[kTextAbout])
    if (c != '&') title += c;
  setWindowTitle(Q(Cut(title, kTitleMax)));
  lbVersion_->setText(Q(Cut(LangStrings[kTextVersionLabel], kLabelTextMax) + " :"));
  lbEmail_->setText(Q(Cut(LangStrings[kTextMailLabel], kLabelTextMax) + " :"));
  lbWeb_->setText(Q(Cut(LangStrings[kTextWebLabel], kLabelTextMax) + " :"));
  lbLicence_->setText(Q(Cut(LangStrings[kTextLicenceLabel], kLabelTextMax) + " :"));
  description_->setText(Q(LangStrings[kTextProgramDescription]));
  description_->setVisible(!LangStrings[kTextProgramDescription].empty());
  // A language file of an older version has no caption for the link: the address stands for itself.
  const QString guide = Q(LangStrings[kTextUserGuide].empty() ? UserGuideAddress() : LangStrings[kTextUserGuide]);
  guide_->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(Q(UserGuideAddress()).toHtmlEscaped(), guide.toHtmlEscaped()));
  FitToTexts();
}

void TAboutForm::MailClick() {
  // Shown also in silent mode; the dialog stays open.
  if (!QDesktopServices::openUrl(QUrl(Q("mailto:" + mailAddress_), QUrl::TolerantMode)))
    platform::MessageBox(LangStrings[kTextCannotStartMail], "Kelvidor", platform::MB_OK);
}

void TAboutForm::GuideClick() {
  if (!QDesktopServices::openUrl(QUrl(Q(UserGuideAddress()), QUrl::TolerantMode)))
    platform::MessageBox(LangStrings[kTextCannotOpenPage], "Kelvidor", platform::MB_OK);
}

void TAboutForm::WebClick() {
  if (!QDesktopServices::openUrl(QUrl(Q(webAddress_), QUrl::TolerantMode)))
    platform::MessageBox(LangStrings[kTextCannotOpenPage], "Kelvidor", platform::MB_OK);
}

// The colours come from the palette of the dialog (the desktop's theme): the
// link colour under the mouse, the text colour otherwise.
void TAboutForm::HotLabelEnter(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, label->parentWidget()->palette().color(QPalette::Link));
  label->setPalette(palette);
  QFont font = label->font();
  font.setBold(true);
  font.setUnderline(true);
  label->setFont(font);
}

void TAboutForm::HotLabelLeave(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, label->parentWidget()->palette().color(QPalette::WindowText));
  label->setPalette(palette);
  QFont font = label->font();
  font.setBold(false);
  font.setUnderline(false);
  label->setFont(font);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mail_ || watched == web_) {
    const bool isMail = watched == mail_;
    switch (event->type()) {
      case QEvent::Enter:
        isMail ? MailMouseEnter() : WebMouseEnter();
        break;
      case QEvent::Leave:
        isMail ? MailMouseLeave() : WebMouseLeave();
        break;
      case QEvent::MouseButtonRelease:
        // A click: the left button released over the label.
        if (const auto* mouse = static_cast<QMouseEvent*>(event);
            mouse->button() == Qt::LeftButton && static_cast<QLabel*>(watched)->rect().contains(mouse->position().toPoint())) {
          isMail ? MailClick() : WebClick();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace ui
