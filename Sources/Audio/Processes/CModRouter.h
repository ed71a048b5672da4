// Maps channels ("audio:modRouter"). As an input router it maps the host's input channels
// onto internal channels and gives them channel groups (as the channels' tags); as an output
// router it picks one internal channel for each host output channel. Several sources routed
// to one channel are averaged; each channel's origin says which sources it holds. Routes
// change only in update; audio thread of the instance.
#pragma once

#include "Audio/CAudioProcessBase.h"

namespace qel {

class CAudioParamEntry;
class CAudioParamStorage;

class CModRouter : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxRoutes = 16;   // channel indices 0..15
    static constexpr int32_t kMaxSources = 16;
    static constexpr int32_t kGroupCount = 8;

    struct CRoute {
        int32_t channel;  // output channel index
        int32_t group;
        int32_t sourceCount;
        double factor;  // 1 / sourceCount
        CAudioChannel** sources[kMaxSources];  // channel pointers of the main port
        CRoute* next;
    };

    // Reads "is-output" and finds the "channel-counts-param" entry.
    CError* init() override;
    void bindParams() override;
    // Rebuilds the routes, describes the output channels and publishes the counts per group.
    void update() override;
    void process() override;

    // Routing values name channels 1..16 (0: not routed) and groups 0..7; a route whose
    // channel or group lies beyond that is left out, since the tables have no room for it.
    void buildRoutes();
    // Output channels per group as update last counted them.
    const int32_t* counts() const { return m_counts; }

    const CAudioParamStorage* routingParam = nullptr;
    int32_t routingChanged = 0;
    const CAudioParamStorage* groupingParam = nullptr;
    int32_t groupingChanged = 0;
    bool isOutput = false;
    CRoute routes[kMaxRoutes] = {};
    int32_t routeCount = 0;
    CRoute* singleRoutes = nullptr;  // most recently built first
    CRoute* multiRoutes = nullptr;
    CAudioParamEntry* countsParam = nullptr;
    int32_t lastCounts[kGroupCount] = {-1, -1, -1, -1, -1, -1, -1, -1};

private:
    CRoute* routeTo(int32_t channel);
    // What the route's channel is made of: its sources' indices and origins.
    uint32_t originOf(const CRoute& route) const;
    void publishCounts();

    int32_t m_counts[kGroupCount] = {};
    uint8_t m_retryCounts = 0;  // a timer's flag: the counts wait for a busy entry
};

}  // namespace qel
