// Completion round trip for a 2,000-line script: from the request to the popup's list filled with
// the real server's answer (python3 + jedi), 50 requests after one warm-up, median and worst. For
// comparison the same completions by a plain jedi call inside one python3 (no process boundary, no
// protocol), measured in the same run.

#include "editor/Form_autocompletion.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int Requests = 50;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ui_completion";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// 2,000 lines of a script of the usual kind, then the line being typed.
std::string Script() {
  std::string s = "import os\nimport time\nimport qz_can\n\n";
  for (int i = 0; std::count(s.begin(), s.end(), '\n') < 1998; ++i)
    s += "def step" + std::to_string(i) + "(node, value):\n    result = qz_can.SdoRd(node, 0x2000 + " +
         std::to_string(i) + ", 0)\n    return result * value + len(os.sep)\n\n";
  return s;
}

// Request i ends in "os.p" or "os.pa", as while typing.
std::string Source(const std::string &script, int i) {
  return script + (i % 2 ? "os.pa" : "os.p");
}

struct Figures {
  double Median = 0;
  double Worst = 0;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

void BM_CompletionRoundTrip2000Lines(benchmark::State &state) {
  App();
  DxCompletionServerCommand command = DxCompletionClient::DefaultCommand();
  command.PythonDir = QStringLiteral(VEXO_BIN_DIR "/python");
  TFormAutocompletion form(command);
  int answers = 0;
  QEventLoop loop;
  QObject::connect(&form.Client(), &DxCompletionClient::Proposals, &loop, [&] {
    ++answers;
    loop.quit();
  });
  QTimer patience; // a server that never answers ends the run instead of hanging it
  patience.setSingleShot(true);
  QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
  const std::string script = Script();
  const int line = static_cast<int>(std::count(script.begin(), script.end(), '\n'));
  Figures client;
  for (auto _ : state) {
    std::vector<double> ms;
    for (int i = -1; i < Requests; ++i) {
      const std::string source = Source(script, i + 2);
      const auto start = std::chrono::steady_clock::now();
      form.SendRequest(source, line, static_cast<int>(source.size() - script.size()), "/tmp/bench.py");
      answers = 0;
      patience.start(120000);
      loop.exec();
      patience.stop();
      if (answers == 0) {
        state.SkipWithError("the completion server did not answer");
        return;
      }
      if (i >= 0)
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (form.ListBoxCompletions->count() == 0) {
        state.SkipWithError("no proposals");
        return;
      }
    }
    client = Summarise(ms);
  }
  state.counters["median_ms"] = client.Median;
  state.counters["worst_ms"] = client.Worst;

  // The same completions by jedi alone.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("script.py"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(script.data(), static_cast<qint64>(script.size())) < 0) {
    state.SkipWithError("cannot write the script");
    return;
  }
  file.close();
  QProcess python;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PYTHONPATH"), command.PythonDir);
  python.setProcessEnvironment(env);
  python.start(command.Program, {QStringLiteral("-c"),
                                 QStringLiteral(R"PY(
import statistics, sys, time, jedi
script = open(sys.argv[1]).read()
stubs = [sys.argv[2]]
times = []
for i in range(-1, %1):
    source = script + ("os.pa" if (i + 2) % 2 else "os.p")
    lines = source.split("\n")
    start = time.perf_counter()
    jedi.Script(source, project=jedi.Project("/tmp", added_sys_path=stubs)).complete(len(lines), len(lines[-1]))
    if i >= 0:
        times.append((time.perf_counter() - start) * 1000)
print(statistics.median(times), max(times))
)PY")
                                     .arg(Requests),
                                 path, command.PythonDir + QStringLiteral("/qz/stubs")});
  if (!python.waitForFinished(600000) || python.exitCode() != 0) {
    state.SkipWithError("plain jedi run failed");
    return;
  }
  const QStringList figures = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char(' '));
  if (figures.size() == 2) {
    state.counters["jedi_median_ms"] = figures[0].toDouble();
    state.counters["jedi_worst_ms"] = figures[1].toDouble();
  }
}
BENCHMARK(BM_CompletionRoundTrip2000Lines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
