/*
 * Carries the option boxes, the window size and the list's column widths between runs through
 * QSettings. Restoring starts from the window's current values and replaces only those with a
 * usable stored entry. Saving walks the same key table, so a box is read back under the key it was
 * written to. Restore before any scan, as apply_option_choices requires.
 */
#include "gui/window_settings.h"

#include <QSettings>
#include <QSize>
#include <QVariant>
#include <QVariantList>

#include "gui/main_window.h"

namespace reelhaul {

namespace {

const QString SIZE_KEY = QStringLiteral("window/size");
const QString COLUMNS_KEY = QStringLiteral("list/columnWidths");

// Each option box under its own key, so that a box added later starts from its default.
struct OptionKey {
  const char* key;
  bool OptionChoices::*member;
};
constexpr OptionKey OPTION_KEYS[] = {
    {"options/sameFolder", &OptionChoices::same_folder},
    {"options/byType", &OptionChoices::by_type},
    {"options/relinkedCopy", &OptionChoices::make_relinked_copy},
    {"options/includeSystem", &OptionChoices::include_system},
    {"options/verify", &OptionChoices::verify},
    {"options/usedOnly", &OptionChoices::used_only},
};

}  // namespace

void restore_window_settings(MainWindow& window, QSettings& settings) {
  OptionChoices choices = option_choices(window.model());
  for (const OptionKey& option : OPTION_KEYS) {
    const QVariant value = settings.value(QString::fromLatin1(option.key));
    // An absent key gives an invalid QVariant, whose toBool() is false and would untick a box that
    // starts ticked.
    if (value.isValid()) choices.*option.member = value.toBool();
  }
  apply_option_choices(window.model(), choices);

  const QSize size = settings.value(SIZE_KEY).toSize();
  // With nothing stored, toSize() gives -1 by -1, which isValid() rejects.
  if (size.isValid() && size.width() >= window.minimumWidth() && size.height() >= window.minimumHeight()) {
    window.resize(size);
  }
  const QVariantList widths = settings.value(COLUMNS_KEY).toList();
  // Widths are matched by position, so a list of another length is dropped whole; a single bad
  // width costs only its own column.
  if (widths.size() == COLUMN_COUNT) {
    ColumnWidths wanted = window.column_widths();
    for (int col = 0; col < COLUMN_COUNT; ++col) {
      bool ok = false;
      const int width = widths[col].toInt(&ok);
      if (ok && width >= MIN_COLUMN_WIDTH) wanted[static_cast<std::size_t>(col)] = width;
    }
    window.set_column_widths(wanted);
  }
  window.refresh();
}

void save_window_settings(const MainWindow& window, QSettings& settings) {
  const OptionChoices choices = option_choices(window.model());
  for (const OptionKey& option : OPTION_KEYS)
    settings.setValue(QString::fromLatin1(option.key), choices.*option.member);
  settings.setValue(SIZE_KEY, window.size());
  QVariantList widths;
  for (const int width : window.column_widths()) widths.push_back(width);
  settings.setValue(COLUMNS_KEY, widths);
  // Writes pending changes out now instead of leaving them to QSettings' own timing.
  settings.sync();
}

}  // namespace reelhaul
