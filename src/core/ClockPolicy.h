#pragma once
#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace bw {

// One server's answer, held against the local clock. All instants are
// microseconds since 1970-01-01 UTC as the local clock reads them.
struct ClockSample {
    // The server's reading: the start of the whole second its text names.
    qint64 serverSecondUtc = 0; // seconds since 1970-01-01 UTC
    // The local clock when the server could first have read its clock (the
    // connection was made: a daytime server answers the connection itself)
    // and when its reply arrived. The text was written somewhere in between.
    qint64 sentUsec = 0;
    qint64 arrivedUsec = 0;
    // The user asked for this walk (Update Now); start-up and the timer did not.
    bool interactive = false;
    // Where in (or around) that second the server's clock lay, from
    // serverSecondUtc + serverPartUsec for serverWidthUsec: the fraction a
    // reply wrote, less the advance a server sent its time with; a reading
    // in whole seconds starts on the second and is a second wide.
    qint64 serverPartUsec = 0;
    qint64 serverWidthUsec = 1000000;
    // A leap second the server announced: the midnight UTC it falls on, in
    // microseconds since 1970-01-01 UTC; 0 for none.
    qint64 leapAtUsec = 0;
    // `arrivedUsec` is the kernel's receive stamp of the reply, not the
    // moment the program got round to reading it.
    bool kernelStamped = false;

    qint64 ServerFromUsec() const { return serverSecondUtc * 1000000 + serverPartUsec; }
};

// A declined step up to this size may be taken with "Update Now"; beyond it
// the server's time looks wrong, and nothing invites the user to take it.
constexpr qint64 kMostInvitedUsec = 30LL * 86400 * 1000000;
bool InvitesUpdateNow(qint64 correctionUsec);

// How far the server's time lies from the local clock, in words:
// "3 h 12 min ahead" when the server is ahead (the clock is slow), "behind"
// when it is behind. Rounded to the smallest unit shown; units that come out
// 0 at the end are left off ("4 h ahead"). Under half a second: "0 s".
QString DescribeCorrection(qint64 correctionUsec, const QLocale &locale = QLocale());

} // namespace bw
