#pragma once
#include "ui/HelpViewer.h"

#include <QStringList>

namespace bw::test {

class RecordingHelpViewer final : public HelpViewer {
public:
    QStringList files; // one entry per request
    void ShowContents(const QString &helpFile) override { files << helpFile; }
};

} // namespace bw::test
