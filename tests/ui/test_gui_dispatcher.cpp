// The program's GUI dispatcher: script-thread work runs on the GUI thread, in order, and waiters
// are released at shutdown.
#include "core/Gui_dispatcher_qt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

class TestGuiDispatcher : public QObject {
  Q_OBJECT

private slots:
  void workRunsOnTheGuiThreadInOrder() {
    TQtGuiDispatcher d;
    QVERIFY(d.IsGuiThread());
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<int> order; // GUI thread only
    std::atomic<bool> allOnGui{true};
    std::atomic<int> results{0};

    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        if (i % 2) {
          d.Post([&, i] {
            allOnGui = allOnGui && std::this_thread::get_id() == gui;
            order.push_back(i);
          });
        } else {
          const bool ran = d.RunOnGui([&, i] {
            allOnGui = allOnGui && std::this_thread::get_id() == gui;
            order.push_back(i);
          });
          if (ran) ++results;
        }
      }
    });
    // The GUI thread just runs its event loop, as the program does.
    QTRY_COMPARE_WITH_TIMEOUT(int(order.size()), 50, 10000);
    worker.join();
    QCOMPARE(results.load(), 25);
    QVERIFY(allOnGui);
    QCOMPARE(int(order.size()), 50);
    for (int i = 0; i < 50; ++i)
      QCOMPARE(order[i], i);
  }

  void onTheGuiThreadItRunsAtOnce() {
    TQtGuiDispatcher d;
    bool ran = false;
    QVERIFY(d.RunOnGui([&] { ran = true; }));
    QVERIFY(ran);
  }

  void processPendingServesAWaitingWorker() {
    // The GUI thread waits for the worker without an event loop, draining requests itself.
    TQtGuiDispatcher d;
    std::atomic<bool> done{false};
    int value = 0;
    std::thread worker([&] {
      d.RunOnGui([&] { value = 42; });
      done = true;
    });
    while (!done)
      d.ProcessPending();
    worker.join();
    QCOMPARE(value, 42);
  }

  void closeReleasesWaitersAndRefusesNewWork() {
    TQtGuiDispatcher d;
    std::atomic<int> notRun{0};
    std::atomic<int> queued{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
      workers.emplace_back([&] {
        ++queued;
        if (!d.RunOnGui([] {})) ++notRun;
      });
    // Close without serving: every waiter must come back with "not run".
    while (queued < 4)
      std::this_thread::yield();
    d.Close();
    for (auto &w : workers)
      w.join();
    QCOMPARE(notRun.load(), 4); // no event loop ran, so none of them was served
    bool ran = false;
    std::thread late([&] { ran = d.RunOnGui([] {}); });
    late.join();
    QVERIFY(!ran);
  }
};

QTEST_GUILESS_MAIN(TestGuiDispatcher)
#include "test_gui_dispatcher.moc"
