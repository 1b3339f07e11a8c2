// The helper's request check: what it serves and what it refuses, byte for
// byte as requests arrive on its socket.
#include "helper/helper_protocol.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// Copies the struct as it lies in memory, in this machine's byte order, which is the form the
// check receives.
QByteArray Bytes(const bw_helper_request &r)
{
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

// The defaults make a request that is accepted, so a row changes one thing and any refusal comes
// from that change.
bw_helper_request Listen(uint32_t port = 13, int32_t backlog = 50)
{
    return bw_helper_listen_request(port, backlog);
}

bw_helper_request Clock(int64_t sec, int64_t nsec = 0)
{
    return bw_helper_clock_request(sec, nsec);
}

constexpr int64_t Y2000 = 946684800;  // 2000-01-01T00:00:00Z
// The accepted times run from Y2000 up to, but not including, Y2100; the last one is a nanosecond
// before it.
constexpr int64_t Y2100 = 4102444800; // 2100-01-01T00:00:00Z

} // namespace

// A row holds raw bytes and the errno value the check must return, 0 meaning accepted. EBADMSG
// stands for a wrong size or magic, EOPNOTSUPP for an unknown operation, and EINVAL for a known
// operation with a field out of range or one it does not use.
class TestHelperProtocol : public QObject {
    Q_OBJECT
private slots:
    void validate_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");

        QTest::newRow("listen on 13") << Bytes(Listen()) << 0;
        QTest::newRow("listen, backlog 1") << Bytes(Listen(13, 1)) << 0;
        QTest::newRow("listen, backlog 65535") << Bytes(Listen(13, 65535)) << 0;
        QTest::newRow("listen on 12") << Bytes(Listen(12)) << EINVAL;
        QTest::newRow("listen on 0") << Bytes(Listen(0)) << EINVAL;
        QTest::newRow("listen on 14") << Bytes(Listen(14)) << EINVAL;
        // 13 in its low 16 bits: a check that narrows the port would pass it.
        QTest::newRow("listen on 13 + 65536") << Bytes(Listen(13 + 65536)) << EINVAL;
        // The backlog may be 1 to 65535; this row and the two after it lie just outside or below
        // zero.
        QTest::newRow("listen, backlog 0") << Bytes(Listen(13, 0)) << EINVAL;
        QTest::newRow("listen, backlog -1") << Bytes(Listen(13, -1)) << EINVAL;
        QTest::newRow("listen, backlog 65536") << Bytes(Listen(13, 65536)) << EINVAL;
        bw_helper_request listenWithTime = Listen();
        // A time that a clock request could carry, so the refusal is due to its being in a listen
        // request, where the field must stay zero.
        listenWithTime.sec = Y2000;
        QTest::newRow("listen with a time in it") << Bytes(listenWithTime) << EINVAL;

        QTest::newRow("clock 2000-01-01 00:00:00") << Bytes(Clock(Y2000)) << 0;
        QTest::newRow("clock 2099-12-31 23:59:59.999999999")
            << Bytes(Clock(Y2100 - 1, 999999999)) << 0;
        QTest::newRow("clock 1999-12-31 23:59:59") << Bytes(Clock(Y2000 - 1)) << EINVAL;
        QTest::newRow("clock 2100-01-01 00:00:00") << Bytes(Clock(Y2100)) << EINVAL;
        QTest::newRow("clock 1970 (a zero reply)") << Bytes(Clock(0)) << EINVAL;
        QTest::newRow("clock, most negative seconds") << Bytes(Clock(INT64_MIN)) << EINVAL;
        QTest::newRow("clock, largest seconds") << Bytes(Clock(INT64_MAX)) << EINVAL;
        // One second past the start less one nanosecond is still a moment after Y2000, so only the
        // range of nsec, 0 to 999999999, can refuse it.
        QTest::newRow("clock, nsec -1") << Bytes(Clock(Y2000 + 1, -1)) << EINVAL;
        QTest::newRow("clock, nsec 1000000000") << Bytes(Clock(Y2000, 1000000000)) << EINVAL;
        bw_helper_request clockWithPort = Clock(Y2000 + 86400);
        clockWithPort.port = 13;
        QTest::newRow("clock with a port in it") << Bytes(clockWithPort) << EINVAL;

        for (uint32_t op : {0u, 3u, 0xffffffffu}) {
            bw_helper_request r = Listen();
            r.op = op;
            QTest::addRow("unknown op %u", op) << Bytes(r) << EOPNOTSUPP;
        }
        bw_helper_request otherMagic = Listen();
        otherMagic.magic = BW_HELPER_MAGIC + 1; // another format version
        QTest::newRow("other magic") << Bytes(otherMagic) << EBADMSG;
        QTest::newRow("empty") << QByteArray() << EBADMSG;
        QTest::newRow("one byte short") << Bytes(Listen()).chopped(1) << EBADMSG;
        // The length must match exactly: a valid request followed by more bytes is refused, not
        // served from its first part.
        QTest::newRow("one byte long") << Bytes(Listen()) + '\0' << EBADMSG;
        QTest::newRow("two requests in one") << Bytes(Listen()) + Bytes(Listen()) << EBADMSG;
    }

    void validate()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        // Requests arrive in a byte buffer: read them at an odd address so a
        // check that casts instead of copying shows under the sanitizers.
        QByteArray buffer(1, 'x');
        buffer += bytes;
        bw_helper_request out;
        // A fill that no accepted row contains, so a check returning 0 without writing the request
        // would fail the comparison below.
        std::memset(&out, 0xab, sizeof out);
        QCOMPARE(bw_helper_validate(buffer.constData() + 1, size_t(bytes.size()), &out), error);
        if (error == 0)
            QCOMPARE(Bytes(out), bytes); // what is served is exactly what was checked
    }

    void nullBufferIsRefused()
    {
        // The length is right, so only the null pointer can cause the refusal, and it must be
        // noticed before anything is copied. The output is null as well: a refused request must
        // not be written to it.
        QCOMPARE(bw_helper_validate(nullptr, sizeof(bw_helper_request), nullptr), EBADMSG);
    }
};

QTEST_GUILESS_MAIN(TestHelperProtocol)
#include "tst_helper_protocol.moc"
