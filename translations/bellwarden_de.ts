<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>bw::BellwardenApp</name>
    <message>
        <source>No synchronisation yet since the start</source>
        <translation>Seit dem Start noch kein Abgleich</translation>
    </message>
    <message>
        <source>Port 13 not served: switched off in Options</source>
        <translation>Port 13 wird nicht bedient: in den Optionen ausgeschaltet</translation>
    </message>
    <message>
        <source>Bellwarden is running.
</source>
        <translation>Bellwarden läuft.
</translation>
    </message>
</context>
<context>
    <name>bw::ClockPolicy</name>
    <message>
        <source>%1 ahead</source>
        <translation>%1 vor</translation>
    </message>
    <message>
        <source>%1 behind</source>
        <translation>%1 nach</translation>
    </message>
</context>
<context>
    <name>bw::ClockStep</name>
    <message>
        <source>not moved</source>
        <translation>nicht verstellt</translation>
    </message>
    <message>
        <source>moved forward %1</source>
        <translation>um %1 vorgestellt</translation>
    </message>
    <message>
        <source>moved back %1</source>
        <translation>um %1 zurückgestellt</translation>
    </message>
    <message>
        <source> (slewed)</source>
        <translation> (allmählich angeglichen)</translation>
    </message>
</context>
<context>
    <name>bw::CommandLine</name>
    <message>
        <source>Usage: %1 [options]
%2: serves the day and time on TCP port 13 (RFC 867) and keeps the clock
right from a list of servers, from the desktop&apos;s notification area.

Options:
  -h, --help     Show this help and exit.
  -v, --version  Show the version and exit.
  --status       Show the last synchronisation and whether port 13 is
                 served, then exit.
  --history [N]  Show the last N lines of the synchronisation history
                 (10 unless given), then exit.

Qt&apos;s own options (-platform NAME, -style NAME, ...) are accepted as well.
Starting the program while it runs shows the running copy&apos;s window.
</source>
        <translation>Aufruf: %1 [Optionen]
%2: liefert Datum und Uhrzeit über TCP-Port 13 (RFC 867) und hält die Uhr
anhand einer Serverliste richtig, aus dem Benachrichtigungsbereich der Arbeitsfläche.

Optionen:
  -h, --help     Diese Hilfe zeigen und beenden.
  -v, --version  Die Version zeigen und beenden.
  --status       Den letzten Abgleich zeigen und ob Port 13 bedient wird,
                 dann beenden.
  --history [N]  Die letzten N Zeilen des Abgleichsprotokolls zeigen
                 (10, wenn nicht angegeben), dann beenden.

Qts eigene Optionen (-platform NAME, -style NAME, ...) werden ebenfalls angenommen.
Ein Start, während das Programm läuft, zeigt das Fenster der laufenden Kopie.
</translation>
    </message>
    <message>
        <source>%1: %2
Try &apos;%1 --help&apos; for more information.
</source>
        <translation>%1: %2
„%1 --help“ gibt weitere Informationen.
</translation>
    </message>
    <message>
        <source>--history takes a number of lines from 1 to %1, not &apos;%2&apos;</source>
        <translation>--history erwartet eine Zeilenzahl von 1 bis %1, nicht „%2“</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>--status and --history are asked one at a time</source>
        <translation>--status und --history nur einzeln angeben</translation>
    </message>
</context>
<context>
    <name>bw::DesktopNotifier</name>
    <message>
        <source>Server Manager</source>
        <translation>Server-Verwaltung</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Jetzt abgleichen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
</context>
<context>
    <name>bw::SniTrayIcon</name>
    <message>
        <source>Bellwarden: the last synchronisation failed, and port 13 is not served</source>
        <translation>Bellwarden: Der letzte Abgleich ist fehlgeschlagen, und Port 13 wird nicht bedient</translation>
    </message>
    <message>
        <source>Bellwarden: the last synchronisation failed</source>
        <translation>Bellwarden: Der letzte Abgleich ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Bellwarden: the time server could not listen on port 13</source>
        <translation>Bellwarden: Der Zeitserver konnte Port 13 nicht öffnen</translation>
    </message>
    <message>
        <source>Bellwarden: the time server is stopped</source>
        <translation>Bellwarden: Der Zeitserver ist gestoppt</translation>
    </message>
    <message>
        <source>Bellwarden is running</source>
        <translation>Bellwarden läuft</translation>
    </message>
</context>
<context>
    <name>bw::HelpWindow</name>
    <message>
        <source>Bellwarden Help</source>
        <translation>Bellwarden-Hilfe</translation>
    </message>
    <message>
        <source>the file is too large to be a help file</source>
        <translation>Die Datei ist zu groß für eine Hilfedatei</translation>
    </message>
    <message>
        <source>The help file could not be opened.

%1

%2</source>
        <translation>Die Hilfedatei konnte nicht geöffnet werden.

%1

%2</translation>
    </message>
</context>
<context>
    <name>bw::IniSettingsStore</name>
    <message>
        <source>The settings file %1 cannot be read, so it was not overwritten. Check its permissions.</source>
        <translation>Die Einstellungsdatei %1 kann nicht gelesen werden und wurde deshalb nicht überschrieben. Prüfen Sie ihre Zugriffsrechte.</translation>
    </message>
    <message>
        <source>A run as root uses only root&apos;s own files: %1, so the settings in %2 are neither read nor saved, and the defaults are in force.</source>
        <translation>Ein Lauf als root verwendet nur Dateien, die root gehören: %1, daher werden die Einstellungen in %2 weder gelesen noch gespeichert, und es gelten die Voreinstellungen.</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2.</source>
        <translation>Die Einstellungen konnten nicht in %1 gespeichert werden: %2.</translation>
    </message>
</context>
<context>
    <name>bw::KeeperFeedback</name>
    <message>
        <source>%1 ahead</source>
        <translation>%1 vor</translation>
    </message>
    <message>
        <source>%1 behind</source>
        <translation>%1 nach</translation>
    </message>
    <message>
        <source>%1 is %2</source>
        <translation>%1 geht %2</translation>
    </message>
    <message>
        <source>Kept by another synchroniser</source>
        <translation>Von einem anderen Zeitabgleich geführt</translation>
    </message>
    <message>
        <source>Kept by the system&apos;s time service</source>
        <translation>Vom Zeitdienst des Systems geführt</translation>
    </message>
    <message>
        <source>%1; at %2 %3</source>
        <translation>%1; um %2 %3</translation>
    </message>
    <message>
        <source>Another program keeps this computer&apos;s clock: the kernel reports it synchronised. Bellwarden changes nothing by itself and only shows how far the clock stands from its servers: %1. Stop that program to have Bellwarden keep the clock.</source>
        <translation>Ein anderes Programm führt die Uhr dieses Computers: der Kernel meldet sie als abgeglichen. Bellwarden verstellt von sich aus nichts und zeigt nur, wie weit die Uhr von seinen Servern abweicht: %1. Beenden Sie dieses Programm, damit Bellwarden die Uhr führt.</translation>
    </message>
    <message>
        <source>The system&apos;s time service keeps this computer&apos;s clock (automatic date and time is on). Bellwarden changes nothing by itself and only shows how far the clock stands from its servers: %1. Choose &quot;%2&quot; to turn the system&apos;s automatic time off and have Bellwarden keep the clock.</source>
        <translation>Der Zeitdienst des Systems führt die Uhr dieses Computers (automatische Uhrzeit ist an). Bellwarden verstellt von sich aus nichts und zeigt nur, wie weit die Uhr von seinen Servern abweicht: %1. Wählen Sie „%2“, um die automatische Uhrzeit des Systems auszuschalten und die Uhr Bellwarden zu überlassen.</translation>
    </message>
    <message>
        <source>Clock kept by another service</source>
        <translation>Uhr von einem anderen Dienst geführt</translation>
    </message>
    <message>
        <source>Let Bellwarden Keep the Clock</source>
        <translation>Uhr Bellwarden überlassen</translation>
    </message>
    <message>
        <source>Clock not handed over</source>
        <translation>Uhr nicht übergeben</translation>
    </message>
    <message>
        <source>The system&apos;s automatic time could not be turned off; it keeps the clock.</source>
        <translation>Die automatische Uhrzeit des Systems ließ sich nicht ausschalten; es führt die Uhr weiter.</translation>
    </message>
    <message>
        <source>The system&apos;s automatic time could not be turned off (%1); it keeps the clock.</source>
        <translation>Die automatische Uhrzeit des Systems ließ sich nicht ausschalten (%1); es führt die Uhr weiter.</translation>
    </message>
    <message>
        <source>Another program keeps this computer&apos;s clock.</source>
        <translation>Ein anderes Programm führt die Uhr dieses Computers.</translation>
    </message>
    <message>
        <source>The system&apos;s time service keeps this computer&apos;s clock (automatic date and time is on).</source>
        <translation>Der Zeitdienst des Systems führt die Uhr dieses Computers (automatische Uhrzeit ist an).</translation>
    </message>
    <message>
        <source>Set it from the time server anyway, this once? That service may move it again. Choose Cancel to only see how far it stands off.</source>
        <translation>Trotzdem dieses eine Mal nach dem Zeitserver stellen? Jener Dienst kann sie wieder verstellen. Wählen Sie Abbrechen, um nur die Abweichung zu sehen.</translation>
    </message>
</context>
<context>
    <name>bw::ListenerText</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Start Server on Port 13</source>
        <translation>Server auf Port 13 starten</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>S&amp;toppen</translation>
    </message>
    <message>
        <source>Stop Server on Port 13</source>
        <translation>Server auf Port 13 stoppen</translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation>von einem anderen Programm belegt</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>verweigert</translation>
    </message>
    <message>
        <source>refused %1</source>
        <translation>%1 verweigert</translation>
    </message>
    <message>
        <source>not permitted, and the privileged service is not available</source>
        <translation>nicht erlaubt, und der privilegierte Dienst ist nicht verfügbar</translation>
    </message>
    <message>
        <source>not permitted</source>
        <translation>nicht erlaubt</translation>
    </message>
    <message>
        <source>
The port is in use by another program.</source>
        <translation>
Der Port wird von einem anderen Programm belegt.</translation>
    </message>
    <message>
        <source>
This user was refused the right to serve the port.</source>
        <translation>
Diesem Benutzer wurde das Recht verweigert, den Port zu bedienen.</translation>
    </message>
    <message>
        <source>
This user was refused %1, the right to serve the port.</source>
        <translation>
Diesem Benutzer wurde %1 verweigert, das Recht, den Port zu bedienen.</translation>
    </message>
    <message>
        <source>
This user may not open ports below 1024, and the privileged service that opens them is not available.</source>
        <translation>
Dieser Benutzer darf keine Ports unter 1024 öffnen, und der privilegierte Dienst, der sie öffnet, ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>
This user may not open ports below 1024.</source>
        <translation>
Dieser Benutzer darf keine Ports unter 1024 öffnen.</translation>
    </message>
    <message>
        <source>serving port 13</source>
        <translation>Port 13 wird bedient</translation>
    </message>
    <message>
        <source>not serving port 13 (the server is switched off)</source>
        <translation>Port 13 wird nicht bedient (der Server ist ausgeschaltet)</translation>
    </message>
    <message>
        <source>opening port 13</source>
        <translation>Port 13 wird geöffnet</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>not serving port 13 (%1)</source>
        <translation>Port 13 wird nicht bedient (%1)</translation>
    </message>
    <message>
        <source>Serving port 13</source>
        <translation>Port 13 wird bedient</translation>
    </message>
    <message>
        <source>Opening port 13</source>
        <translation>Port 13 wird geöffnet</translation>
    </message>
    <message>
        <source>Not serving port 13</source>
        <translation>Port 13 wird nicht bedient</translation>
    </message>
    <message>
        <source>UDP port %1 not served (%2)</source>
        <translation>UDP-Port %1 wird nicht bedient (%2)</translation>
    </message>
    <message>
        <source>%1 (Listening)</source>
        <translation>%1 (empfangsbereit)</translation>
    </message>
    <message>
        <source>%1 (Not Listening)</source>
        <translation>%1 (nicht empfangsbereit)</translation>
    </message>
    <message>
        <source>Unable to listen on port %1</source>
        <translation>Port %1 kann nicht geöffnet werden</translation>
    </message>
</context>
<context>
    <name>bw::Queries</name>
    <message>
        <source>Bellwarden is not running: port 13 is not served by it.
</source>
        <translation>Bellwarden läuft nicht: Port 13 wird nicht von ihm bedient.
</translation>
    </message>
    <message>
        <source>No synchronisation recorded in %1.
</source>
        <translation>Kein Abgleich in %1 verzeichnet.
</translation>
    </message>
    <message>
        <source>Last synchronisation: %1
</source>
        <translation>Letzter Abgleich: %1
</translation>
    </message>
</context>
<context>
    <name>bw::ServerListEditor</name>
    <message>
        <source>Invalid procedure call or argument</source>
        <translation>Ungültiger Prozeduraufruf oder ungültiges Argument</translation>
    </message>
    <message>
        <source>The server list is full: it holds at most %1 names. Delete a server before adding another.</source>
        <translation>Die Serverliste ist voll: Sie fasst höchstens %1 Namen. Löschen Sie einen Server, bevor Sie einen weiteren hinzufügen.</translation>
    </message>
    <message>
        <source>Error is %1: %2</source>
        <translation>Fehlernummer %1: %2</translation>
    </message>
    <message>
        <source>%1 Error</source>
        <translation>%1-Fehler</translation>
    </message>
</context>
<context>
    <name>bw::SpokenDescriptions</name>
    <message>
        <source>Server and client</source>
        <translation>Server und Client</translation>
    </message>
    <message>
        <source>Last synchronisation</source>
        <translation>Letzter Abgleich</translation>
    </message>
    <message>
        <source>Synchronisation interval</source>
        <translation>Abgleichintervall</translation>
    </message>
    <message>
        <source>The name of this computer.</source>
        <translation>Der Name dieses Computers.</translation>
    </message>
    <message>
        <source>This computer&apos;s network address.</source>
        <translation>Die Netzwerkadresse dieses Computers.</translation>
    </message>
    <message>
        <source>Opens Bellwarden&apos;s help.</source>
        <translation>Öffnet die Hilfe zu Bellwarden.</translation>
    </message>
    <message>
        <source>Opens the options: the list of time servers, how often the clock is synchronised, and whether this computer serves the time.</source>
        <translation>Öffnet die Optionen: die Liste der Zeitserver, wie oft die Uhr abgeglichen wird und ob dieser Computer die Zeit anbietet.</translation>
    </message>
    <message>
        <source>When ticked, Bellwarden tells other computers the time on port 13.</source>
        <translation>Wenn angekreuzt, sagt Bellwarden anderen Computern auf Port 13 die Zeit.</translation>
    </message>
    <message>
        <source>When ticked, Bellwarden sets this computer&apos;s clock from the servers in the list.</source>
        <translation>Wenn angekreuzt, stellt Bellwarden die Uhr dieses Computers nach den Servern in der Liste.</translation>
    </message>
    <message>
        <source>The time servers, asked in this order until one answers. Return or F2 edits the selected name, Delete removes it.</source>
        <translation>Die Zeitserver, in dieser Reihenfolge gefragt, bis einer antwortet. Eingabe oder F2 bearbeitet den gewählten Namen, Entf entfernt ihn.</translation>
    </message>
    <message>
        <source>Adds a time server to the end of the list.</source>
        <translation>Fügt einen Zeitserver am Ende der Liste hinzu.</translation>
    </message>
    <message>
        <source>Removes the selected server from the list.</source>
        <translation>Entfernt den gewählten Server aus der Liste.</translation>
    </message>
    <message>
        <source>Moves the selected server one place up, so it is asked earlier.</source>
        <translation>Schiebt den gewählten Server eine Stelle nach oben, so dass er früher gefragt wird.</translation>
    </message>
    <message>
        <source>Moves the selected server one place down, so it is asked later.</source>
        <translation>Schiebt den gewählten Server eine Stelle nach unten, so dass er später gefragt wird.</translation>
    </message>
    <message>
        <source>How far the clock was moved at the last synchronisation, as a fraction of a day; negative when it was moved forward.</source>
        <translation>Wie weit die Uhr beim letzten Abgleich verstellt wurde, als Bruchteil eines Tages; negativ, wenn sie vorgestellt wurde.</translation>
    </message>
    <message>
        <source>The time of day of the last synchronisation.</source>
        <translation>Die Uhrzeit des letzten Abgleichs.</translation>
    </message>
    <message>
        <source>The server the clock was last synchronised with.</source>
        <translation>Der Server, mit dem die Uhr zuletzt abgeglichen wurde.</translation>
    </message>
    <message>
        <source>How many minutes pass between synchronisations.</source>
        <translation>Wie viele Minuten zwischen zwei Abgleichen vergehen.</translation>
    </message>
    <message>
        <source>Saves the options and closes this window.</source>
        <translation>Speichert die Optionen und schließt dieses Fenster.</translation>
    </message>
    <message>
        <source>Closes this window without saving.</source>
        <translation>Schließt dieses Fenster ohne zu speichern.</translation>
    </message>
    <message>
        <source>Saves the options and keeps this window open.</source>
        <translation>Speichert die Optionen und lässt dieses Fenster offen.</translation>
    </message>
    <message>
        <source>The name or address of the time server to add.</source>
        <translation>Name oder Adresse des hinzuzufügenden Zeitservers.</translation>
    </message>
    <message>
        <source>Adds the server to the list and closes this window.</source>
        <translation>Fügt den Server der Liste hinzu und schließt dieses Fenster.</translation>
    </message>
    <message>
        <source>Closes this window without adding a server.</source>
        <translation>Schließt dieses Fenster, ohne einen Server hinzuzufügen.</translation>
    </message>
    <message>
        <source>Closes this window.</source>
        <translation>Schließt dieses Fenster.</translation>
    </message>
    <message>
        <source>Stops serving the time to other computers on port 13.</source>
        <translation>Hört auf, anderen Computern auf Port 13 die Zeit anzubieten.</translation>
    </message>
    <message>
        <source>Starts serving the time to other computers on port 13.</source>
        <translation>Beginnt, anderen Computern auf Port 13 die Zeit anzubieten.</translation>
    </message>
    <message>
        <source>Hides this window; Bellwarden keeps running in the notification area.</source>
        <translation>Blendet dieses Fenster aus; Bellwarden läuft im Benachrichtigungsfeld weiter.</translation>
    </message>
    <message>
        <source>Minimises this window; Bellwarden keeps running.</source>
        <translation>Minimiert dieses Fenster; Bellwarden läuft weiter.</translation>
    </message>
</context>
<context>
    <name>bw::StartLine</name>
    <message>
        <source>client off</source>
        <translation>Client aus</translation>
    </message>
    <message>
        <source>client on, but no servers are listed</source>
        <translation>Client an, aber keine Server eingetragen</translation>
    </message>
    <message>
        <source>synchronising from 1 server</source>
        <translation>Abgleich mit 1 Server</translation>
    </message>
    <message>
        <source>synchronising from %1 servers</source>
        <translation>Abgleich mit %1 Servern</translation>
    </message>
    <message>
        <source> at start only (no interval)</source>
        <translation> nur beim Start (kein Intervall)</translation>
    </message>
    <message>
        <source> every minute</source>
        <translation> jede Minute</translation>
    </message>
    <message>
        <source> every %1 minutes</source>
        <translation> alle %1 Minuten</translation>
    </message>
    <message>
        <source>%1: no display; %2; %3</source>
        <translation>%1: keine Anzeige; %2; %3</translation>
    </message>
</context>
<context>
    <name>bw::SyncFeedback</name>
    <message>
        <source>the clock service is not installed</source>
        <translation>der Uhrzeitdienst ist nicht installiert</translation>
    </message>
    <message>
        <source>the clock may not be set on this machine</source>
        <translation>die Uhr darf auf diesem Rechner nicht gestellt werden</translation>
    </message>
    <message>
        <source>The clock was not set from %1: the clock may not be set on this machine (%2). A container or virtual machine takes its time from its host.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Die Uhr darf auf diesem Rechner nicht gestellt werden (%2). Ein Container oder eine virtuelle Maschine bezieht die Zeit von ihrem Wirt.</translation>
    </message>
    <message>
        <source>the system refused</source>
        <translation>das System hat es abgelehnt</translation>
    </message>
    <message>
        <source>the clock service is not available</source>
        <translation>der Uhrzeitdienst ist nicht verfügbar</translation>
    </message>
    <message>
        <source>the clock service is busy</source>
        <translation>der Uhrzeitdienst ist ausgelastet</translation>
    </message>
    <message>
        <source>this user may not set the clock</source>
        <translation>dieser Benutzer darf die Uhr nicht stellen</translation>
    </message>
    <message>
        <source>it needs an administrator&apos;s consent</source>
        <translation>dafür ist die Zustimmung eines Administrators nötig</translation>
    </message>
    <message>
        <source>the clock was changed too often</source>
        <translation>die Uhr wurde zu oft verstellt</translation>
    </message>
    <message>
        <source>the clock could not be set</source>
        <translation>die Uhr konnte nicht gestellt werden</translation>
    </message>
    <message>
        <source>it lies in 2100 or later, where this program sets no clock</source>
        <translation>sie liegt im Jahr 2100 oder später, und dorthin stellt dieses Programm keine Uhr</translation>
    </message>
    <message>
        <source>it lies before %1, the release date of this program, where no correct clock can be</source>
        <translation>sie liegt vor %1, dem Erscheinungsdatum dieses Programms, wo keine richtige Uhr stehen kann</translation>
    </message>
    <message>
        <source>Synchronised %1 from %2, %3</source>
        <translation>Abgeglichen um %1 mit %2, %3</translation>
    </message>
    <message>
        <source>No server answered at %1</source>
        <translation>Um %1 hat kein Server geantwortet</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2&apos;s time looks wrong</source>
        <translation>Um %1 nicht abgeglichen: Die Zeit von %2 scheint falsch</translation>
    </message>
    <message>
        <source>Not synchronised at %1: the clock would have %2; Update Now takes it</source>
        <translation>Um %1 nicht abgeglichen: Die Uhr wäre %2; „Jetzt abgleichen“ übernimmt das</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2 and %3 disagree</source>
        <translation>Um %1 nicht abgeglichen: %2 und %3 sind sich uneinig</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2 gave a time %3</source>
        <translation>Um %1 nicht abgeglichen: %2 lieferte eine Zeit %3</translation>
    </message>
    <message>
        <source>in 2100 or later</source>
        <translation>im Jahr 2100 oder später</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2</source>
        <translation>Um %1 nicht abgeglichen: %2</translation>
    </message>
    <message>
        <source>&quot;Act as client&quot; is on, but the server list is empty, so the clock is never synchronised. Add a server in Options.</source>
        <translation>„Als Client arbeiten“ ist eingeschaltet, aber die Serverliste ist leer, daher wird die Uhr nie abgeglichen. Fügen Sie unter „Optionen“ einen Server hinzu.</translation>
    </message>
    <message>
        <source>There is no server to ask: the server list is empty. Add a server in Options.</source>
        <translation>Es gibt keinen Server zum Abfragen: Die Serverliste ist leer. Fügen Sie unter „Optionen“ einen Server hinzu.</translation>
    </message>
    <message>
        <source>No server answered (tried %1). The clock was not set; Bellwarden keeps trying and tells you again once a server has answered.</source>
        <translation>Kein Server hat geantwortet (versucht: %1). Die Uhr wurde nicht gestellt; Bellwarden versucht es weiter und meldet sich wieder, sobald ein Server geantwortet hat.</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> und %1 weitere</translation>
    </message>
    <message>
        <source>The reply of %1 held no date and time that Bellwarden can read, so the next server in the list was asked. This is not shown again until the next start.</source>
        <translation>Die Antwort von %1 enthielt kein Datum und keine Uhrzeit, die Bellwarden lesen kann, daher wurde der nächste Server der Liste gefragt. Dieser Hinweis erscheint erst beim nächsten Start wieder.</translation>
    </message>
    <message>
        <source>This computer&apos;s clock reads before %1, so %2 was checked against %3. They disagree: %2 gave %4 and %3 gave %5. The clock was not set.</source>
        <translation>Die Uhr dieses Computers zeigt eine Zeit vor %1, daher wurde %2 mit %3 verglichen. Sie sind sich uneinig: %2 lieferte %4 und %3 lieferte %5. Die Uhr wurde nicht gestellt.</translation>
    </message>
    <message>
        <source>Not synchronised at %1: no second server confirmed %2&apos;s time; Update Now takes it</source>
        <translation>Um %1 nicht abgeglichen: Kein zweiter Server hat die Zeit von %2 bestätigt; „Jetzt abgleichen“ übernimmt sie</translation>
    </message>
    <message>
        <source>This computer&apos;s clock reads before %1. %2 gave %3, but no other server in the list answered to confirm it, so the clock was not set. Choose Update Now to set it from %2.</source>
        <translation>Die Uhr dieses Computers zeigt eine Zeit vor %1. %2 lieferte %3, aber kein anderer Server der Liste hat geantwortet, um das zu bestätigen, daher wurde die Uhr nicht gestellt. Wählen Sie „Jetzt abgleichen“, um sie nach %2 zu stellen.</translation>
    </message>
    <message>
        <source>Time not confirmed</source>
        <translation>Zeit nicht bestätigt</translation>
    </message>
    <message>
        <source>This computer&apos;s clock read before %1 and no second server answered, so the clock was set from %2 alone, to %3.</source>
        <translation>Die Uhr dieses Computers zeigte eine Zeit vor %1, und kein zweiter Server hat geantwortet, daher wurde die Uhr allein nach %2 gestellt, auf %3.</translation>
    </message>
    <message>
        <source>%1 is %2 of this computer&apos;s clock. Its time looks wrong, so the clock was not set. Check the server list in Options.</source>
        <translation>%1 geht gegenüber der Uhr dieses Computers %2. Seine Zeit scheint falsch, daher wurde die Uhr nicht gestellt. Prüfen Sie die Serverliste unter „Optionen“.</translation>
    </message>
    <message>
        <source>%1 is %2 of this computer&apos;s clock: the clock would have %3. A step this large is not taken by itself: choose Update Now to set the clock from it.</source>
        <translation>%1 geht gegenüber der Uhr dieses Computers %2: Die Uhr wäre %3. Ein so großer Sprung wird nicht selbsttätig übernommen: Wählen Sie „Jetzt abgleichen“, um die Uhr danach zu stellen.</translation>
    </message>
    <message>
        <source> Nothing was recorded.</source>
        <translation> Es wurde nichts aufgezeichnet.</translation>
    </message>
    <message>
        <source> The next synchronisation tries again.</source>
        <translation> Der nächste Abgleich versucht es erneut.</translation>
    </message>
    <message>
        <source>The time from %1 was refused: %2. The clock was not set.</source>
        <translation>Die Zeit von %1 wurde abgelehnt: %2. Die Uhr wurde nicht gestellt.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: this user may not change the system time. Your administrator decides who may; Help explains how.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Dieser Benutzer darf die Systemzeit nicht ändern. Wer es darf, legt Ihr Administrator fest; die Hilfe erklärt, wie.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it would have %2, a larger step than is taken without an administrator&apos;s consent. Choose &quot;Update Now&quot; to take it: it will ask for an administrator&apos;s password.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Sie wäre %2, ein größerer Sprung, als ohne Zustimmung eines Administrators übernommen wird. Wählen Sie „Jetzt abgleichen“, um ihn zu übernehmen: Dabei wird nach dem Passwort eines Administrators gefragt.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it has been changed as much today as it may be without asking. Choose &quot;Update Now&quot; to set it.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Sie wurde heute schon so weit verstellt, wie es ohne Nachfrage erlaubt ist. Wählen Sie „Jetzt abgleichen“, um sie zu stellen.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it was changed too many times in the last minute.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Sie wurde in der letzten Minute zu oft verstellt.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: the clock service is not available.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Der Uhrzeitdienst ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: the clock service is busy with earlier requests.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: Der Uhrzeitdienst ist mit früheren Anfragen beschäftigt.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: %2.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: %2.</translation>
    </message>
    <message>
        <source>the change failed</source>
        <translation>die Änderung ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Bellwarden cannot set this computer&apos;s clock: its clock service is not installed. Help explains how.</source>
        <translation>Bellwarden kann die Uhr dieses Computers nicht stellen: Sein Uhrzeitdienst ist nicht installiert. Die Hilfe erklärt, wie es geht.</translation>
    </message>
    <message>
        <source>Bellwarden synchronised the clock but could not save the result%1. Options shows the last result that was saved.</source>
        <translation>Bellwarden hat die Uhr abgeglichen, konnte das Ergebnis aber nicht speichern%1. „Optionen“ zeigt das zuletzt gespeicherte Ergebnis.</translation>
    </message>
    <message>
        <source>The synchronisation history could not be written; synchronisation goes on without it.</source>
        <translation>Der Abgleichsverlauf konnte nicht geschrieben werden; der Abgleich läuft ohne ihn weiter.</translation>
    </message>
    <message>
        <source>before %1</source>
        <translation>vor %1</translation>
    </message>
    <message>
        <source>Synchronising with %1…</source>
        <translation>Abgleich mit %1 …</translation>
    </message>
    <message>
        <source>The clock already agrees with %1 (%2), so it was left alone.</source>
        <translation>Die Uhr stimmt bereits mit %1 überein (%2) und wurde nicht verstellt.</translation>
    </message>
    <message>
        <source>The clock was set from %1: it %2.</source>
        <translation>Die Uhr wurde nach %1 gestellt: %2.</translation>
    </message>
    <message>
        <source>Clock left alone</source>
        <translation>Uhr nicht verstellt</translation>
    </message>
    <message>
        <source>Clock %1</source>
        <translation>Uhr %1</translation>
    </message>
    <message>
        <source>Synchronisation failed</source>
        <translation>Abgleich fehlgeschlagen</translation>
    </message>
    <message>
        <source>Clock service not installed</source>
        <translation>Uhrendienst nicht installiert</translation>
    </message>
    <message>
        <source>No server to ask</source>
        <translation>Kein Server zum Fragen</translation>
    </message>
    <message>
        <source>Unreadable server reply</source>
        <translation>Unlesbare Serverantwort</translation>
    </message>
    <message>
        <source>Result not saved</source>
        <translation>Ergebnis nicht gespeichert</translation>
    </message>
    <message>
        <source>History not written</source>
        <translation>Verlauf nicht geschrieben</translation>
    </message>
    <message>
        <source>Port 13 not served</source>
        <translation>Port 13 nicht bedient</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it needs an administrator&apos;s consent, and none was given: no password prompt could be shown (no authentication agent runs in this session), it was dismissed, or this user may not be given it. Help explains how to allow it.</source>
        <translation>Die Uhr wurde nicht nach %1 gestellt: dazu ist die Zustimmung eines Administrators nötig, und sie wurde nicht gegeben: keine Passwortabfrage konnte erscheinen (in dieser Sitzung läuft kein Authentifizierungsagent), sie wurde abgebrochen, oder dieser Benutzer darf sie nicht erhalten. Die Hilfe erklärt, wie man es erlaubt.</translation>
    </message>
</context>
<context>
    <name>bw::SyncHistory</name>
    <message>
        <source>name not found</source>
        <translation>Name nicht gefunden</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>abgewiesen</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>stumm</translation>
    </message>
    <message>
        <source>accepted, then said nothing</source>
        <translation>angenommen, dann keine Antwort</translation>
    </message>
    <message>
        <source>closed without a reply</source>
        <translation>ohne Antwort geschlossen</translation>
    </message>
    <message>
        <source>unreadable reply</source>
        <translation>unlesbare Antwort</translation>
    </message>
    <message>
        <source>unhealthy: the server says its time is wrong</source>
        <translation>fehlerhaft: der Server meldet selbst, dass seine Zeit falsch ist</translation>
    </message>
    <message>
        <source>answered</source>
        <translation>geantwortet</translation>
    </message>
    <message>
        <source>(empty entry)</source>
        <translation>(leerer Eintrag)</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> und %1 weitere</translation>
    </message>
</context>
<context>
    <name>bw::SyncReporter</name>
    <message>
        <source>Result not saved: </source>
        <translation>Ergebnis nicht gespeichert: </translation>
    </message>
    <message>
        <source>History not written</source>
        <translation>Verlauf nicht geschrieben</translation>
    </message>
    <message>
        <source>the settings could not be written</source>
        <translation>die Einstellungen konnten nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Port 13 server stopped</source>
        <translation>Server auf Port 13 angehalten</translation>
    </message>
</context>
<context>
    <name>bw::TimedateWatch</name>
    <message>
        <source>the system&apos;s time service is not running</source>
        <translation>der Zeitdienst des Systems läuft nicht</translation>
    </message>
</context>
<context>
    <name>bw::build</name>
    <message>
        <source>Bellwarden answers every request on TCP port 13 with the standard day and time text (the Daytime protocol), and keeps the local clock right by asking a list of servers, in order, for their day and time: other machines that offer the Daytime service, or other copies of Bellwarden.</source>
        <translation>Bellwarden beantwortet jede Anfrage auf TCP-Port 13 mit dem üblichen Datums- und Uhrzeittext (Daytime-Protokoll) und hält die eigene Uhr richtig, indem es die Server einer Liste nacheinander nach Datum und Uhrzeit fragt: andere Rechner, die den Daytime-Dienst anbieten, oder andere Bellwarden-Kopien.</translation>
    </message>
    <message>
        <source>Written by the Bellwarden developers</source>
        <translation>Geschrieben von den Bellwarden-Entwicklern</translation>
    </message>
</context>
<context>
    <name>bw::frmAbout</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Click OK to Dismiss Dialog</source>
        <translation>Klicken Sie auf OK, um das Fenster zu schließen</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>bw::frmAddServer</name>
    <message>
        <source>Add/Edit Server...</source>
        <translation>Server hinzufügen/bearbeiten …</translation>
    </message>
    <message>
        <source>Server Name</source>
        <translation>Servername</translation>
    </message>
    <message>
        <source>Name of Server to Add</source>
        <translation>Name des hinzuzufügenden Servers</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Click OK to Save Server to List</source>
        <translation>Klicken Sie auf OK, um den Server in die Liste zu übernehmen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Click Cancel to Return without Changes</source>
        <translation>Klicken Sie auf Abbrechen, um ohne Änderungen zurückzukehren</translation>
    </message>
</context>
<context>
    <name>bw::frmChimly</name>
    <message>
        <source>Set Options For Bellwarden</source>
        <translation>Optionen für Bellwarden festlegen</translation>
    </message>
    <message>
        <source>Host Name:</source>
        <translation>Hostname:</translation>
    </message>
    <message>
        <source>Host Address:</source>
        <translation>Hostadresse:</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>Schl&amp;ießen</translation>
    </message>
    <message>
        <source>Minimize Bellwarden to System Tray</source>
        <translation>Bellwarden in den Infobereich verkleinern</translation>
    </message>
    <message>
        <source>&amp;Server Manager</source>
        <translation>&amp;Serververwaltung</translation>
    </message>
    <message>
        <source>Server &amp;Options</source>
        <translation>Server&amp;optionen</translation>
    </message>
    <message>
        <source>&amp;Update Now</source>
        <translation>&amp;Jetzt abgleichen</translation>
    </message>
    <message>
        <source>&amp;About Bellwarden</source>
        <translation>&amp;Über Bellwarden</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>No notification area (system tray) was found, so the Bellwarden window stays open instead of hiding there. Its Close button minimises the window; the title-bar close box ends the program.</source>
        <translation>Es wurde kein Infobereich (System Tray) gefunden, daher bleibt das Bellwarden-Fenster offen, statt sich dorthin zurückzuziehen. Seine Schaltfläche „Schließen“ minimiert das Fenster; das Schließfeld der Titelleiste beendet das Programm.</translation>
    </message>
    <message>
        <source>Failure!</source>
        <translation>Fehler!</translation>
    </message>
</context>
<context>
    <name>bw::frmOptions</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Set options for Chimly</source>
        <translation>Optionen für Chimly festlegen</translation>
    </message>
    <message>
        <source>Act as server</source>
        <translation>Als Server arbeiten</translation>
    </message>
    <message>
        <source>Should I Act as a Server?</source>
        <translation>Soll ich als Server arbeiten?</translation>
    </message>
    <message>
        <source>Act as client</source>
        <translation>Als Client arbeiten</translation>
    </message>
    <message>
        <source>Should I Act as a Client?</source>
        <translation>Soll ich als Client arbeiten?</translation>
    </message>
    <message>
        <source>List of Active Servers</source>
        <translation>Liste der aktiven Server</translation>
    </message>
    <message>
        <source>&amp;Add Server</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>Add Server to List</source>
        <translation>Server zur Liste hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Delete Server</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Delete Selected Server from List</source>
        <translation>Ausgewählten Server aus der Liste löschen</translation>
    </message>
    <message>
        <source>Move Selected Server up in List</source>
        <translation>Ausgewählten Server in der Liste nach oben schieben</translation>
    </message>
    <message>
        <source>Move Selected Server down in List</source>
        <translation>Ausgewählten Server in der Liste nach unten schieben</translation>
    </message>
    <message>
        <source>Last Change</source>
        <translation>Änderung</translation>
    </message>
    <message>
        <source>Double displaying last change in time</source>
        <translation>Zahl, die die letzte Zeitänderung anzeigt</translation>
    </message>
    <message>
        <source>Last Contact</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <source>Time of last Update</source>
        <translation>Zeit des letzten Abgleichs</translation>
    </message>
    <message>
        <source>Last Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Last Server that was Contacted</source>
        <translation>Zuletzt kontaktierter Server</translation>
    </message>
    <message>
        <source>Frequency (In Minutes)</source>
        <translation>Intervall (in Minuten)</translation>
    </message>
    <message>
        <source>How Often Should I Update Time?</source>
        <translation>Wie oft soll ich die Zeit abgleichen?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Click OK to Save Settings and Dismiss Dialog</source>
        <translation>Klicken Sie auf OK, um die Einstellungen zu speichern und das Fenster zu schließen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Click Cancel to Dismiss Dialog Without Saving Changes</source>
        <translation>Klicken Sie auf Abbrechen, um das Fenster ohne Speichern zu schließen</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Click Apply to Save Changes Without Dismissing Dialog</source>
        <translation>Klicken Sie auf Übernehmen, um die Änderungen zu speichern, ohne das Fenster zu schließen</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>The options could not be saved; the previous settings are still in force.</source>
        <translation>Die Optionen konnten nicht gespeichert werden; die bisherigen Einstellungen gelten weiter.</translation>
    </message>
</context>
<context>
    <name>bw::main</name>
    <message>
        <source>%1: already running: %2</source>
        <translation>%1: läuft bereits: %2</translation>
    </message>
    <message>
        <source>%1: running without the one-copy check: %2</source>
        <translation>%1: läuft ohne die Prüfung auf eine einzige Kopie: %2</translation>
    </message>
</context>
</TS>
