// Whatever the modem says, and whenever it says it, the dialer only ever sends its own commands,
// reports a connection with a speed of at most 16 bits, and ends: the test cancels the call at
// its third attempt or after a minute of fake time, and the dialer must then hang up.
// The same body runs as a libFuzzer target (built with -DZARN_FUZZ=ON and clang) and, over a
// fixed set of pseudo-random answers, in the suite.
#include <cstddef>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "dialer_fixture.h"

namespace {

class DialerFuzz : public Dialer {
  public:
    void TestBody() override {}
    void start() { SetUp(); }
    void stop() { TearDown(); }

    // The first two attempts are answered from the data: each piece is a delay byte (in
    // 40 ms steps), a length byte and that many bytes of modem text.
    void exercise(const uint8_t* data, size_t size) {
        size_t i = 0;
        auto next = [&]() -> int { return i < size ? data[i++] : 0; };
        for (int attempt = 0; attempt < 2 && i < size; ++attempt) {
            Answer answer;
            int64_t at = 0;
            for (int piece = 0; piece < 8 && i < size; ++piece) {
                at += next() * 40;
                const auto wanted = static_cast<size_t>(next());
                const size_t length = std::min(size - i, wanted);
                answer.push_back(
                    {at, std::string(reinterpret_cast<const char*>(data + i), length)});
                i += length;
            }
            answers.push_back(answer);
        }
        stepMs = 20;
        onTime = [this](int64_t elapsed) {
            if ((dialCommands() >= 3 || elapsed > 60'000) && session::state().dialRequested) {
                session::state().dialRequested = false;  // the panel's Cancel
            }
        };
        dial();
        check();
    }

  private:
    void check() {
        static const std::regex command("ATDT 555-1234| \r|\r|ATH0");
        for (const Write& w : writes) {
            if (!std::regex_match(w.bytes, command)) fail("an unexpected line write: " + w.bytes);
        }
        const std::string reported = screenRow(3);
        const std::string prefix = "Connect.. Opening Comm Port to ";
        if (lastWrite() == "ATH0") return;  // cancelled
        if (reported.rfind(prefix, 0) != 0) fail("neither connected nor hung up");
        const std::string speed = reported.substr(prefix.size());
        if (speed.empty() || speed.size() > 5 || std::stol(speed) > 65535) {
            fail("a speed beyond 16 bits: " + speed);
        }
    }
    static void fail(const std::string& what) {
        ADD_FAILURE() << what;
#ifdef ZARN_LIBFUZZER
        __builtin_trap();
#endif
    }
};

}  // namespace

#ifdef ZARN_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DialerFuzz run;
    run.start();
    run.exercise(data, size);
    run.stop();
    return 0;
}
#else

// Answers built from the modem's own words, noise and control bytes, at random times.
TEST(DialerFuzzSuite, RandomModemAnswersEndInAConnectionOrAHangUp) {
    std::mt19937 random(1994);
    const std::vector<std::string> words = {"OK\r", "CONNECT",      " 2400",  "/V32",     "\r\n",
                                            "BUSY", "NO CARRIER\r", "RING\r", "99999999", "\x1b[",
                                            "CONN", "US",           "Y"};
    for (int run = 0; run < 60; ++run) {
        std::vector<uint8_t> data;
        const int pieces = 1 + static_cast<int>(random() % 12);
        for (int p = 0; p < pieces; ++p) {
            data.push_back(static_cast<uint8_t>(random() % 60));
            std::string text;
            const int parts = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < parts; ++k) {
                text += random() % 4 == 0 ? std::string(1, static_cast<char>(random() % 256))
                                          : words[random() % words.size()];
            }
            text.resize(std::min<size_t>(text.size(), 255));
            data.push_back(static_cast<uint8_t>(text.size()));
            data.insert(data.end(), text.begin(), text.end());
        }
        SCOPED_TRACE(run);
        DialerFuzz fuzz;
        fuzz.start();
        fuzz.exercise(data.data(), data.size());
        fuzz.stop();
    }
}
#endif
