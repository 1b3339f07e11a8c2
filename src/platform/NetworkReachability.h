#pragma once
#include "net/ReachabilityWalk.h"

#include <QObject>

#include <functional>

namespace bw {

// Reachability as NetworkManager tells it, through Qt's network information.
// Only that backend: the others guess from routes, and a walk on a guess is
// a walk for nothing. Without NetworkManager (or its Qt plugin) nothing is
// ever reported, and the program behaves as before.
class NetworkReachability final : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(Reachability)>;
    explicit NetworkReachability(QObject *parent = nullptr) : QObject(parent) {}

    // Loads the backend (a few calls on the system bus) and reports the
    // state now and every change. False when there is no backend.
    bool Watch(Report report);

    static Reachability From(int qtReachability);
};

} // namespace bw
