/*
 * Tries the folders in order and keeps the first translation that loads; the translator's parent
 * is the application object, which must therefore exist before the call.
 */
#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace reelhaul {

QTranslator* install_qt_translations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  for (const QString& folder : {QStringLiteral(":/translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (translator->load(QStringLiteral("qtbase_ja"), folder)) {
      QCoreApplication::installTranslator(translator);
      return translator;
    }
  }
  delete translator;
  return nullptr;
}

}  // namespace reelhaul
