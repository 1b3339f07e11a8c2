#pragma once
#include "ui/TrayIcon.h"

#include <QIcon>
#include <QStringList>

namespace bw::test {

// A tray that is there (or not, as the test says), records what the program
// asks of it, and lets the test press on the icon.
class RecordingTrayIcon final : public TrayIcon {
public:
    bool available = true;
    bool shown = false;
    QString tip;
    QIcon icon;
    QMenu *menu = nullptr;      // the menu handed to the tray
    QStringList messages;       // "title: text" of each notification
    QStringList *log = nullptr; // shared event log: "tray add", "tray remove"

    bool IsAvailable() const override { return available; }
    void Add(const QIcon &i, const QString &t) override
    {
        icon = i;
        tip = t;
        shown = true;
        if (log)
            *log << QStringLiteral("tray add");
    }
    void Remove() override
    {
        shown = false;
        if (log)
            *log << QStringLiteral("tray remove");
    }
    bool IsShown() const override { return shown; }
    void SetToolTip(const QString &t) override { tip = t; }
    void ShowMessage(const QString &title, const QString &text) override
    {
        messages << title + QStringLiteral(": ") + text;
    }

    void SetMenu(QMenu *m) override { menu = m; }
    bool walkFailed = false;
    bool notListening = false;
    bool needsAttention = false;
    void SetAttention(bool failed, bool notServing, bool attention) override
    {
        walkFailed = failed;
        notListening = notServing;
        needsAttention = attention;
    }

    void Press(int message) { ReportMouse(message); }
};

} // namespace bw::test
