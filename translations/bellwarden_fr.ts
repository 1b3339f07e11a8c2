<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>bw::BellwardenApp</name>
    <message>
        <source>No synchronisation yet since the start</source>
        <translation>Aucune synchronisation depuis le démarrage</translation>
    </message>
    <message>
        <source>Port 13 not served: switched off in Options</source>
        <translation>Port 13 non servi : désactivé dans les options</translation>
    </message>
    <message>
        <source>Bellwarden is running.
</source>
        <translation>Bellwarden est en cours d&apos;exécution.
</translation>
    </message>
</context>
<context>
    <name>bw::ClockPolicy</name>
    <message>
        <source>%1 ahead</source>
        <translation>%1 en avance</translation>
    </message>
    <message>
        <source>%1 behind</source>
        <translation>%1 en retard</translation>
    </message>
</context>
<context>
    <name>bw::ClockStep</name>
    <message>
        <source>not moved</source>
        <translation>pas déplacée</translation>
    </message>
    <message>
        <source>moved forward %1</source>
        <translation>avancée de %1</translation>
    </message>
    <message>
        <source>moved back %1</source>
        <translation>reculée de %1</translation>
    </message>
    <message>
        <source> (slewed)</source>
        <translation> (rattrapée progressivement)</translation>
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
        <translation>Usage : %1 [options]
%2 : sert la date et l&apos;heure sur le port TCP 13 (RFC 867) et garde l&apos;horloge
à l&apos;heure d&apos;après une liste de serveurs, depuis la zone de notification du bureau.

Options :
  -h, --help     Afficher cette aide et quitter.
  -v, --version  Afficher la version et quitter.
  --status       Afficher la dernière synchronisation et si le port 13 est
                 servi, puis quitter.
  --history [N]  Afficher les N dernières lignes de l&apos;historique des
                 synchronisations (10 par défaut), puis quitter.

Les options propres à Qt (-platform NOM, -style NOM, ...) sont aussi acceptées.
Lancer le programme pendant qu&apos;il tourne affiche la fenêtre de la copie en cours.
</translation>
    </message>
    <message>
        <source>%1: %2
Try &apos;%1 --help&apos; for more information.
</source>
        <translation>%1 : %2
Essayez « %1 --help » pour plus d&apos;informations.
</translation>
    </message>
    <message>
        <source>--history takes a number of lines from 1 to %1, not &apos;%2&apos;</source>
        <translation>--history attend un nombre de lignes de 1 à %1, pas « %2 »</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argument inattendu « %1 »</translation>
    </message>
    <message>
        <source>--status and --history are asked one at a time</source>
        <translation>--status et --history se demandent un à la fois</translation>
    </message>
</context>
<context>
    <name>bw::DesktopNotifier</name>
    <message>
        <source>Server Manager</source>
        <translation>Gestionnaire du serveur</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Synchroniser maintenant</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
</context>
<context>
    <name>bw::SniTrayIcon</name>
    <message>
        <source>Bellwarden: the last synchronisation failed, and port 13 is not served</source>
        <translation>Bellwarden : la dernière synchronisation a échoué, et le port 13 n’est pas servi</translation>
    </message>
    <message>
        <source>Bellwarden: the last synchronisation failed</source>
        <translation>Bellwarden : la dernière synchronisation a échoué</translation>
    </message>
    <message>
        <source>Bellwarden: the time server could not listen on port 13</source>
        <translation>Bellwarden : le serveur de temps n’a pas pu écouter sur le port 13</translation>
    </message>
    <message>
        <source>Bellwarden: the time server is stopped</source>
        <translation>Bellwarden : le serveur de temps est arrêté</translation>
    </message>
    <message>
        <source>Bellwarden is running</source>
        <translation>Bellwarden est en cours d’exécution</translation>
    </message>
</context>
<context>
    <name>bw::HelpWindow</name>
    <message>
        <source>Bellwarden Help</source>
        <translation>Aide de Bellwarden</translation>
    </message>
    <message>
        <source>the file is too large to be a help file</source>
        <translation>le fichier est trop volumineux pour être un fichier d’aide</translation>
    </message>
    <message>
        <source>The help file could not be opened.

%1

%2</source>
        <translation>Impossible d’ouvrir le fichier d’aide.

%1

%2</translation>
    </message>
</context>
<context>
    <name>bw::IniSettingsStore</name>
    <message>
        <source>The settings file %1 cannot be read, so it was not overwritten. Check its permissions.</source>
        <translation>Le fichier de réglages %1 est illisible ; il n’a donc pas été écrasé. Vérifiez ses droits d’accès.</translation>
    </message>
    <message>
        <source>A run as root uses only root&apos;s own files: %1, so the settings in %2 are neither read nor saved, and the defaults are in force.</source>
        <translation>Une exécution en tant que root n’utilise que les fichiers de root : %1 ; les réglages de %2 ne sont donc ni lus ni enregistrés, et les valeurs par défaut s’appliquent.</translation>
    </message>
    <message>
        <source>The settings could not be saved to %1: %2.</source>
        <translation>Impossible d’enregistrer les réglages dans %1 : %2.</translation>
    </message>
</context>
<context>
    <name>bw::KeeperFeedback</name>
    <message>
        <source>%1 ahead</source>
        <translation>%1 en avance</translation>
    </message>
    <message>
        <source>%1 behind</source>
        <translation>%1 en retard</translation>
    </message>
    <message>
        <source>%1 is %2</source>
        <translation>%1 est %2</translation>
    </message>
    <message>
        <source>Kept by another synchroniser</source>
        <translation>Tenue par un autre synchroniseur</translation>
    </message>
    <message>
        <source>Kept by the system&apos;s time service</source>
        <translation>Tenue par le service horaire du système</translation>
    </message>
    <message>
        <source>%1; at %2 %3</source>
        <translation>%1 ; à %2, %3</translation>
    </message>
    <message>
        <source>Another program keeps this computer&apos;s clock: the kernel reports it synchronised. Bellwarden changes nothing by itself and only shows how far the clock stands from its servers: %1. Stop that program to have Bellwarden keep the clock.</source>
        <translation>Un autre programme tient l&apos;horloge de cet ordinateur : le noyau la déclare synchronisée. Bellwarden ne change rien de lui-même et montre seulement l&apos;écart de l&apos;horloge avec ses serveurs : %1. Arrêtez ce programme pour que Bellwarden tienne l&apos;horloge.</translation>
    </message>
    <message>
        <source>The system&apos;s time service keeps this computer&apos;s clock (automatic date and time is on). Bellwarden changes nothing by itself and only shows how far the clock stands from its servers: %1. Choose &quot;%2&quot; to turn the system&apos;s automatic time off and have Bellwarden keep the clock.</source>
        <translation>Le service horaire du système tient l&apos;horloge de cet ordinateur (la date et l&apos;heure automatiques sont activées). Bellwarden ne change rien de lui-même et montre seulement l&apos;écart de l&apos;horloge avec ses serveurs : %1. Choisissez « %2 » pour désactiver l&apos;heure automatique du système et confier l&apos;horloge à Bellwarden.</translation>
    </message>
    <message>
        <source>Clock kept by another service</source>
        <translation>Horloge tenue par un autre service</translation>
    </message>
    <message>
        <source>Let Bellwarden Keep the Clock</source>
        <translation>Confier l&apos;horloge à Bellwarden</translation>
    </message>
    <message>
        <source>Clock not handed over</source>
        <translation>Horloge non confiée</translation>
    </message>
    <message>
        <source>The system&apos;s automatic time could not be turned off; it keeps the clock.</source>
        <translation>L&apos;heure automatique du système n&apos;a pas pu être désactivée ; il garde l&apos;horloge.</translation>
    </message>
    <message>
        <source>The system&apos;s automatic time could not be turned off (%1); it keeps the clock.</source>
        <translation>L&apos;heure automatique du système n&apos;a pas pu être désactivée (%1) ; il garde l&apos;horloge.</translation>
    </message>
    <message>
        <source>Another program keeps this computer&apos;s clock.</source>
        <translation>Un autre programme tient l&apos;horloge de cet ordinateur.</translation>
    </message>
    <message>
        <source>The system&apos;s time service keeps this computer&apos;s clock (automatic date and time is on).</source>
        <translation>Le service horaire du système tient l&apos;horloge de cet ordinateur (la date et l&apos;heure automatiques sont activées).</translation>
    </message>
    <message>
        <source>Set it from the time server anyway, this once? That service may move it again. Choose Cancel to only see how far it stands off.</source>
        <translation>La régler quand même sur le serveur de temps, pour cette fois ? Ce service peut la déplacer à nouveau. Choisissez Annuler pour seulement voir l&apos;écart.</translation>
    </message>
</context>
<context>
    <name>bw::ListenerText</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Démarrer</translation>
    </message>
    <message>
        <source>Start Server on Port 13</source>
        <translation>Démarrer le serveur sur le port 13</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>A&amp;rrêter</translation>
    </message>
    <message>
        <source>Stop Server on Port 13</source>
        <translation>Arrêter le serveur sur le port 13</translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation>utilisé par un autre programme</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>refusé</translation>
    </message>
    <message>
        <source>refused %1</source>
        <translation>%1 refusé</translation>
    </message>
    <message>
        <source>not permitted, and the privileged service is not available</source>
        <translation>non autorisé, et le service privilégié n’est pas disponible</translation>
    </message>
    <message>
        <source>not permitted</source>
        <translation>non autorisé</translation>
    </message>
    <message>
        <source>
The port is in use by another program.</source>
        <translation>
Le port est utilisé par un autre programme.</translation>
    </message>
    <message>
        <source>
This user was refused the right to serve the port.</source>
        <translation>
Le droit de servir ce port a été refusé à cet utilisateur.</translation>
    </message>
    <message>
        <source>
This user was refused %1, the right to serve the port.</source>
        <translation>
Cet utilisateur s’est vu refuser %1, le droit de servir ce port.</translation>
    </message>
    <message>
        <source>
This user may not open ports below 1024, and the privileged service that opens them is not available.</source>
        <translation>
Cet utilisateur ne peut pas ouvrir de ports inférieurs à 1024, et le service privilégié qui les ouvre n’est pas disponible.</translation>
    </message>
    <message>
        <source>
This user may not open ports below 1024.</source>
        <translation>
Cet utilisateur ne peut pas ouvrir de ports inférieurs à 1024.</translation>
    </message>
    <message>
        <source>serving port 13</source>
        <translation>port 13 servi</translation>
    </message>
    <message>
        <source>not serving port 13 (the server is switched off)</source>
        <translation>port 13 non servi (le serveur est désactivé)</translation>
    </message>
    <message>
        <source>opening port 13</source>
        <translation>ouverture du port 13</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>arrêté</translation>
    </message>
    <message>
        <source>not serving port 13 (%1)</source>
        <translation>port 13 non servi (%1)</translation>
    </message>
    <message>
        <source>Serving port 13</source>
        <translation>Port 13 servi</translation>
    </message>
    <message>
        <source>Opening port 13</source>
        <translation>Ouverture du port 13</translation>
    </message>
    <message>
        <source>Not serving port 13</source>
        <translation>Port 13 non servi</translation>
    </message>
    <message>
        <source>UDP port %1 not served (%2)</source>
        <translation>Port UDP %1 non servi (%2)</translation>
    </message>
    <message>
        <source>%1 (Listening)</source>
        <translation>%1 (à l’écoute)</translation>
    </message>
    <message>
        <source>%1 (Not Listening)</source>
        <translation>%1 (pas à l’écoute)</translation>
    </message>
    <message>
        <source>Unable to listen on port %1</source>
        <translation>Impossible d’écouter sur le port %1</translation>
    </message>
</context>
<context>
    <name>bw::Queries</name>
    <message>
        <source>Bellwarden is not running: port 13 is not served by it.
</source>
        <translation>Bellwarden ne tourne pas : il ne sert pas le port 13.
</translation>
    </message>
    <message>
        <source>No synchronisation recorded in %1.
</source>
        <translation>Aucune synchronisation enregistrée dans %1.
</translation>
    </message>
    <message>
        <source>Last synchronisation: %1
</source>
        <translation>Dernière synchronisation : %1
</translation>
    </message>
</context>
<context>
    <name>bw::ServerListEditor</name>
    <message>
        <source>Invalid procedure call or argument</source>
        <translation>Appel de procédure ou argument incorrect</translation>
    </message>
    <message>
        <source>The server list is full: it holds at most %1 names. Delete a server before adding another.</source>
        <translation>La liste des serveurs est pleine : elle contient au plus %1 noms. Supprimez un serveur avant d’en ajouter un autre.</translation>
    </message>
    <message>
        <source>Error is %1: %2</source>
        <translation>Erreur n° %1 : %2</translation>
    </message>
    <message>
        <source>%1 Error</source>
        <translation>Erreur de %1</translation>
    </message>
</context>
<context>
    <name>bw::SpokenDescriptions</name>
    <message>
        <source>Server and client</source>
        <translation>Serveur et client</translation>
    </message>
    <message>
        <source>Last synchronisation</source>
        <translation>Dernière synchronisation</translation>
    </message>
    <message>
        <source>Synchronisation interval</source>
        <translation>Intervalle de synchronisation</translation>
    </message>
    <message>
        <source>The name of this computer.</source>
        <translation>Le nom de cet ordinateur.</translation>
    </message>
    <message>
        <source>This computer&apos;s network address.</source>
        <translation>L&apos;adresse réseau de cet ordinateur.</translation>
    </message>
    <message>
        <source>Opens Bellwarden&apos;s help.</source>
        <translation>Ouvre l&apos;aide de Bellwarden.</translation>
    </message>
    <message>
        <source>Opens the options: the list of time servers, how often the clock is synchronised, and whether this computer serves the time.</source>
        <translation>Ouvre les options : la liste des serveurs de temps, la fréquence de synchronisation de l&apos;horloge et si cet ordinateur donne l&apos;heure.</translation>
    </message>
    <message>
        <source>When ticked, Bellwarden tells other computers the time on port 13.</source>
        <translation>Coché, Bellwarden donne l&apos;heure aux autres ordinateurs sur le port 13.</translation>
    </message>
    <message>
        <source>When ticked, Bellwarden sets this computer&apos;s clock from the servers in the list.</source>
        <translation>Coché, Bellwarden règle l&apos;horloge de cet ordinateur sur les serveurs de la liste.</translation>
    </message>
    <message>
        <source>The time servers, asked in this order until one answers. Return or F2 edits the selected name, Delete removes it.</source>
        <translation>Les serveurs de temps, interrogés dans cet ordre jusqu&apos;à ce que l&apos;un réponde. Entrée ou F2 modifie le nom choisi, Suppr le retire.</translation>
    </message>
    <message>
        <source>Adds a time server to the end of the list.</source>
        <translation>Ajoute un serveur de temps à la fin de la liste.</translation>
    </message>
    <message>
        <source>Removes the selected server from the list.</source>
        <translation>Retire le serveur choisi de la liste.</translation>
    </message>
    <message>
        <source>Moves the selected server one place up, so it is asked earlier.</source>
        <translation>Monte le serveur choisi d&apos;une place, pour qu&apos;il soit interrogé plus tôt.</translation>
    </message>
    <message>
        <source>Moves the selected server one place down, so it is asked later.</source>
        <translation>Descend le serveur choisi d&apos;une place, pour qu&apos;il soit interrogé plus tard.</translation>
    </message>
    <message>
        <source>How far the clock was moved at the last synchronisation, as a fraction of a day; negative when it was moved forward.</source>
        <translation>De combien l&apos;horloge a été déplacée à la dernière synchronisation, en fraction de jour ; négatif quand elle a été avancée.</translation>
    </message>
    <message>
        <source>The time of day of the last synchronisation.</source>
        <translation>L&apos;heure de la dernière synchronisation.</translation>
    </message>
    <message>
        <source>The server the clock was last synchronised with.</source>
        <translation>Le serveur de la dernière synchronisation.</translation>
    </message>
    <message>
        <source>How many minutes pass between synchronisations.</source>
        <translation>Combien de minutes séparent deux synchronisations.</translation>
    </message>
    <message>
        <source>Saves the options and closes this window.</source>
        <translation>Enregistre les options et ferme cette fenêtre.</translation>
    </message>
    <message>
        <source>Closes this window without saving.</source>
        <translation>Ferme cette fenêtre sans enregistrer.</translation>
    </message>
    <message>
        <source>Saves the options and keeps this window open.</source>
        <translation>Enregistre les options et garde cette fenêtre ouverte.</translation>
    </message>
    <message>
        <source>The name or address of the time server to add.</source>
        <translation>Le nom ou l&apos;adresse du serveur de temps à ajouter.</translation>
    </message>
    <message>
        <source>Adds the server to the list and closes this window.</source>
        <translation>Ajoute le serveur à la liste et ferme cette fenêtre.</translation>
    </message>
    <message>
        <source>Closes this window without adding a server.</source>
        <translation>Ferme cette fenêtre sans ajouter de serveur.</translation>
    </message>
    <message>
        <source>Closes this window.</source>
        <translation>Ferme cette fenêtre.</translation>
    </message>
    <message>
        <source>Stops serving the time to other computers on port 13.</source>
        <translation>Arrête de donner l&apos;heure aux autres ordinateurs sur le port 13.</translation>
    </message>
    <message>
        <source>Starts serving the time to other computers on port 13.</source>
        <translation>Commence à donner l&apos;heure aux autres ordinateurs sur le port 13.</translation>
    </message>
    <message>
        <source>Hides this window; Bellwarden keeps running in the notification area.</source>
        <translation>Masque cette fenêtre ; Bellwarden continue dans la zone de notification.</translation>
    </message>
    <message>
        <source>Minimises this window; Bellwarden keeps running.</source>
        <translation>Réduit cette fenêtre ; Bellwarden continue.</translation>
    </message>
</context>
<context>
    <name>bw::StartLine</name>
    <message>
        <source>client off</source>
        <translation>client désactivé</translation>
    </message>
    <message>
        <source>client on, but no servers are listed</source>
        <translation>client activé, mais aucun serveur n’est listé</translation>
    </message>
    <message>
        <source>synchronising from 1 server</source>
        <translation>synchronisation depuis 1 serveur</translation>
    </message>
    <message>
        <source>synchronising from %1 servers</source>
        <translation>synchronisation depuis %1 serveurs</translation>
    </message>
    <message>
        <source> at start only (no interval)</source>
        <translation> au démarrage seulement (pas d’intervalle)</translation>
    </message>
    <message>
        <source> every minute</source>
        <translation> chaque minute</translation>
    </message>
    <message>
        <source> every %1 minutes</source>
        <translation> toutes les %1 minutes</translation>
    </message>
    <message>
        <source>%1: no display; %2; %3</source>
        <translation>%1 : pas d’affichage ; %2 ; %3</translation>
    </message>
</context>
<context>
    <name>bw::SyncFeedback</name>
    <message>
        <source>the clock service is not installed</source>
        <translation>le service d’horloge n’est pas installé</translation>
    </message>
    <message>
        <source>the clock may not be set on this machine</source>
        <translation>l’horloge ne peut pas être réglée sur cette machine</translation>
    </message>
    <message>
        <source>The clock was not set from %1: the clock may not be set on this machine (%2). A container or virtual machine takes its time from its host.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : l’horloge ne peut pas être réglée sur cette machine (%2). Un conteneur ou une machine virtuelle tient son heure de son hôte.</translation>
    </message>
    <message>
        <source>the system refused</source>
        <translation>le système a refusé</translation>
    </message>
    <message>
        <source>the clock service is not available</source>
        <translation>le service d’horloge n’est pas disponible</translation>
    </message>
    <message>
        <source>the clock service is busy</source>
        <translation>le service d’horloge est occupé</translation>
    </message>
    <message>
        <source>this user may not set the clock</source>
        <translation>cet utilisateur ne peut pas régler l’horloge</translation>
    </message>
    <message>
        <source>it needs an administrator&apos;s consent</source>
        <translation>il faut l’accord d’un administrateur</translation>
    </message>
    <message>
        <source>the clock was changed too often</source>
        <translation>l’horloge a été modifiée trop souvent</translation>
    </message>
    <message>
        <source>the clock could not be set</source>
        <translation>l’horloge n’a pas pu être réglée</translation>
    </message>
    <message>
        <source>it lies in 2100 or later, where this program sets no clock</source>
        <translation>elle se situe en 2100 ou plus tard, où ce programme ne règle aucune horloge</translation>
    </message>
    <message>
        <source>it lies before %1, the release date of this program, where no correct clock can be</source>
        <translation>elle se situe avant le %1, date de parution de ce programme, où aucune horloge juste ne peut se trouver</translation>
    </message>
    <message>
        <source>Synchronised %1 from %2, %3</source>
        <translation>Synchronisée à %1 depuis %2, %3</translation>
    </message>
    <message>
        <source>No server answered at %1</source>
        <translation>Aucun serveur n’a répondu à %1</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2&apos;s time looks wrong</source>
        <translation>Non synchronisée à %1 : l’heure de %2 semble fausse</translation>
    </message>
    <message>
        <source>Not synchronised at %1: the clock would have %2; Update Now takes it</source>
        <translation>Non synchronisée à %1 : l’horloge aurait été %2 ; « Synchroniser maintenant » l’applique</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2 and %3 disagree</source>
        <translation>Non synchronisée à %1 : %2 et %3 ne concordent pas</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2 gave a time %3</source>
        <translation>Non synchronisée à %1 : %2 a donné une heure %3</translation>
    </message>
    <message>
        <source>in 2100 or later</source>
        <translation>en 2100 ou plus tard</translation>
    </message>
    <message>
        <source>Not synchronised at %1: %2</source>
        <translation>Non synchronisée à %1 : %2</translation>
    </message>
    <message>
        <source>&quot;Act as client&quot; is on, but the server list is empty, so the clock is never synchronised. Add a server in Options.</source>
        <translation>« Agir en tant que client » est activé, mais la liste des serveurs est vide : l’horloge n’est donc jamais synchronisée. Ajoutez un serveur dans les Options.</translation>
    </message>
    <message>
        <source>There is no server to ask: the server list is empty. Add a server in Options.</source>
        <translation>Aucun serveur à interroger : la liste des serveurs est vide. Ajoutez un serveur dans les Options.</translation>
    </message>
    <message>
        <source>No server answered (tried %1). The clock was not set; Bellwarden keeps trying and tells you again once a server has answered.</source>
        <translation>Aucun serveur n’a répondu (essayés : %1). L’horloge n’a pas été réglée ; Bellwarden continue d’essayer et vous prévient dès qu’un serveur aura répondu.</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> et %1 autres</translation>
    </message>
    <message>
        <source>The reply of %1 held no date and time that Bellwarden can read, so the next server in the list was asked. This is not shown again until the next start.</source>
        <translation>La réponse de %1 ne contenait aucune date ni heure lisible par Bellwarden ; le serveur suivant de la liste a donc été interrogé. Ce message ne s’affichera plus avant le prochain démarrage.</translation>
    </message>
    <message>
        <source>This computer&apos;s clock reads before %1, so %2 was checked against %3. They disagree: %2 gave %4 and %3 gave %5. The clock was not set.</source>
        <translation>L’horloge de cet ordinateur indique une date antérieure au %1 ; %2 a donc été comparé à %3. Ils ne concordent pas : %2 a donné %4 et %3 a donné %5. L’horloge n’a pas été réglée.</translation>
    </message>
    <message>
        <source>Not synchronised at %1: no second server confirmed %2&apos;s time; Update Now takes it</source>
        <translation>Non synchronisée à %1 : aucun second serveur n’a confirmé l’heure de %2 ; « Synchroniser maintenant » l’applique</translation>
    </message>
    <message>
        <source>This computer&apos;s clock reads before %1. %2 gave %3, but no other server in the list answered to confirm it, so the clock was not set. Choose Update Now to set it from %2.</source>
        <translation>L’horloge de cet ordinateur indique une date antérieure au %1. %2 a donné %3, mais aucun autre serveur de la liste n’a répondu pour le confirmer ; l’horloge n’a donc pas été réglée. Choisissez « Synchroniser maintenant » pour la régler d’après %2.</translation>
    </message>
    <message>
        <source>Time not confirmed</source>
        <translation>Heure non confirmée</translation>
    </message>
    <message>
        <source>This computer&apos;s clock read before %1 and no second server answered, so the clock was set from %2 alone, to %3.</source>
        <translation>L’horloge de cet ordinateur indiquait une date antérieure au %1 et aucun second serveur n’a répondu ; l’horloge a donc été réglée d’après %2 seul, sur %3.</translation>
    </message>
    <message>
        <source>%1 is %2 of this computer&apos;s clock. Its time looks wrong, so the clock was not set. Check the server list in Options.</source>
        <translation>%1 est %2 par rapport à l’horloge de cet ordinateur. Son heure semble fausse ; l’horloge n’a donc pas été réglée. Vérifiez la liste des serveurs dans les Options.</translation>
    </message>
    <message>
        <source>%1 is %2 of this computer&apos;s clock: the clock would have %3. A step this large is not taken by itself: choose Update Now to set the clock from it.</source>
        <translation>%1 est %2 par rapport à l’horloge de cet ordinateur : l’horloge aurait été %3. Un saut aussi grand n’est pas appliqué de lui-même : choisissez « Synchroniser maintenant » pour régler l’horloge d’après ce serveur.</translation>
    </message>
    <message>
        <source> Nothing was recorded.</source>
        <translation> Rien n’a été enregistré.</translation>
    </message>
    <message>
        <source> The next synchronisation tries again.</source>
        <translation> La prochaine synchronisation réessaiera.</translation>
    </message>
    <message>
        <source>The time from %1 was refused: %2. The clock was not set.</source>
        <translation>L’heure de %1 a été refusée : %2. L’horloge n’a pas été réglée.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: this user may not change the system time. Your administrator decides who may; Help explains how.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : cet utilisateur ne peut pas modifier l’heure du système. Votre administrateur décide qui le peut ; l’Aide explique comment.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it would have %2, a larger step than is taken without an administrator&apos;s consent. Choose &quot;Update Now&quot; to take it: it will ask for an administrator&apos;s password.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : elle aurait été %2, un saut plus grand que ce qui est permis sans l’accord d’un administrateur. Choisissez « Synchroniser maintenant » pour l’appliquer : le mot de passe d’un administrateur sera demandé.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it has been changed as much today as it may be without asking. Choose &quot;Update Now&quot; to set it.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : elle a déjà été modifiée aujourd’hui autant que permis sans demander. Choisissez « Synchroniser maintenant » pour la régler.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it was changed too many times in the last minute.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : elle a été modifiée trop de fois au cours de la dernière minute.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: the clock service is not available.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : le service d’horloge n’est pas disponible.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: the clock service is busy with earlier requests.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : le service d’horloge est occupé par des demandes antérieures.</translation>
    </message>
    <message>
        <source>The clock was not set from %1: %2.</source>
        <translation>L’horloge n’a pas été réglée d’après %1 : %2.</translation>
    </message>
    <message>
        <source>the change failed</source>
        <translation>la modification a échoué</translation>
    </message>
    <message>
        <source>Bellwarden cannot set this computer&apos;s clock: its clock service is not installed. Help explains how.</source>
        <translation>Bellwarden ne peut pas régler l’horloge de cet ordinateur : son service d’horloge n’est pas installé. L’Aide explique comment faire.</translation>
    </message>
    <message>
        <source>Bellwarden synchronised the clock but could not save the result%1. Options shows the last result that was saved.</source>
        <translation>Bellwarden a synchronisé l’horloge mais n’a pas pu enregistrer le résultat%1. Les Options affichent le dernier résultat enregistré.</translation>
    </message>
    <message>
        <source>The synchronisation history could not be written; synchronisation goes on without it.</source>
        <translation>L’historique des synchronisations n’a pas pu être écrit ; la synchronisation continue sans lui.</translation>
    </message>
    <message>
        <source>before %1</source>
        <translation>avant le %1</translation>
    </message>
    <message>
        <source>Synchronising with %1…</source>
        <translation>Synchronisation avec %1…</translation>
    </message>
    <message>
        <source>The clock already agrees with %1 (%2), so it was left alone.</source>
        <translation>L&apos;horloge est déjà d&apos;accord avec %1 (%2) ; elle n&apos;a pas été déplacée.</translation>
    </message>
    <message>
        <source>The clock was set from %1: it %2.</source>
        <translation>L&apos;horloge a été réglée sur %1 : %2.</translation>
    </message>
    <message>
        <source>Clock left alone</source>
        <translation>Horloge inchangée</translation>
    </message>
    <message>
        <source>Clock %1</source>
        <translation>Horloge %1</translation>
    </message>
    <message>
        <source>Synchronisation failed</source>
        <translation>Échec de la synchronisation</translation>
    </message>
    <message>
        <source>Clock service not installed</source>
        <translation>Service d&apos;horloge non installé</translation>
    </message>
    <message>
        <source>No server to ask</source>
        <translation>Aucun serveur à interroger</translation>
    </message>
    <message>
        <source>Unreadable server reply</source>
        <translation>Réponse du serveur illisible</translation>
    </message>
    <message>
        <source>Result not saved</source>
        <translation>Résultat non enregistré</translation>
    </message>
    <message>
        <source>History not written</source>
        <translation>Historique non écrit</translation>
    </message>
    <message>
        <source>Port 13 not served</source>
        <translation>Port 13 non servi</translation>
    </message>
    <message>
        <source>The clock was not set from %1: it needs an administrator&apos;s consent, and none was given: no password prompt could be shown (no authentication agent runs in this session), it was dismissed, or this user may not be given it. Help explains how to allow it.</source>
        <translation>L&apos;horloge n&apos;a pas été réglée sur %1 : il faut le consentement d&apos;un administrateur, et il n&apos;a pas été donné : aucune demande de mot de passe n&apos;a pu s&apos;afficher (aucun agent d&apos;authentification ne tourne dans cette session), elle a été fermée, ou cet utilisateur ne peut pas l&apos;obtenir. L&apos;aide explique comment l&apos;autoriser.</translation>
    </message>
</context>
<context>
    <name>bw::SyncHistory</name>
    <message>
        <source>name not found</source>
        <translation>nom introuvable</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>refusé</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>muet</translation>
    </message>
    <message>
        <source>accepted, then said nothing</source>
        <translation>accepté, puis rien dit</translation>
    </message>
    <message>
        <source>closed without a reply</source>
        <translation>fermé sans réponse</translation>
    </message>
    <message>
        <source>unreadable reply</source>
        <translation>réponse illisible</translation>
    </message>
    <message>
        <source>unhealthy: the server says its time is wrong</source>
        <translation>en panne : le serveur signale lui-même que son heure est fausse</translation>
    </message>
    <message>
        <source>answered</source>
        <translation>a répondu</translation>
    </message>
    <message>
        <source>(empty entry)</source>
        <translation>(entrée vide)</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> et %1 autres</translation>
    </message>
</context>
<context>
    <name>bw::SyncReporter</name>
    <message>
        <source>Result not saved: </source>
        <translation>Résultat non enregistré : </translation>
    </message>
    <message>
        <source>History not written</source>
        <translation>Historique non écrit</translation>
    </message>
    <message>
        <source>the settings could not be written</source>
        <translation>les réglages n’ont pas pu être écrits</translation>
    </message>
    <message>
        <source>Port 13 server stopped</source>
        <translation>Serveur du port 13 arrêté</translation>
    </message>
</context>
<context>
    <name>bw::TimedateWatch</name>
    <message>
        <source>the system&apos;s time service is not running</source>
        <translation>le service horaire du système ne tourne pas</translation>
    </message>
</context>
<context>
    <name>bw::build</name>
    <message>
        <source>Bellwarden answers every request on TCP port 13 with the standard day and time text (the Daytime protocol), and keeps the local clock right by asking a list of servers, in order, for their day and time: other machines that offer the Daytime service, or other copies of Bellwarden.</source>
        <translation>Bellwarden répond à chaque demande sur le port TCP 13 par le texte de date et d’heure standard (protocole Daytime), et maintient l’horloge locale à l’heure en demandant la date et l’heure, dans l’ordre, à une liste de serveurs : d’autres machines qui offrent le service Daytime, ou d’autres copies de Bellwarden.</translation>
    </message>
    <message>
        <source>Written by the Bellwarden developers</source>
        <translation>Écrit par les développeurs de Bellwarden</translation>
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
        <translation>Cliquez sur OK pour fermer la boîte de dialogue</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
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
        <translation>Ajouter/modifier un serveur…</translation>
    </message>
    <message>
        <source>Server Name</source>
        <translation>Nom du serveur</translation>
    </message>
    <message>
        <source>Name of Server to Add</source>
        <translation>Nom du serveur à ajouter</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Click OK to Save Server to List</source>
        <translation>Cliquez sur OK pour enregistrer le serveur dans la liste</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Click Cancel to Return without Changes</source>
        <translation>Cliquez sur Annuler pour revenir sans modification</translation>
    </message>
</context>
<context>
    <name>bw::frmChimly</name>
    <message>
        <source>Set Options For Bellwarden</source>
        <translation>Régler les options de Bellwarden</translation>
    </message>
    <message>
        <source>Host Name:</source>
        <translation>Nom d’hôte :</translation>
    </message>
    <message>
        <source>Host Address:</source>
        <translation>Adresse :</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Minimize Bellwarden to System Tray</source>
        <translation>Réduire Bellwarden dans la zone de notification</translation>
    </message>
    <message>
        <source>&amp;Server Manager</source>
        <translation>&amp;Gestionnaire du serveur</translation>
    </message>
    <message>
        <source>Server &amp;Options</source>
        <translation>&amp;Options du serveur</translation>
    </message>
    <message>
        <source>&amp;Update Now</source>
        <translation>&amp;Synchroniser maintenant</translation>
    </message>
    <message>
        <source>&amp;About Bellwarden</source>
        <translation>À &amp;propos de Bellwarden</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>No notification area (system tray) was found, so the Bellwarden window stays open instead of hiding there. Its Close button minimises the window; the title-bar close box ends the program.</source>
        <translation>Aucune zone de notification n’a été trouvée : la fenêtre de Bellwarden reste donc ouverte au lieu de s’y cacher. Son bouton Fermer réduit la fenêtre ; la case de fermeture de la barre de titre quitte le programme.</translation>
    </message>
    <message>
        <source>Failure!</source>
        <translation>Échec !</translation>
    </message>
</context>
<context>
    <name>bw::frmOptions</name>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Set options for Chimly</source>
        <translation>Régler les options de Chimly</translation>
    </message>
    <message>
        <source>Act as server</source>
        <translation>Agir en tant que serveur</translation>
    </message>
    <message>
        <source>Should I Act as a Server?</source>
        <translation>Dois-je agir en tant que serveur ?</translation>
    </message>
    <message>
        <source>Act as client</source>
        <translation>Agir en tant que client</translation>
    </message>
    <message>
        <source>Should I Act as a Client?</source>
        <translation>Dois-je agir en tant que client ?</translation>
    </message>
    <message>
        <source>List of Active Servers</source>
        <translation>Liste des serveurs actifs</translation>
    </message>
    <message>
        <source>&amp;Add Server</source>
        <translation>&amp;Ajouter</translation>
    </message>
    <message>
        <source>Add Server to List</source>
        <translation>Ajouter un serveur à la liste</translation>
    </message>
    <message>
        <source>&amp;Delete Server</source>
        <translation>&amp;Supprimer</translation>
    </message>
    <message>
        <source>Delete Selected Server from List</source>
        <translation>Supprimer de la liste le serveur sélectionné</translation>
    </message>
    <message>
        <source>Move Selected Server up in List</source>
        <translation>Monter le serveur sélectionné dans la liste</translation>
    </message>
    <message>
        <source>Move Selected Server down in List</source>
        <translation>Descendre le serveur sélectionné dans la liste</translation>
    </message>
    <message>
        <source>Last Change</source>
        <translation>Écart</translation>
    </message>
    <message>
        <source>Double displaying last change in time</source>
        <translation>Nombre indiquant le dernier changement d’heure</translation>
    </message>
    <message>
        <source>Last Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Time of last Update</source>
        <translation>Heure de la dernière mise à jour</translation>
    </message>
    <message>
        <source>Last Server</source>
        <translation>Serveur</translation>
    </message>
    <message>
        <source>Last Server that was Contacted</source>
        <translation>Dernier serveur contacté</translation>
    </message>
    <message>
        <source>Frequency (In Minutes)</source>
        <translation>Fréquence (en minutes)</translation>
    </message>
    <message>
        <source>How Often Should I Update Time?</source>
        <translation>À quelle fréquence dois-je mettre l’heure à jour ?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Click OK to Save Settings and Dismiss Dialog</source>
        <translation>Cliquez sur OK pour enregistrer les réglages et fermer la boîte de dialogue</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Click Cancel to Dismiss Dialog Without Saving Changes</source>
        <translation>Cliquez sur Annuler pour fermer la boîte de dialogue sans enregistrer</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Click Apply to Save Changes Without Dismissing Dialog</source>
        <translation>Cliquez sur Appliquer pour enregistrer les modifications sans fermer la boîte de dialogue</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Monter</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Descendre</translation>
    </message>
    <message>
        <source>The options could not be saved; the previous settings are still in force.</source>
        <translation>Les options n’ont pas pu être enregistrées ; les réglages précédents restent en vigueur.</translation>
    </message>
</context>
<context>
    <name>bw::main</name>
    <message>
        <source>%1: already running: %2</source>
        <translation>%1 : déjà en cours d’exécution : %2</translation>
    </message>
    <message>
        <source>%1: running without the one-copy check: %2</source>
        <translation>%1 : fonctionne sans la vérification d’exemplaire unique : %2</translation>
    </message>
</context>
</TS>
