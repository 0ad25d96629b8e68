// The engine's SIP layer (parse with acceptance check, edit the fields the
// agent edits, serialise) against bare libosip2 (parse, serialise) on the
// same INVITE and REGISTER, in one run. Prints our cost as a multiple of the
// bare parser's; the goal is at most 1.5.
#include "bench/BenchGoal.h"
#include "engine/sip/SipStack.h"

#include <benchmark/benchmark.h>
#include <osipparser2/osip_parser.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kSdp = "v=0\r\n"
                         "o=SIP-QOV-UserAgent 0 0 IN IP4 192.0.2.10\r\n"
                         "s=SIP Call\r\n"
                         "c=IN IP4 192.0.2.10\r\n"
                         "t=0 0\r\n"
                         "m=audio 16386 RTP/AVP 18 4 0 101\r\n"
                         "a=rtpmap:4 G723/8000\r\n"
                         "a=rtpmap:0 PCMU/8000\r\n"
                         "a=rtpmap:18 G729/8000/1\r\n"
                         "a=rtpmap:101 telephone-event/8000\r\n"
                         "a=fmtp:101 0-15\r\n"
                         "a=ptime:60\r\n";

const std::string kInvite =
    "INVITE sip:5551234@proxy.example.com:5060;user=phone SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK0f8c1b2e6d2a4f0e9b7c3d5a1e2f4a6b\r\n"
    "From: <sip:1000@proxy.example.com:5060>;tag=0f8c1b2e6d2a4f0e9b7c3d5a1e2f4a6b\r\n"
    "To: <sip:5551234@proxy.example.com:5060;user=phone>\r\n"
    "Call-ID: 0f8c1b2e6d2a4f0e9b7c3d5a1e2f4a6b@192.0.2.10\r\n"
    "CSeq: 101 INVITE\r\n"
    "Max-Forwards: 70\r\n"
    "Contact: <sip:1000@192.0.2.10:5060>\r\n"
    "User-Agent: bench-agent\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: " +
    std::to_string(kSdp.size()) + "\r\n\r\n" + kSdp;

const std::string kRegister =
    "REGISTER sip:proxy.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.10:5060\r\n"
    "From: <sip:1000@proxy.example.com:5060>\r\n"
    "To: <sip:1000@proxy.example.com:5060>\r\n"
    "Call-ID: a9b7ba70783b617e9998dc4dd82eb3c5@192.0.2.10\r\n"
    "CSeq: 1 REGISTER\r\n"
    "Authorization: Digest username=\"1000\", realm=\"proxy.example.com\", "
    "nonce=\"4f1a2b3c4d5e6f708192a3b4c5d6e7f8\", uri=\"sip:proxy.example.com\", "
    "response=\"0cc175b9c0f1b6a831c399e269772661\", algorithm=MD5\r\n"
    "Contact: <sip:1000@192.0.2.10:5060;user=phone;transport=udp>;action=proxy;expires=300\r\n"
    "User-Agent: bench-agent\r\n"
    "Content-Length: 0\r\n\r\n";

// Our layer: parse and check, the agent's typical direct edits, serialise.
void OurLayer(benchmark::State& state, const std::string& text) {
    CSipStack stack("192.0.2.10");
    for (auto _ : state) {
        OsipMessagePtr message = CSipStack::ParseMessage(text);
        if (!message) {
            state.SkipWithError("message did not parse");
            return;
        }
        auto* via = static_cast<osip_via_t*>(osip_list_get(&message->vias, 0));
        OsipAssign(via->host, "192.0.2.11");
        OsipAssign(via->port, "5062");
        OsipAssign(message->from->url->username, "1001");
        OsipAssign(message->to->url->username, "5559876");
        OsipAssign(message->cseq->number, "102");
        OsipAssign(message->call_id->number, "b8c37e33defde51cf91e1e03e51657da");
        std::optional<std::string> wire = CSipStack::Serialize(*message);
        benchmark::DoNotOptimize(wire);
    }
}

// Bare libosip2: parse and serialise.
void BareOsip(benchmark::State& state, const std::string& text) {
    CSipStack stack("192.0.2.10"); // the parser's one-time start-up only
    for (auto _ : state) {
        osip_message_t* message = nullptr;
        osip_message_init(&message);
        if (osip_message_parse(message, text.data(), text.size()) != 0) {
            osip_message_free(message);
            state.SkipWithError("message did not parse");
            return;
        }
        char* wire = nullptr;
        std::size_t length = 0;
        osip_message_to_str(message, &wire, &length);
        benchmark::DoNotOptimize(wire);
        osip_free(wire);
        osip_message_free(message);
    }
}

// Each figure is the median of several repetitions; main prints the range.
constexpr int kRepetitions = 7;
BENCHMARK_CAPTURE(OurLayer, invite, kInvite)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(BareOsip, invite, kInvite)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(OurLayer, register, kRegister)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(false);
BENCHMARK_CAPTURE(BareOsip, register, kRegister)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(false);

// Keeps each repetition's CPU time per iteration (steadier than wall time
// on a shared machine) so that main can print medians, ranges and ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                nanos[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> nanos;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // Ours and bare libosip2 alternate in a shuffled order, repetition by
    // repetition, so that a slow spell of the shared machine hits both.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* message : {"invite", "register"}) {
        const std::string ours = std::string("OurLayer/") + message;
        const std::string bare = std::string("BareOsip/") + message;
        if (!reporter.nanos.count(ours) || !reporter.nanos.count(bare)) {
            continue; // filtered out on the command line
        }
        const std::vector<double>& o = reporter.nanos[ours];
        const std::vector<double>& b = reporter.nanos[bare];
        const double ratio = Median(o) / Median(b);
        std::printf("%s: our layer %.0f ns [%.0f..%.0f], bare libosip2 %.0f ns [%.0f..%.0f], "
                    "median of %zu: "
                    "%.2fx\n",
                    message, Median(o), *std::min_element(o.begin(), o.end()),
                    *std::max_element(o.begin(), o.end()), Median(b),
                    *std::min_element(b.begin(), b.end()), *std::max_element(b.begin(), b.end()),
                    o.size(), ratio);
        bench::ReportGoal(std::string("sip_layer ") + message + ", our layer against bare libosip2",
                          ratio, bench::Goal::AtMost, 1.5, "x");
    }
    benchmark::Shutdown();
    return 0;
}
