/*
 * Translates platform message box flags into a modal QMessageBox and the button pressed back into
 * an ID code. The owner and the box on show are held in QPointers, which turn null once their
 * widget is destroyed.
 */
#include "app/ui/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "platform/system/msgbox.h"

namespace ui {

namespace {
QPointer<QWidget> g_owner;
QPointer<QMessageBox> g_shown;
}  // namespace

void SetMessageBoxOwner(QWidget* owner) { g_owner = owner; }

void DismissMessageBox() {
  // Ends the exec() running in ShowMessageBox; a Yes/No box ended this way returns IDOK, neither
  // IDYES nor IDNO.
  if (QMessageBox* box = g_shown.data()) box->done(QMessageBox::Ok);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  using namespace platform;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0u) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  // A modal dialog is preferred to the active window, since it blocks input to the windows beneath
  // it.
  QWidget* owner = g_owner ? g_owner.data() : QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton, owner);
  // Markup characters in the text, such as "<b>", appear literally.
  box.setTextFormat(Qt::PlainText);
  if (g_owner) box.setWindowModality(Qt::WindowModal);
  switch (flags & 0x0Fu) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
  }
  // exec() runs a nested event loop in which a second box can open; restoring the outer one keeps
  // it within DismissMessageBox's reach.
  const QPointer<QMessageBox> outer = g_shown;
  g_shown = &box;
  const int answer = box.exec();
  g_shown = outer;
  switch (answer) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

void InstallMessageBoxHandler() { platform::SetMessageBoxHandler(&ShowMessageBox); }

}  // namespace ui
