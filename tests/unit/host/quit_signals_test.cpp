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
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

TEST(QuitSignals, EachSignalArrivesLaterOnTheUiThread)
{
    for (int signal : {SIGTERM, SIGINT}) {
        {
            host::QuitSignals quitSignals;
            ASSERT_TRUE(quitSignals.installed());
            std::vector<int> seen;
            QObject::connect(&quitSignals, &host::QuitSignals::requested,
                             [&seen](int number) { seen.push_back(number); });
            ASSERT_EQ(::raise(signal), 0);
            // Nothing runs inside the handler: the request comes from the event loop.
            EXPECT_TRUE(seen.empty()) << signal;
            EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 5000)) << signal;
            EXPECT_EQ(seen, std::vector<int>{signal});
        }
        EXPECT_TRUE(hasDefaultAction(signal)) << signal;
    }
}

TEST(QuitSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int first;
        int second;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                host::QuitSignals quitSignals;
                ::raise(c.first);
                ::raise(c.second);
                std::exit(0);
            },
            testing::KilledBySignal(c.second), "")
            << c.first << " then " << c.second;
    }
}
