#pragma once
// TFormTerminal: a serial terminal on the program's serial port (TDmoComAsi). Everything received
// is shown (also while the window is hidden); every typed key goes to the port as one character.
// Clear, Save and Save as (atomic write of everything received since the last Clear, also the lines
// the view no longer keeps), and three status lights (RxD, TxD, Err) that
// blink on port activity and errors while the window shows.
//
// Threads: GUI thread only; the port delivers its chunks on this thread.

#include "script/Dx_terminal_log.h"
#include "terminal/Frame_syn_edit.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <functional>

class DAppPar;
class TDmoComAsi;

// A round status light: lit or unlit colour.
class TDxStatusLight : public QLabel {
public:
  TDxStatusLight(const QColor &lit, const QColor &unlit, QWidget *parent = nullptr);
  void SetLit(bool lit);
  bool IsLit() const { return Lit; }

private:
  QColor LitColour, UnlitColour;
  bool Lit = false;
};

class TFormTerminal : public QMainWindow {
  Q_OBJECT

public:
  // com: the serial data module, or nullptr (then the window only shows text).
  explicit TFormTerminal(TDmoComAsi *com, QWidget *parent = nullptr);
  ~TFormTerminal() override;

  TFrameSynEdit *SeTerm = nullptr;
  QAction *ActionSave = nullptr;
  QAction *ActionSaveAs = nullptr;
  QAction *ActionClear = nullptr;
  // Local echo: what the user types shows in the view in its own colour, for devices that do not
  // echo (on by default; kept in the settings).
  QAction *ActionLocalEcho = nullptr;
  TDxStatusLight *ApdStatusLightRxD = nullptr;
  TDxStatusLight *ApdStatusLightTxD = nullptr;
  TDxStatusLight *ApdStatusLightErr = nullptr;
  QString LogFileName;

  // A received chunk (the port calls it).
  void AppendText(const char *text, size_t length);
  void ActionClearExecute();
  void ActionSaveExecute() { SaveLog(false); }
  void ActionSaveAsExecute() { SaveLog(true); }
  // Asks for the log's file name; the default is the save dialog. Returns empty when cancelled.
  std::function<QString()> AskFileName;
  // Form state: section "TFormTerminal".
  void StoreSettings(DAppPar &par);
  void RestoreSettings(const DAppPar &par);
  // The module lost its port object (it is being destroyed first): send nothing from now on.
  void DetachCom();
  // Looks at the port's counters now (the light timer does it otherwise).
  void UpdateLights();

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void SaveLog(bool saveAs);
  void SeTermKeyPress(char c);

  TDmoComAsi *Com = nullptr;
  // Everything received since the last Clear: Save writes all of it, not only what the view keeps.
  DxTerminalLog Received;
  QString BaseCaption;
  QString SaveDir;
  QTimer LightTimer;
  uint32_t SeenRx = 0, SeenTx = 0, SeenErr = 0;
};
