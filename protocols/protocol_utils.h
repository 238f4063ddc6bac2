// Shared services of the file-transfer engine: the engine's status code and its texts, the two
// block checks, tick timers, calendar arithmetic and file-stamp conversion, octal number text,
// path texts and memory blocks. Nothing here touches the line or a file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/counted_string.h"

namespace protocols {

// ---------------------------------------------------------------------------------------------
// Status codes

using TransferStatus = uint16_t;

// A transfer's outcome: 0, or one of the codes below. The engine's operations return it, and
// each protocol object keeps the one its transfer stands at.
namespace status {
inline constexpr TransferStatus none = 0;
inline constexpr TransferStatus fileNotFound = 2;
inline constexpr TransferStatus pathNotFound = 3;
inline constexpr TransferStatus noMemory = 8;
inline constexpr TransferStatus shortWrite = 101;   // a write stored fewer bytes than asked
inline constexpr TransferStatus fileNotOpen = 103;  // a write to a file that is not open
inline constexpr TransferStatus noPortSlot = 2900;
inline constexpr TransferStatus smallBlock = 2920;
inline constexpr TransferStatus timedOut = 2923;  // a timer ran out ("Delay")
inline constexpr TransferStatus userAbort = 2926;
inline constexpr TransferStatus initFailure = 9900;
inline constexpr TransferStatus cancelledAtStart = 9901;  // CAN as the start character
inline constexpr TransferStatus cancelled = 9902;
inline constexpr TransferStatus repeatedBlock = 9903;  // recorded as 19903
inline constexpr TransferStatus outOfSequence = 9904;
inline constexpr TransferStatus maskPathNotFound = 9905;
inline constexpr TransferStatus noMoreFiles = 9906;
inline constexpr TransferStatus subpacketTooLong = 9907;  // recorded as 19907
inline constexpr TransferStatus endOfFile = 9908;
inline constexpr TransferStatus negotiating = 9909;
inline constexpr TransferStatus renamedExisting = 9910;  // recorded as 19910
inline constexpr TransferStatus existingRefused = 9911;  // recorded as 19911
inline constexpr TransferStatus invalidHeader = 9912;
inline constexpr TransferStatus badHeaderField = 9913;  // recorded as 19913
inline constexpr TransferStatus unexpectedByte = 9914;  // 19914 on the receiving side
inline constexpr TransferStatus badCheck = 9915;        // recorded as 19915
inline constexpr TransferStatus noSendMask = 9916;
inline constexpr TransferStatus noFileName = 9917;
inline constexpr TransferStatus fileRefused = 9919;  // recorded as 19919
inline constexpr TransferStatus tooManyErrors = 9920;
inline constexpr TransferStatus zcrce = 9925;
inline constexpr TransferStatus zcrcw = 9926;
inline constexpr TransferStatus zcrcq = 9927;
inline constexpr TransferStatus zcrcg = 9928;
inline constexpr TransferStatus tooMuchNoise = 9929;
// The receiver skipped the file; on the receiving side, the name may not be written
// (received_names.h) and the file is skipped.
inline constexpr TransferStatus fileSkipped = 9930;
inline constexpr TransferStatus zmodemError = 9931;
inline constexpr TransferStatus declinedByRule = 9932;
inline constexpr TransferStatus declinedOlder = 9933;
inline constexpr TransferStatus retriesExhausted = 9934;
inline constexpr TransferStatus noPeek = 18910;
inline constexpr TransferStatus noBreak = 18911;
// Some conditions are recorded as recorded + code; their text is that of the code.
inline constexpr TransferStatus recorded = 10000;
}  // namespace status

// The text shown for a status code (empty where there is none).
std::string statusText(TransferStatus code);

// ---------------------------------------------------------------------------------------------
// Block checks

uint16_t crc16Update(uint16_t crc, uint8_t byte);
uint32_t crc32Update(uint32_t crc, uint8_t byte);
uint32_t crc32Block(uint32_t crc, const uint8_t* bytes, std::size_t count);
uint16_t checksumAdd(uint8_t byte, uint16_t sum);
// The check value of a block as the line carries it: CRC-16 fed with two trailing zero bytes.
uint16_t crc16Of(const uint8_t* bytes, std::size_t count);

// ---------------------------------------------------------------------------------------------
// Ticks (nominally 1/18.2 second, TicksPerDay of them in a day, read from the clock's
// milliseconds)

inline constexpr int32_t TicksPerDay = 1573040;
inline constexpr int64_t millisecondsPerDay = 86400000;

// A wait on the line, in the clock's ticks: the engine's interfaces take their durations so, and
// only the clock's timers below count them as plain numbers.
using Ticks = std::chrono::duration<int32_t, std::ratio<86400, TicksPerDay>>;

struct TickTimer {
    int32_t start = 0;
    int32_t expiry = 0;
};

int32_t secondsToTicks(int32_t seconds);
int32_t clockTicks();
void startTimer(TickTimer& timer, int32_t duration);
bool timerExpired(const TickTimer& timer);
int32_t elapsedTicks(const TickTimer& timer);

// ---------------------------------------------------------------------------------------------
// Calendar and file stamps

struct DayStamp {
    uint16_t day = 0;     // days since 1 January 1900 (day 0); 65535 invalid
    int32_t seconds = 0;  // seconds since midnight
};

inline constexpr uint16_t invalidDay = 65535;

struct CalendarDay {
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
};

struct ClockTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

struct StampDifference {
    int32_t days = 0;
    int32_t seconds = 0;
};

inline constexpr DayStamp unixEpoch{25567, 0};  // 1 January 1970
inline constexpr uint8_t timeZoneHours = 0;     // local time is treated as UTC
inline constexpr int16_t centuryPivot = 1900;

int16_t normaliseYear(int16_t year);
bool isLeapYear(int16_t year);
int16_t daysInMonth(int16_t month, int16_t year);
bool isValidDate(int16_t day, int16_t month, int16_t year);
uint16_t dayNumber(int16_t day, int16_t month, int16_t year);
CalendarDay dateOfDayNumber(uint16_t day);
int32_t timeToSeconds(uint8_t hour, uint8_t minute, uint8_t second);
ClockTime secondsToTime(int32_t seconds);
DayStamp addToStamp(DayStamp source, int32_t days, int32_t seconds);
StampDifference stampDifference(DayStamp a, DayStamp b);
// Packed file stamp: date in the high word (year-1980, month, day), time in the low word
// (hour, minute, second/2).
int32_t unixFromPacked(uint32_t stamp);
uint32_t packedFromUnix(int32_t seconds);

// ---------------------------------------------------------------------------------------------
// Number and path texts

std::string toOctal12(uint32_t value);
// Octal digits (blanks and leading zeros aside) as a value; 0 for a text it does not accept.
int32_t octalToNumber(std::string_view text);

void addBackslash(session::CountedString<255>& path);
std::string withBackslash(std::string_view path);  // addBackslash on a copy
std::string directoryPart(std::string_view path);
std::string fileNamePart(std::string_view path);  // at most 64 characters

// A path split as the engine renames and builds names: directory (up to and including the last
// colon or backslash), name (up to 8 characters) and extension (up to 4, with its dot).
struct SplitName {
    std::string directory;
    std::string name;
    std::string extension;
};
SplitName splitFileName(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Memory blocks

// Obtains size bytes (zero-filled); false when no block was available.
bool allocateBlock(uint8_t*& block, std::size_t size);
// Frees the block if the reference is set and clears it.
void releaseBlock(uint8_t*& block, std::size_t size);
// What the engine asks before it obtains a block or makes an engine object. Memory does not run
// out on its own here, so the do-nothing base always allows; a test installs a budget that
// refuses (session::ScopedInstall) to walk the paths of an object that cannot be made.
class AllocationBudget {
  public:
    virtual ~AllocationBudget() = default;
    virtual bool allows() { return true; }
};
// Refuses the next count allocations, then allows every one.
class RefusedAllocations : public AllocationBudget {
  public:
    explicit RefusedAllocations(int count) : left_(count) {}
    bool allows() override {
        if (left_ <= 0) return true;
        --left_;
        return false;
    }

  private:
    int left_;
};
// Asks the installed budget; engine objects ask this before they are created.
bool allocationAllowed();

}  // namespace protocols
