#pragma once
// One running kelvidor per user: later starts hand their command line to it
// over a local socket in the user's runtime folder.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace ui {

// Hand-off texts begin with this prefix (ten characters with the blank).
inline constexpr char kHandOffPrefix[] = "Kelvidor: ";
// Longer hand-off texts are refused.
inline constexpr qsizetype kMaxHandOff = 64 * 1024;

// The folder of the instance socket and lock: the user's runtime folder
// (platform::RuntimeFolder: $XDG_RUNTIME_DIR when it is a folder of the
// user's own, 0700 and not a link, else a private folder in /tmp); empty when
// none is usable.
QString InstanceFolder();

// The command line of the arguments after the program name, as a shell verb
// passes it: every argument in double quotes, separated by blanks.
QByteArray RawCommandLine(const std::vector<std::string>& args);

// The path a hand-off text names: the text without the prefix and the opening
// double quote, and without its last character. Empty for anything else.
std::string HandOffPath(const QByteArray& text);

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role {
    First,      // this process runs; hand-offs arrive through HandOffReceived
    HandedOff,  // another instance runs and has been given the text
    Alone,      // no socket can be used: this process runs without hand-offs
  };

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // Under the per-user instance lock: gives handOff to the running instance,
  // or becomes the running instance.
  Role Start(const QByteArray& handOff);

 signals:
  // A later start's hand-off text (the running instance's side).
  void HandOffReceived(const QByteArray& text);

 private:
  void Accept();

  QLocalServer* server_ = nullptr;
};

}  // namespace ui
