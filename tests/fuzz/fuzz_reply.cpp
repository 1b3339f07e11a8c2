// Any bytes a server may send, through the whole reading of a reply: the
// line-end cut, the fixed positions, the date and time checks and the other
// known forms, the ones that name their zone included. Whatever comes back
// must be a valid date and time, a whole second, at a sane offset, that
// names one instant.
#include "ReleaseFloor.h"
#include "core/ReplyParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    // The century window moves with "today": take it from the first byte too.
    static const QDate release = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS, Qt::UTC).date();
    const QDate today = release.addYears(size > 0 ? data[0] % 200 - 100 : 0);

    const bw::DaytimeTexts texts = bw::ParseDaytimeReply(bw::CutLineEnd(reply));
    if (const auto date = bw::DateFromText(texts.date, today); date && !date->isValid())
        abort();
    if (const auto time = bw::TimeFromText(texts.time); time && !time->isValid())
        abort();

    if (const auto reading = bw::ReadDaytimeReply(reply, today)) {
        if (!reading->date.isValid() || !reading->time.isValid() || reading->time.msec() != 0)
            abort();
        if (reading->utcOffsetSeconds && std::abs(*reading->utcOffsetSeconds) >= 24 * 3600)
            abort();
        const QDateTime instant = reading->DateTime();
        if (!instant.isValid() || !reading->Local().isValid())
            abort();
        if (reading->UtcSeconds() != instant.toSecsSinceEpoch())
            abort();
    }
    // The zoned forms on their own, with and without a usable window.
    for (const auto &zoned : {bw::ReadIsoForm(reply), bw::ReadMailForm(reply, today)})
        if (zoned && (!zoned->utcOffsetSeconds || !zoned->DateTime().isValid()))
            abort();
    return 0;
}
