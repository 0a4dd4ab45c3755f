/*
 * Builds the path of the bench file shipped beside the executable.
 */
#include "core/App_paths.h"

#include "base/App_util.h"

#include <QDir>

namespace vexo {

QString DefaultBenchFile() {
  return QDir(QString::fromStdString(ExeDir())).filePath(QStringLiteral("examples/bench.ini"));
}

} // namespace vexo
