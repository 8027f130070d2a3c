// Host parameter ids: a stable hash of the string ids, unique over the instrument's map.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/wrapper/wrapper.h"
#include "src/lib/create_plugin.h"

namespace {

// Maps each hash to the first id that gave it, so a failure can name both ids of a colliding pair.
// The checks are EXPECT, not ASSERT: the loop runs on and one run reports every clash. The list
// itself must hold no repeats, since a string listed twice counts as a collision with itself.
void expect_unique(const std::vector<std::string>& ids) {
    std::map<uint32_t, std::string> seen;
    for (const auto& id : ids) {
        const uint32_t h = fw::host_param_id(id);
        EXPECT_LT(h, fw::kReservedIdBase) << id;
        // 0xFFFFFFFF is the "no parameter" id in both CLAP and VST3, so no real parameter may hash
        // to it.
        EXPECT_NE(h, 0xFFFFFFFFu);
        // emplace leaves an existing entry alone, so on a clash `it` points at the earlier id.
        auto [it, fresh] = seen.emplace(h, id);
        EXPECT_TRUE(fresh) << id << " and " << it->second << " share the host id " << h;
    }
}

TEST(HostIds, StableValues) {
    // Saved host projects refer to these numbers: they must never change.
    EXPECT_EQ(fw::host_param_id("gain"), fw::host_param_id(std::string("gai") + "n"));
    // Literal values catch a change of the hash itself, which comparing two calls with each other
    // would miss.
    EXPECT_EQ(fw::host_param_id(""), 0x011C9DC4u);
    EXPECT_EQ(fw::host_param_id("a"), 0x640C292Du);
    EXPECT_EQ(fw::host_param_id("gain"), 0x1B5426FEu);
}

TEST(HostIds, UniqueOverTheInstrumentMap) {
    auto plugin = orvel::create_plugin();
    const auto map = plugin->params()->param_map();
    std::vector<std::string> ids;
    for (const auto& e : map)
        ids.push_back(e.id);
    // Checked apart from the hashes, so a string id used twice is told from two different ids that
    // collide.
    std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "string ids repeat";
    expect_unique(ids);
}

// Needs no plug-in: the list is spelled out here, 291 ids in all, 168 of them from the 8 x 21
// effect names.
TEST(HostIds, UniqueOverIdsOfTheInstrumentsShape) {
    std::vector<std::string> ids = {"preset", "model", "rise",     "g_dec",     "len",    "oct",    "vx",
                                    "vy",     "table", "vib_r",    "vib_d",     "jitter", "breath", "glide",
                                    "spread", "bend",  "vel_sens", "vel_curve", "width",  "gain"};
    for (int n = 1; n <= 5; ++n)
        for (const char* l : {"hz_", "db_", "bw_"})
            ids.push_back(l + std::to_string(n));
    for (const char* g : {"env1_", "env2_"})
        for (const char* l : {"atk", "dec", "sus", "rel"})
            ids.push_back(std::string(g) + l);
    for (const char* g : {"lfo1_", "lfo2_"})
        for (const char* l : {"rate", "shape", "sync", "delay"})
            ids.push_back(std::string(g) + l);
    for (int n = 1; n <= 8; ++n)
        for (const char* l : {"src_", "dst_", "amt_", "via_", "flip_", "byp_"})
            ids.push_back(std::string("mod_") + l + std::to_string(n));
    for (const char* fx : {"filter", "dist", "chorus", "flanger", "delay", "reverb", "eq", "rotary"})
        for (const char* l :
             {"on",   "mix",  "rate", "depth", "time",  "fb",   "cutoff", "res", "mode", "drive", "tone",
              "size", "damp", "pre",  "type",  "shape", "sync", "low",    "mid", "high", "speed"})
            ids.push_back(std::string("fx_") + fx + "_" + l);
    // Gives "fx_kind_1" to "fx_y_8"; none repeats a name from the loop above, as kind, x and y are
    // not effects there.
    for (int n = 1; n <= 8; ++n)
        for (const char* l : {"kind_", "x_", "y_"})
            ids.push_back(std::string("fx_") + l + std::to_string(n));
    expect_unique(ids);
}

} // namespace
