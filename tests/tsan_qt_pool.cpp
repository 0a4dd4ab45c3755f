// Linked into window tests and the program of ThreadSanitizer builds only. Debian's Qt is not instrumented,
// so two of its pool threads handing data to each other (image conversion, thread naming) look like races the
// checker cannot attribute. One pool thread still runs Qt's pooled work, just without that noise;
// none of our code uses the global pool.
#include <QThreadPool>

namespace {
const bool PoolLimited = [] {
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  return true;
}();
} // namespace
