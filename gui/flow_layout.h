#pragma once
#include <QLayout>
#include <QList>

namespace reelhaul {

// Lays its widgets out left to right and starts a new line where the next one would not fit, so
// that a row of check boxes stays readable in a narrow window.
class FlowLayout : public QLayout {
 public:
  // `spacing`: the gap between neighbours on a line; `line_spacing`: between lines.
  FlowLayout(int spacing, int line_spacing);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // A gap before the next widget, on top of the spacing (ignored at the start of a line).
  void addSpacing(int size) { pending_gap_ += size; }

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  QList<int> gaps_;  // extra gap before each item
  int spacing_;
  int line_spacing_;
  int pending_gap_ = 0;
};

}  // namespace reelhaul
