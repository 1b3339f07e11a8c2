#pragma once
#include <QString>

namespace bw {

// Shows a help file. The viewer's window runs on its own: it stays open after
// the request returns, and it reports a file it cannot read itself.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void ShowContents(const QString &helpFile) = 0;
};

} // namespace bw
