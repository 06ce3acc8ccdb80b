/*
 * Checks two kinds of failure report: those thrown as std::logic_error, caught in the same
 * process, and fatal ones, which end the process and so run in a forked child. For a fatal case
 * the child points HM_LOG at a file in the fixture's folder, logs a little and fails. The parent
 * collects its standard error through a pipe, then its exit status, and in some tests goes on to
 * read the dump file. The expected strings fix the report format exactly, including how source
 * paths are shortened.
 */
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/sourceTreePath.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace hm::util;
namespace lg = hm::logging;

// Turns a throwing call into its text so that a whole report can be compared. Another exception
// type is not caught here and fails the test by itself.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(AssertTest, ThrowingFormsJoinPositionAndText)
{
    const std::string longDetail(5000, 'x');
    // The formatted detail is joined to the condition with nothing between: "i != end" and
    // "node=%p" give "i != endnode=0x10", so a caller who wants a gap starts the format with a
    // space, as " id=%d" below does. The limit of 999 characters applies to the detail alone, not
    // to the "PANIC at f:1: " in front of it.
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string expected;
    } cases[] = {
        {"assert", [] { throwAssert("x > 0", "src/a", 12); }, "ASSERT at src/a:12: x > 0"},
        {"formatted, no separator", [] { throwAssertFormatted("i != end", "src/b", 7, "node=%p", (void*)0x10); },
         "ASSERT at src/b:7: i != endnode=0x10"},
        {"panic", [] { throwPanic(170, "src/util/log/be", "SHOULD NEVER GET HERE! %d %d", 5, 3); },
         "PANIC at src/util/log/be:170: SHOULD NEVER GET HERE! 5 3"},
        {"negative line", [] { throwAssert("e", "f", -4); }, "ASSERT at f:-4: e"},
        {"detail cut to 999", [&] { throwPanic(1, "f", "%s", longDetail.c_str()); },
         "PANIC at f:1: " + longDetail.substr(0, 999)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.raise), c.expected) << c.name;
}

TEST(AssertTest, MacrosAreActiveAndPassQuietly)
{
    int n = 0;
    HM_ASSERT(++n == 1); // evaluated exactly once, in every build
    EXPECT_EQ(n, 1);
    EXPECT_THROW(HM_ASSERT(n == 2), std::logic_error);
    EXPECT_NE(thrownText([] { HM_ASSERT_F(1 == 2, " id=%d", 4); }).find("1 == 2 id=4"), std::string::npos);
    EXPECT_NE(thrownText([] { HM_PANIC("mode %d", 9); }).find("PANIC at "), std::string::npos);
    waitIfPanicking(); // no report in progress: returns at once
}

// However the build named the file (absolute, or relative to the build folder), the
// report names it from the root of the source tree.
TEST(AssertTest, ReportsNameOurFilesFromTheRootOfTheTree)
{
    // rfind with position 0 can match only at the very start, so this is a "starts with" test that
    // leaves the line number open.
    EXPECT_EQ(thrownText([] { HM_ASSERT(1 == 2); }).rfind("ASSERT at tests/util/AssertTest.cpp:", 0), 0u);
    EXPECT_EQ(thrownText([] { HM_PANIC("p"); }).rfind("PANIC at tests/util/AssertTest.cpp:", 0), 0u);
    EXPECT_STREQ(sourceTreePath(__FILE__), "tests/util/AssertTest.cpp");
    // A path outside the source tree comes back unchanged.
    EXPECT_STREQ(sourceTreePath("/usr/include/boost/shared_ptr.hpp"), "/usr/include/boost/shared_ptr.hpp");
}

// The defaults stand for a child that could not be set up. Otherwise code is the exit status, or
// the negated signal number if a signal ended the child, such as -6 for SIGABRT.
struct ChildResult {
    bool exited = false;
    int code = -1;
    std::string err;
};

// Runs body in a forked child with standard error captured.
ChildResult runInChild(const std::function<void()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        // The body is expected to end the process itself. If it returns, 77 tells that apart from
        // the 1 of a fatal report, and _exit keeps the child from running the exit handlers it
        // inherited from the test program.
        body();
        ::_exit(77);
    }
    ::close(fds[1]);
    ChildResult r;
    char buf[4096];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang both. The end is seen only because the parent has closed its own
    // copy of the write end.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
}

class FatalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hm-assert-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        dumpPath_ = dir_ + "/fatal.dump";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // A dump that was never written gives an empty vector, so callers check the size before they
    // index.
    std::vector<std::string> dumpLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(dumpPath_);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    std::string dir_;
    std::string dumpPath_;
};

TEST_F(FatalTest, FatalAssertReportsDumpsAndExitsWithOne)
{
    using hm::TEST_EMERGENCY;
    const std::string dump = dumpPath_;
    // The variable is set inside the child, which leaves the environment of the test program as it
    // was.
    const ChildResult r = runInChild([&] {
        ::setenv("HM_LOG", dump.c_str(), 1);
        HM_LOG(TEST_EMERGENCY, "first ", 1);
        HM_LOG(TEST_EMERGENCY, "last before the failure");
        HM_FATAL_ASSERT(1 + 1 == 3);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    // On standard error the fatal form puts the text on a line of its own, where the thrown form
    // has ": " after the position.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("ASSERT at tests/util/AssertTest\\.cpp:[0-9]+\n1 \\+ 1 == 3\n")))
        << r.err;

    const std::vector<std::string> lines = dumpLines();
    ASSERT_GT(lines.size(), 8u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("PANIC on thread ([0-9]{2,}) at .*AssertTest\\.cpp:[0-9]+")))
        << lines[0];
    const std::string thread = m[1];
    EXPECT_EQ(lines[1], "| 1 + 1 == 3");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex("CPU FREQUENCY: [0-9]+")));
    EXPECT_TRUE(std::regex_match(lines[5], std::regex("== [0-9A-F]{15}    DUMP ======== .* ======== DUMP")));

    // Groups: thread number, 15 hex digits, a six-wide column, a six-wide name, one letter, and
    // the message.
    const std::regex entry("([0-9]{2,}) ([0-9A-F]{15})  ([ 0-9.nums?]{6}) ([ A-Z]{6})\\.([eac?wnidr])  (.*)");
    std::size_t panicAt = 0;
    for (std::size_t i = 6; i < lines.size(); ++i)
        if (lines[i].find(">>> PANIC PANIC PANIC <<<") != std::string::npos)
            panicAt = i;
    ASSERT_NE(panicAt, 0u);
    EXPECT_EQ(lines[panicAt].substr(0, thread.size() + 1), thread + " ");
    // Entries run from newest to oldest, so the last message logged comes straight after the
    // marker and "first 1" follows it.
    ASSERT_TRUE(std::regex_match(lines[panicAt + 1], m, entry)) << lines[panicAt + 1];
    EXPECT_EQ(m[1].str(), thread);
    EXPECT_EQ(m[3].str(), "     0"); // the newest line of all
    EXPECT_EQ(m[4].str(), "  TEST");
    EXPECT_EQ(m[5].str(), "e");
    EXPECT_EQ(m[6].str(), "last before the failure");
    ASSERT_TRUE(std::regex_match(lines[panicAt + 2], m, entry)) << lines[panicAt + 2];
    EXPECT_EQ(m[6].str(), "first 1");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "==>> END DUMP END DUMP <<==");
}

TEST_F(FatalTest, BoostAssertionIsAFatalPanic)
{
    const std::string dump = dumpPath_;
    const ChildResult r = runInChild([&] {
        ::setenv("HM_LOG", dump.c_str(), 1);
        HM_LOG(0, "before");
        // Dereferencing the empty pointer trips Boost's own assertion, so the position reported
        // lies in the Boost header and not in this file.
        boost::shared_ptr<int> empty;
        *empty = 1;
    });
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("PANIC at [^\n]*shared_ptr\\.hpp:[0-9]+\nboost assertion \"px != 0\" failed in ")))
        << r.err;
}

TEST_F(FatalTest, TwoThreadsReportOnlyOnce)
{
    const std::string dump = dumpPath_;
    const ChildResult r = runInChild([&] {
        ::setenv("HM_LOG", dump.c_str(), 1);
        HM_LOG(0, "before");
        std::thread a([] { HM_FATAL_PANIC("from %s", "a"); });
        std::thread b([] { HM_FATAL_PANIC("from %s", "b"); });
        // The joins keep the body from returning, which would give 77, and from destroying a
        // joinable std::thread, which would call std::terminate.
        a.join();
        b.join();
    });
    EXPECT_EQ(r.code, 1);
    std::size_t reports = 0;
    // Restarting one past each hit counts the occurrences; a second thread's report would make it
    // 2.
    for (std::size_t p = r.err.find("PANIC at "); p != std::string::npos; p = r.err.find("PANIC at ", p + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << r.err;
}

TEST_F(FatalTest, ThreadThatNeverLoggedIsNumberZero)
{
    const std::string dump = dumpPath_;
    const ChildResult r = runInChild([&] {
        ::setenv("HM_LOG", dump.c_str(), 1);
        HM_LOG(0, "main thread logs");
        std::thread([] { HM_FATAL_PANIC("quiet thread"); }).join();
    });
    EXPECT_EQ(r.code, 1);
    const std::vector<std::string> lines = dumpLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, 19), "PANIC on thread 00 ");
    // No entry belongs to thread 00, and the dump then carries no marker line at all.
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("PANIC PANIC PANIC"), std::string::npos);
}

} // namespace
