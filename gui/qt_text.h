#pragma once
#include <QDir>
#include <QString>
#include <string>
#include <string_view>

namespace reelhaul {

// UTF-8 text to the toolkit's strings and back.
inline QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string std_text(const QString& text) { return text.toStdString(); }

// A path picked or dropped in the toolkit, in the platform's own separators.
inline std::string native_path(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

}  // namespace reelhaul
