#pragma once
// The about dialog: the program's name, what it does, its version and
// licence, the maker's e-mail address, the project's web page and a link to
// the user documentation, the last three opened by the desktop when clicked.
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace ui {

// Settings values under the program's key that hold the two addresses.
inline constexpr const char* kMailValue = "szMail";
inline constexpr const char* kWebValue = "szWeb";

// The addresses used when the settings hold none: the build's options
// (KV_WEB_ADDRESS, else KV_PROJECT_URL; KV_MAIL_ADDRESS); without one the
// dialog shows no row for it.
std::string DefaultWebAddress();
std::string DefaultMailAddress();
// The user documentation (KV_USER_GUIDE: by default the manual page) and the
// licence's name (KV_LICENSE), build options.
std::string UserGuideAddress();
std::string LicenceName();

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  // Reads the two addresses and runs ShowVersionText.
  explicit TAboutForm(QWidget* parent = nullptr);

  // The version built into the program (at most 19 characters).
  void ShowVersionText();
  // AboutBtnClick without the showing: title and labels from LangStrings.
  void ApplyAboutTexts();

  // Handlers of the two clickable labels.
  void MailClick();
  void WebClick();
  void GuideClick();
  void MailMouseEnter() { HotLabelEnter(mail_); }
  void MailMouseLeave() { HotLabelLeave(mail_); }
  void WebMouseEnter() { HotLabelEnter(web_); }
  void WebMouseLeave() { HotLabelLeave(web_); }

  const std::string& mailAddress() const { return mailAddress_; }
  const std::string& webAddress() const { return webAddress_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitToTexts();
  static void HotLabelEnter(QLabel* label);
  static void HotLabelLeave(QLabel* label);

  QLabel* name_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* lbLicence_ = nullptr;
  QLabel* licence_ = nullptr;
  QLabel* guide_ = nullptr;
  QLabel* lbVersion_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* lbEmail_ = nullptr;
  QLabel* mail_ = nullptr;
  QLabel* lbWeb_ = nullptr;
  QLabel* web_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::string mailAddress_;
  std::string webAddress_;
};

}  // namespace ui
