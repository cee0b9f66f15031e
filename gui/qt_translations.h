#pragma once

class QTranslator;

namespace reelhaul {

// Loads Qt's own Japanese texts (its buttons, the file dialog), as the window's own texts are
// Japanese whatever the system's language: qtbase_ja from the program's resources where a build
// embeds it (":/translations"), else from Qt's translations folder (on Debian, the package
// qt6-translations-l10n). Returns the installed translator, owned by the application, or null
// when no translation was found: Qt's texts then stay English.
QTranslator* install_qt_translations();

}  // namespace reelhaul
