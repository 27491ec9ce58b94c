/*
 * Checks that the climate manager writes a fixed set of trace lines and that load timing changes
 * neither those lines nor the game's random draws. One test drives a manager through each kind of
 * step and compares the distinct lines it wrote. The other plays the same 600 ticks three times
 * while RandomLatency loads climates and weathers at moments that differ by seed, then compares
 * the runs. Each run needs a fresh resource system and the same SimRandom seed, or the runs would
 * differ for reasons other than load timing.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

class ClimateTrace : public test::ClimateFixture {
protected:
    test::GameWorld game;
};

// The lines go into a set, so repeats collapse and order does not matter. The size check at the
// end makes the list complete: a new or changed text fails the test even if the 21 listed ones are
// all there.
TEST_F(ClimateTrace, EveryStepWritesItsText) {
    test::SyncLines trace;
    {
        ClimateManager m;
        m.SetClimate(m.DefaultLayer(), Ref("Gap"), false);
        // 10:30 lies in the gap between two periods of "Gap", so the update has both a current and
        // a next weather to report.
        m.SetTimeOfDay(TimeOfDay::Make(10, 30, 0));
        m.PushUpdateOfDefaultClimate();
        ClimateLayerHandle h;
        m.PushClimate(Ref("Bare"), h, 0.5f);
        m.RemoveClimate(h);
        m.SetOverrideClimate(Ref("Calm"), 0.5f);
        m.Tick(1.0f / 30.0f);
    }
    const std::set<std::string> seen(trace.lines.begin(), trace.lines.end());
    for (const char* text : {
             "ClimateManager::Tick begin \n",
             "ClimateManager::Tick end \n",
             "ClimateManager::_UpdateClimate begin \n",
             "ClimateManager::_UpdateClimate end \n",
             "ClimateManager::PushUpdateOfDefaultClimate begin \n",
             "ClimateManager::PushUpdateOfDefaultClimate end \n",
             "Climate update \n",
             "New current \n",
             "New next \n",
             "Climate update done \n",
             "Climate picked random weather \n",
             "Random weather selection finished \n",
             "Set Climate \n",
             "Replace climate \n",
             "Pushed climate \n",
             "Removed climate \n",
             "ClimateManager::SetOverrideClimate \n",
             "ClimateManager::SetOverrideClimate applying climate Calm \n",
             "ClimateManager::SetOverrideClimate climate set \n",
             "ClimateManager::SetOverrideClimate weight set \n",
             "ClimateManager::SetOverrideClimate climate updated \n",
         })
        EXPECT_EQ(seen.count(text), 1u) << text;
    EXPECT_EQ(seen.size(), 21u);
}

// Loads that other parts of the game start and that complete at random:
// whether a climate or weather is already loaded, still queued or not
// asked for when the manager wants it must change nothing it does.
class RandomLatency {
public:
    // Uses a generator of its own, so its draws never touch SimRandom, whose state the test
    // compares.
    explicit RandomLatency(uint32_t seed) : m_random(seed) {}
    // About every second step asks for one instance and about every third step completes what is
    // queued. The draws are separate, so a request may be served at once or wait for several
    // steps.
    void Step() {
        static const char* const kClimates[] = {"Gap", "AllRain", "AllClear", "Calm", "Broken"};
        static const char* const kWeathers[] = {"Clear", "Rain", "Calm", "Bad"};
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        if (m_random() % 2 == 0) {
            // 0 to 4 pick a climate and 5 to 8 a weather: 7 gives kWeathers[7 - 5], which is
            // "Calm".
            const uint32_t pick = m_random() % 9;
            if (pick < 5) {
                const ClimateRef climate = ClimateRef::Resolve(kClimates[pick]);
                manager->RequestInstance(climate.Row(), ClimateRef::Descriptor(), 10, false, false, false);
            } else {
                const WeatherRef weather = WeatherRef::Resolve(kWeathers[pick - 5]);
                manager->RequestInstance(weather.Row(), WeatherRef::Descriptor(), 10, false, false, false);
            }
        }
        if (m_random() % 3 == 0) {  // what was asked for so far completes
            manager->Io()->ServeAllQueued();
            manager->ProcessCompletions(false, 0xFFFFFFFFu, -1);
        }
    }

private:
    std::mt19937 m_random;
};

// What two runs must agree on: the trace text in order, and the state in which the run left the
// random generator.
struct Played {
    std::vector<std::string> lines;
    uint32_t generator = 0;
};

class ClimateDeterminism : public test::ClimateFixture {
protected:
    // The same 600 ticks of a level: pushes, an override, forced kinds and
    // a clock change, across period starts, ends and gaps.
    Played Play(uint32_t latencySeed) {
        Played run;
        test::GameWorld game;
        // Every run starts from the same random state; only the latency seed differs.
        SimRandom().Seed(77);
        RandomLatency latency(latencySeed);
        test::SyncLines trace;
        {
            // These steps run before the manager exists, so its first requests may find an
            // instance loaded, queued or not asked for.
            for (int before = 0; before < 8; ++before)
                latency.Step();
            ClimateManager m;
            // 1/30 s times 1800 is 60 game seconds. From 5:00 the clock reaches 14:10 by tick 550,
            // is then set to 20:00 and ends at 20:50.
            m.timeScale = 1800.0f;  // a minute of the day per tick
            m.SetTimeOfDay(TimeOfDay::Make(5, 0, 0));
            m.SetClimate(m.DefaultLayer(), Ref("Gap"), false);
            m.PushUpdateOfDefaultClimate();
            ClimateLayerHandle pushed;
            for (int tick = 0; tick < 600; ++tick) {
                // Loads move before the manager acts in each tick, so both the switch and the Tick
                // meet them in a state that depends on the seed.
                latency.Step();
                switch (tick) {
                    case 50:
                        m.PushClimate(Ref("AllRain"), pushed, 0.5f);
                        break;
                    case 150:
                        m.SetOverrideClimate(Ref("Calm"), 0.4f);
                        break;
                    case 200:
                        // Uses the handle from tick 50 while that layer is still live. The weather
                        // of "Broken" fails to load, so the run covers failed loads too.
                        m.PushClimate(Ref("Broken"), pushed, 1.0f);
                        break;
                    case 250:
                        m.ForceWeather(kWEATHER_Rain);
                        break;
                    case 350:
                        m.RemoveClimate(pushed);
                        break;
                    case 450:
                        m.SetOverrideClimate(ClimateRef(), 1.0f);
                        break;
                    case 500:
                        m.ForceWeather(kWEATHER_Invalid);
                        break;
                    case 550:
                        m.SetTimeOfDay(TimeOfDay::Make(20, 0, 0));
                        break;
                    default:
                        break;
                }
                m.Tick(1.0f / 30.0f);
            }
        }
        run.lines = trace.lines;
        // Catches a draw too many or too few that left no line in the trace.
        run.generator = SimRandom().Peek();
        return run;
    }

    // A fresh resource system, so that nothing is loaded at the start.
    void Restart() {
        // Called by hand between runs. The calls stay paired, since the framework's own TearDown
        // closes the last SetUp.
        TearDown();
        files.clear();
        SetUp();
    }
};

TEST_F(ClimateDeterminism, RandomLoadTimingChangesNoTraceAndNoDraw) {
    const Played first = Play(1);
    Restart();
    const Played second = Play(2);
    Restart();
    const Played third = Play(3);
    // More than 3600 lines, six per tick on average. Without this, three nearly empty traces would
    // compare equal and prove nothing.
    ASSERT_GT(first.lines.size(), 600u * 6u);
    EXPECT_EQ(first.lines, second.lines);
    EXPECT_EQ(first.lines, third.lines);
    EXPECT_EQ(first.generator, second.generator);
    EXPECT_EQ(first.generator, third.generator);
}

}  // namespace
}  // namespace Yx
