// The threading contract: eight threads share one environment read-only,
// each with its own models; half of them capture their own messages, the
// others report through the process-wide handler while it is being changed.
// Results match a run on one thread, every message reaches the capture or
// the handler it belongs to, and no handler ever sees another's context.
// This program also runs under ThreadSanitizer in scripts/test.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessarel/Tessarel.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;
const Tessarel::BRAM_MODE kModes[] = {Tessarel::RAMB18, Tessarel::RAMB36, Tessarel::FIFO36,
                                      Tessarel::RAMB36SDP};
const Tessarel::BRAM_MODE kNoMode =
    static_cast<Tessarel::BRAM_MODE>(99);  // refused, with a message

double estimate(PowerEnvIntf& env, PowerBram_ModelIntf& model, Tessarel::BRAM_MODE mode,
                int round) {
    model.setBramMode(mode);
    model.setPowerEnv(&env);
    model.setPortAClockFreq(100.0 + round);
    model.setPortAEnableRate(0.5);
    model.setPortBClockFreq(50.0 + 2 * round);
    return model.getTotalPower();
}

// One process-wide handler with its own context; a message that arrives with
// another context is counted as torn.
struct Sink {
    std::atomic<long> messages{0};
    std::atomic<long> torn{0};
};
Sink g_first;
Sink g_second;
void toFirst(const char*, void* context) {
    (context == &g_first ? g_first.messages : g_first.torn)++;
}
void toSecond(const char*, void* context) {
    (context == &g_second ? g_second.messages : g_second.torn)++;
}

void appendText(const char* text, void* context) { *static_cast<std::string*>(context) += text; }
void countCall(const char*, void* context) { ++*static_cast<long*>(context); }

// What thread `t` does: its own model on the shared environment, t + 1
// refused modes (each with its messages) a round, and the estimates compared
// with `expectedW`; every third thread also opens the part on an environment
// of its own each round (the device registry is shared). Returns the number
// of results that differ.
int work(PowerEnvIntf& env, int t, const std::vector<double>& expectedW) {
    std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
    int mismatches = 0;
    std::size_t index = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (t % 3 == 0) {
            std::unique_ptr<PowerEnvIntf> own(PowerEnvIntf::createPowerEnvIntf());
            mismatches += own->setPartName("cv5m40-2") ? 0 : 1;
        }
        for (const Tessarel::BRAM_MODE mode : kModes) {
            for (int m = 0; m <= t && mode == kModes[0]; ++m) {
                model->setBramMode(kNoMode);
            }
            mismatches += estimate(env, *model, mode, round) != expectedW[index++] ? 1 : 0;
        }
    }
    return mismatches;
}

TEST(Threads, SharedEnvironmentOwnModelsScopedCapturesAndHandlerChanges) {
    std::unique_ptr<PowerEnvIntf> env(PowerEnvIntf::createPowerEnvIntf());
    ASSERT_TRUE(env->setPartName("cv5m40-2"));
    std::vector<double> expectedW;
    {
        std::string ignored;  // a fresh model's complaints before it is bound
        const Tessarel::ScopedMessageCapture quiet(&appendText, &ignored);
        std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
        for (int round = 0; round < kRounds; ++round) {
            for (const Tessarel::BRAM_MODE mode : kModes) {
                expectedW.push_back(estimate(*env, *model, mode, round));
            }
        }
    }
    ASSERT_GT(expectedW.front(), 0.0);

    // Each thread's messages, and their number, on one thread first.
    std::vector<std::string> expectedText(kThreads);
    std::vector<long> expectedCalls(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        const Tessarel::ScopedMessageCapture text(&appendText, &expectedText[t]);
        work(*env, t, expectedW);
        const Tessarel::ScopedMessageCapture calls(&countCall, &expectedCalls[t]);
        work(*env, t, expectedW);
    }

    Tessarel::setMessageHandler(&toFirst, &g_first);
    std::atomic<bool> running{true};
    std::thread changer([&] {
        for (int i = 0; running; ++i) {
            if (i % 2 == 0) {
                Tessarel::setMessageHandler(&toSecond, &g_second);
            } else {
                Tessarel::setMessageHandler(&toFirst, &g_first);
            }
        }
    });
    std::vector<std::string> captured(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            if (t % 2 == 0) {
                const Tessarel::ScopedMessageCapture capture(&appendText, &captured[t]);
                mismatches[t] = work(*env, t, expectedW);
            } else {
                mismatches[t] = work(*env, t, expectedW);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    running = false;
    changer.join();
    Tessarel::setMessageHandler(nullptr, nullptr);

    long uncaptured = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        if (t % 2 == 0) {
            EXPECT_EQ(captured[t], expectedText[t]) << "thread " << t;
        } else {
            EXPECT_TRUE(captured[t].empty());
            uncaptured += expectedCalls[t];
        }
    }
    EXPECT_GT(uncaptured, 0);
    EXPECT_EQ(g_first.messages + g_second.messages, uncaptured);
    EXPECT_EQ(g_first.torn + g_second.torn, 0);
}

// Captures nest per thread and end where they were made; a null handler
// hands the thread back to the process-wide route.
TEST(Threads, CapturesNestAndRestore) {
    std::string outer;
    std::string inner;
    std::string global;
    Tessarel::setMessageHandler(&appendText, &global);
    std::unique_ptr<PowerBram_ModelIntf> model(PowerBram_ModelIntf::createBramModel());
    {
        const Tessarel::ScopedMessageCapture first(&appendText, &outer);
        model->setBramMode(kNoMode);
        {
            const Tessarel::ScopedMessageCapture second(&appendText, &inner);
            model->setBramMode(kNoMode);
            {
                const Tessarel::ScopedMessageCapture none(nullptr, nullptr);
                model->setBramMode(kNoMode);
            }
            model->setBramMode(kNoMode);
        }
        model->setBramMode(kNoMode);
    }
    model->setBramMode(kNoMode);
    Tessarel::setMessageHandler(nullptr, nullptr);
    ASSERT_FALSE(global.empty());
    const std::size_t one = global.size() / 2;
    EXPECT_EQ(outer.size(), 2 * one);
    EXPECT_EQ(inner.size(), 2 * one);
    EXPECT_EQ(global.size(), 2 * one);
}

}  // namespace
