// Cipher throughput, ours against OpenSSL's libcrypto on the same buffer.
#include "crypto/MD5.h"
#include "crypto/des.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Times this program's DES and MD5 against libcrypto, both sides of a pair reading the same
// pseudo-random input and the DES ones using the same key bytes. Google Benchmark picks the
// iteration counts and hands the timings to SummaryReporter, which prints the table and keeps one
// time per function name. main then turns pairs of those times into ratios, so the names given to
// printRatio must match the registered functions exactly: an unknown name prints no line.
constexpr qsizetype MiB = 1024 * 1024;

const QByteArray &buffer()
{
    static const QByteArray data = [] {
        QByteArray b(MiB, '\0');
        // The fixed seed gives the same bytes on each run. fillRange counts 32-bit words, so 1 MiB
        // is 262144 of them.
        QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(b.data()), MiB / 4);
        return b;
    }();
    return data;
}

// Holds the same eight characters as the TKeyByte initialisers below; change them together, or the
// two sides stop running under one key. The memcpy calls take 8 bytes and leave the terminator
// out.
const char KeyText[] = "90015098";

void desEcbOurs(benchmark::State &state)
{
    const TKeyByte key = {'9', '0', '0', '1', '5', '0', '9', '8'};
    const TDesSubKeys keys = MakeKey(key);
    QByteArray out(MiB, '\0');
    for (auto _ : state) {
        // The length is given in 8-byte blocks: 1048576 / 8 = 131072.
        DesEcb(dmEncry, keys, reinterpret_cast<const std::uint8_t *>(buffer().constData()),
               reinterpret_cast<std::uint8_t *>(out.data()), MiB / 8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * MiB);
}

void desStreamOurs(benchmark::State &state)
{
    QByteArray in = buffer();
    QByteArray out;
    out.reserve(MiB);
    const QString key = QString::fromLatin1(KeyText);
    for (auto _ : state) {
        out.clear();
        QBuffer inBuf(&in), outBuf(&out);
        inBuf.open(QIODevice::ReadOnly);
        outBuf.open(QIODevice::WriteOnly);
        DESEncryptStream(&inBuf, &outBuf, key);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * MiB);
}

void desEcbOpenSsl(benchmark::State &state)
{
    DES_cblock key;
    std::memcpy(key, KeyText, 8);
    DES_key_schedule schedule;
    // The unchecked call skips the parity and weak-key tests. This text key would fail the first:
    // '9' is 0x39, four set bits, where DES wants an odd number in each byte.
    DES_set_key_unchecked(&key, &schedule);
    QByteArray out(MiB, '\0');
    for (auto _ : state) {
        const char *in = buffer().constData();
        char *o = out.data();
        // DES_ecb_encrypt handles one 8-byte block per call, so libcrypto's time includes 131072
        // calls per pass.
        for (qsizetype i = 0; i < MiB; i += 8) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock *>(const_cast<char *>(in + i)),
                            reinterpret_cast<DES_cblock *>(o + i), &schedule, DES_ENCRYPT);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * MiB);
}

// The program's own size: a 304-byte envelope, the key scheduled afresh each time.
constexpr qsizetype EnvelopeBytes = 304;

void desEnvelopeOurs(benchmark::State &state)
{
    TKeyByte key = {'9', '0', '0', '1', '5', '0', '9', '8'};
    std::uint8_t out[EnvelopeBytes];
    for (auto _ : state) {
        // Makes the compiler assume the key may have changed, so that MakeKey cannot be moved out
        // of the loop or folded to a constant.
        benchmark::DoNotOptimize(key);
        const TDesSubKeys keys = MakeKey(key);
        DesEcb(dmEncry, keys, reinterpret_cast<const std::uint8_t *>(buffer().constData()), out, EnvelopeBytes / 8);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * EnvelopeBytes);
}

void desEnvelopeOpenSsl(benchmark::State &state)
{
    DES_cblock key;
    std::memcpy(key, KeyText, 8);
    unsigned char out[EnvelopeBytes];
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&key, &schedule);
        const char *in = buffer().constData();
        for (qsizetype i = 0; i < EnvelopeBytes; i += 8)
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock *>(const_cast<char *>(in + i)),
                            reinterpret_cast<DES_cblock *>(out + i), &schedule, DES_ENCRYPT);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * EnvelopeBytes);
}

void keyScheduleOurs(benchmark::State &state)
{
    TKeyByte key = {'9', '0', '0', '1', '5', '0', '9', '8'};
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        TDesSubKeys keys = MakeKey(key);
        benchmark::DoNotOptimize(keys);
    }
}

void keyScheduleOpenSsl(benchmark::State &state)
{
    DES_cblock key;
    std::memcpy(key, KeyText, 8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        DES_key_schedule schedule;
        DES_set_key_unchecked(&key, &schedule);
        benchmark::DoNotOptimize(schedule);
    }
}

void md5Ours(benchmark::State &state)
{
    for (auto _ : state) {
        // MD5Final ends the digest, so each pass sets up a context of its own.
        TMD5Context context;
        MD5Init(context);
        MD5Update(context, reinterpret_cast<const std::uint8_t *>(buffer().constData()), MiB);
        TMD5Digest digest;
        MD5Final(context, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * MiB);
}

void md5OpenSsl(benchmark::State &state)
{
    for (auto _ : state) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(reinterpret_cast<const unsigned char *>(buffer().constData()), MiB, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * MiB);
}

// Prints the usual table, then keeps each benchmark's time per iteration for
// the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions the library reports the single runs first and the aggregates after
            // them. Skipping the mean, deviation and the like lets the median overwrite the
            // single-run times; without repetitions the one plain run is kept.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            m_seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    // Throughput ratio: the reference's time over ours.
    void printRatio(const char *label, const std::string &ours, const std::string &reference) const
    {
        const auto o = m_seconds.find(ours);
        const auto r = m_seconds.find(reference);
        // A benchmark left out by a filter has no entry, and a zero time of ours cannot be divided
        // by; either way the line is omitted.
        if (o == m_seconds.end() || r == m_seconds.end() || o->second <= 0)
            return;
        // With 2 ms for ours and 3 ms for the reference this prints 1.50: above 1 means ours is
        // faster.
        std::printf("%s: ours/openssl = %.2f\n", label, r->second / o->second);
    }

private:
    // Values are in each run's time unit, nanoseconds unless set otherwise, which cancels out in a
    // ratio.
    std::map<std::string, double> m_seconds;
};

} // namespace

BENCHMARK(desEcbOurs);
BENCHMARK(desStreamOurs);
BENCHMARK(desEcbOpenSsl);
BENCHMARK(desEnvelopeOurs);
BENCHMARK(desEnvelopeOpenSsl);
BENCHMARK(keyScheduleOurs);
BENCHMARK(keyScheduleOpenSsl);
BENCHMARK(md5Ours);
BENCHMARK(md5OpenSsl);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n(throughput ratios, higher is better)\n");
    // This ratio takes the stream path, QBuffer traffic included; desEcbOurs appears only in the
    // table.
    reporter.printRatio("des-ecb encrypt 1MiB", "desStreamOurs", "desEcbOpenSsl");
    reporter.printRatio("des-ecb 304B with key set-up", "desEnvelopeOurs", "desEnvelopeOpenSsl");
    reporter.printRatio("des key schedule", "keyScheduleOurs", "keyScheduleOpenSsl");
    reporter.printRatio("md5 1MiB", "md5Ours", "md5OpenSsl");
    benchmark::Shutdown();
    return 0;
}
