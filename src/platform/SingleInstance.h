#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

namespace bw {

// One running copy per program name and user. The first copy holds a lock
// file and listens on a local socket, both in the user's runtime folder
// ($XDG_RUNTIME_DIR) and named after the executable's base name; a later
// start of the same name tells it to show its window and ends. A copy under
// another name is another program, with its own settings, and runs
// independently.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,        // this is the one copy; ShowRequested comes from later starts
        HandedOver,   // another copy runs and was asked to show its window
        NotAnswering, // another copy holds the lock but does not take the request
        Unavailable,  // no runtime folder or socket to use: this copy runs on its own
    };

    // `folder` empty: the user's runtime folder.
    explicit SingleInstance(QString name, QString folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim ClaimOrHandOver();
    QString SocketPath() const;
    QString LockPath() const;
    QString ErrorText() const { return error_; }
    // How often a later start tries to reach the running copy, 100 ms apart.
    void SetConnectTries(int tries) { tries_ = tries; }

    // What the running copy answers `bellwarden --status` with.
    void SetStatusSource(std::function<QString()> source) { status_ = std::move(source); }
    // Asks the running copy of `name` for its status; none when no copy
    // answers. Never starts, shows or changes anything.
    static std::optional<QString> AskStatus(const QString &name, QString folder = QString());

signals:
    void ShowRequested();

private:
    void Accept();

    QString name_;
    QString folder_;
    QString error_;
    int tries_ = 30;
    std::function<QString()> status_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace bw
