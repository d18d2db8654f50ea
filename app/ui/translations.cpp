/*
 * Keeps at most one Qt translator installed for the whole application, held with its locale in
 * function statics, so that a change of language first takes out the old catalogue.
 */
#include "app/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace ui {

bool UseQtTranslations(const std::string& locale) {
  static std::unique_ptr<QTranslator> installed;
  static std::string current;
  if (installed && locale == current) return true;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // Kept even when no catalogue loads; the shortcut above also needs installed, so a failed locale
  // is tried again.
  current = locale;
  if (locale.empty() || locale == "en") return false;
  auto translator = std::make_unique<QTranslator>();
  // "qt_<locale>" gathers the catalogues of every Qt module.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString name = QString::fromStdString(locale);
  if (!translator->load(QStringLiteral("qt_") + name, folder) &&
      !translator->load(QStringLiteral("qtbase_") + name, folder))
    return false;
  QCoreApplication::installTranslator(translator.get());
  // installTranslator takes no ownership, so the static keeps the object alive.
  installed = std::move(translator);
  return true;
}

}  // namespace ui
