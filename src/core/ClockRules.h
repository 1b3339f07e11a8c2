#pragma once
#include "SystemClock.h"
#include "rules/clock_rules.h"

#include <QtGlobal>

// The rule book (rules/clock_rules.h), which the clock service reads too, as
// the program reads it: its numbers as constants, its decision as a call.
namespace bw::rules {

inline constexpr qint64 kUsecPerSecond = BW_USEC_PER_SEC;
inline constexpr qint64 kFloorUsec = BW_RELEASE_FLOOR_SECONDS * kUsecPerSecond;
inline constexpr qint64 kCeilingUsec = BW_CLOCK_CEILING_SECONDS * kUsecPerSecond;
inline constexpr qint64 kLargeStepUsec = BW_LARGE_STEP_SECONDS * kUsecPerSecond;
inline constexpr qint64 kDeadBatteryReachUsec = BW_DEAD_BATTERY_REACH_SECONDS * kUsecPerSecond;
inline constexpr qint64 kWindowUsec = BW_ALLOWANCE_WINDOW_USEC;
inline constexpr qint64 kDisplacementLimitUsec = BW_DISPLACEMENT_LIMIT_USEC;
inline constexpr qint64 kMovementLimitUsec = BW_MOVEMENT_LIMIT_USEC;
inline constexpr qint64 kRateWindowUsec = BW_RATE_WINDOW_USEC;
inline constexpr int kChangesPerMinute = BW_CHANGES_PER_MINUTE_PER_USER;
inline constexpr qint64 kSlewLimitUsec = BW_SLEW_LIMIT_USEC;
inline constexpr qint64 kSmallCorrectionUsec = BW_SMALL_CORRECTION_USEC;

using Window = bw_window;
using Verdict = bw_verdict;

struct Change {
    qint64 nowUsec = 0;    // the clock's reading
    qint64 changeUsec = 0; // forward positive
    bool slew = false;
    bool interactive = false;
    bool consented = false;
};

inline Verdict Judge(const Change &c, const Window &window)
{
    const bw_change change{c.nowUsec, c.changeUsec, c.slew ? 1 : 0, c.interactive ? 1 : 0,
                           c.consented ? 1 : 0};
    return bw_judge(&change, &window);
}

// A step from a clock that reads before the release date to `targetUsec`
// needs neither consent nor allowance.
inline bool DeadBatteryExempt(qint64 nowUsec, qint64 targetUsec)
{
    return bw_dead_battery_exempt(nowUsec, targetUsec) != 0;
}

// What a slew adds to one still running, which it replaces.
inline qint64 SlewAdded(qint64 slewUsec, qint64 leftUsec)
{
    return bw_slew_added(slewUsec, leftUsec);
}

inline bool Plausible(qint64 usec)
{
    return bw_instant_plausible(usec) != 0;
}

// A clock that reads `nowUsec` lost its battery: before the release date.
inline bool DeadBattery(qint64 nowUsec)
{
    return bw_dead_battery(nowUsec) != 0;
}

// A step of `usec` either way needs consent (or a dead battery).
inline bool LargeStep(qint64 usec)
{
    return bw_large_step(usec) != 0;
}

// A correction of `usec` either way may be slewed.
inline bool SlewFits(qint64 usec)
{
    return bw_slew_fits(usec) != 0;
}

// What a change the rules do not make reads as to the program.
inline ClockResult ResultOf(bw_reason reason)
{
    switch (reason) {
    case BW_IMPLAUSIBLE:
        return ClockResult::Implausible;
    case BW_LARGE_STEP:
    case BW_BEYOND_REACH:
        return ClockResult::StepTooLarge;
    case BW_DISPLACEMENT:
    case BW_MOVEMENT:
    case BW_RETURNS_SPENT:
        return ClockResult::BudgetSpent;
    default:
        return ClockResult::Ok;
    }
}

} // namespace bw::rules
