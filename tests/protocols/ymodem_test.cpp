#include "protocols/ymodem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/protocols/engine_fixture.h"

namespace {

class YmodemTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        createYmodem(ymodem, port, true, false);
        ASSERT_NE(ymodem, nullptr);
        setAckTimeout(*ymodem, 182);
        setHandshake(*ymodem, 182, 5);
    }
    void TearDown() override {
        disposeXmodem(ymodem);
        EngineTest::TearDown();
    }
    static std::vector<uint8_t> header(const std::string& fields, std::size_t size = 128) {
        std::vector<uint8_t> data(size, 0);
        std::memcpy(data.data(), fields.data(), fields.size());
        return data;
    }
    YmodemProtocol* ymodem = nullptr;
};

TEST_F(YmodemTest, ReceivedHeaderNamesCutsAndDatesTheFile) {
    const auto content = pattern(3000);
    comm.feed(xmodemBlock(0,
                          header(std::string("sub/dir/file.zip\0"
                                             "3000 5566130700",
                                             32)),
                          true));
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> data(1024, 0x1A);
        const std::size_t from = k * 1024;
        std::copy(content.begin() + from,
                  content.begin() + std::min<std::size_t>(from + 1024, 3000), data.begin());
        comm.feed(xmodemBlock(static_cast<uint8_t>(k + 1), data, true));
    }
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    comm.feed(xmodemBlock(0, header(""), true));
    ymodemReceive(*ymodem);
    EXPECT_EQ(engineStatus, 0);
    EXPECT_EQ(readHostFile("FILE.ZIP"), content);
}

}  // namespace

namespace {

TEST_F(YmodemTest, ElevenDigitDateIsRejectedAndTheBatchStillEnds) {
    const auto content = pattern(100);
    comm.feed(xmodemBlock(0, header(std::string("x.bin\0" "100 15311640761 100644 0 1 100", 36)), true));
    std::vector<uint8_t> data(128, 0x1A);
    std::copy(content.begin(), content.end(), data.begin());
    comm.feed(xmodemBlock(1, data, true));
    comm.feed(std::vector<uint8_t>{0x04, 0x04});
    comm.feed(xmodemBlock(0, header(""), true));
    ymodemReceive(*ymodem);
    EXPECT_EQ(engineStatus, 0);
    EXPECT_EQ(readHostFile("X.BIN"), content);
}

}  // namespace
