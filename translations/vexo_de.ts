<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>AppGuiUtil</name>
    <message>
        <source>No web browser was found to show
%1</source>
        <translation>Es wurde kein Webbrowser gefunden, der dies zeigen kann:
%1</translation>
    </message>
</context>
<context>
    <name>BusStats</name>
    <message>
        <source>%1 frames/s, load %2 %</source>
        <translation>%1 Frames/s, Last %2 %</translation>
    </message>
    <message>
        <source>, %1 error frames</source>
        <translation>, %1 Fehlerframes</translation>
    </message>
    <message>
        <source>, %1 overruns</source>
        <translation>, %1 Überläufe</translation>
    </message>
    <message>
        <source>, %1 lost</source>
        <translation>, %1 verloren</translation>
    </message>
    <message>
        <source> at %1 kBit/s</source>
        <translation> bei %1 kBit/s</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>vexo: --convert needs two files: --convert IN OUT
</source>
        <translation>vexo: --convert braucht zwei Dateien: --convert EIN AUS
</translation>
    </message>
    <message>
        <source>vexo: unknown option &quot;%1&quot;
See vexo --help.
</source>
        <translation>vexo: unbekannte Option &quot;%1&quot;
Siehe vexo --help.
</translation>
    </message>
    <message>
        <source>vexo: handed over to the running instance, which keeps its own set-up; not applied there: %1
</source>
        <translation>vexo: an die laufende Instanz übergeben, die ihre eigene Einrichtung behält; dort nicht angewandt: %1
</translation>
    </message>
    <message>
        <source>vexo: there is no display to show the windows on (DISPLAY and WAYLAND_DISPLAY are not set).
Start it in a graphical session, or run a script without windows:
  vexo [--sim[=BENCH]] -x FILE --console
See vexo --help.
</source>
        <translation>vexo: Es gibt keine Anzeige für die Fenster (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt).
Starten Sie das Programm in einer grafischen Sitzung oder führen Sie ein Skript ohne Fenster aus:
  vexo [--sim[=BENCH]] -x DATEI --console
Siehe vexo --help.
</translation>
    </message>
    <message>
        <source>Usage: vexo [options]

  /s, -s          start hidden in the notification area
  /x, -x FILE     run the script FILE at start; the program ends with the script
  --sim[=BENCH]   use the simulated bench (default: examples/bench.ini beside the program)
  --console       run on its own without a window: script output goes to stdout and
                  stderr, the exit status is 0 after a successful run and 1 otherwise
  --record FILE   record every frame the CAN interfaces receive and the program sends
                  into FILE for the whole run (format by extension: .log, .asc, .trc,
                  .blf)
  --record-split SIZE
                  with --record: go on in FILE_001, FILE_002, ... each time the file
                  reaches SIZE bytes (K, M, G: KiB, MiB, GiB), without losing a frame
  --convert IN OUT
                  convert the trace IN into OUT, formats by extension (candump .log,
                  Vector .asc and .blf, PEAK .trc); exit status 1 when records were
                  skipped, 2 when a file cannot be read or written
  --pytest PATH... [-- OPTIONS]
                  run the pytest tests in PATH (files or folders) without a window, with
                  the qz test bench plugin; OPTIONS go to pytest (--junitxml=FILE, -k, -x,
                  -q, ...); the exit status is pytest&apos;s: 0 all passed, 1 failures,
                  2 interrupted (Ctrl+C, SIGTERM: the report is written), 5 no tests
  --help          show this text
  --version       show the program&apos;s version

Environment:
  VEXO_DEBUG=N    with N above 0, diagnostics on stderr (as DebugLevel in the settings)
</source>
        <translation>Aufruf: vexo [Optionen]

  /s, -s          versteckt im Infobereich starten
  /x, -x DATEI    das Skript DATEI beim Start ausführen; das Programm endet mit dem Skript
  --sim[=BENCH]   den simulierten Prüfstand verwenden (Vorgabe: examples/bench.ini neben dem Programm)
  --console       ohne Fenster laufen: Skriptausgaben gehen nach stdout und stderr,
                  der Exit-Status ist 0 nach einem erfolgreichen Lauf, sonst 1
  --record DATEI  jeden von den CAN-Schnittstellen empfangenen und vom Programm gesendeten
                  Frame während des ganzen Laufs in DATEI aufzeichnen (Format nach Endung:
                  .log, .asc, .trc, .blf)
  --record-split GRÖSSE
                  mit --record: in DATEI_001, DATEI_002, ... weiterschreiben, sobald die Datei
                  GRÖSSE Bytes erreicht (K, M, G: KiB, MiB, GiB), ohne einen Frame zu verlieren
  --convert EIN AUS
                  den Mitschnitt EIN nach AUS umwandeln, Formate nach Endung (candump .log,
                  Vector .asc und .blf, PEAK .trc); Exit-Status 1, wenn Einträge übersprungen
                  wurden, 2, wenn eine Datei nicht gelesen oder geschrieben werden kann
  --pytest PFAD... [-- OPTIONEN]
                  die pytest-Tests in PFAD (Dateien oder Ordner) ohne Fenster ausführen, mit
                  dem Prüfstand-Plugin von qz; OPTIONEN gehen an pytest (--junitxml=DATEI, -k,
                  -x, -q, ...); der Exit-Status ist der von pytest: 0 alle bestanden,
                  1 Fehlschläge, 2 abgebrochen (Strg+C, SIGTERM: der Bericht wird geschrieben),
                  5 keine Tests
  --help          diesen Text anzeigen
  --version       die Version des Programms anzeigen

Umgebung:
  VEXO_DEBUG=N    mit N über 0 Diagnosen auf stderr (wie DebugLevel in den Einstellungen)
</translation>
    </message>
</context>
<context>
    <name>DCanLinux</name>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>transmit timeout</source>
        <translation>Sende-Timeout</translation>
    </message>
    <message>
        <source>no answer in time</source>
        <translation>keine Antwort in der Zeit</translation>
    </message>
    <message>
        <source>device cannot be opened</source>
        <translation>Gerät lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>adapter does not reply</source>
        <translation>Adapter antwortet nicht</translation>
    </message>
    <message>
        <source>adapter refused the command</source>
        <translation>Adapter hat den Befehl abgelehnt</translation>
    </message>
    <message>
        <source>device lost</source>
        <translation>Gerät verloren</translation>
    </message>
    <message>
        <source>bit rate not possible</source>
        <translation>Bitrate nicht möglich</translation>
    </message>
    <message>
        <source>the kernel has no CAN support (address family not supported)</source>
        <translation>der Kernel hat keine CAN-Unterstützung (Adressfamilie nicht unterstützt)</translation>
    </message>
    <message>
        <source>network interface is down</source>
        <translation>Netzwerkschnittstelle ist abgeschaltet</translation>
    </message>
    <message>
        <source>no such network interface</source>
        <translation>keine solche Netzwerkschnittstelle</translation>
    </message>
    <message>
        <source>transmit queue full</source>
        <translation>Sendewarteschlange voll</translation>
    </message>
    <message>
        <source>bus-off</source>
        <translation>Bus-Off</translation>
    </message>
    <message>
        <source>error passive</source>
        <translation>Error Passive</translation>
    </message>
    <message>
        <source>error warning</source>
        <translation>Error Warning</translation>
    </message>
    <message>
        <source>controller overrun</source>
        <translation>Controller-Überlauf</translation>
    </message>
    <message>
        <source>listen-only: no transmit</source>
        <translation>Nur Mithören: kein Senden</translation>
    </message>
    <message>
        <source>no driver or device configured</source>
        <translation>kein Treiber oder Gerät eingestellt</translation>
    </message>
    <message>
        <source>bus errors</source>
        <translation>Busfehler</translation>
    </message>
    <message>
        <source>error %d</source>
        <translation>Fehler %d</translation>
    </message>
    <message>
        <source>no device configured</source>
        <translation>kein Gerät eingestellt</translation>
    </message>
    <message>
        <source>bit rate %d kBit/s not possible</source>
        <translation>Bitrate %d kBit/s nicht möglich</translation>
    </message>
    <message>
        <source>tty rate %d not supported</source>
        <translation>tty-Baudrate %d nicht unterstützt</translation>
    </message>
    <message>
        <source>cannot open (%s)</source>
        <translation>kann nicht geöffnet werden (%s)</translation>
    </message>
    <message>
        <source>cannot set the tty (%s)</source>
        <translation>tty kann nicht eingestellt werden (%s)</translation>
    </message>
    <message>
        <source>not a tty (%s)</source>
        <translation>kein tty (%s)</translation>
    </message>
    <message>
        <source>adapter has no time stamps; host time used</source>
        <translation>Adapter hat keine Zeitstempel; Zeit des Rechners verwendet</translation>
    </message>
    <message>
        <source>adapter refused the set-up</source>
        <translation>Adapter hat die Einstellung abgelehnt</translation>
    </message>
    <message>
        <source>open at %d kBit/s, listen-only</source>
        <translation>offen mit %d kBit/s, nur Mithören</translation>
    </message>
    <message>
        <source>open at %d kBit/s</source>
        <translation>offen mit %d kBit/s</translation>
    </message>
    <message>
        <source>lost (%s)</source>
        <translation>verloren (%s)</translation>
    </message>
    <message>
        <source>lost (hang-up)</source>
        <translation>verloren (Verbindung beendet)</translation>
    </message>
    <message>
        <source>no interface configured</source>
        <translation>keine Schnittstelle eingestellt</translation>
    </message>
    <message>
        <source>interface is down (bring it up: ip link set %s up type can bitrate &lt;bit/s&gt;)</source>
        <translation>Schnittstelle ist abgeschaltet (einschalten mit: ip link set %s up type can bitrate &lt;bit/s&gt;)</translation>
    </message>
    <message>
        <source>open</source>
        <translation>offen</translation>
    </message>
    <message>
        <source>, not a CAN interface</source>
        <translation>, keine CAN-Schnittstelle</translation>
    </message>
    <message>
        <source>, interface is down</source>
        <translation>, Schnittstelle ist abgeschaltet</translation>
    </message>
    <message>
        <source>, state %s</source>
        <translation>, Zustand %s</translation>
    </message>
    <message>
        <source>the bit rate belongs to the network interface (ip link), not changed</source>
        <translation>die Bitrate gehört zur Netzwerkschnittstelle (ip link), nicht geändert</translation>
    </message>
    <message>
        <source>transmit failed: </source>
        <translation>Senden fehlgeschlagen: </translation>
    </message>
    <message>
        <source>error active again</source>
        <translation>wieder Error Active</translation>
    </message>
    <message>
        <source>controller restarted</source>
        <translation>Controller neu gestartet</translation>
    </message>
    <message>
        <source>interface went down</source>
        <translation>Schnittstelle wurde abgeschaltet</translation>
    </message>
</context>
<context>
    <name>DCanMonitor</name>
    <message>
        <source>ERROR: Recording &quot;%s&quot;: %s</source>
        <translation>ERROR: Aufzeichnung &quot;%s&quot;: %s</translation>
    </message>
    <message>
        <source>OK: Recording &quot;%s&quot; ended: %llu frames written, %llu dropped.</source>
        <translation>OK: Aufzeichnung &quot;%s&quot; beendet: %llu Frames geschrieben, %llu verworfen.</translation>
    </message>
    <message>
        <source>OK: Recording into &quot;%s&quot;.</source>
        <translation>OK: Aufzeichnung in &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>OK: CAN-ParallelPort interface was initialized (Mode=%s).</source>
        <translation>OK: CAN-Parallelport-Schnittstelle wurde initialisiert (Modus=%s).</translation>
    </message>
    <message>
        <source>INFO: CAN-ParallelPort - %s</source>
        <translation>INFO: CAN-Parallelport - %s</translation>
    </message>
    <message>
        <source>INFO: CAN-ParallelPort - not available</source>
        <translation>INFO: CAN-Parallelport - nicht verfügbar</translation>
    </message>
    <message>
        <source>INFO: CAN-ParallelPort - disabled</source>
        <translation>INFO: CAN-Parallelport - deaktiviert</translation>
    </message>
    <message>
        <source>OK: CAN-USB interface was initialized.</source>
        <translation>OK: CAN-USB-Schnittstelle wurde initialisiert.</translation>
    </message>
    <message>
        <source>INFO: CAN-USB - not found</source>
        <translation>INFO: CAN-USB - nicht gefunden</translation>
    </message>
    <message>
        <source>OK: Linux CAN interface was initialized (%s).</source>
        <translation>OK: Linux-CAN-Schnittstelle wurde initialisiert (%s).</translation>
    </message>
    <message>
        <source>INFO: Linux CAN - %s</source>
        <translation>INFO: Linux-CAN - %s</translation>
    </message>
    <message>
        <source>ERROR: Timeout at transmition of the CAN-Object &quot;%s&quot;.</source>
        <translation>ERROR: Zeitüberschreitung beim Senden des CAN-Objekts &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>OK: CAN-Object &quot;%s&quot; was transmited.</source>
        <translation>OK: CAN-Objekt &quot;%s&quot; wurde gesendet.</translation>
    </message>
    <message>
        <source>OK: CAN-Object &quot;%s&quot; was received on request.</source>
        <translation>OK: CAN-Objekt &quot;%s&quot; wurde auf Anforderung empfangen.</translation>
    </message>
    <message>
        <source>ERROR: Timeout at transmition of the remote frame &quot;%s&quot;.</source>
        <translation>ERROR: Zeitüberschreitung beim Senden des Remote-Frames &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>ERROR: Timeout at receiving remote frame &quot;%s&quot;.</source>
        <translation>ERROR: Zeitüberschreitung beim Empfang des Remote-Frames &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>ERROR: [CAN] - %s</source>
        <translation>ERROR: [CAN] - %s</translation>
    </message>
    <message>
        <source>TEST1: Data was &quot;transmited&quot;... (Counter=%d)</source>
        <translation>TEST1: Daten wurden &quot;gesendet&quot;... (Zähler=%d)</translation>
    </message>
    <message>
        <source>ERROR: CAN receive buffer full, %llu frames dropped</source>
        <translation>ERROR: CAN-Empfangspuffer voll, %llu Frames verworfen</translation>
    </message>
    <message>
        <source>ERROR: File &quot;%s&quot; can&apos;t be opened !</source>
        <translation>ERROR: Datei &quot;%s&quot; kann nicht geöffnet werden!</translation>
    </message>
    <message>
        <source>OK: File &quot;%s&quot; was loaded.</source>
        <translation>OK: Datei &quot;%s&quot; wurde geladen.</translation>
    </message>
    <message>
        <source>ERROR: File &quot;%s&quot; can&apos;t be saved.</source>
        <translation>ERROR: Datei &quot;%s&quot; kann nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>OK: File &quot;%s&quot; was saved.</source>
        <translation>OK: Datei &quot;%s&quot; wurde gespeichert.</translation>
    </message>
    <message>
        <source>INFO: Variables not defined.</source>
        <translation>INFO: Keine Variablen definiert.</translation>
    </message>
    <message>
        <source>ERROR: Error during reading of the SDO-Variable &quot;%s&quot;.</source>
        <translation>ERROR: Fehler beim Lesen der SDO-Variablen &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>OK: SDO-Variable &quot;%s&quot; was read.</source>
        <translation>OK: SDO-Variable &quot;%s&quot; wurde gelesen.</translation>
    </message>
    <message>
        <source>ERROR: Error during reading of the SDO-Object &quot;%s&quot;.</source>
        <translation>ERROR: Fehler beim Lesen des SDO-Objekts &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>OK: SDO-Object &quot;%s&quot; was read.</source>
        <translation>OK: SDO-Objekt &quot;%s&quot; wurde gelesen.</translation>
    </message>
    <message>
        <source>ERROR: Error during writing of the SDO-Variable &quot;%s&quot;.</source>
        <translation>ERROR: Fehler beim Schreiben der SDO-Variablen &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>OK: SDO-Variable &quot;%s&quot; was written.</source>
        <translation>OK: SDO-Variable &quot;%s&quot; wurde geschrieben.</translation>
    </message>
    <message>
        <source>ERROR: Error during writing of the SDO-Object &quot;%s&quot;.</source>
        <translation>ERROR: Fehler beim Schreiben des SDO-Objekts &quot;%s&quot;.</translation>
    </message>
    <message>
        <source>OK: SDO-Object &quot;%s&quot; was written.</source>
        <translation>OK: SDO-Objekt &quot;%s&quot; wurde geschrieben.</translation>
    </message>
    <message>
        <source>reading...</source>
        <translation>lese...</translation>
    </message>
    <message>
        <source>writing...</source>
        <translation>schreibe...</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>inaktiv</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>in Ordnung</translation>
    </message>
    <message>
        <source>error %d: </source>
        <translation>Fehler %d: </translation>
    </message>
    <message>
        <source>ERROR: CANopen node %d: node guarding toggle bit error</source>
        <translation>ERROR: CANopen-Knoten %d: Toggle-Bit-Fehler beim Node Guarding</translation>
    </message>
    <message>
        <source>OK: CANopen node %d: heard again after %.1f s</source>
        <translation>OK: CANopen-Knoten %d: nach %.1f s wieder zu hören</translation>
    </message>
    <message>
        <source>ERROR: CANopen node %d: no answer to node guarding</source>
        <translation>ERROR: CANopen-Knoten %d: keine Antwort auf Node Guarding</translation>
    </message>
    <message>
        <source>ERROR: CANopen node %d: heartbeat overdue (none for %.1f s, limit %.0f ms)</source>
        <translation>ERROR: CANopen-Knoten %d: Heartbeat überfällig (seit %.1f s keiner, Grenze %.0f ms)</translation>
    </message>
</context>
<context>
    <name>DSdoClient</name>
    <message>
        <source>Togglebit</source>
        <translation>Toggle-Bit</translation>
    </message>
    <message>
        <source>SDO-Protocol timeout</source>
        <translation>SDO-Protokoll-Timeout</translation>
    </message>
    <message>
        <source>Invalid SDO-Command</source>
        <translation>Ungültiger SDO-Befehl</translation>
    </message>
    <message>
        <source>Wrong block length</source>
        <translation>Falsche Blocklänge</translation>
    </message>
    <message>
        <source>Wrong sequence number</source>
        <translation>Falsche Sequenznummer</translation>
    </message>
    <message>
        <source>CRC-Error</source>
        <translation>CRC-Fehler</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>Kein Speicher mehr</translation>
    </message>
    <message>
        <source>Unsupported access to an object</source>
        <translation>Nicht unterstützter Zugriff auf ein Objekt</translation>
    </message>
    <message>
        <source>Attempt to read write only object (write only object)</source>
        <translation>Versuch, ein nur schreibbares Objekt zu lesen (nur schreibbares Objekt)</translation>
    </message>
    <message>
        <source>Attempt to write read only object (read only object)</source>
        <translation>Versuch, ein nur lesbares Objekt zu schreiben (nur lesbares Objekt)</translation>
    </message>
    <message>
        <source>Object does not exist</source>
        <translation>Objekt existiert nicht</translation>
    </message>
    <message>
        <source>Object can&apos;t be mapped to the PDO</source>
        <translation>Objekt kann nicht auf das PDO abgebildet werden</translation>
    </message>
    <message>
        <source>Mapped objects exceed PDO length</source>
        <translation>Abgebildete Objekte überschreiten die PDO-Länge</translation>
    </message>
    <message>
        <source>General parameter incompatibility</source>
        <translation>Allgemeine Parameter-Unverträglichkeit</translation>
    </message>
    <message>
        <source>General internal incompatibility</source>
        <translation>Allgemeine interne Unverträglichkeit</translation>
    </message>
    <message>
        <source>Access failed due to an hardware error</source>
        <translation>Zugriff wegen eines Hardwarefehlers fehlgeschlagen</translation>
    </message>
    <message>
        <source>Data type conflict</source>
        <translation>Datentyp-Konflikt</translation>
    </message>
    <message>
        <source>Length of service parameter does not match</source>
        <translation>Länge des Dienstparameters passt nicht</translation>
    </message>
    <message>
        <source>Length of service parameter too high</source>
        <translation>Länge des Dienstparameters zu groß</translation>
    </message>
    <message>
        <source>Length of service parameter too low</source>
        <translation>Länge des Dienstparameters zu klein</translation>
    </message>
    <message>
        <source>Object attribute inconsistent</source>
        <translation>Objektattribut inkonsistent</translation>
    </message>
    <message>
        <source>Sub index does not exist</source>
        <translation>Subindex existiert nicht</translation>
    </message>
    <message>
        <source>Parameter value range exceeded</source>
        <translation>Wertebereich des Parameters überschritten</translation>
    </message>
    <message>
        <source>Parameter value written too high</source>
        <translation>Geschriebener Parameterwert zu groß</translation>
    </message>
    <message>
        <source>Parameter value written too low</source>
        <translation>Geschriebener Parameterwert zu klein</translation>
    </message>
    <message>
        <source>Max value is less than min value</source>
        <translation>Maximalwert ist kleiner als Minimalwert</translation>
    </message>
    <message>
        <source>General error</source>
        <translation>Allgemeiner Fehler</translation>
    </message>
    <message>
        <source>Data can&apos;t be transferred or stored</source>
        <translation>Daten können nicht übertragen oder gespeichert werden</translation>
    </message>
    <message>
        <source>Data can&apos;t be transferred or stored due of local control</source>
        <translation>Daten können wegen lokaler Steuerung nicht übertragen oder gespeichert werden</translation>
    </message>
    <message>
        <source>Data can&apos;t be transferred or stored due of device state</source>
        <translation>Daten können wegen des Gerätezustands nicht übertragen oder gespeichert werden</translation>
    </message>
    <message>
        <source>Object dictionary generation fails</source>
        <translation>Erzeugung des Objektverzeichnisses fehlgeschlagen</translation>
    </message>
    <message>
        <source>[CAN] SDO-Protocol: timeout at wait for answer</source>
        <translation>[CAN] SDO-Protokoll: Timeout beim Warten auf die Antwort</translation>
    </message>
    <message>
        <source>[CAN] SDO-Protocol: unexpected answer</source>
        <translation>[CAN] SDO-Protokoll: unerwartete Antwort</translation>
    </message>
    <message>
        <source>[CAN] transmit timeout</source>
        <translation>[CAN] Sende-Timeout</translation>
    </message>
    <message>
        <source>[CAN] SDO-Write: toggle bit error</source>
        <translation>[CAN] SDO-Schreiben: Toggle-Bit-Fehler</translation>
    </message>
    <message>
        <source>[CAN] SDO-Read: toggle bit error</source>
        <translation>[CAN] SDO-Lesen: Toggle-Bit-Fehler</translation>
    </message>
    <message>
        <source>[CAN] SDO-Transfer: to much data</source>
        <translation>[CAN] SDO-Übertragung: zu viele Daten</translation>
    </message>
    <message>
        <source>[COM] timeout at wait for answer</source>
        <translation>[COM] Timeout beim Warten auf die Antwort</translation>
    </message>
    <message>
        <source>[CAN] SDO-Protocol: upload size of data not indicated</source>
        <translation>[CAN] SDO-Protokoll: Datengröße beim Upload nicht angegeben</translation>
    </message>
    <message>
        <source>[CAN] SDO-Protocol: response index and subindex do not match</source>
        <translation>[CAN] SDO-Protokoll: Index und Subindex der Antwort passen nicht</translation>
    </message>
    <message>
        <source>[CAN] SDO-Protocol: response index does not match</source>
        <translation>[CAN] SDO-Protokoll: Index der Antwort passt nicht</translation>
    </message>
    <message>
        <source>[CAN] SDO-Protocol: response subindex does not match</source>
        <translation>[CAN] SDO-Protokoll: Subindex der Antwort passt nicht</translation>
    </message>
    <message>
        <source>[CAN] timeout at wait for answer</source>
        <translation>[CAN] Timeout beim Warten auf die Antwort</translation>
    </message>
    <message>
        <source>[CAN] no usable interface (or no such object)</source>
        <translation>[CAN] keine nutzbare Schnittstelle (oder kein solches Objekt)</translation>
    </message>
    <message>
        <source>[CAN] transmit object is not configured</source>
        <translation>[CAN] Sendeobjekt ist nicht eingerichtet</translation>
    </message>
    <message>
        <source>[CAN] transmit object is still busy with the previous frame</source>
        <translation>[CAN] Sendeobjekt ist noch mit dem vorigen Frame beschäftigt</translation>
    </message>
    <message>
        <source>[CAN] timeout at wait for the remote answer</source>
        <translation>[CAN] Timeout beim Warten auf die Remote-Antwort</translation>
    </message>
    <message>
        <source>[CAN-USB] the adapter refused the parameter</source>
        <translation>[CAN-USB] der Adapter hat den Parameter abgelehnt</translation>
    </message>
    <message>
        <source>[CAN-USB] adapter lost (the device is not open)</source>
        <translation>[CAN-USB] Adapter verloren (das Gerät ist nicht offen)</translation>
    </message>
    <message>
        <source>[CAN-USB] cannot open the adapter</source>
        <translation>[CAN-USB] Adapter kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>[CAN-USB] interface number above 15</source>
        <translation>[CAN-USB] Schnittstellennummer über 15</translation>
    </message>
    <message>
        <source>[CAN] interface is not open</source>
        <translation>[CAN] Schnittstelle ist nicht offen</translation>
    </message>
    <message>
        <source>[CAN-USB] the adapter is already connected</source>
        <translation>[CAN-USB] der Adapter ist schon verbunden</translation>
    </message>
    <message>
        <source>[CAN] no interface could be opened (the status list says why)</source>
        <translation>[CAN] keine Schnittstelle ließ sich öffnen (die Statusliste sagt warum)</translation>
    </message>
    <message>
        <source>[CAN-USB] link frame with an invalid control byte</source>
        <translation>[CAN-USB] Link-Frame mit ungültigem Steuerbyte</translation>
    </message>
    <message>
        <source>[CAN-USB] the reply carries another command</source>
        <translation>[CAN-USB] die Antwort trägt einen anderen Befehl</translation>
    </message>
    <message>
        <source>[CAN-USB] the reply carries another index</source>
        <translation>[CAN-USB] die Antwort trägt einen anderen Index</translation>
    </message>
    <message>
        <source>[CAN-USB] the reply carries another subindex</source>
        <translation>[CAN-USB] die Antwort trägt einen anderen Subindex</translation>
    </message>
    <message>
        <source>[CAN-USB] the answer frame carries another identifier</source>
        <translation>[CAN-USB] der Antwort-Frame trägt einen anderen Identifier</translation>
    </message>
    <message>
        <source>[CAN-USB] link frame incomplete within its time</source>
        <translation>[CAN-USB] Link-Frame in seiner Zeit nicht vollständig</translation>
    </message>
    <message>
        <source>Unknown error (%08Xh)</source>
        <translation>Unbekannter Fehler (%08Xh)</translation>
    </message>
    <message>
        <source>(no description)</source>
        <translation>(keine Beschreibung)</translation>
    </message>
    <message>
        <source>[CANopen] the node did not report the state in time</source>
        <translation>[CANopen] der Knoten hat den Zustand nicht rechtzeitig gemeldet</translation>
    </message>
</context>
<context>
    <name>DxPython</name>
    <message>
        <source>ERROR: Python can&apos;t be initialized</source>
        <translation>ERROR: Python kann nicht initialisiert werden</translation>
    </message>
    <message>
        <source>Syntax checking...</source>
        <translation>Syntaxprüfung...</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>in Ordnung</translation>
    </message>
</context>
<context>
    <name>FileUtil</name>
    <message>
        <source>cannot open</source>
        <translation>kann nicht geöffnet werden:</translation>
    </message>
    <message>
        <source>cannot read</source>
        <translation>kann nicht gelesen werden:</translation>
    </message>
    <message>
        <source>is a directory</source>
        <translation>ist ein Ordner</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>empty file name</source>
        <translation>leerer Dateiname</translation>
    </message>
    <message>
        <source>cannot write</source>
        <translation>kann nicht geschrieben werden:</translation>
    </message>
    <message>
        <source>cannot create a file beside</source>
        <translation>keine Datei anlegbar neben</translation>
    </message>
    <message>
        <source>cannot set permissions for</source>
        <translation>Zugriffsrechte nicht setzbar für</translation>
    </message>
    <message>
        <source>cannot flush</source>
        <translation>kann nicht auf die Platte geschrieben werden:</translation>
    </message>
    <message>
        <source>cannot close</source>
        <translation>kann nicht geschlossen werden:</translation>
    </message>
    <message>
        <source>cannot replace</source>
        <translation>kann nicht ersetzt werden:</translation>
    </message>
</context>
<context>
    <name>NumCheck</name>
    <message>
        <source>Error: Bad syntax of number.</source>
        <translation>Fehler: Ungültige Zahl.</translation>
    </message>
    <message>
        <source>Error: Value out of range.</source>
        <translation>Fehler: Wert außerhalb des Bereichs.</translation>
    </message>
</context>
<context>
    <name>TDlgEditSearchReplace</name>
    <message>
        <source>Search/Replace</source>
        <translation>Suchen/Ersetzen</translation>
    </message>
    <message>
        <source>&amp;Replace with:</source>
        <translation>&amp;Ersetzen durch:</translation>
    </message>
    <message>
        <source>Search for:</source>
        <translation>Suchen nach:</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>&amp;Literal</source>
        <translation>&amp;Wörtlich</translation>
    </message>
    <message>
        <source>&amp;Word search</source>
        <translation>&amp;Ganze Wörter</translation>
    </message>
    <message>
        <source>R&amp;egular expression</source>
        <translation>&amp;Regulärer Ausdruck</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>&amp;Case sensitive</source>
        <translation>Groß-/&amp;Kleinschreibung</translation>
    </message>
    <message>
        <source>Wra&amp;p search</source>
        <translation>&amp;Umlaufend suchen</translation>
    </message>
    <message>
        <source>&amp;Backward search</source>
        <translation>Rüc&amp;kwärts suchen</translation>
    </message>
    <message>
        <source>Replace &amp;all</source>
        <translation>&amp;Alle ersetzen</translation>
    </message>
    <message>
        <source>C&amp;onfirmation</source>
        <translation>&amp;Bestätigung</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TDmoComAsi</name>
    <message>
        <source>&quot;%1&quot; serial interface cannot be opened.</source>
        <translation>Die serielle Schnittstelle &quot;%1&quot; kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; serial interface cannot be closed.</source>
        <translation>Die serielle Schnittstelle &quot;%1&quot; kann nicht geschlossen werden.</translation>
    </message>
</context>
<context>
    <name>TDmoComServerAipc</name>
    <message>
        <source>Another program serves the output IPC socket %1.</source>
        <translation>Ein anderes Programm bedient bereits den Ausgabe-IPC-Socket %1.</translation>
    </message>
    <message>
        <source>The output IPC socket %1 cannot be created: %2</source>
        <translation>Der Ausgabe-IPC-Socket %1 kann nicht angelegt werden: %2</translation>
    </message>
</context>
<context>
    <name>TDmoInterfCanPp</name>
    <message>
        <source>interface is not open</source>
        <translation>Schnittstelle ist nicht geöffnet</translation>
    </message>
    <message>
        <source>Active-interface=Quarnet50-parallel-port, Port=</source>
        <translation>Aktive-Schnittstelle=Quarnet50-Parallelport, Port=</translation>
    </message>
    <message>
        <source>  IrqNr=</source>
        <translation>  IrqNr=</translation>
    </message>
    <message>
        <source>AUTO</source>
        <translation>AUTO</translation>
    </message>
    <message>
        <source>  Mode =</source>
        <translation>  Modus =</translation>
    </message>
    <message>
        <source>  Baudrate=</source>
        <translation>  Baudrate=</translation>
    </message>
</context>
<context>
    <name>TDxEdit</name>
    <message>
        <source>Bad syntax.

Can&apos;t convert &quot;%1&quot; to a value.</source>
        <translation>Ungültige Eingabe.

&quot;%1&quot; lässt sich nicht in einen Wert umwandeln.</translation>
    </message>
    <message>
        <source>Input Error</source>
        <translation>Eingabefehler</translation>
    </message>
    <message>
        <source>Value &quot;%1&quot; is out of range.</source>
        <translation>Der Wert &quot;%1&quot; liegt außerhalb des Bereichs.</translation>
    </message>
</context>
<context>
    <name>TDxThreadPython</name>
    <message>
        <source>The script does not respond to the stop request and keeps running.</source>
        <translation>Das Skript reagiert nicht auf die Stopp-Anforderung und läuft weiter.</translation>
    </message>
    <message>
        <source>the script did not respond to the stop request; it ends with the program.</source>
        <translation>das Skript hat nicht auf die Stopp-Anforderung reagiert; es endet mit dem Programm.</translation>
    </message>
</context>
<context>
    <name>TFormAbout</name>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Notices</source>
        <translation>Hinweise</translation>
    </message>
    <message>
        <source>Embedded Python interpreter</source>
        <translation>Eingebetteter Python-Interpreter</translation>
    </message>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>e-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Vexo %1
Copyright (C) Brevicor. All rights reserved.
Vexo is provided &quot;as is&quot;, without warranty of any kind, express or
implied, including but not limited to the warranties of merchantability,
fitness for a particular purpose and noninfringement. In no event shall
the authors be liable for any claim, damages or other liability arising
from the use of the program or of devices commissioned with it.</source>
        <translation>Vexo %1
Copyright (C) Brevicor. Alle Rechte vorbehalten.
Vexo wird &quot;wie besehen&quot; bereitgestellt, ohne jede ausdrückliche oder
stillschweigende Gewährleistung, einschließlich der Gewährleistung der
Marktgängigkeit, der Eignung für einen bestimmten Zweck und der
Nichtverletzung von Rechten. Die Autoren haften nicht für Ansprüche,
Schäden oder sonstige Verpflichtungen aus der Nutzung des Programms
oder der damit in Betrieb genommenen Geräte.</translation>
    </message>
    <message>
        <source>Qt %1
Vexo uses the Qt toolkit under the terms of the GNU Lesser General Public
License, version 3. Qt is a trademark of The Qt Company Ltd. The Qt
libraries are linked dynamically and may be replaced by the user.</source>
        <translation>Qt %1
Vexo verwendet das Qt-Toolkit unter den Bedingungen der GNU Lesser
General Public License, Version 3. Qt ist eine Marke der The Qt Company
Ltd. Die Qt-Bibliotheken sind dynamisch gebunden und können vom
Benutzer ersetzt werden.</translation>
    </message>
    <message>
        <source>Python %1
Vexo embeds the Python interpreter, distributed under the Python Software
Foundation License, version 2. Copyright (C) 2001 Python Software
Foundation; all rights reserved. Python is a registered trademark of the
Python Software Foundation.</source>
        <translation>Python %1
Vexo bettet den Python-Interpreter ein, der unter der Python Software
Foundation License, Version 2, verbreitet wird. Copyright (C) 2001 Python
Software Foundation; alle Rechte vorbehalten. Python ist eine
eingetragene Marke der Python Software Foundation.</translation>
    </message>
    <message>
        <source>QScintilla %1
The script editor of Vexo is built on the QScintilla editing component,
Copyright (C) Riverbank Computing Limited, used under the terms of the
GNU General Public License, version 3.</source>
        <translation>QScintilla %1
Der Skript-Editor von Vexo baut auf der Editor-Komponente QScintilla auf,
Copyright (C) Riverbank Computing Limited, verwendet unter den
Bedingungen der GNU General Public License, Version 3.</translation>
    </message>
</context>
<context>
    <name>TFormAutocompletion</name>
    <message>
        <source>Code completion is unavailable</source>
        <translation>Codevervollständigung ist nicht verfügbar</translation>
    </message>
    <message>
        <source>Please wait ...</source>
        <translation>Bitte warten ...</translation>
    </message>
</context>
<context>
    <name>TFormCanMonitor</name>
    <message>
        <source>Record the CAN traffic</source>
        <translation>CAN-Verkehr aufzeichnen</translation>
    </message>
    <message>
        <source>candump log (*.log);;Vector ASC (*.asc);;PEAK TRC (*.trc);;Vector BLF (*.blf)</source>
        <translation>candump-Log (*.log);;Vector ASC (*.asc);;PEAK TRC (*.trc);;Vector BLF (*.blf)</translation>
    </message>
    <message>
        <source>&amp;Record...</source>
        <translation>&amp;Aufzeichnen...</translation>
    </message>
    <message>
        <source>Record every received and transmitted frame into a trace file</source>
        <translation>Jeden empfangenen und gesendeten Frame in eine Trace-Datei aufzeichnen</translation>
    </message>
    <message>
        <source>Stop &amp;Recording</source>
        <translation>Aufzeichnung &amp;beenden</translation>
    </message>
    <message>
        <source>Recording %1: %2 frames, %3 KB</source>
        <translation>Aufzeichnung %1: %2 Frames, %3 KB</translation>
    </message>
    <message>
        <source>, %1 dropped</source>
        <translation>, %1 verworfen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>max./mask ID</source>
        <translation>max./Masken-ID</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Len</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>VarName</source>
        <translation>Variable</translation>
    </message>
    <message>
        <source>Byte(s)</source>
        <translation>Byte(s)</translation>
    </message>
    <message>
        <source>Factor (a)</source>
        <translation>Faktor (a)</translation>
    </message>
    <message>
        <source>Offset (b)</source>
        <translation>Offset (b)</translation>
    </message>
    <message>
        <source>Filter MIN</source>
        <translation>Filter MIN</translation>
    </message>
    <message>
        <source>Filter MAX</source>
        <translation>Filter MAX</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>Subindex</source>
        <translation>Subindex</translation>
    </message>
    <message>
        <source>TxValue</source>
        <translation>TX-Wert</translation>
    </message>
    <message>
        <source>RxValue</source>
        <translation>RX-Wert</translation>
    </message>
    <message>
        <source>- no CAN-objects selected -</source>
        <translation>- kein CAN-Objekt ausgewählt -</translation>
    </message>
    <message>
        <source>Vexo - CAN-Monitor</source>
        <translation>Vexo - CAN-Monitor</translation>
    </message>
    <message>
        <source>Save the CAN-Monitor file</source>
        <translation>CAN-Monitor-Datei speichern</translation>
    </message>
    <message>
        <source>Open the CAN-Monitor file</source>
        <translation>CAN-Monitor-Datei öffnen</translation>
    </message>
    <message>
        <source>CAN-Monitor file (*.cm);;All files (*)</source>
        <translation>CAN-Monitor-Datei (*.cm);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>CAN-Monitor file (*.cm)</source>
        <translation>CAN-Monitor-Datei (*.cm)</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Neu</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>S&amp;ave as ...</source>
        <translation>Speichern &amp;unter ...</translation>
    </message>
    <message>
        <source>Save as ...</source>
        <translation>Speichern unter ...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Exit Program</source>
        <translation>Programm beenden</translation>
    </message>
    <message>
        <source>Received CAN-&amp;Objects</source>
        <translation>Empfangene CAN-&amp;Objekte</translation>
    </message>
    <message>
        <source>Received CAN-&amp;Variables</source>
        <translation>Empfangene CAN-&amp;Variablen</translation>
    </message>
    <message>
        <source>New CAN-Object</source>
        <translation>Neues CAN-Objekt</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Edit CAN-Object</source>
        <translation>CAN-Objekt bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Copy CAN-Object</source>
        <translation>CAN-Objekt kopieren</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Delete CAN-Object</source>
        <translation>CAN-Objekt löschen</translation>
    </message>
    <message>
        <source>New CAN-Variable</source>
        <translation>Neue CAN-Variable</translation>
    </message>
    <message>
        <source>Edit CAN-Variable</source>
        <translation>CAN-Variable bearbeiten</translation>
    </message>
    <message>
        <source>Copy CAN-Variable</source>
        <translation>CAN-Variable kopieren</translation>
    </message>
    <message>
        <source>Delete CAN-Variable</source>
        <translation>CAN-Variable löschen</translation>
    </message>
    <message>
        <source>Move &amp;up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move &amp;down</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>&amp;Receive</source>
        <translation>&amp;Empfangen</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>&amp;Transmit</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>Transmit</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>&amp;Configuration</source>
        <translation>&amp;Konfiguration</translation>
    </message>
    <message>
        <source>&amp;About ...</source>
        <translation>Ü&amp;ber ...</translation>
    </message>
    <message>
        <source>About the Vexo</source>
        <translation>Über Vexo</translation>
    </message>
    <message>
        <source>TxValue = RxValue</source>
        <translation>TX-Wert = RX-Wert</translation>
    </message>
    <message>
        <source>Test1</source>
        <translation>Test1</translation>
    </message>
    <message>
        <source>Pass the object&apos;s frame to the receive path</source>
        <translation>Den Frame des Objekts in den Empfangspfad geben</translation>
    </message>
    <message>
        <source>Test2</source>
        <translation>Test2</translation>
    </message>
    <message>
        <source>on-line Transmit</source>
        <translation>Sofort senden</translation>
    </message>
    <message>
        <source>Transmit the value when Enter is pressed</source>
        <translation>Den Wert beim Drücken der Eingabetaste senden</translation>
    </message>
    <message>
        <source>CAN Objects</source>
        <translation>CAN-Objekte</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>  Value  </source>
        <translation>  Wert  </translation>
    </message>
    <message>
        <source>RX-Object Variables</source>
        <translation>RX-Objektvariablen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Object</source>
        <translation>&amp;Objekt</translation>
    </message>
    <message>
        <source>&amp;Variable</source>
        <translation>&amp;Variable</translation>
    </message>
    <message>
        <source>&amp;Element</source>
        <translation>&amp;Element</translation>
    </message>
    <message>
        <source>A&amp;ction</source>
        <translation>A&amp;ktion</translation>
    </message>
    <message>
        <source>O&amp;ptions</source>
        <translation>O&amp;ptionen</translation>
    </message>
    <message>
        <source>&amp;Modules</source>
        <translation>&amp;Module</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Haupt</translation>
    </message>
    <message>
        <source>no name</source>
        <translation>ohne Namen</translation>
    </message>
    <message>
        <source>RX-Variables</source>
        <translation>RX-Variablen</translation>
    </message>
    <message>
        <source>RX-Object variables</source>
        <translation>RX-Objektvariablen</translation>
    </message>
    <message>
        <source>SDO-Object variables</source>
        <translation>SDO-Objektvariablen</translation>
    </message>
    <message>
        <source>Create new empty data of CAN-Monitor ?</source>
        <translation>Neue, leere Daten für den CAN-Monitor anlegen ?</translation>
    </message>
    <message>
        <source>Save the changed data of CAN-Monitor ?</source>
        <translation>Die geänderten Daten des CAN-Monitors speichern ?</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; cannot be opened:</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geöffnet werden:</translation>
    </message>
    <message>
        <source>The lists stay as they were.</source>
        <translation>Die Listen bleiben unverändert.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; cannot be saved:</source>
        <translation>Die Datei &quot;%1&quot; kann nicht gespeichert werden:</translation>
    </message>
    <message>
        <source>The changes are kept.</source>
        <translation>Die Änderungen bleiben erhalten.</translation>
    </message>
    <message>
        <source>CAN-Monitor data [no name]</source>
        <translation>CAN-Monitor-Daten [ohne Namen]</translation>
    </message>
    <message>
        <source>Open &amp;Trace...</source>
        <translation>&amp;Trace öffnen...</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Status: error</source>
        <translation>Status: Fehler</translation>
    </message>
    <message>
        <source>Status: ok</source>
        <translation>Status: in Ordnung</translation>
    </message>
    <message>
        <source>%1 (not open)</source>
        <translation>%1 (nicht geöffnet)</translation>
    </message>
    <message>
        <source>Active interface: %1</source>
        <translation>Aktive Schnittstelle: %1</translation>
    </message>
    <message>
        <source>&amp;Plot</source>
        <translation>&amp;Plot</translation>
    </message>
    <message>
        <source>A new plot window</source>
        <translation>Ein neues Plot-Fenster</translation>
    </message>
    <message>
        <source>Plot</source>
        <translation>Plotten</translation>
    </message>
    <message>
        <source>Plot the variable</source>
        <translation>Die Variable plotten</translation>
    </message>
    <message>
        <source>Bus statistics of the last second:</source>
        <translation>Busstatistik der letzten Sekunde:</translation>
    </message>
    <message>
        <source>Export as DBC file</source>
        <translation>Als DBC-Datei exportieren</translation>
    </message>
    <message>
        <source>Import a DBC file</source>
        <translation>Eine DBC-Datei importieren</translation>
    </message>
    <message>
        <source>DBC file (*.dbc);;All files (*)</source>
        <translation>DBC-Datei (*.dbc);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>&amp;Import DBC...</source>
        <translation>DBC &amp;importieren...</translation>
    </message>
    <message>
        <source>E&amp;xport DBC...</source>
        <translation>DBC e&amp;xportieren...</translation>
    </message>
    <message>
        <source>The DBC file &quot;%1&quot; cannot be read:</source>
        <translation>Die DBC-Datei &quot;%1&quot; kann nicht gelesen werden:</translation>
    </message>
    <message>
        <source>The DBC file &quot;%1&quot; holds no message the monitor can import.</source>
        <translation>Die DBC-Datei &quot;%1&quot; enthält keine Botschaft, die der Monitor importieren kann.</translation>
    </message>
    <message>
        <source>Import DBC file</source>
        <translation>DBC-Datei importieren</translation>
    </message>
    <message>
        <source>Export DBC file</source>
        <translation>DBC-Datei exportieren</translation>
    </message>
    <message>
        <source>CANopen &amp;network</source>
        <translation>CANopen-&amp;Netzwerk</translation>
    </message>
</context>
<context>
    <name>TFormCanopen</name>
    <message>
        <source>%1 SDO variables added to &quot;%2&quot; in the CAN monitor</source>
        <translation>%1 SDO-Variablen zu &quot;%2&quot; im CAN-Monitor hinzugefügt</translation>
    </message>
    <message>
        <source>boot-up</source>
        <translation>Boot-up</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>operational</source>
        <translation>Operational</translation>
    </message>
    <message>
        <source>pre-operational</source>
        <translation>Pre-Operational</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>no error</source>
        <translation>kein Fehler</translation>
    </message>
    <message>
        <source>generic</source>
        <translation>allgemein</translation>
    </message>
    <message>
        <source>current</source>
        <translation>Strom</translation>
    </message>
    <message>
        <source>voltage</source>
        <translation>Spannung</translation>
    </message>
    <message>
        <source>temperature</source>
        <translation>Temperatur</translation>
    </message>
    <message>
        <source>device hardware</source>
        <translation>Gerätehardware</translation>
    </message>
    <message>
        <source>device software</source>
        <translation>Gerätesoftware</translation>
    </message>
    <message>
        <source>additional modules</source>
        <translation>Zusatzmodule</translation>
    </message>
    <message>
        <source>monitoring</source>
        <translation>Überwachung</translation>
    </message>
    <message>
        <source>communication</source>
        <translation>Kommunikation</translation>
    </message>
    <message>
        <source>protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>external</source>
        <translation>extern</translation>
    </message>
    <message>
        <source>additional functions</source>
        <translation>Zusatzfunktionen</translation>
    </message>
    <message>
        <source>device specific</source>
        <translation>gerätespezifisch</translation>
    </message>
    <message>
        <source>profile</source>
        <translation>Profil</translation>
    </message>
    <message>
        <source>reserved</source>
        <translation>reserviert</translation>
    </message>
    <message>
        <source>manufacturer</source>
        <translation>herstellerspezifisch</translation>
    </message>
    <message>
        <source>Assign EDS or DCF file</source>
        <translation>EDS- oder DCF-Datei zuordnen</translation>
    </message>
    <message>
        <source>Device descriptions (*.eds *.dcf);;All files (*)</source>
        <translation>Gerätebeschreibungen (*.eds *.dcf);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Add node</source>
        <translation>Knoten hinzufügen</translation>
    </message>
    <message>
        <source>Node id (1..127):</source>
        <translation>Knotennummer (1..127):</translation>
    </message>
    <message>
        <source>CANopen network</source>
        <translation>CANopen-Netzwerk</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>NMT: start (operational)</source>
        <translation>NMT: starten (Operational)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;toppen</translation>
    </message>
    <message>
        <source>NMT: stop</source>
        <translation>NMT: stoppen</translation>
    </message>
    <message>
        <source>&amp;Pre-operational</source>
        <translation>&amp;Pre-Operational</translation>
    </message>
    <message>
        <source>NMT: enter pre-operational</source>
        <translation>NMT: nach Pre-Operational</translation>
    </message>
    <message>
        <source>Reset &amp;node</source>
        <translation>Knoten &amp;zurücksetzen</translation>
    </message>
    <message>
        <source>NMT: reset node</source>
        <translation>NMT: Knoten zurücksetzen</translation>
    </message>
    <message>
        <source>Reset &amp;communication</source>
        <translation>&amp;Kommunikation zurücksetzen</translation>
    </message>
    <message>
        <source>NMT: reset communication</source>
        <translation>NMT: Kommunikation zurücksetzen</translation>
    </message>
    <message>
        <source>&amp;All nodes</source>
        <translation>&amp;Alle Knoten</translation>
    </message>
    <message>
        <source>NMT commands go to every node (node 0)</source>
        <translation>NMT-Kommandos gehen an alle Knoten (Knoten 0)</translation>
    </message>
    <message>
        <source>&amp;Read info</source>
        <translation>Info &amp;lesen</translation>
    </message>
    <message>
        <source>Read the node&apos;s name (0x1008) and heartbeat time (0x1017) by SDO</source>
        <translation>Name (0x1008) und Heartbeat-Zeit (0x1017) des Knotens per SDO lesen</translation>
    </message>
    <message>
        <source>&amp;Guarding</source>
        <translation>&amp;Guarding</translation>
    </message>
    <message>
        <source>Node guarding for the node (remote request on 0x700 + node)</source>
        <translation>Node Guarding für den Knoten (Remote-Anfrage auf 0x700 + Knoten)</translation>
    </message>
    <message>
        <source>Assign &amp;EDS...</source>
        <translation>&amp;EDS zuordnen...</translation>
    </message>
    <message>
        <source>Assign an EDS or DCF file to the node</source>
        <translation>Dem Knoten eine EDS- oder DCF-Datei zuordnen</translation>
    </message>
    <message>
        <source>A&amp;dd node...</source>
        <translation>Knoten &amp;hinzufügen...</translation>
    </message>
    <message>
        <source>Add a row for a node not heard yet</source>
        <translation>Eine Zeile für einen noch nicht gehörten Knoten anlegen</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>Forget every node until it is heard again</source>
        <translation>Alle Knoten vergessen, bis sie wieder zu hören sind</translation>
    </message>
    <message>
        <source>NMT</source>
        <translation>NMT</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>Knoten</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Heartbeat measured</source>
        <translation>Heartbeat gemessen</translation>
    </message>
    <message>
        <source>Heartbeat configured</source>
        <translation>Heartbeat eingestellt</translation>
    </message>
    <message>
        <source>Last heartbeat</source>
        <translation>Letzter Heartbeat</translation>
    </message>
    <message>
        <source>Guarding</source>
        <translation>Guarding</translation>
    </message>
    <message>
        <source>Error register</source>
        <translation>Fehlerregister</translation>
    </message>
    <message>
        <source>Last EMCY</source>
        <translation>Letzte EMCY</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Error code</source>
        <translation>Fehlercode</translation>
    </message>
    <message>
        <source>Manufacturer bytes</source>
        <translation>Herstellerbytes</translation>
    </message>
    <message>
        <source>EMCY history</source>
        <translation>EMCY-Verlauf</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>Zugriff</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Vorgabe</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>value to write</source>
        <translation>zu schreibender Wert</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Lesen</translation>
    </message>
    <message>
        <source>Read the selected entries by SDO</source>
        <translation>Die ausgewählten Einträge per SDO lesen</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>Write the value to the current entry by SDO (checked against its type and limits)</source>
        <translation>Den Wert per SDO in den aktuellen Eintrag schreiben (gegen Typ und Grenzen geprüft)</translation>
    </message>
    <message>
        <source>Add to monitor</source>
        <translation>In den Monitor</translation>
    </message>
    <message>
        <source>Add the selected entries as SDO variables of the node&apos;s SDO object in the CAN monitor</source>
        <translation>Die ausgewählten Einträge als SDO-Variablen des SDO-Objekts des Knotens in den CAN-Monitor übernehmen</translation>
    </message>
    <message>
        <source>Dictionary</source>
        <translation>Objektverzeichnis</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>every %1 ms</source>
        <translation>alle %1 ms</translation>
    </message>
    <message>
        <source>, %1 toggle errors</source>
        <translation>, %1 Toggle-Fehler</translation>
    </message>
    <message>
        <source>off</source>
        <translation>aus</translation>
    </message>
    <message>
        <source>Nodes: %1   invalid frames: %2   dropped: %3</source>
        <translation>Knoten: %1   ungültige Frames: %2   verworfen: %3</translation>
    </message>
    <message>
        <source>The NMT command could not be sent: %1</source>
        <translation>Das NMT-Kommando konnte nicht gesendet werden: %1</translation>
    </message>
    <message>
        <source>NMT command %1 sent to all nodes</source>
        <translation>NMT-Kommando %1 an alle Knoten gesendet</translation>
    </message>
    <message>
        <source>NMT command %1 sent to node %2</source>
        <translation>NMT-Kommando %1 an Knoten %2 gesendet</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 assigned to node %2 with %3 errors (see the dictionary)</source>
        <translation>%1 mit %3 Fehlern Knoten %2 zugeordnet (siehe Objektverzeichnis)</translation>
    </message>
    <message>
        <source>%1 assigned to node %2</source>
        <translation>%1 Knoten %2 zugeordnet</translation>
    </message>
    <message>
        <source>No EDS or DCF file is assigned to node %1 (Assign EDS...).</source>
        <translation>Knoten %1 ist keine EDS- oder DCF-Datei zugeordnet (EDS zuordnen...).</translation>
    </message>
    <message>
        <source>Select a node.</source>
        <translation>Bitte einen Knoten wählen.</translation>
    </message>
    <message>
        <source>%1: %2 objects</source>
        <translation>%1: %2 Objekte</translation>
    </message>
    <message>
        <source>%1: %2 objects; not used:
%3</source>
        <translation>%1: %2 Objekte; nicht verwendet:
%3</translation>
    </message>
    <message>
        <source>limits %1 .. %2</source>
        <translation>Grenzen %1 .. %2</translation>
    </message>
    <message>
        <source>%1 of %2 reads failed: %3</source>
        <translation>%1 von %2 Lesevorgängen fehlgeschlagen: %3</translation>
    </message>
    <message>
        <source>%1 entries read</source>
        <translation>%1 Einträge gelesen</translation>
    </message>
    <message>
        <source>%1 was not written: %2</source>
        <translation>%1 wurde nicht geschrieben: %2</translation>
    </message>
    <message>
        <source>Writing %1 failed: %2</source>
        <translation>Schreiben von %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>%1 written to %2</source>
        <translation>%1 in %2 geschrieben</translation>
    </message>
    <message>
        <source>%1 (SDO, node %2)</source>
        <translation>%1 (SDO, Knoten %2)</translation>
    </message>
    <message>
        <source>Nothing added: the monitor variables cannot hold these types</source>
        <translation>Nichts übernommen: Monitor-Variablen können diese Typen nicht aufnehmen</translation>
    </message>
    <message>
        <source>Reading node %1 failed: %2</source>
        <translation>Lesen von Knoten %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Node %1: name and heartbeat time read</source>
        <translation>Knoten %1: Name und Heartbeat-Zeit gelesen</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Guard time of the node: node guarding asks this often and waits as long for each answer (%1..%2 ms)</source>
        <translation>Guard-Zeit des Knotens: Node Guarding fragt in diesem Abstand an und wartet ebenso lange auf jede Antwort (%1..%2 ms)</translation>
    </message>
    <message>
        <source>Guard time:</source>
        <translation>Guard-Zeit:</translation>
    </message>
    <message>
        <source>Save as DC&amp;F...</source>
        <translation>Als DC&amp;F speichern...</translation>
    </message>
    <message>
        <source>Save the node&apos;s dictionary as a DCF file with the values read from the node</source>
        <translation>Das Objektverzeichnis des Knotens mit den vom Knoten gelesenen Werten als DCF-Datei speichern</translation>
    </message>
    <message>
        <source>Save as DCF</source>
        <translation>Als DCF speichern</translation>
    </message>
    <message>
        <source>Device configurations (*.dcf);;All files (*)</source>
        <translation>Gerätekonfigurationen (*.dcf);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Saving %1 failed: %2</source>
        <translation>Speichern von %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>%1 saved with %2 values read from node %3</source>
        <translation>%1 gespeichert, mit %2 von Knoten %3 gelesenen Werten</translation>
    </message>
</context>
<context>
    <name>TFormConfigHw</name>
    <message>
        <source>Configuration</source>
        <translation>Konfiguration</translation>
    </message>
    <message>
        <source>CAN - USB</source>
        <translation>CAN - USB</translation>
    </message>
    <message>
        <source>CAN parallel port</source>
        <translation>CAN Parallelport</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>Serielle Schnittstelle</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>USB-CAN Interface</source>
        <translation>USB-CAN-Schnittstelle</translation>
    </message>
    <message>
        <source>Interface-Id</source>
        <translation>Schnittstellen-Id</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>CAN Interface</source>
        <translation>CAN-Schnittstelle</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>IRQ</source>
        <translation>IRQ</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>I/O User specific</source>
        <translation>E/A benutzerdefiniert</translation>
    </message>
    <message>
        <source>I/O Addresses</source>
        <translation>E/A-Adressen</translation>
    </message>
    <message>
        <source>Base</source>
        <translation>Basis</translation>
    </message>
    <message>
        <source>ECR Register</source>
        <translation>ECR-Register</translation>
    </message>
    <message>
        <source>Serial (RS232)</source>
        <translation>Seriell (RS232)</translation>
    </message>
    <message>
        <source>To change the language please restart the application !</source>
        <translation>Um die Sprache zu wechseln, starten Sie bitte die Anwendung neu !</translation>
    </message>
    <message>
        <source>Linux CAN</source>
        <translation>Linux-CAN</translation>
    </message>
    <message>
        <source>Linux CAN (SocketCAN, slcan)</source>
        <translation>Linux-CAN (SocketCAN, slcan)</translation>
    </message>
    <message>
        <source>SocketCAN (network interface)</source>
        <translation>SocketCAN (Netzwerkschnittstelle)</translation>
    </message>
    <message>
        <source>slcan (serial line adapter)</source>
        <translation>slcan (Adapter an serieller Leitung)</translation>
    </message>
    <message>
        <source>Driver</source>
        <translation>Treiber</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Baudrate [kBit/s]</source>
        <translation>Baudrate [kBit/s]</translation>
    </message>
    <message>
        <source>Listen only (no transmit, no acknowledge)</source>
        <translation>Nur mithören (kein Senden, keine Bestätigung)</translation>
    </message>
    <message>
        <source>Serial line (slcan)</source>
        <translation>Serielle Leitung (slcan)</translation>
    </message>
    <message>
        <source>Tty baud rate</source>
        <translation>Tty-Baudrate</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Flusssteuerung</translation>
    </message>
    <message>
        <source>Adapter time stamps</source>
        <translation>Zeitstempel des Adapters</translation>
    </message>
    <message>
        <source>Interface for transmit and SDO</source>
        <translation>Schnittstelle für Senden und SDO</translation>
    </message>
    <message>
        <source>First open (CAN-USB, parallel port, Linux CAN)</source>
        <translation>Erste offene (CAN-USB, Parallelport, Linux-CAN)</translation>
    </message>
    <message>
        <source>CAN-USB</source>
        <translation>CAN-USB</translation>
    </message>
    <message>
        <source>%1 (not present)</source>
        <translation>%1 (nicht vorhanden)</translation>
    </message>
</context>
<context>
    <name>TFormControlCenter</name>
    <message>
        <source>Vexo - Control Center</source>
        <translation>Vexo - Kontrollzentrum</translation>
    </message>
    <message>
        <source>&amp;Control Center</source>
        <translation>&amp;Kontrollzentrum</translation>
    </message>
    <message>
        <source>&amp;Python Script</source>
        <translation>&amp;Python-Skript</translation>
    </message>
    <message>
        <source>CAN &amp;Monitor</source>
        <translation>CAN-&amp;Monitor</translation>
    </message>
    <message>
        <source>&amp;Terminal</source>
        <translation>&amp;Terminal</translation>
    </message>
    <message>
        <source>&amp;Software</source>
        <translation>&amp;Software</translation>
    </message>
    <message>
        <source>&amp;Configuration</source>
        <translation>&amp;Konfiguration</translation>
    </message>
    <message>
        <source>&amp;About Vexo ...</source>
        <translation>Ü&amp;ber Vexo ...</translation>
    </message>
    <message>
        <source>&amp;Join Session</source>
        <translation>Sitzung &amp;beitreten</translation>
    </message>
    <message>
        <source>E&amp;xit Session</source>
        <translation>Sitzung &amp;verlassen</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Haupt</translation>
    </message>
    <message>
        <source>&amp;Support</source>
        <translation>&amp;Support</translation>
    </message>
    <message>
        <source>&amp;About ...</source>
        <translation>Ü&amp;ber ...</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Infos</source>
        <translation>Infos</translation>
    </message>
    <message>
        <source>Config &amp;Hardware</source>
        <translation>&amp;Hardware konfigurieren</translation>
    </message>
    <message>
        <source>Vexo</source>
        <translation>Vexo</translation>
    </message>
    <message>
        <source>The settings could not be saved:
%1</source>
        <translation>Die Einstellungen konnten nicht gespeichert werden:
%1</translation>
    </message>
    <message>
        <source>The settings could not be read:
%1</source>
        <translation>Die Einstellungen konnten nicht gelesen werden:
%1</translation>
    </message>
    <message>
        <source>PS2 (bi-dir)</source>
        <translation>PS2 (bidir.)</translation>
    </message>
    <message>
        <source>AUTO</source>
        <translation>AUTO</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>CAN-ParallelPort:</source>
        <translation>CAN-Parallelport:</translation>
    </message>
    <message>
        <source>   Port		%1
</source>
        <translation>   Port		%1
</translation>
    </message>
    <message>
        <source>   Interrupt	%1
</source>
        <translation>   Interrupt	%1
</translation>
    </message>
    <message>
        <source>   Mode		%1
</source>
        <translation>   Modus	%1
</translation>
    </message>
    <message>
        <source>   Baudrate	%1
</source>
        <translation>   Baudrate	%1
</translation>
    </message>
    <message>
        <source>   Enabled	%1
</source>
        <translation>   Aktiv	%1
</translation>
    </message>
    <message>
        <source>CAN-USB interface</source>
        <translation>CAN-USB-Schnittstelle</translation>
    </message>
    <message>
        <source>   Connected	YES
</source>
        <translation>   Verbunden	JA
</translation>
    </message>
    <message>
        <source>   Connected	NO
</source>
        <translation>   Verbunden	NEIN
</translation>
    </message>
    <message>
        <source>Serial interface</source>
        <translation>Serielle Schnittstelle</translation>
    </message>
    <message>
        <source>Linux CAN</source>
        <translation>Linux-CAN</translation>
    </message>
    <message>
        <source>   Driver	%1
</source>
        <translation>   Treiber	%1
</translation>
    </message>
    <message>
        <source>   Device	%1
</source>
        <translation>   Gerät	%1
</translation>
    </message>
    <message>
        <source>   Listen-only	%1
</source>
        <translation>   Nur mithören	%1
</translation>
    </message>
    <message>
        <source>   Active	%1
</source>
        <translation>   Senden über	%1
</translation>
    </message>
    <message>
        <source>The bench file cannot be used:</source>
        <translation>Die Prüfstandsdatei ist nicht verwendbar:</translation>
    </message>
    <message>
        <source>Simulated bench: %1</source>
        <translation>Simulierter Prüfstand: %1</translation>
    </message>
    <message>
        <source>%1: not a bench file</source>
        <translation>%1: keine Prüfstandsdatei</translation>
    </message>
    <message>
        <source>   Available	No
</source>
        <translation>   Verfügbar	Nein
</translation>
    </message>
    <message>
        <source>INFO: No notification area on this desktop: the window stays visible.</source>
        <translation>INFO: Kein Infobereich auf diesem Desktop: Das Fenster bleibt sichtbar.</translation>
    </message>
    <message>
        <source>Vexo: ended by a quit signal; unsaved changes were not saved: %1</source>
        <translation>Vexo: durch ein Beenden-Signal beendet; ungespeicherte Änderungen wurden nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>The support session could not be joined.</source>
        <translation>Der Support-Sitzung konnte nicht beigetreten werden.</translation>
    </message>
    <message>
        <source>python3 could not be started.</source>
        <translation>python3 konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Bus statistics (last second):</source>
        <translation>Busstatistik (letzte Sekunde):</translation>
    </message>
</context>
<context>
    <name>TFormDbcImport</name>
    <message>
        <source>Import DBC file</source>
        <translation>DBC-Datei importieren</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>Datei: %1</translation>
    </message>
    <message numerus="yes">
        <source>The file has %n syntax error(s); the statements named below were skipped. OK imports what could be read.</source>
        <translation>
            <numerusform>Die Datei hat %n Syntaxfehler; die unten genannte Anweisung wurde übersprungen. OK importiert, was gelesen werden konnte.</numerusform>
            <numerusform>Die Datei hat %n Syntaxfehler; die unten genannten Anweisungen wurden übersprungen. OK importiert, was gelesen werden konnte.</numerusform>
        </translation>
    </message>
    <message>
        <source>Messages to import:</source>
        <translation>Zu importierende Botschaften:</translation>
    </message>
    <message numerus="yes">
        <source>%1   ID %2%3, %n signal(s)</source>
        <translation>
            <numerusform>%1   ID %2%3, %n Signal</numerusform>
            <numerusform>%1   ID %2%3, %n Signale</numerusform>
        </translation>
    </message>
    <message>
        <source> (extended)</source>
        <translation> (erweitert)</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Replace the objects of the list</source>
        <translation>Die Objekte der Liste ersetzen</translation>
    </message>
    <message>
        <source>Add to the objects of the list</source>
        <translation>Zu den Objekten der Liste hinzufügen</translation>
    </message>
    <message>
        <source>%1 of %2 picked</source>
        <translation>%1 von %2 gewählt</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n message(s)</source>
        <translation>
            <numerusform>%n Botschaft importiert</numerusform>
            <numerusform>%n Botschaften importiert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>with %n signal(s).</source>
        <translation>
            <numerusform>mit %n Signal.</numerusform>
            <numerusform>mit %n Signalen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n attribute statement(s)</source>
        <translation>
            <numerusform>%n Attribut-Anweisung</numerusform>
            <numerusform>%n Attribut-Anweisungen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n comment(s)</source>
        <translation>
            <numerusform>%n Kommentar</numerusform>
            <numerusform>%n Kommentare</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n other statement(s) (nodes, signal groups, unknown keywords)</source>
        <translation>
            <numerusform>%n weitere Anweisung (Knoten, Signalgruppen, unbekannte Schlüsselwörter)</numerusform>
            <numerusform>%n weitere Anweisungen (Knoten, Signalgruppen, unbekannte Schlüsselwörter)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n statement(s) with a syntax error</source>
        <translation>
            <numerusform>%n Anweisung mit Syntaxfehler</numerusform>
            <numerusform>%n Anweisungen mit Syntaxfehler</numerusform>
        </translation>
    </message>
    <message>
        <source>Skipped, as the monitor cannot hold them:</source>
        <translation>Übersprungen, da der Monitor sie nicht aufnehmen kann:</translation>
    </message>
    <message>
        <source>Left out or changed:</source>
        <translation>Weggelassen oder geändert:</translation>
    </message>
    <message numerus="yes">
        <source>Exported %n message(s)</source>
        <translation>
            <numerusform>%n Botschaft exportiert</numerusform>
            <numerusform>%n Botschaften exportiert</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TFormEditObj</name>
    <message>
        <source>Edit CAN Object</source>
        <translation>CAN-Objekt bearbeiten</translation>
    </message>
    <message>
        <source>Obj. Name</source>
        <translation>Objektname</translation>
    </message>
    <message>
        <source>SDO</source>
        <translation>SDO</translation>
    </message>
    <message>
        <source>CANopen SDO-Object</source>
        <translation>CANopen-SDO-Objekt</translation>
    </message>
    <message>
        <source>PDO</source>
        <translation>PDO</translation>
    </message>
    <message>
        <source>CANopen PDO- or Service-Object</source>
        <translation>CANopen-PDO- oder Dienst-Objekt</translation>
    </message>
    <message>
        <source>PDO Type</source>
        <translation>PDO-Typ</translation>
    </message>
    <message>
        <source>COB-ID</source>
        <translation>COB-ID</translation>
    </message>
    <message>
        <source>Node-ID</source>
        <translation>Node-ID</translation>
    </message>
    <message>
        <source>min.</source>
        <translation>min.</translation>
    </message>
    <message>
        <source>max</source>
        <translation>max</translation>
    </message>
    <message>
        <source>COB-ID bit mask</source>
        <translation>COB-ID-Bitmaske</translation>
    </message>
    <message>
        <source>Cob-ID [0..2FFFFFFFh]</source>
        <translation>Cob-ID [0..2FFFFFFFh]</translation>
    </message>
    <message>
        <source>max. Cob-ID [0..2FFFFFFFh]</source>
        <translation>max. Cob-ID [0..2FFFFFFFh]</translation>
    </message>
    <message>
        <source>Mask [0..2FFFFFFFh]</source>
        <translation>Maske [0..2FFFFFFFh]</translation>
    </message>
    <message>
        <source>Node-ID [1..127]</source>
        <translation>Node-ID [1..127]</translation>
    </message>
    <message>
        <source>max. Node-ID [1..127]</source>
        <translation>max. Node-ID [1..127]</translation>
    </message>
    <message>
        <source>Range</source>
        <translation>Bereich</translation>
    </message>
    <message>
        <source>Exclusive</source>
        <translation>Ausschließend</translation>
    </message>
    <message>
        <source>Bit mask</source>
        <translation>Bitmaske</translation>
    </message>
    <message>
        <source>TX Object</source>
        <translation>TX-Objekt</translation>
    </message>
    <message>
        <source>Data Length</source>
        <translation>Datenlänge</translation>
    </message>
    <message>
        <source>no name</source>
        <translation>ohne Name</translation>
    </message>
    <message>
        <source>New CAN Object</source>
        <translation>Neues CAN-Objekt</translation>
    </message>
</context>
<context>
    <name>TFormEditVarRx</name>
    <message>
        <source>Edit RX-Variable</source>
        <translation>RX-Variable bearbeiten</translation>
    </message>
    <message>
        <source>The variable reads data byte %1, but its object has a data length of %2 bytes (bytes 0 to %3).

Choose other bytes, or a longer data length for the object.</source>
        <translation>Die Variable liest das Datenbyte %1, ihr Objekt hat aber eine Datenlänge von %2 Bytes (Bytes 0 bis %3).

Wählen Sie andere Bytes oder eine größere Datenlänge für das Objekt.</translation>
    </message>
    <message>
        <source>Var Name</source>
        <translation>Variablenname</translation>
    </message>
    <message>
        <source>Data type</source>
        <translation>Datentyp</translation>
    </message>
    <message>
        <source>MSB</source>
        <translation>MSB</translation>
    </message>
    <message>
        <source>LSB</source>
        <translation>LSB</translation>
    </message>
    <message>
        <source>Filter Active</source>
        <translation>Filter aktiv</translation>
    </message>
    <message>
        <source>Prohibitive</source>
        <translation>Sperrend</translation>
    </message>
    <message>
        <source>min</source>
        <translation>min</translation>
    </message>
    <message>
        <source>max</source>
        <translation>max</translation>
    </message>
    <message>
        <source>Representation</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>Precision</source>
        <translation>Genauigkeit</translation>
    </message>
    <message>
        <source>no name</source>
        <translation>ohne Name</translation>
    </message>
    <message>
        <source>New RX-Variable</source>
        <translation>Neue RX-Variable</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Einheit</translation>
    </message>
    <message>
        <source>Signal at bit level</source>
        <translation>Signal auf Bitebene</translation>
    </message>
    <message>
        <source>Reads the value from any bits of the frame in place of whole bytes</source>
        <translation>Liest den Wert aus beliebigen Bits des Telegramms statt aus ganzen Bytes</translation>
    </message>
    <message>
        <source>Intel: the least significant bit; Motorola: the most significant bit (bit 0 is bit 0 of byte 0, bit 8 bit 0 of byte 1)</source>
        <translation>Intel: das niederwertigste Bit; Motorola: das höchstwertige Bit (Bit 0 ist Bit 0 von Byte 0, Bit 8 ist Bit 0 von Byte 1)</translation>
    </message>
    <message>
        <source> bits</source>
        <translation> Bits</translation>
    </message>
    <message>
        <source>Intel (little-endian)</source>
        <translation>Intel (Little-Endian)</translation>
    </message>
    <message>
        <source>Motorola (big-endian)</source>
        <translation>Motorola (Big-Endian)</translation>
    </message>
    <message>
        <source>unsigned</source>
        <translation>ohne Vorzeichen</translation>
    </message>
    <message>
        <source>signed</source>
        <translation>mit Vorzeichen</translation>
    </message>
    <message>
        <source>float (32 bits)</source>
        <translation>float (32 Bits)</translation>
    </message>
    <message>
        <source>double (64 bits)</source>
        <translation>double (64 Bits)</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keins</translation>
    </message>
    <message>
        <source>multiplexer</source>
        <translation>Multiplexer</translation>
    </message>
    <message>
        <source>multiplexed</source>
        <translation>gemultiplext</translation>
    </message>
    <message>
        <source>A multiplexed variable is updated only by frames whose multiplexer variable reads its selector value</source>
        <translation>Eine gemultiplexte Variable wird nur von Telegrammen aktualisiert, deren Multiplexer-Variable ihren Selektorwert hat</translation>
    </message>
    <message>
        <source>Start bit</source>
        <translation>Startbit</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Byte order</source>
        <translation>Byte-Reihenfolge</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Multiplexing</source>
        <translation>Multiplexing</translation>
    </message>
    <message>
        <source>Selector value</source>
        <translation>Selektorwert</translation>
    </message>
    <message>
        <source>one entry a line: raw value and text, e.g. &quot;2 Run&quot;</source>
        <translation>ein Eintrag je Zeile: Rohwert und Text, z. B. &quot;2 Läuft&quot;</translation>
    </message>
    <message>
        <source>Value table</source>
        <translation>Wertetabelle</translation>
    </message>
    <message>
        <source>A float signal has 32 bits, a double signal 64 bits.

Choose the length or another value.</source>
        <translation>Ein float-Signal hat 32 Bits, ein double-Signal 64 Bits.

Wählen Sie die passende Länge oder einen anderen Wert.</translation>
    </message>
    <message>
        <source>The selector value must be an integer: the multiplexer&apos;s raw value for which the variable is updated.</source>
        <translation>Der Selektorwert muss eine ganze Zahl sein: der Rohwert des Multiplexers, bei dem die Variable aktualisiert wird.</translation>
    </message>
    <message>
        <source>Line %1 of the value table does not begin with an integer raw value.

Write one entry a line: the raw value, a blank and the text.</source>
        <translation>Zeile %1 der Wertetabelle beginnt nicht mit einem ganzzahligen Rohwert.

Schreiben Sie einen Eintrag je Zeile: den Rohwert, ein Leerzeichen und den Text.</translation>
    </message>
    <message>
        <source>The signal reaches data byte %1, but its object has a data length of %2 bytes (bytes 0 to %3).

Choose another start bit, length or byte order, or a longer data length for the object.</source>
        <translation>Das Signal reicht bis Datenbyte %1, sein Objekt hat aber eine Datenlänge von %2 Bytes (Bytes 0 bis %3).

Wählen Sie ein anderes Startbit, eine andere Länge oder Byte-Reihenfolge oder eine größere Datenlänge für das Objekt.</translation>
    </message>
</context>
<context>
    <name>TFormEditVarSdo</name>
    <message>
        <source>Edit SDO-Variable</source>
        <translation>SDO-Variable bearbeiten</translation>
    </message>
    <message>
        <source>Index [0..FFFFh]</source>
        <translation>Index [0..FFFFh]</translation>
    </message>
    <message>
        <source>Subindex [0..FFh]</source>
        <translation>Subindex [0..FFh]</translation>
    </message>
    <message>
        <source>Var Name</source>
        <translation>Variablenname</translation>
    </message>
    <message>
        <source>Data type</source>
        <translation>Datentyp</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>Subindex</source>
        <translation>Subindex</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>no name</source>
        <translation>ohne Name</translation>
    </message>
    <message>
        <source>New SDO-Variable</source>
        <translation>Neue SDO-Variable</translation>
    </message>
</context>
<context>
    <name>TFormLogObjRx</name>
    <message>
        <source>Vexo - RX-CAN-Objects</source>
        <translation>Vexo - RX-CAN-Objekte</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Cob-ID</source>
        <translation>Cob-ID</translation>
    </message>
    <message>
        <source>Time Stamp</source>
        <translation>Zeitstempel</translation>
    </message>
    <message>
        <source>Counter</source>
        <translation>Zähler</translation>
    </message>
    <message>
        <source>Data HEX</source>
        <translation>Daten HEX</translation>
    </message>
    <message>
        <source>Save the Log of RX-CAN-Objects</source>
        <translation>Protokoll der RX-CAN-Objekte speichern</translation>
    </message>
    <message>
        <source>Log RX-CAN-Objects (*.lgo);;All files (*)</source>
        <translation>Protokoll RX-CAN-Objekte (*.lgo);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>TFormLogRx</name>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>S&amp;ave as ...</source>
        <translation>Speichern &amp;unter ...</translation>
    </message>
    <message>
        <source>&amp;Delete List</source>
        <translation>Liste &amp;löschen</translation>
    </message>
    <message>
        <source>Set Time &amp;Origin</source>
        <translation>Zeit&amp;ursprung setzen</translation>
    </message>
    <message>
        <source>D&amp;elete Time Origin</source>
        <translation>Zeitursprung &amp;entfernen</translation>
    </message>
    <message>
        <source>&amp;Clear Counter</source>
        <translation>&amp;Zähler löschen</translation>
    </message>
    <message>
        <source>&amp;Record all</source>
        <translation>&amp;Alles aufzeichnen</translation>
    </message>
    <message>
        <source>Scro&amp;ll</source>
        <translation>&amp;Mitlaufen</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>The log cannot be saved:</source>
        <translation>Das Protokoll kann nicht gespeichert werden:</translation>
    </message>
    <message>
        <source>Clear all list entries ?</source>
        <translation>Alle Listeneinträge löschen ?</translation>
    </message>
</context>
<context>
    <name>TFormLogVarRx</name>
    <message>
        <source>Vexo - RX-CAN-Variables</source>
        <translation>Vexo - RX-CAN-Variablen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Time Stamp</source>
        <translation>Zeitstempel</translation>
    </message>
    <message>
        <source>Counter</source>
        <translation>Zähler</translation>
    </message>
    <message>
        <source>Save the log of RX-CAN-Variables</source>
        <translation>Protokoll der RX-CAN-Variablen speichern</translation>
    </message>
    <message>
        <source>Log RX-CAN-Variables (*.lgv);;All files (*)</source>
        <translation>Protokoll RX-CAN-Variablen (*.lgv);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>TFormPlot</name>
    <message>
        <source>Vexo - Plot</source>
        <translation>Vexo - Plot</translation>
    </message>
    <message>
        <source>&amp;Live</source>
        <translation>&amp;Live</translation>
    </message>
    <message>
        <source>Live: the last seconds scroll; off: paused, to look back at every kept value</source>
        <translation>Live: die letzten Sekunden laufen mit; aus: angehalten, um alle behaltenen Werte anzusehen</translation>
    </message>
    <message>
        <source>Show &amp;all</source>
        <translation>&amp;Alles zeigen</translation>
    </message>
    <message>
        <source>Pause and show every kept value</source>
        <translation>Anhalten und alle behaltenen Werte zeigen</translation>
    </message>
    <message>
        <source>Export as &amp;PNG...</source>
        <translation>Als &amp;PNG exportieren...</translation>
    </message>
    <message>
        <source>Export as &amp;SVG...</source>
        <translation>Als &amp;SVG exportieren...</translation>
    </message>
    <message>
        <source>Export samples as &amp;CSV...</source>
        <translation>Werte als &amp;CSV exportieren...</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Colour...</source>
        <translation>&amp;Farbe...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Plot</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>Time window [s]:</source>
        <translation>Zeitfenster [s]:</translation>
    </message>
    <message>
        <source>Automatic y range</source>
        <translation>Automatischer y-Bereich</translation>
    </message>
    <message>
        <source>from</source>
        <translation>von</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Series</source>
        <translation>Reihen</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Own scale</source>
        <translation>Eigene Skala</translation>
    </message>
    <message>
        <source>Poll [ms]</source>
        <translation>Abfrage [ms]</translation>
    </message>
    <message>
        <source>Colour of the series</source>
        <translation>Farbe der Reihe</translation>
    </message>
    <message>
        <source>Wheel: zoom time, Shift+wheel: zoom y, drag: pan, double click: live</source>
        <translation>Rad: Zeit zoomen, Umschalt+Rad: y zoomen, Ziehen: verschieben, Doppelklick: live</translation>
    </message>
    <message>
        <source>Vexo - Plot (paused)</source>
        <translation>Vexo - Plot (angehalten)</translation>
    </message>
    <message>
        <source>ERROR: This variable cannot be plotted (a text, or a TX object&apos;s).</source>
        <translation>ERROR: Diese Variable kann nicht geplottet werden (ein Text oder die eines TX-Objekts).</translation>
    </message>
    <message>
        <source>script</source>
        <translation>Skript</translation>
    </message>
    <message>
        <source>received</source>
        <translation>empfangen</translation>
    </message>
    <message>
        <source>The variable left the list: no more values</source>
        <translation>Die Variable ist nicht mehr in der Liste: keine weiteren Werte</translation>
    </message>
    <message>
        <source>Cursor: %1 s</source>
        <translation>Cursor: %1 s</translation>
    </message>
    <message>
        <source>%1 frames dropped</source>
        <translation>%1 Frames verworfen</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; cannot be written.</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG-Bilder (*.png)</translation>
    </message>
    <message>
        <source>SVG drawings (*.svg)</source>
        <translation>SVG-Zeichnungen (*.svg)</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Export plot</source>
        <translation>Plot exportieren</translation>
    </message>
    <message>
        <source>PNG...</source>
        <translation>PNG...</translation>
    </message>
    <message>
        <source>Export the visible plot as a PNG image</source>
        <translation>Den sichtbaren Plot als PNG-Bild exportieren</translation>
    </message>
    <message>
        <source>CSV...</source>
        <translation>CSV...</translation>
    </message>
    <message>
        <source>Export the kept samples of the shown series as CSV</source>
        <translation>Die gespeicherten Werte der angezeigten Reihen als CSV exportieren</translation>
    </message>
</context>
<context>
    <name>TFormSaveList</name>
    <message>
        <source>Vexo - Save modified files ?</source>
        <translation>Vexo - Geänderte Dateien speichern ?</translation>
    </message>
    <message>
        <source>Save the changed Script-File(s) ?</source>
        <translation>Geänderte Skriptdatei(en) speichern ?</translation>
    </message>
    <message>
        <source>&amp;Deselect all</source>
        <translation>Alle a&amp;bwählen</translation>
    </message>
    <message>
        <source>&amp;Select all</source>
        <translation>Alle &amp;auswählen</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TFormScript</name>
    <message>
        <source>Vexo - Python Script</source>
        <translation>Vexo - Python-Skript</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Neu</translation>
    </message>
    <message>
        <source>New script</source>
        <translation>Neues Skript</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open script</source>
        <translation>Skript öffnen</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Save script</source>
        <translation>Skript speichern</translation>
    </message>
    <message>
        <source>S&amp;ave as ...</source>
        <translation>Speichern &amp;unter ...</translation>
    </message>
    <message>
        <source>Save script as ...</source>
        <translation>Skript speichern unter ...</translation>
    </message>
    <message>
        <source>Synta&amp;x check</source>
        <translation>S&amp;yntaxprüfung</translation>
    </message>
    <message>
        <source>Check syntax</source>
        <translation>Syntax prüfen</translation>
    </message>
    <message>
        <source>&amp;Run</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Run script</source>
        <translation>Skript starten</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>Pause script</source>
        <translation>Skript anhalten</translation>
    </message>
    <message>
        <source>&amp;Continue</source>
        <translation>&amp;Fortsetzen</translation>
    </message>
    <message>
        <source>Continue script</source>
        <translation>Skript fortsetzen</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>Stop script</source>
        <translation>Skript beenden</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Clear output</source>
        <translation>Ausgabe löschen</translation>
    </message>
    <message>
        <source>Clear messages</source>
        <translation>Meldungen löschen</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Auto switch to messages: ON/OFF</source>
        <translation>Automatisch zu den Meldungen wechseln: EIN/AUS</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Programm beenden</translation>
    </message>
    <message>
        <source>&amp;About ...</source>
        <translation>&amp;Info ...</translation>
    </message>
    <message>
        <source>About the Vexo</source>
        <translation>Über Vexo</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Ausgabe</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Meldungen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Script</source>
        <translation>&amp;Skript</translation>
    </message>
    <message>
        <source>P&amp;ython</source>
        <translation>P&amp;ython</translation>
    </message>
    <message>
        <source>Console-&amp;GUI (IDLE)</source>
        <translation>Konsole-&amp;GUI (IDLE)</translation>
    </message>
    <message>
        <source>&amp;Console</source>
        <translation>&amp;Konsole</translation>
    </message>
    <message>
        <source>&amp;Handbook</source>
        <translation>&amp;Handbuch</translation>
    </message>
    <message>
        <source>Handbook (H&amp;TML)</source>
        <translation>Handbuch (H&amp;TML)</translation>
    </message>
    <message>
        <source>Modules &amp;documentation</source>
        <translation>Modul-&amp;Dokumentation</translation>
    </message>
    <message>
        <source>&amp;Modules</source>
        <translation>&amp;Module</translation>
    </message>
    <message>
        <source>Modules</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Script</source>
        <translation>Skript</translation>
    </message>
    <message>
        <source>A script is already running !

Please terminate the script first.</source>
        <translation>Es läuft bereits ein Skript !

Bitte beenden Sie zuerst das Skript.</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Pausing</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Python: Version %1 %2
</source>
        <translation>Python: Version %1 %2
</translation>
    </message>
    <message>
        <source>File &apos;%1&apos; not found !</source>
        <translation>Datei &apos;%1&apos; nicht gefunden !</translation>
    </message>
    <message>
        <source>Auto switch to messages: ON/OFF
(e.g. on script error)</source>
        <translation>Automatisch zu den Meldungen wechseln: EIN/AUS
(z. B. bei Skriptfehler)</translation>
    </message>
    <message>
        <source>&amp;Find ...</source>
        <translation>&amp;Suchen ...</translation>
    </message>
    <message>
        <source>Find text</source>
        <translation>Text suchen</translation>
    </message>
    <message>
        <source>R&amp;eplace ...</source>
        <translation>&amp;Ersetzen ...</translation>
    </message>
    <message>
        <source>Replace text</source>
        <translation>Text ersetzen</translation>
    </message>
    <message>
        <source>Find &amp;next</source>
        <translation>&amp;Weitersuchen</translation>
    </message>
    <message>
        <source>Find the next occurrence</source>
        <translation>Die nächste Fundstelle suchen</translation>
    </message>
    <message>
        <source>Run as &amp;test</source>
        <translation>Als &amp;Test ausführen</translation>
    </message>
    <message>
        <source>Run the script&apos;s tests with pytest</source>
        <translation>Die Tests des Skripts mit pytest ausführen</translation>
    </message>
    <message>
        <source>Run as test: save the script to a file first.
</source>
        <translation>Als Test ausführen: Speichern Sie das Skript zuerst in einer Datei.
</translation>
    </message>
    <message>
        <source>Test run: {passed} passed, {failed} failed, {errors} errors, {skipped} skipped</source>
        <translation>Testlauf: {passed} bestanden, {failed} fehlgeschlagen, {errors} Fehler, {skipped} übersprungen</translation>
    </message>
    <message>
        <source>, {xfailed} failed as expected</source>
        <translation>, {xfailed} wie erwartet fehlgeschlagen</translation>
    </message>
    <message>
        <source>, {xpassed} passed unexpectedly</source>
        <translation>, {xpassed} unerwartet bestanden</translation>
    </message>
    <message>
        <source> (interrupted)</source>
        <translation> (abgebrochen)</translation>
    </message>
</context>
<context>
    <name>TFormTerminal</name>
    <message>
        <source>Vexo - Terminal</source>
        <translation>Vexo - Terminal</translation>
    </message>
    <message>
        <source>Terminal tools</source>
        <translation>Terminal-Werkzeuge</translation>
    </message>
    <message>
        <source>Term</source>
        <translation>Term</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>S&amp;ave as ...</source>
        <translation>Speichern &amp;unter ...</translation>
    </message>
    <message>
        <source>Save as ...</source>
        <translation>Speichern unter ...</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Clear Terminal Screen</source>
        <translation>Terminalanzeige löschen</translation>
    </message>
    <message>
        <source>RxD</source>
        <translation>RxD</translation>
    </message>
    <message>
        <source>TxD</source>
        <translation>TxD</translation>
    </message>
    <message>
        <source>ERR</source>
        <translation>FEHLER</translation>
    </message>
    <message>
        <source>Save the Terminal log</source>
        <translation>Terminal-Protokoll speichern</translation>
    </message>
    <message>
        <source>Terminal log (*.lgt);;All files (*)</source>
        <translation>Terminal-Protokoll (*.lgt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The terminal log cannot be saved:
%1</source>
        <translation>Das Terminal-Protokoll kann nicht gespeichert werden:
%1</translation>
    </message>
    <message>
        <source>[The terminal&apos;s full log was lost (%1): only the %2 lines the view keeps are saved; older lines are missing.]</source>
        <translation>[Das vollständige Protokoll des Terminals ging verloren (%1): nur die %2 Zeilen der Anzeige werden gespeichert; ältere Zeilen fehlen.]</translation>
    </message>
    <message>
        <source>Local &amp;echo</source>
        <translation>Lokales &amp;Echo</translation>
    </message>
    <message>
        <source>Show what is typed (for devices that do not echo)</source>
        <translation>Zeigt, was getippt wird (für Geräte ohne Echo)</translation>
    </message>
</context>
<context>
    <name>TFormTrace</name>
    <message>
        <source>%1 frames</source>
        <translation>%1 Frames</translation>
    </message>
    <message>
        <source>%1 malformed records skipped</source>
        <translation>%1 fehlerhafte Einträge übersprungen</translation>
    </message>
    <message>
        <source>%1 of %2 frames (filtered)</source>
        <translation>%1 von %2 Frames (gefiltert)</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>Ö&amp;ffnen...</translation>
    </message>
    <message>
        <source>2 plays twice as fast; 0 sends as fast as the interface takes the frames</source>
        <translation>2 spielt doppelt so schnell ab; 0 sendet so schnell, wie die Schnittstelle die Frames annimmt</translation>
    </message>
    <message>
        <source>A clock time (hh:mm:ss.ffffff) or seconds</source>
        <translation>Eine Uhrzeit (hh:mm:ss.ffffff) oder Sekunden</translation>
    </message>
    <message>
        <source>A data pattern is hex bytes separated by spaces, ?? for any byte: 11 ?? 3F</source>
        <translation>Ein Datenmuster besteht aus Hex-Bytes mit Leerzeichen dazwischen, ?? für ein beliebiges Byte: 11 ?? 3F</translation>
    </message>
    <message>
        <source>Absolute</source>
        <translation>Absolut</translation>
    </message>
    <message>
        <source>Active interface</source>
        <translation>Aktive Schnittstelle</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>CAN-USB</source>
        <translation>CAN-USB</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanäle:</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Aufheben</translation>
    </message>
    <message>
        <source>Data bytes in hex, ?? for any byte: 11 ?? 3F</source>
        <translation>Datenbytes in Hex, ?? für ein beliebiges Byte: 11 ?? 3F</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>Richt.</translation>
    </message>
    <message>
        <source>Enter a clock time (hh:mm:ss.ffffff) or a number of seconds.</source>
        <translation>Geben Sie eine Uhrzeit (hh:mm:ss.ffffff) oder eine Anzahl Sekunden ein.</translation>
    </message>
    <message>
        <source>Enter an identifier or a data pattern to find.</source>
        <translation>Geben Sie eine Kennung oder ein Datenmuster zum Suchen ein.</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filter: identifier from</source>
        <translation>Filter: Kennung von</translation>
    </message>
    <message>
        <source>Filtering</source>
        <translation>Filtern</translation>
    </message>
    <message>
        <source>Find identifier:</source>
        <translation>Kennung suchen:</translation>
    </message>
    <message>
        <source>Find next</source>
        <translation>Weitersuchen</translation>
    </message>
    <message>
        <source>Finding</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>Flags</translation>
    </message>
    <message>
        <source>Go to time</source>
        <translation>Gehe zu Zeit</translation>
    </message>
    <message>
        <source>Highest identifier in hex</source>
        <translation>Höchste Kennung in Hex</translation>
    </message>
    <message>
        <source>Identifier bits that must equal the value&apos;s (hex)</source>
        <translation>Bits der Kennung, die denen des Werts gleichen müssen (Hex)</translation>
    </message>
    <message>
        <source>Identifier in hex</source>
        <translation>Kennung in Hex</translation>
    </message>
    <message>
        <source>Identifier value under the mask (hex)</source>
        <translation>Wert der Kennung unter der Maske (Hex)</translation>
    </message>
    <message>
        <source>Identifier</source>
        <translation>Kennung</translation>
    </message>
    <message>
        <source>Identifiers, mask and value are hexadecimal numbers up to 1FFFFFFF.</source>
        <translation>Kennungen, Maske und Wert sind Hexadezimalzahlen bis 1FFFFFFF.</translation>
    </message>
    <message>
        <source>Include transmitted frames</source>
        <translation>Gesendete Frames einschließen</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Linux CAN</source>
        <translation>Linux-CAN</translation>
    </message>
    <message>
        <source>Loop</source>
        <translation>Endlos wiederholen</translation>
    </message>
    <message>
        <source>Lowest identifier in hex</source>
        <translation>Niedrigste Kennung in Hex</translation>
    </message>
    <message>
        <source>No frame at or after that time.</source>
        <translation>Kein Frame zu oder nach dieser Zeit.</translation>
    </message>
    <message>
        <source>No further frame found.</source>
        <translation>Kein weiterer Frame gefunden.</translation>
    </message>
    <message>
        <source>No trace open.</source>
        <translation>Kein Trace geöffnet.</translation>
    </message>
    <message>
        <source>Objects</source>
        <translation>Objekte</translation>
    </message>
    <message>
        <source>Open Trace</source>
        <translation>Trace öffnen</translation>
    </message>
    <message>
        <source>Parallel port</source>
        <translation>Parallelport</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Play:</source>
        <translation>Abspielen:</translation>
    </message>
    <message>
        <source>Playing...</source>
        <translation>Wird abgespielt...</translation>
    </message>
    <message>
        <source>Playing: %1 frames sent</source>
        <translation>Wird abgespielt: %1 Frames gesendet</translation>
    </message>
    <message>
        <source>Reading the file</source>
        <translation>Datei wird gelesen</translation>
    </message>
    <message>
        <source>Recorded</source>
        <translation>Aufgezeichnet</translation>
    </message>
    <message>
        <source>Relative to this frame</source>
        <translation>Relativ zu diesem Frame</translation>
    </message>
    <message>
        <source>Relative</source>
        <translation>Relativ</translation>
    </message>
    <message>
        <source>Replay ended: %1 frames sent</source>
        <translation>Wiedergabe beendet: %1 Frames gesendet</translation>
    </message>
    <message>
        <source>Replay stopped after %1 frames: %2</source>
        <translation>Wiedergabe nach %1 Frames angehalten: %2</translation>
    </message>
    <message>
        <source>Replay</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Sent on</source>
        <translation>Gesendet auf</translation>
    </message>
    <message>
        <source>Speed factor:</source>
        <translation>Tempofaktor:</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>The filtered selection</source>
        <translation>Die gefilterte Auswahl</translation>
    </message>
    <message>
        <source>The lowest identifier is above the highest.</source>
        <translation>Die niedrigste Kennung liegt über der höchsten.</translation>
    </message>
    <message>
        <source>The replay cannot start:</source>
        <translation>Die Wiedergabe kann nicht starten:</translation>
    </message>
    <message>
        <source>The trace cannot be read:</source>
        <translation>Der Trace kann nicht gelesen werden:</translation>
    </message>
    <message>
        <source>The whole file</source>
        <translation>Die ganze Datei</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Zeit:</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Trace</translation>
    </message>
    <message>
        <source>Traces (*.log *.asc *.trc *.blf *.lgo);;Log RX-CAN-Objects (*.lgo);;All files (*)</source>
        <translation>Traces (*.log *.asc *.trc *.blf *.lgo);;Protokoll RX-CAN-Objekte (*.lgo);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Vexo - Trace</source>
        <translation>Vexo - Trace</translation>
    </message>
    <message>
        <source>any</source>
        <translation>alle</translation>
    </message>
    <message>
        <source>as fast as possible</source>
        <translation>so schnell wie möglich</translation>
    </message>
    <message>
        <source>channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>data:</source>
        <translation>Daten:</translation>
    </message>
    <message>
        <source>mask</source>
        <translation>Maske</translation>
    </message>
    <message>
        <source>no CAN interface is open (or the chosen one is not)</source>
        <translation>keine CAN-Schnittstelle ist geöffnet (oder die gewählte nicht)</translation>
    </message>
    <message>
        <source>reading...</source>
        <translation>wird gelesen...</translation>
    </message>
    <message>
        <source>row %1</source>
        <translation>Zeile %1</translation>
    </message>
    <message>
        <source>the CAN-USB adapter did not answer</source>
        <translation>der CAN-USB-Adapter hat nicht geantwortet</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>transmit error %1</source>
        <translation>Sendefehler %1</translation>
    </message>
    <message>
        <source>value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Not playing.</source>
        <translation>Keine Wiedergabe.</translation>
    </message>
</context>
<context>
    <name>TFrameCanUsb</name>
    <message>
        <source>not connected</source>
        <translation>nicht verbunden</translation>
    </message>
    <message>
        <source>Identify</source>
        <translation>Identifizieren</translation>
    </message>
    <message>
        <source>error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>connected and ok</source>
        <translation>verbunden und in Ordnung</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>Verbindung verloren</translation>
    </message>
</context>
<context>
    <name>TFrameComPar</name>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>%1 (not present)</source>
        <translation>%1 (nicht vorhanden)</translation>
    </message>
</context>
<context>
    <name>TFrameEdit</name>
    <message>
        <source>- no name -</source>
        <translation>- ohne Namen -</translation>
    </message>
    <message>
        <source>&amp;Close active editor</source>
        <translation>Aktiven Editor &amp;schließen</translation>
    </message>
    <message>
        <source>Close active editor</source>
        <translation>Aktiven Editor schließen</translation>
    </message>
    <message>
        <source>Close &amp;all editors</source>
        <translation>&amp;Alle Editoren schließen</translation>
    </message>
    <message>
        <source>Close all editors</source>
        <translation>Alle Editoren schließen</translation>
    </message>
    <message>
        <source>Auto save</source>
        <translation>Automatisch speichern</translation>
    </message>
    <message>
        <source>Auto save on script run</source>
        <translation>Beim Skriptstart automatisch speichern</translation>
    </message>
    <message>
        <source>Auto reload</source>
        <translation>Automatisch neu laden</translation>
    </message>
    <message>
        <source>Auto reload changed files</source>
        <translation>Geänderte Dateien automatisch neu laden</translation>
    </message>
    <message>
        <source>Move left</source>
        <translation>Nach links</translation>
    </message>
    <message>
        <source>Move active edit left</source>
        <translation>Aktiven Editor nach links verschieben</translation>
    </message>
    <message>
        <source>Move right</source>
        <translation>Nach rechts</translation>
    </message>
    <message>
        <source>Move active edit right</source>
        <translation>Aktiven Editor nach rechts verschieben</translation>
    </message>
    <message>
        <source>Python-Scripts (*.py);;Vexo executable scripts (*.pyx);;All files (*)</source>
        <translation>Python-Skripte (*.py);;Ausführbare Vexo-Skripte (*.pyx);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Open the script file</source>
        <translation>Skriptdatei öffnen</translation>
    </message>
    <message>
        <source>Save the script file</source>
        <translation>Skriptdatei speichern</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; cannot be opened:
%2</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geöffnet werden:
%2</translation>
    </message>
    <message>
        <source>The script cannot be saved to &quot;%1&quot;:
%2</source>
        <translation>Das Skript kann nicht unter &quot;%1&quot; gespeichert werden:
%2</translation>
    </message>
    <message>
        <source>

Save the changed Script-File ?</source>
        <translation>

Geänderte Skriptdatei speichern ?</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; was changed on the disk, reload the file ?</source>
        <translation>Die Datei &quot;%1&quot; wurde auf der Festplatte geändert, neu laden ?</translation>
    </message>
</context>
<context>
    <name>TFrameEditPy</name>
    <message>
        <source>&quot; not found !</source>
        <translation>&quot; nicht gefunden !</translation>
    </message>
    <message>
        <source>Replace &quot;%1&quot; with &quot;%2&quot; ?</source>
        <translation>&quot;%1&quot; durch &quot;%2&quot; ersetzen ?</translation>
    </message>
    <message>
        <source>Replaced %1 time(s).</source>
        <translation>%1 Mal ersetzt.</translation>
    </message>
    <message>
        <source>The file does not exist.</source>
        <translation>Die Datei existiert nicht.</translation>
    </message>
</context>
<context>
    <name>TPlotCanvas</name>
    <message>
        <source>time [s]</source>
        <translation>Zeit [s]</translation>
    </message>
    <message>
        <source>own scale</source>
        <translation>eigene Skala</translation>
    </message>
    <message>
        <source>t = %1 s</source>
        <translation>t = %1 s</translation>
    </message>
    <message>
        <source>paused</source>
        <translation>angehalten</translation>
    </message>
</context>
<context>
    <name>TSignalBitsView</name>
    <message>
        <source>Byte %1</source>
        <translation>Byte %1</translation>
    </message>
    <message>
        <source>ML</source>
        <translation>ML</translation>
    </message>
    <message>
        <source>M</source>
        <translation>M</translation>
    </message>
    <message>
        <source>L</source>
        <translation>L</translation>
    </message>
</context>
<context>
    <name>VexoMain</name>
    <message>
        <source>cannot record: %1</source>
        <translation>Aufzeichnung nicht möglich: %1</translation>
    </message>
    <message>
        <source>recording %1: %2 frames written, %3 dropped%4</source>
        <translation>Aufzeichnung %1: %2 Frames geschrieben, %3 verworfen%4</translation>
    </message>
    <message>
        <source>File for execution not found:</source>
        <translation>Datei zur Ausführung nicht gefunden:</translation>
    </message>
    <message>
        <source>Scripts cannot be run yet:</source>
        <translation>Skripte können noch nicht ausgeführt werden:</translation>
    </message>
    <message>
        <source>Unknown exception during start-up</source>
        <translation>Unbekannte Ausnahme beim Start</translation>
    </message>
</context>
</TS>
