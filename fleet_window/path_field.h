// The chosen file's path in a one-line field that always shows its end, the file name.
#pragma once

#include <QFontMetrics>
#include <QLineEdit>
#include <QString>

namespace ostrel {

// `path` as it fits in `width` pixels: whole, or "…" and as many of its last folders as fit
// with the whole file name; a file name too long itself keeps its end.
QString PathTail(const QString& path, const QFontMetrics& metrics, int width);

// Read-only. Without the focus it shows PathTail; with it, the whole path to select or scroll.
// The whole path is also its tooltip.
class PathField final : public QLineEdit {
 public:
  explicit PathField(QWidget* parent = nullptr);

  void SetPath(const QString& path);
  const QString& Path() const { return path_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Show();
  int TextWidth() const;

  QString path_;
  bool focused_ = false;
};

}  // namespace ostrel
