/*
 * Splits the input into frequency bands and runs one copy of the definition on each band. When
 * ports, the wanted band count or the crossovers change, update() works out the new count, brings
 * the bands' ports in line and wires what is ready. CAudioProcessBuilder may deliver a process
 * later than it was asked for, so connecting a port and wiring it are separate steps, tracked by
 * portActive and portWired. With a high-pass definition the bands form a chain, a band's high-pass
 * feeding the next band, so links are undone from the consumer's side first. process() runs the
 * flat list children, which update() rebuilds.
 */
#include "Audio/CAudioProcessMB.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassState.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

// The per-port arrays grow when a port is connected and are trimmed afterwards, so a port id past
// the end is normal and reads as null.
template <class T>
T at(const CArray<T, 8>& places, int32_t port)
{
    return port < places.count() ? places[port] : T{};
}

}  // namespace

CAudioProcessMB::CAudioProcessMB()
{
    producesOutput = false;  // its consumers are linked to the band processes
    // The list is walked up to its null, so even an empty one needs the terminator before reset()
    // or process() runs.
    children.append(nullptr);
}

CAudioProcessMB::~CAudioProcessMB()
{
    children.clear();
    for (CBand* band : bands) {
        // Requests still open are withdrawn before the band that holds their pointers is deleted.
        CAudioProcessBuilder::cancel(this, &band->modRequest);
        for (CArray<CProcessRequest*, 8>* requests : {&band->preRequests, &band->lpRequests, &band->hpRequests})
            for (CProcessRequest*& r : *requests) CAudioProcessBuilder::cancel(this, &r);
        for (CArray<CAudioProcessBase*, 8>* places : {&band->preProcesses, &band->lpProcesses, &band->hpProcesses})
            for (CAudioProcessBase* p : *places) delete p;
        delete band->mod;
        delete band;
    }
}

CError* CAudioProcessMB::init()
{
    if (def->multibandFreqParam().isEmpty())
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute "
                         "defined.");
    if (def->multibandCountParam().isEmpty())
        return QEL_ERROR(nullptr, fullName(),
                         "@qelstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute "
                         "defined.");
    // Here the two parameters are just watched. The band count is worked out in update(), which
    // reacts once either changed mask is set.
    watchParam(CAudioProcessDefBaseInit::resolveParamName(def->multibandFreqParam(), fullName()), &crossoverValues,
               &crossoverChangedMask, false, true);
    watchParam(CAudioProcessDefBaseInit::resolveParamName(def->multibandCountParam(), fullName()), &bandCountValues,
               &bandCountChangedMask, false, false);
    children.clear();
    children.append(nullptr);
    // A missing or foreign "pre" or high-pass object counts as none; the low-pass is required.
    auto optional = [this](const char* attr) -> CAudioProcessDefBase* {
        const CString& path = def->getAttrString(attr);
        return path.isEmpty() ? nullptr : dynamic_cast<CAudioProcessDefBase*>(def->findObject(path));
    };
    preDef = optional("multiband-pre");
    if (CError* e = def->findObjectByAttr(&lpDef, "multiband-lp", true)) return QEL_PASS(e, fullName());
    hpDef = optional("multiband-hp");
    // makeBandProcess passes the builder the addresses of these names, so they live as long as the
    // process does.
    lpName = CString::concat(fullName(), ".lp");
    hpName = CString::concat(fullName(), ".hp");
    preName = CString::concat(fullName(), ".pre");
    modName = CString::concat(fullName(), ".mod");
    CStringArray parts;
    def->getAttrString("multiband-pt-ports").split(',', parts, true, true);
    for (int i = 0; i < parts.count(); ++i) {
        bool ok = false;
        // An entry that is no number or is negative is skipped without an error: of "2,x,-1" just
        // port 2 is kept.
        const int32_t id = parts[i].toInt(-1, &ok);
        if (ok && id >= 0) passThroughPorts.append(id);
    }
    return nullptr;
}

// Stops at the first crossover that cannot be used, so good values after it do not count. With
// wanted 4, crossovers 200, 2000 and 30000 and rate 48000, the first two pass and 30000 is not
// below 24000, which gives 3 bands. A wanted count of zero or less still gives 1.
int32_t CAudioProcessMB::countBands(int32_t wanted, const double* crossovers, int32_t crossoverCount, double rate)
{
    int32_t n = 1;
    double previous = 0.0;
    while (n - 1 < crossoverCount && n < wanted) {
        const double f = crossovers[n - 1];
        // The negated comparison also stops at a NaN. Equal neighbours pass, as just a falling
        // value ends the loop, and a negative first value fails against the starting 0.
        if (!(f < rate / 2) || f < previous) break;
        previous = f;
        ++n;
    }
    return n;
}

// ---- Audio thread ---------------------------------------------------------------------------

void CAudioProcessMB::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->reset();
}

void CAudioProcessMB::unlinkAll()
{
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

void CAudioProcessMB::releasePoolBlocks()
{
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->releasePoolBlocks();
    CAudioProcessBase::releasePoolBlocks();
}

void CAudioProcessMB::process()
{
    // The band processes come last because the first filters take their input through this
    // process's own ports.
    processGraph();
    releaseBlockBuffers();
    for (CAudioProcessBase** p = children.data(); *p; ++p) (*p)->process();
}

// Gives one band while the parameter has no layout yet. The value is not clamped here, since
// countBands turns anything below 1 into 1.
int32_t CAudioProcessMB::wantedBands()
{
    if (!bandCountValues || !bandCountValues->hasLayout) return 1;
    return CAudioParamConverter::roundToInt32(CAudioProcessBypassState::readValue(bandCountValues, groupIndex, 0, 1.0));
}

// Prefers the values set for this group and falls back to the group template when the group has no
// elements. Without a layout the list stays empty, which leads to a single band.
void CAudioProcessMB::readCrossovers(CArray<double, 16>& out)
{
    out.clear();
    const CAudioParamStorage* s = crossoverValues;
    if (!s || !s->hasLayout) return;
    // A single-group storage is read at group 0, whatever group this process belongs to.
    const int32_t g = s->isSingleGroup ? 0 : groupIndex;
    const int32_t size = s->elementSize > 0 ? s->elementSize : 1;
    const int32_t elements = s->elementCount(g);
    if (elements > 0) {
        for (int32_t e = 0; e < elements; ++e) out.append(s->value(g, e, 0));
        return;
    }
    // Takes the first value of each whole template element. With size 2, the template {200, 5,
    // 2000, 5} gives 200 and 2000; an incomplete element at the end is left out.
    for (int32_t k = 0; k + size <= s->groupTemplate.count(); k += size) out.append(s->groupTemplate[k]);
}

void CAudioProcessMB::update()
{
    // Deliveries are collected before the early return, because an arrival alone, with no change
    // of configuration, must still lead to wiring and a new run list.
    const bool delivered = pendingBuilds > 0 && collectDeliveries();
    const bool changed = isConfigChanged || crossoverChangedMask || bandCountChangedMask;
    if (!changed && !delivered) return;
    if (changed) {
        CArray<double, 16> crossovers;
        readCrossovers(crossovers);
        const int32_t n = countBands(wantedBands(), crossovers.data(), crossovers.count(), rate);
        // The map holds a 1 at the id of each existing port: ports 0 and 2 give {1, 0, 1}. Ports
        // with a negative id take no part in the bands.
        portMap.clear();
        for (CAudioProcessPort* port : ports) {
            if (port->id < 0) continue;
            // A failed append ends the loop, and the test after it then leaves this port out of
            // the map.
            while (portMap.count() <= port->id && portMap.append(0)) {
            }
            if (port->id < portMap.count()) portMap[port->id] = 1;
        }
        // The existing bands take on the new ports while they still have their old roles, so
        // "last" refers to the old count. setBandCount then replaces the bands whose role changes.
        for (int i = bands.count() - 1; i >= 0; --i) syncBandPorts(bands[i], i == bands.count() - 1, portMap);
        setBandCount(n);
    }
    // Whatever waited for a process that has come is wired now.
    for (CBand* band : bands)
        for (int32_t p = 0; p < band->portActive.count(); ++p)
            if (band->portActive[p] && !band->portWired[p]) wireBandPort(band, p);
    // Runs after deliveries as well as after changes, since the old list may name disposed
    // processes and lacks the new ones.
    rebuildBandChildren();
}

// Extends the kind, wired, process and request arrays to at least count entries, with empty
// values. After the first failed append nothing more is added and the result is false.
bool CAudioProcessMB::growPlaces(CBand* band, int32_t count)
{
    bool had = true;
    while (had && band->portKind.count() < count) had = band->portKind.append(CPortKind::kNone);
    while (had && band->portWired.count() < count) had = band->portWired.append(0);
    for (CArray<CAudioProcessBase*, 8>* places : {&band->preProcesses, &band->lpProcesses, &band->hpProcesses})
        while (had && places->count() < count) had = places->append(nullptr);
    for (CArray<CProcessRequest*, 8>* requests : {&band->preRequests, &band->lpRequests, &band->hpRequests})
        while (had && requests->count() < count) had = requests->append(nullptr);
    return had;
}

// Compares the band's active ports with the map and connects or disconnects just those that
// differ, so unchanged ports keep their processes. An empty map disconnects them all, which is how
// takeDownLastBand clears a band.
void CAudioProcessMB::syncBandPorts(CBand* band, bool last, const CArray<uint8_t, 64>& map)
{
    // The longer of the two lengths is used so that ports which fell off the end of the map are
    // visited too.
    const int32_t n = map.count() > band->portActive.count() ? map.count() : band->portActive.count();
    for (int32_t i = 0; i < n; ++i) {
        if (i >= map.count()) {
            if (band->portActive[i]) {
                band->portActive[i] = 0;
                disconnectBandPort(band, i);
            }
        } else if (i < band->portActive.count()) {
            if (map[i] == band->portActive[i]) continue;
            band->portActive[i] = map[i];
            if (map[i])
                connectBandPort(band, i, last);
            else
                disconnectBandPort(band, i);
        } else {
            band->portActive.append(map[i]);
            if (map[i]) connectBandPort(band, i, last);
        }
    }
    // Trailing inactive ports are cut off. If {1, 0, 1} meets the map {1}, port 2 is disconnected
    // and the length becomes 1.
    int32_t length = 0;
    for (int32_t i = 0; i < band->portActive.count(); ++i)
        if (band->portActive[i]) length = i + 1;
    band->portActive.resize(length);
    // Places beyond the active ports are empty after their disconnection.
    band->portKind.resize(length < band->portKind.count() ? length : band->portKind.count());
    band->portWired.resize(length < band->portWired.count() ? length : band->portWired.count());
    for (CArray<CAudioProcessBase*, 8>* places : {&band->preProcesses, &band->lpProcesses, &band->hpProcesses})
        if (places->count() > length) places->resize(length);
    for (CArray<CProcessRequest*, 8>* requests : {&band->preRequests, &band->lpRequests, &band->hpRequests})
        if (requests->count() > length) requests->resize(length);
}

void CAudioProcessMB::makeBandProcess(CAudioProcessDefBase* definition, const CString* processName, CBand* band,
                                      CAudioProcessBase** slot, CProcessRequest** request, int32_t inputLinks)
{
    // A filled slot or an open request means the process exists or is on its way, and asking again
    // would make a second one.
    if (*slot || *request) return;
    CAudioProcessBuilder::makeProcess(this, definition, processName, groupIndex, band->index, true, true, slot,
                                      request, inputLinks);
}

// Fixes the port's kind, asks for the filters that kind needs and tries to wire at once. If
// something is still being made, the port stays active but unwired, and update() tries again.
void CAudioProcessMB::connectBandPort(CBand* band, int32_t port, bool last)
{
    // Out of memory the port stays unconnected.
    if (!growPlaces(band, port + 1)) return;
    bool passThrough = false;
    for (int32_t id : passThroughPorts) passThrough = passThrough || id == port;
    // With a high-pass definition, three bands get kCrossover, kCrossover and kUnfiltered, the
    // last one taking what the second high-pass lets through. Without it all three get
    // kBandFilter. A lone band is kUnfiltered either way.
    CPortKind kind;
    if (passThrough)
        kind = CPortKind::kPassThrough;
    else if (last && (hpDef || band->index == 0))
        kind = CPortKind::kUnfiltered;
    else
        kind = hpDef ? CPortKind::kCrossover : CPortKind::kBandFilter;
    band->portKind[port] = kind;
    band->portWired[port] = 0;
    // The filters are made per port, each with a single input link, because wiring feeds each of
    // them from one source.
    if (kind == CPortKind::kCrossover || kind == CPortKind::kBandFilter)
        makeBandProcess(lpDef, &lpName, band, &band->lpProcesses[port], &band->lpRequests[port], 1);
    if (kind == CPortKind::kCrossover) {
        makeBandProcess(hpDef, &hpName, band, &band->hpProcesses[port], &band->hpRequests[port], 1);
        if (preDef)
            makeBandProcess(preDef, &preName, band, &band->preProcesses[port], &band->preRequests[port], 1);
    }
    wireBandPort(band, port);
}

// The band must already be in bands, or be about to take the next index, for its predecessor to be
// found. A null result for a later band means that the high-pass has not arrived or does not
// exist.
CAudioProcessBase* CAudioProcessMB::previousHighPass(const CBand* band, int32_t port) const
{
    if (band->index == 0 || band->index > bands.count()) return nullptr;  // the first band takes the input
    return at(bands[band->index - 1]->hpProcesses, port);
}

// True once the port carries signal: every process it needs is there (a "pre" that could not
// be made is left out; anything still being made waits).
bool CAudioProcessMB::wireBandPort(CBand* band, int32_t port)
{
    if (band->portWired[port]) return true;
    CAudioProcessBase* mod = band->mod;
    // Nothing can be linked before the band's copy exists. collectDeliveries brings it in, and the
    // wiring loop in update() then comes back to this port.
    if (!mod) return false;
    CAudioProcessBase* lp = at(band->lpProcesses, port);
    CAudioProcessBase* hp = at(band->hpProcesses, port);
    CAudioProcessBase* pre = at(band->preProcesses, port);
    CAudioProcessBase* feed = previousHighPass(band, port);
    switch (band->portKind[port]) {
    case CPortKind::kNone:
        return false;
    case CPortKind::kPassThrough:
        addPassThrough(port, mod, port);
        break;
    case CPortKind::kUnfiltered:
        // The first band reads this process's input port directly, while a later one hangs on the
        // high-pass of the band before.
        if (band->index == 0) {
            addPassThrough(port, mod, port);
        } else {
            if (!feed) return false;
            CError::release(feed->connectOutput(mod, port, 0));
        }
        break;
    case CPortKind::kCrossover:
        // An open "pre" request holds the port back, but a "pre" that is absent with no request
        // does not. All checks come before the first link, so a port is never left half wired.
        if (!lp || !hp || at(band->preRequests, port) || (band->index > 0 && !feed)) return false;
        if (band->index == 0) {
            addPassThrough(port, lp, 0);
            addPassThrough(port, hp, 0);
        } else {
            // The previous high-pass feeds both filters: the low-pass cuts out this band and the
            // high-pass carries the rest onward. Filters take signal at port 0, the band's copy at
            // the port's own id.
            CError::release(feed->connectOutput(lp, 0, 0));
            CError::release(feed->connectOutput(hp, 0, 0));
        }
        if (pre) CError::release(lp->connectOutput(pre, 0, 0));
        CError::release((pre ? pre : lp)->connectOutput(mod, port, 0));
        break;
    case CPortKind::kBandFilter:
        if (!lp) return false;
        addPassThrough(port, lp, 0);
        CError::release(lp->connectOutput(mod, port, 0));
        break;
    }
    band->portWired[port] = 1;
    return true;
}

// Undoes exactly the links wireBandPort made, chosen by the stored kind. It must run while the
// filters, the band's copy and the previous high-pass still exist, because it looks them up again.
void CAudioProcessMB::unwireBandPort(CBand* band, int32_t port)
{
    // A port that was never wired has no links to undo, and its filters may still be null.
    if (port >= band->portWired.count() || !band->portWired[port]) return;
    band->portWired[port] = 0;
    CAudioProcessBase* mod = band->mod;
    CAudioProcessBase* lp = at(band->lpProcesses, port);
    CAudioProcessBase* hp = at(band->hpProcesses, port);
    CAudioProcessBase* pre = at(band->preProcesses, port);
    CAudioProcessBase* feed = previousHighPass(band, port);
    switch (band->portKind[port]) {
    case CPortKind::kNone:
        break;
    case CPortKind::kPassThrough:
        removePassThrough(port, mod, port);
        break;
    case CPortKind::kUnfiltered:
        if (band->index == 0)
            removePassThrough(port, mod, port);
        else if (feed)
            feed->disconnectOutput(mod, port, 0);
        break;
    case CPortKind::kCrossover:
        if (band->index == 0) {
            removePassThrough(port, lp, 0);
            removePassThrough(port, hp, 0);
        } else if (feed) {
            feed->disconnectOutput(lp, 0, 0);
            feed->disconnectOutput(hp, 0, 0);
        }
        // Wiring waited until no "pre" request was open, so pre has the same value here as it had
        // then and the same branch is undone.
        if (pre) lp->disconnectOutput(pre, 0, 0);
        (pre ? pre : lp)->disconnectOutput(mod, port, 0);
        break;
    case CPortKind::kBandFilter:
        removePassThrough(port, lp, 0);
        lp->disconnectOutput(mod, port, 0);
        break;
    }
}

void CAudioProcessMB::disconnectBandPort(CBand* band, int32_t port)
{
    if (port >= band->portKind.count()) return;
    // The next band may take this band's high-pass output: it lets go first and is wired
    // again (from the new source) by the next update.
    if (band->index + 1 < bands.count() && bands[band->index + 1] != band) unwireBandPort(bands[band->index + 1], port);
    unwireBandPort(band, port);
    band->portKind[port] = CPortKind::kNone;
    // Cancelling the requests keeps a filter that is still being made from arriving at a port that
    // no longer wants it.
    CAudioProcessBuilder::cancel(this, &band->preRequests[port]);
    CAudioProcessBuilder::cancel(this, &band->hpRequests[port]);
    CAudioProcessBuilder::cancel(this, &band->lpRequests[port]);
    // Sources before the processes they feed.
    for (CAudioProcessBase** place : {&band->lpProcesses[port], &band->hpProcesses[port], &band->preProcesses[port]}) {
        CAudioProcessBuilder::dispose(this, *place);
        *place = nullptr;
    }
}

// Only the last band is ever removed, which keeps index equal to the position in bands and means
// no later band depends on the one that goes.
void CAudioProcessMB::takeDownLastBand()
{
    CBand* band = bands.last();
    CArray<uint8_t, 64> none;
    // The empty map unwires and disposes the filters first, while the band's copy they feed is
    // still there.
    syncBandPorts(band, true, none);
    // A copy that was still on its way has not been added as an output child, which isModOutput
    // records.
    if (band->mod && band->isModOutput) removeOutputChild(band->mod);
    CAudioProcessBuilder::cancel(this, &band->modRequest);
    CAudioProcessBuilder::dispose(this, band->mod);
    delete band;
    bands.removeAt(bands.count() - 1);
}

// Appends the band before its ports are connected, because previousHighPass finds the predecessor
// through bands and index.
void CAudioProcessMB::addBand(bool last)
{
    auto* band = new CBand;
    if (!band) return;
    band->index = bands.count();
    bands.append(band);
    // One link into the band process per port, whatever feeds it.
    int32_t ports = 0;
    for (uint8_t active : portMap) ports += active;
    // The copy is requested before the ports are synced, so if the builder supplies it at once,
    // the ports can be wired within this call.
    makeBandProcess(def, &modName, band, &band->mod, &band->modRequest, ports);
    syncBandPorts(band, last, portMap);
    if (band->mod) {
        CError::release(addOutputChild(band->mod));
        band->isModOutput = true;
    }
}

// Shrinking from 4 to 2 bands with a high-pass definition sets keep to 1: three bands go and band
// 1 comes back as the unfiltered last one. Without that definition keep is 2 and nothing is added,
// as a kBandFilter band does not depend on being last.
void CAudioProcessMB::setBandCount(int32_t n)
{
    const int32_t count = bands.count();
    if (n == count) return;
    if (n < count) {
        // The last band's role changes with a high-pass chain or when a single band is left.
        const int32_t keep = (hpDef || n < 2) ? n - 1 : n;
        while (bands.count() > keep && !bands.isEmpty()) takeDownLastBand();
        if (n == 1 || hpDef) addBand(true);
        return;
    }
    // A lone band is unfiltered and must be replaced before others join it; with a high-pass
    // definition so must the old last band. Growing from 2 to 4 there takes down band 1 and adds
    // bands 1, 2 and 3, with 3 marked as last.
    if (count == 1 || (hpDef && count > 0)) takeDownLastBand();
    while (bands.count() < n) addBand(bands.count() == n - 1);
}

bool CAudioProcessMB::collectDeliveries()
{
    bool any = false;
    for (CBand* band : bands) {
        // Just a positive result makes the copy an output child; if it could not be made, there is
        // nothing to add.
        if (CAudioProcessBuilder::collect(this, &band->modRequest, &band->mod) > 0) {
            CError::release(addOutputChild(band->mod));
            band->isModOutput = true;
            any = true;
        }
        for (int32_t p = 0; p < band->lpRequests.count(); ++p) {
            // Any nonzero result counts, since a "pre" that failed also frees a port that waited
            // for it. The call stands left of the "||" so that it runs even when any is already
            // true.
            any = CAudioProcessBuilder::collect(this, &band->lpRequests[p], &band->lpProcesses[p]) != 0 || any;
            any = CAudioProcessBuilder::collect(this, &band->hpRequests[p], &band->hpProcesses[p]) != 0 || any;
            any = CAudioProcessBuilder::collect(this, &band->preRequests[p], &band->preProcesses[p]) != 0 || any;
        }
    }
    return any;
}

// Producers must run before their consumers in the same block. Within a band that means low-pass,
// "pre", high-pass, then the band's copy; across bands, a high-pass comes before the next band
// that reads it.
void CAudioProcessMB::rebuildBandChildren()
{
    children.clear();
    for (CBand* band : bands) {
        for (CArray<CAudioProcessBase*, 8>* places : {&band->lpProcesses, &band->preProcesses, &band->hpProcesses})
            for (CAudioProcessBase* p : *places)
                if (p) children.append(p);
        if (band->mod) children.append(band->mod);
    }
    children.append(nullptr);
}

}  // namespace qel
