// Runs one NAT discovery and prints what it found, for lab scripts:
//   stun-probe SERVER LOCAL_PORT DEFAULT_PORT
// prints "result=N mapped=ADDRESS:PORT ms=ELAPSED" and exits 0, or 2 on
// bad arguments.
#include "engine/net/StunClient.h"
#include "platform/MonotonicClock.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER LOCAL_PORT DEFAULT_PORT\n", argv[0]);
        return 2;
    }
    const int localPort = std::atoi(argv[2]);
    const int defaultPort = std::atoi(argv[3]);
    std::string mappedAddress;
    int mappedPort = 0;
    const platform::Millis start = platform::MonotonicNowMs();
    const int result = DetectNat(argv[1], localPort, mappedAddress, mappedPort, defaultPort);
    const platform::Millis elapsed = platform::MonotonicNowMs() - start;
    std::printf("result=%d mapped=%s:%d ms=%lld\n", result, mappedAddress.c_str(), mappedPort,
                static_cast<long long>(elapsed));
    return 0;
}
