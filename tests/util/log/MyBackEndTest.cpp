/*
 * Logs from one or more threads into the in-memory back end, has it write a dump file, and checks
 * the lines of that file. Each thread logs into a ring of its own, and the dump merges the rings
 * by stamp, newest first. The fixture opens the TEST facility up to Debug and gives each test a
 * new folder. The back end is shared by the whole process, so the tests find their own entries by
 * a text prefix and compare counts with what was there before.
 */
#include "util/log/MyBackEnd.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace hm::logging;
using hm::TEST_INFO;

// The groups are thread number, stamp in hex, gap to a neighbouring entry, facility, level letter
// and text. The number has at least two digits and grows past 99; the other columns have fixed
// widths.
const std::regex entryLine("([0-9]{2,}) ([0-9A-F]{15})  (.{6}) (.{6})\\.(.)  (.*)");

struct Line {
    int thread;
    unsigned long long stamp;
    std::string gap, facility, text;
};

class MyBackEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FacilityGroup::instance().setLevel(TEST, Debug);
        char tmpl[] = "/tmp/hm-backend-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        backEnd_ = &MyBackEnd::attach();
    }
    void TearDown() override
    {
        // Clears the path so that a later dump does not aim at the folder removed here.
        backEnd_->setDumpPath("");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The dump does not overwrite a file, so a test that dumps more than once must pass a new name
    // each time, or it reads the old lines again.
    std::vector<std::string> dumpLines(const std::string& name = "dump.log")
    {
        const std::string path = dir_ + "/" + name;
        backEnd_->setDumpPath(path);
        backEnd_->dump();
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    // Entry lines whose text starts with the prefix, in dump order.
    static std::vector<Line> entries(const std::vector<std::string>& lines, const std::string& prefix)
    {
        std::vector<Line> out;
        std::smatch m;
        // Lines that are not entries, such as headers, THREAD lines and section lines, fail the
        // match and are skipped. The level letter, group 5, is not kept.
        for (const std::string& l : lines)
            if (std::regex_match(l, m, entryLine) && m[6].str().rfind(prefix, 0) == 0)
                out.push_back({std::stoi(m[1]), std::stoull(m[2], nullptr, 16), m[3], m[4], m[6]});
        return out;
    }

    std::string dir_;
    MyBackEnd* backEnd_ = nullptr;
};

TEST(GapTextTest, Table)
{
    struct {
        std::uint64_t ns;
        const char* text;
    } cases[] = {{0, "0"},           {7, "7n"},           {999, "999n"},          {1234, "1.234u"},
                 {12345, "12.34u"},  {123456, "123.4u"},  {1234567, "1.234m"},    {12345678, "12.34m"},
                 {999999999, "999.9m"}, {1234567890, "1.234s"}, {123456789012ull, "123.4s"},
                 {1234567890123ull, "1234s"}, {UINT64_MAX, "18446744073s"}};
    // Four digits are kept and the rest is cut, not rounded: 12345 ns gives 12.34u, and 999999999
    // ns stays 999.9m instead of turning into a full second. Seconds are the largest unit, so
    // their digits may run past four.
    for (const auto& c : cases)
        EXPECT_EQ(gapText(c.ns), c.text) << c.ns;
}

TEST_F(MyBackEndTest, DumpMergesThreadsNewestFirst)
{
    // Two threads alive at once, so that they log into rings of their own.
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    // Waiting for an exact value works because nobody advances past a step that another thread
    // still waits for: a makes it 1, b makes it 2, and a then makes it 3, which has no waiter.
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return step == s; });
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> l(m);
        ++step;
        cv.notify_all();
    };
    int numberA = 0, numberB = 0;
    std::thread a([&] {
        HM_LOG(TEST_INFO, "merge a1");
        // Written in the thread and read after join, which orders the two without a lock.
        numberA = backEnd_->currentThreadNumber();
        advance();
        // Keeps this thread alive until b has logged. If it ended earlier, b could take over its
        // ring and there would be nothing to merge.
        waitFor(2);
        HM_LOG(TEST_INFO, "merge a2");
        advance();
    });
    std::thread b([&] {
        waitFor(1);
        HM_LOG(TEST_INFO, "merge b1");
        numberB = backEnd_->currentThreadNumber();
        advance();
    });
    a.join();
    b.join();
    // Ridiculous is above the Debug set for TEST, so this entry must be missing and the count
    // below stays at 4.
    HM_LOG(severity(TEST, Ridiculous), "merge filtered out");
    HM_LOG(TEST_INFO, "merge main");

    const std::vector<std::string> lines = dumpLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("CPU FREQUENCY: ", 0), 0u) << "no PANIC header without a fatal report";
    const std::vector<Line> got = entries(lines, "merge");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "merge main");
    EXPECT_EQ(got[1].text, "merge a2");
    EXPECT_EQ(got[2].text, "merge b1");
    EXPECT_EQ(got[3].text, "merge a1");
    EXPECT_NE(numberA, numberB);
    EXPECT_EQ(got[1].thread, numberA);
    EXPECT_EQ(got[2].thread, numberB);
    // Facility names are right-aligned in six columns.
    EXPECT_EQ(got[1].facility, "  TEST");
    // Equal stamps are allowed, since two entries may fall on the same clock reading.
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i - 1].stamp, got[i].stamp);

    // Each thread's first entry follows its THREAD line (same stamp), then its ring ends.
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("  merge b1") == std::string::npos)
        ++i;
    // Guards the two lines read after this one, and fails too when the b1 entry was not found.
    ASSERT_LT(i + 2, lines.size());
    EXPECT_NE(lines[i + 1].find("   THREAD  "), std::string::npos) << lines[i + 1];
    // The stamp is 15 characters from column 3, after a two-character number or mark and a blank.
    EXPECT_EQ(lines[i + 1].substr(3, 15), lines[i].substr(3, 15));
    EXPECT_NE(lines[i + 2].find(">>> BUFFER END BUFFER END <<<"), std::string::npos);

    // The first listed line has the gap 0.
    std::smatch first;
    for (const std::string& l : lines)
        if (std::regex_match(l, first, entryLine))
            break;
    EXPECT_EQ(first[3].str(), "     0");
}

TEST_F(MyBackEndTest, RingsOfEndedThreadsAreReused)
{
    HM_LOG(TEST_INFO, "reuse main"); // the main thread's own ring exists first
    // Taken after the main thread has logged, so its ring is already in the count and the
    // difference comes from the pool alone.
    const std::size_t before = backEnd_->ringCount();
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> pool;
        for (int t = 0; t < 4; ++t)
            pool.emplace_back([round, t] { HM_LOG(TEST_INFO, "reuse round ", round, " thread ", t); });
        for (std::thread& th : pool)
            th.join();
    }
    // At most four pool threads live at once, so 160 threads need no more than four new rings.
    // Fewer will do when one thread ends before the next one logs, hence a bound and not an exact
    // count.
    EXPECT_LE(backEnd_->ringCount(), before + 4);

    // Ended threads still show in the dump, with numbers beyond 99 kept whole.
    const std::vector<Line> got = entries(dumpLines(), "reuse round 39");
    ASSERT_EQ(got.size(), 4u);
    // A thread gets a new number even when it takes over a used ring. At least 156 threads logged
    // before this round, so two digits no longer suffice.
    for (const Line& l : got)
        EXPECT_GT(l.thread, 99);
}

TEST_F(MyBackEndTest, SectionLineEvery2048Entries)
{
    // The count is process-wide, so where the first line falls depends on what was logged
    // before; two lines among 4096 entries of one thread must be 2048 entries apart, each
    // right after the entry that made the count.
    std::thread([] {
        // Any 4096 counts in a row contain exactly two multiples of 2048. With 100 entries counted
        // before, the lines follow the entries 1947 and 3995.
        for (int i = 0; i < 4096; ++i)
            HM_LOG(TEST_INFO, "section ", i);
    }).join();
    const std::vector<std::string> lines = dumpLines();
    const std::regex section("== [0-9A-F]{15}  .{6} ======== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\\.[0-9]{6} ========");
    const std::regex entry(".*  section ([0-9]+)");
    std::vector<int> after;
    std::smatch m;
    // Newest first: the entry a section line follows is the line below it.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        if (std::regex_match(lines[k], section) && std::regex_match(lines[k + 1], m, entry))
            after.push_back(std::stoi(m[1]));
    ASSERT_EQ(after.size(), 2u);
    // The dump runs from new to old, so the first number found is the larger one.
    EXPECT_EQ(after[0] - after[1], 2048);
}

TEST_F(MyBackEndTest, DumpWhileOtherThreadsLog)
{
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&stop, &started, t] {
            // The upper limit ends the loop even if stop is never set. The text length changes
            // with i, so that texts start at uneven places in the ring.
            for (int i = 0; !stop.load() && i < 4000; ++i) {
                HM_LOG(TEST_INFO, "busy ", t, " ", i, " ", std::string(static_cast<std::size_t>(i % 300), 'z'));
                if (i == 0)
                    ++started;
            }
        });
    // Every writer has stored at least one entry before the first dump, so the result cannot be
    // empty merely because the threads were slow to start.
    while (started.load() < 3)
        std::this_thread::yield();
    std::vector<std::string> lines;
    // Each dump gets its own file name; the lines of the last one are checked.
    for (int d = 0; d < 3; ++d)
        lines = dumpLines("busy" + std::to_string(d));
    // Set only after the last dump, so the writers may still be logging during all three.
    stop = true;
    for (std::thread& th : writers)
        th.join();
    const std::regex busy("busy [0-2] [0-9]+ z*");
    const std::vector<Line> got = entries(lines, "busy");
    EXPECT_FALSE(got.empty());
    // A writer may replace a text while the dump reads it. A text that starts with busy must then
    // still be one whole message, not the beginning of one joined to the end of another.
    for (const Line& l : got)
        EXPECT_TRUE(std::regex_match(l.text, busy) || l.text == "??") << l.text;
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i - 1].stamp, got[i].stamp);
}

TEST_F(MyBackEndTest, DumpFilesAreNewAndPrivate)
{
    HM_LOG(TEST_INFO, "private");
    ASSERT_FALSE(dumpLines("one.dump").empty());
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/one.dump").c_str(), &st), 0);
    // The entries may hold private data, so group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A name that exists already is not overwritten, and a planted link is not followed.
    const std::string victim = dir_ + "/victim";
    { std::ofstream(victim) << "keep"; }
    ASSERT_EQ(::symlink(victim.c_str(), (dir_ + "/link.dump").c_str()), 0);
    testing::internal::CaptureStderr();
    // The returned lines are not used: they are read through the link and so come from the victim.
    // The dump itself goes to a new name that begins with link.dump. and is reported on standard
    // error.
    dumpLines("link.dump");
    const std::string err = testing::internal::GetCapturedStderr();
    std::ifstream in(victim);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep");
    EXPECT_NE(err.find("dumping to \"" + dir_ + "/link.dump."), std::string::npos) << err;
}

TEST_F(MyBackEndTest, DumpTargetFromEnvironmentIsTheOnlyOneTried)
{
    HM_LOG(TEST_INFO, "env");
    // With no path set, the target comes from the environment variable.
    backEnd_->setDumpPath("");
    ::setenv("HM_LOG", (dir_ + "/no/such/folder/x.dump").c_str(), 1);
    testing::internal::CaptureStderr();
    backEnd_->dump();
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("HM_LOG");
    // The exact text also shows that no second place was tried after the failure, since a dump
    // written elsewhere would have added its own message.
    EXPECT_EQ(err, "MyBackEnd::dump\nCouldn't open dump log file!!\n");
}

} // namespace
