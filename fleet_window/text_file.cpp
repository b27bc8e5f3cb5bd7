// Whole files of text the window reads and writes: lists, exports.
#include "fleet_window/text_file.h"

#include <QByteArray>
#include <QFile>
#include <filesystem>
#include <fstream>

namespace ostrel {

bool WriteTextFile(const QString& path, const std::string& content) {
  // Binary mode keeps line ends as given; an existing file is emptied first.
  std::ofstream out(std::filesystem::path(path.toStdString()), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a full disk may show only now; the result is read afterwards.
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> ReadTextFile(const QString& path) {
  QFile file(path);
  // An empty file gives an empty string, not nullopt.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace ostrel
