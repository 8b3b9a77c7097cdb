/*
 * Raises real SIGTERM and SIGINT in the test process and checks that QuitSignals hands them on
 * through its requested signal, from the event loop and not from inside the handler. Each test
 * builds DefaultActions before QuitSignals, so the object starts from known actions and is
 * destroyed before the runner's own are put back. The case where a second signal kills the process
 * runs as a death test in a child.
 */
#include "quit_signals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <vector>

using namespace velorin;

namespace {

bool hasDefaultAction(int signal)
{
    // With a null new action sigaction only reports the current one, so asking changes nothing.
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

// The default action for both signals while a test runs, whatever the test runner was started
// with (a background job starts with SIGINT ignored).
class DefaultActions {
public:
    DefaultActions()
    {
        ::sigaction(SIGTERM, nullptr, &term_);
        ::sigaction(SIGINT, nullptr, &interrupt_);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    }
    ~DefaultActions()
    {
        ::sigaction(SIGTERM, &term_, nullptr);
        ::sigaction(SIGINT, &interrupt_, nullptr);
    }

private:
    struct sigaction term_ {};
    struct sigaction interrupt_ {};
};

} // namespace

TEST(QuitSignals, EachSignalArrivesLaterOnTheUiThread)
{
    DefaultActions defaults;
    for (int signal : {SIGTERM, SIGINT}) {
        {
            host::QuitSignals quitSignals;
            ASSERT_TRUE(quitSignals.installed());
            std::vector<int> seen;
            QObject::connect(&quitSignals, &host::QuitSignals::requested,
                             [&seen](int number) { seen.push_back(number); });
            // raise() returns only after the handler has run, so an empty list on the next check
            // shows that the handler itself emitted nothing.
            ASSERT_EQ(::raise(signal), 0);
            // Nothing runs inside the handler: the request comes from the event loop.
            EXPECT_TRUE(seen.empty()) << signal;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000)) << signal;
            EXPECT_EQ(seen, std::vector<int>{signal});
        }
        // QuitSignals is gone by now but DefaultActions still lives, so SIG_DFL here can only have
        // been put back by the QuitSignals destructor.
        EXPECT_TRUE(hasDefaultAction(signal)) << signal;
    }
}

TEST(QuitSignals, ASignalIgnoredAtStartStaysIgnored)
{
    DefaultActions defaults;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGINT, &ignore, nullptr), 0);
    {
        host::QuitSignals quitSignals;
        std::vector<int> seen;
        QObject::connect(&quitSignals, &host::QuitSignals::requested, [&seen](int number) { seen.push_back(number); });
        ASSERT_EQ(::raise(SIGINT), 0);
        // A handled signal raised afterwards arrives alone.
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000));
        EXPECT_EQ(seen, std::vector<int>{SIGTERM});
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST(QuitSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce)
{
    // The threadsafe style runs the test binary again for the child instead of continuing from a
    // fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int first;
        int second;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                DefaultActions defaults;
                host::QuitSignals quitSignals;
                ::raise(c.first);
                ::raise(c.second);
                std::exit(0);
            },
            testing::KilledBySignal(c.second), "")
            << c.first << " then " << c.second;
    }
}
