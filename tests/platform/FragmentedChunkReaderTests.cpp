// Where the fragments of an open chunk are placed on its timeline when some are damaged:
// each where its own time (or, with the time damaged, its neighbours) says, a damaged one
// a gap, never two in one stretch and never one moved by what damaged bytes claim.
#include "Platform/Audio/FragmentedChunkReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace vt;
using Fragment = FragmentedChunkReader::Fragment;
using Layout = FragmentedChunkReader::Layout;

namespace {

constexpr qint64 bytesPerFragment = 8400; // a second of ours: a moof and 47 frames

// Fragment `index` of a chunk as our writer lays it out, 47 frames a second.
Fragment fragment(int index, bool sound = true) {
    Fragment f;
    f.offset = 709 + index * bytesPerFragment;
    f.end = f.offset + bytesPerFragment;
    f.time = qint64(index) * 47 * 1024;
    f.frames = 47;
    f.sound = sound;
    if (sound)
        for (int k = 0; k < 47; ++k) f.packets.push_back({f.offset + 300 + k * 170, 170, 1});
    return f;
}

Layout layoutOf(std::vector<Fragment> fragments) {
    Layout l;
    l.headerEnd = 709;
    l.fileSize = fragments.empty() ? 709 : fragments.back().end;
    l.fragments = std::move(fragments);
    return l;
}

// The timeline frame where each fragment's first packet was placed (-1: none).
std::vector<qint64> starts(const Layout& l) {
    std::vector<qint64> out(l.fragments.size(), -1);
    for (const auto& s : FragmentedChunkReader::place(l).placed)
        if (out[size_t(s.fragment)] < 0) out[size_t(s.fragment)] = s.frame;
    return out;
}

} // namespace

TEST(FragmentedChunkPlacement, EachFragmentAtItsTimeWhateverIsDamaged) {
    // Five fragments; what happens to fragment 2 (0-based), and where 3 and 4 land.
    const auto intact = [] {
        std::vector<Fragment> f;
        for (int i = 0; i < 5; ++i) f.push_back(fragment(i));
        return f;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<Fragment>&)> damage;
        std::vector<qint64> expected; // starts, -1 for a fragment with nothing placed
    };
    const std::vector<Case> cases = {
        {"intact", [](auto&) {}, {0, 47, 94, 141, 188}},
        {"media of 2 damaged: a gap", [](auto& f) { f[2] = fragment(2, false); }, {0, 47, -1, 141, 188}},
        {"2 lost in damaged bytes", [](auto& f) { f.erase(f.begin() + 2); }, {0, 47, 141, 188}},
        {"time of 2 damaged, right after 1", [](auto& f) { f[2].time = 99 * 1024 * 1024; }, {0, 47, 94, 141, 188}},
        {"time of 2 set back", [](auto& f) { f[2].time = 0; }, {0, 47, 94, 141, 188}},
        {"time of 2 unreadable", [](auto& f) { f[2].time.reset(); }, {0, 47, 94, 141, 188}},
        // Lost with the next one's time damaged too: reckoned from the bytes between.
        {"2 lost, 3's time claiming hours", [](auto& f) { f.erase(f.begin() + 2); f[2].time = 47LL * 1024 * 3600; },
         {0, 47, 141, 188}},
        {"2 lost, 3's time going back", [](auto& f) { f.erase(f.begin() + 2); f[2].time = 10 * 1024; }, {0, 47, 141, 188}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = intact();
        c.damage(f);
        EXPECT_EQ(starts(layoutOf(f)), c.expected);
    }
}

// Seeded damage to times and media of a chunk of twenty fragments, some lost: no two
// packets share a frame, packets keep their order, none lands later than a lone damaged
// reading could justify (the fragments' own bytes bound every gap).
TEST(FragmentedChunkPlacement, RandomDamageNeverOverlapsOrRunsAway) {
    std::mt19937 random(20261225);
    for (int round = 0; round < 300; ++round) {
        std::vector<Fragment> f;
        for (int i = 0; i < 20; ++i) {
            if (random() % 6 == 0) continue; // lost
            Fragment x = fragment(i, random() % 5 != 0);
            switch (random() % 5) {
            case 0: x.time = qint64(random()) * 1024; break;
            case 1: x.time.reset(); break;
            case 2: x.time = qint64(random() % 100000); break;
            default: break;
            }
            f.push_back(x);
        }
        const Layout l = layoutOf(f);
        const auto t = FragmentedChunkReader::place(l);
        for (size_t k = 1; k < t.placed.size(); ++k) ASSERT_GT(t.placed[k].frame, t.placed[k - 1].frame) << round;
        // Twenty seconds of fragments never stretch past their bytes' worth.
        EXPECT_LE(t.frames, 20 * 47 + (20 * bytesPerFragment) / 170) << round;
    }
}
