#pragma once
// The plot windows of the CAN monitor. Each TFormPlot shows the series of one DPlotSession
// (plot/Plot_session.h): RX variables with every received value, SDO variables read at an
// interval, values scripts add. TPlotCanvas draws them with QPainter: each series is first reduced
// to one entry per pixel column (ReduceSeries), so a redraw costs what the width costs, whatever
// the number of samples kept. Live, the last N seconds scroll; paused (by the button, a zoom or a
// pan), every kept sample can be looked at: wheel zooms the time axis around the pointer (with
// Shift the y axis), a drag pans, the cursor reads out time and every series' value there.
//
// TPlotWindows belongs to the monitor window: it opens plot windows (several at once), adds a
// variable to the window used last, hands their configuration (and place on the screen) to the
// monitor's data file before a save and opens them again after a load, marks the data file modified
// when a plot's configuration changes (a window with series closed counts), and opens one when a
// script adds values and none is open.
//
// Threads: GUI thread only; the sessions' threads never touch a widget.

#include "base/App_par.h"
#include "can/Can_monitor.h"
#include "plot/Plot_session.h"

#include <QLineF>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPainter;
class QTreeWidget;
class QTreeWidgetItem;

class TPlotCanvas : public QWidget {
  Q_OBJECT

public:
  explicit TPlotCanvas(DPlotSession &session, QWidget *parent = nullptr);

  // The time range shown: live, the window's last TimeWindow seconds up to now; paused, the one kept.
  bool Live() const { return IsLive; }
  void SetLive(bool live);
  void SetRange(double t0, double t1); // pauses
  void ShowAll();                      // pauses with every kept sample in view
  double T0() const { return ViewT0; }
  double T1() const { return ViewT1; }
  // The cursor's time (NaN: none) and the value of each series there.
  double CursorTime() const { return CursorT; }
  void SetCursorTime(double t);

  // Draws the plot into area: axes, grid, series, filter markers, legend, cursor. naive draws every
  // sample in place of the columns (the benchmark's comparison).
  void Render(QPainter &painter, const QRect &area, bool naive = false);
  bool NaiveDraw = false;

signals:
  void LiveChanged(bool live);

protected:
  void paintEvent(QPaintEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  struct Scale {
    double Lo = 0, Hi = 1;
  };
  void UpdateLiveRange();
  QRect PlotArea(const QRect &area) const;
  double TimeAt(int x) const;

  DPlotSession &Session;
  bool IsLive = true;
  double ViewT0 = 0, ViewT1 = 10;
  double CursorT;
  QRect LastPlot; // the plot area of the last paint (mouse mapping)
  Scale LastShared;
  bool Dragging = false;
  QPoint DragStart;
  double DragT0 = 0, DragT1 = 0, DragY0 = 0, DragY1 = 0;
  std::vector<std::vector<DPlotColumn>> Columns; // per series, reused between paints
  std::map<uint64_t, DPlotColumnCache> Caches;   // live on screen: per series (its Serial)
  std::vector<QRect> Runs;                       // reused between paints
  std::vector<QLineF> Joins;
};

class TFormPlot : public QMainWindow {
  Q_OBJECT

public:
  TFormPlot(DCanMonitor &monitor, DAppPar &par, std::shared_ptr<DPlotHub> hub, QWidget *parent = nullptr);
  ~TFormPlot() override;

  DPlotSession &Session() { return PlotSession; }
  TPlotCanvas *Canvas = nullptr;
  QTreeWidget *Legend = nullptr;
  QAction *ActionLive = nullptr, *ActionShowAll = nullptr;
  QAction *ActionExportPng = nullptr, *ActionExportSvg = nullptr, *ActionExportCsv = nullptr;
  QAction *ActionRemove = nullptr, *ActionColour = nullptr;
  QDoubleSpinBox *SpinWindow = nullptr;
  QCheckBox *CheckAutoY = nullptr;
  QDoubleSpinBox *SpinYMin = nullptr, *SpinYMax = nullptr;
  QLabel *LblCursor = nullptr;

  // Adds a listed variable; false (with a status line) when it cannot be plotted.
  bool AddVariable(int objIndex, int varIndex);
  // The configuration of a data file: series, view and, when it has one, the window's place.
  void ApplyConfig(const DCanPlotConfig &config);
  // The window's place into config (a window never shown has none).
  void StoreGeometry(DCanPlotConfig &config) const;
  // The timer's work: takes new values, refills the legend when series came or went, repaints.
  void Tick();

  // Exports: the visible plot as an image (PNG) or drawing (SVG), the kept samples of the shown
  // series as CSV (one row per sample: time, series, value). False with LastError on failure.
  bool ExportPng(const QString &path, const QSize &size = QSize());
  bool ExportSvg(const QString &path, const QSize &size = QSize());
  bool ExportCsv(const QString &path);
  QString LastError;
  // Hook for the file dialog (filter: "PNG", "SVG", "CSV"); default: QFileDialog.
  std::function<QString(const QString &kind)> AskExportFile;

  static uint32_t ColourFor(int index);

signals:
  // The configuration changed (series, colour, scale, time window, y range), or the window closed
  // with series.
  void Edited();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  // Emits Edited when the configuration is no longer the one seen last.
  void CheckEdited();
  void CreateWidgets();
  void FillLegend();
  void UpdateLegendValues();
  void LegendChanged(QTreeWidgetItem *item, int column);
  void Export(const QString &kind);
  void ApplyViewControls();
  void UpdateCaption();

  DCanMonitor &Monitor;
  DAppPar &Par;
  DPlotSession PlotSession;
  QTimer RedrawTimer;
  DCanPlotConfig Seen; // the configuration as of the last CheckEdited
  int LegendCount = -1;
  bool Filling = false;
};

class TPlotWindows : public QObject {
  Q_OBJECT

public:
  TPlotWindows(DCanMonitor &monitor, DAppPar &par, QWidget *owner);
  ~TPlotWindows() override;

  // A new window, with a data file's configuration when given one (kept inside the screen).
  TFormPlot *NewWindow(const DCanPlotConfig *config = nullptr);
  // Adds the variable to the plot window used last (a new one when none is open).
  TFormPlot *PlotVariable(int objIndex, int varIndex);
  // Before a save: the open windows' configuration into the monitor's list.
  void StoreConfigs();
  // After a load: closes the open windows and opens those of the file.
  void RestoreConfigs();
  void CloseAll();
  std::vector<TFormPlot *> Windows() const;
  DPlotHub &Hub() { return *PlotHub; }

signals:
  // A plot's configuration changed: the monitor's data file is marked modified.
  void Edited();

private:
  void WatchScripts();

  DCanMonitor &Monitor;
  DAppPar &Par;
  QWidget *Owner;
  std::shared_ptr<DPlotHub> PlotHub;
  std::vector<QPointer<TFormPlot>> Open;
  QPointer<TFormPlot> LastUsed;
  QTimer ScriptWatch;
};
