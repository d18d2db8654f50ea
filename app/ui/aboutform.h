#pragma once
// The about dialog: the program's version, the maker's e-mail address and the
// program's web page, both opened by the desktop when clicked.
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace ui {

// Settings values under the program's key that hold the two addresses.
inline constexpr const char* kMailValue = "szMail";
inline constexpr const char* kWebValue = "szWeb";

// The addresses used when the settings hold none: the build's options
// (KV_WEB_ADDRESS, KV_MAIL_ADDRESS); without a web address, the README
// installed beside the program's data (share/doc/kelvidor), else the one of
// the source tree it was built from; without an e-mail address, none (the
// dialog then shows no e-mail row).
std::string DefaultWebAddress();
std::string DefaultMailAddress();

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
