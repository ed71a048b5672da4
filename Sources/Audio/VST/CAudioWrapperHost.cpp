// Host facts, the default routing, channel labels, the host state and the editor size.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/COutputStream.h"
#include "Core/CSpinLock.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CFrameInsets.h"
#include "Platform/CScreenRect.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

constexpr int32_t kStateHeaderBytes = 16;

bool hasStorage(const CAudioParamEntry* entry)
{
    return entry && entry->info() && entry->values().hasLayout;
}

bool holds(const CAudioParamEntry* entry, int32_t dataType)
{
    return hasStorage(entry) && entry->values().dataType == dataType;
}

// Value k of a parameter's single element run: the stored one, else the declared default
// for k, else the first default.
double valueAt(const CAudioParamEntry* entry, int32_t k)
{
    const CAudioParamStorage& v = entry->values();
    if (k < v.elementCount(0)) return v.value(0, k);
    const CAudioParamStorage& d = entry->info()->defaultValues;
    if (k < d.elementCount(0)) return d.value(0, k);
    return d.elementCount(0) > 0 ? d.value(0, 0) : 0.0;
}

const CString& stringAt(const CAudioParamEntry* entry, int32_t k)
{
    const CAudioParamStorage& v = entry->values();
    if (k < v.elementCount(0)) return v.getString(0, k);
    const CAudioParamStorage& d = entry->info()->defaultValues;
    if (k < d.elementCount(0)) return d.getString(0, k);
    return d.elementCount(0) > 0 ? d.getString(0, 0) : CString::empty();
}

int32_t roundedAt(const CAudioParamEntry* entry, int32_t k)
{
    const double v = valueAt(entry, k);
    return std::isfinite(v) ? int32_t(std::lround(std::clamp(v, -1e9, 1e9))) : INT32_MIN;
}

int32_t roundPixels(double v)
{
    return std::isfinite(v) ? int32_t(std::lround(std::clamp(v, -1e9, 1e9))) : 0;
}

// Replaces the values of group 0 by `count` doubles (the count of stored values included).
void writeDoubles(CAudioParamEntry* entry, CAudioParamLock* lock, const double* values, int32_t count, void* source,
                  const CAudioParamChangeContext& context)
{
    CAudioParamChange change;
    change.setLayout(entry->values().layout());
    change.group = 0;
    change.elementOffset = 0;
    change.elementCount = count;
    change.isReplacing = true;
    change.source = source;
    change.values = values;
    entry->setValue(change, lock, context);
}

void writeStrings(CAudioParamEntry* entry, CAudioParamLock* lock, const CStringArray& texts, void* source,
                  const CAudioParamChangeContext& context)
{
    CAudioParamData table;
    CDoubleArray indices;
    for (int i = 0; i < texts.count(); ++i) indices.append(double(table.addString(texts[i])));
    CAudioParamChange change;
    change.setLayout(entry->values().layout());
    change.group = 0;
    change.elementOffset = 0;
    change.elementCount = texts.count();
    change.isReplacing = true;
    change.source = source;
    change.values = indices.data();
    change.data = &table;
    entry->setValue(change, lock, context);
}

CString prefixed(const char* prefix, int32_t k)
{
    CString text(prefix);
    text += CString::fromInt(k);
    return text;
}

bool isGroupName(const CString& text, int32_t k)
{
    return text == CString::fromInt(k) || text == prefixed("G", k) || text == prefixed("G-", k);
}

}  // namespace

// ---- Host information ---------------------------------------------------------------------------

void CAudioWrapper::setSampleRate(double rate)
{
    if (!m_context.env || !isSampleRateUsable(rate)) return;
    {
        CSpinLock::CGuard guard(m_context.env->lock);
        if (rate == m_context.env->sampleRate) return;
        m_context.env->sampleRate = rate;
        m_layoutChanged = true;
    }
    // The announcement numbers its message under a mutex: sent from the main thread's idle
    // work, whichever thread the host set the rate on.
    m_sampleRatePending.store(true, std::memory_order_release);
}

void CAudioWrapper::setOffline(bool offline)
{
    if (offline == m_offline) return;
    m_offline = offline;
    if (hasStorage(m_hostOfflineParam)) m_hostOfflineParam->setDouble(0, this, nullptr, offline ? 1.0 : 0.0);
    updateOversampling(offline);
}

void CAudioWrapper::setHostTempo(double bpm)
{
    if (!m_useHostTempo || !std::isfinite(bpm) || bpm == m_hostTempo) return;
    m_hostTempo = bpm;
    if (hasStorage(m_hostBpmParam)) m_hostBpmParam->setDouble(0, this, nullptr, bpm);
}

void CAudioWrapper::setHostRecording(bool recording)
{
    if (!m_useHostRecording || recording == m_hostRecording) return;
    m_hostRecording = recording;
    if (hasStorage(m_hostRecParam)) m_hostRecParam->setDouble(0, this, nullptr, recording ? 1.0 : 0.0);
}

void CAudioWrapper::setHostTrackName(const CString& name)
{
    if (!hasStorage(m_hostTrackNameParam)) return;
    CAudioParamLock lock(m_hostTrackNameParam, nullptr);
    if (m_hostTrackNameParam->getString(0, 0) == name) return;
    m_hostTrackNameParam->setString(0, 0, name, this, &lock, CAudioParamChangeContext{});
}

void CAudioWrapper::requestLatencyChange()
{
    m_latencyAcknowledged = false;
    if (hasStorage(m_hostLatencyChangeParam)) {
        // The audio thread may come here: it never waits for the entry.
        CAudioParamLock lock(m_hostLatencyChangeParam, CAudioParamLock::kTry);
        if (lock.isLocked()) m_hostLatencyChangeParam->setDouble(0, this, &lock, 1.0);
    }
}

void CAudioWrapper::ackLatencyChange()
{
    if (m_latencyAcknowledged) return;
    m_latencyAcknowledged = true;
    if (hasStorage(m_hostLatencyChangeParam)) m_hostLatencyChangeParam->setDouble(0, this, nullptr, 0.0);
}

int32_t CAudioWrapper::getLatency() const
{
    if (!m_context.env) return 0;
    CSpinLock::CGuard guard(m_context.env->lock);
    return m_context.env->latency;
}

void CAudioWrapper::updateOversampling(bool offline)
{
    int32_t mode;
    if (!offline) {
        mode = m_rtOversampling - 1;
    } else {
        bool ok = false;
        int32_t level = CAppData::getString(CAppData::group(), "oversampling-level", "1").toInt(1, &ok);
        if (!ok) level = 1;
        const double rate = m_context.env ? getSampleRate() : 44100.0;
        if (rate < 72000.0)
            ++level;
        else if (rate >= 144000.0)
            --level;
        mode = std::clamp(level, 0, 3);
        const CString force = CAppData::getString(CAppData::local(), "force-auto-oversampling", "0");
        if (force == "1" || force == "true") mode = -mode;
    }
    if (mode == m_oversamplingMode) return;
    m_oversamplingMode = mode;
    if (hasStorage(m_hostOversamplingParam)) m_hostOversamplingParam->setDouble(0, this, nullptr, double(mode));
}

// ---- Routing --------------------------------------------------------------------------------------

void CAudioWrapper::setHostChannelNames(const CStringArray& input, const CStringArray& sidechain)
{
    CMutexLock guard(&m_mutex);
    m_hostInputNames = input;
    m_hostSidechainNames = sidechain;
    m_hostNamesKnown = true;
    updateRouting(true, nullptr, nullptr);
}

void CAudioWrapper::refreshRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list)
{
    CMutexLock guard(&m_mutex);
    updateRouting(false, undo, list);
}

void CAudioWrapper::updateRouting(bool force, CAudioParamUndoData* undo, CAudioParamChangeList* list)
{
    if (force)
        m_routingKnown = true;
    else if (!m_routingKnown)
        return;
    if (!m_useRouting) return;

    using D = CAudioParamLayout;
    if (!holds(m_inChannelNamesParam, D::kString) || !holds(m_groupNamesParam, D::kString) ||
        !holds(m_inRoutingParam, D::kDouble) || !holds(m_groupingParam, D::kDouble) ||
        !holds(m_outRoutingParam, D::kDouble))
        return;
    if (m_useMidSide && !holds(m_msPairsParam, D::kDouble)) return;
    const bool sidechainParams = m_useSidechain;
    if (sidechainParams && (!holds(m_sidechainParam, D::kDouble) || !holds(m_sidechainMuteParam, D::kDouble))) return;

    // Held to the end, released in reverse: the last release delivers the notifications.
    std::optional<CAudioParamLock> locks[8];
    int32_t lockCount = 0;
    auto take = [&](CAudioParamEntry* entry) { locks[lockCount++].emplace(entry, nullptr); };
    take(m_inChannelNamesParam);
    take(m_groupNamesParam);
    take(m_inRoutingParam);
    take(m_groupingParam);
    take(m_outRoutingParam);
    if (m_useMidSide) take(m_msPairsParam);
    if (sidechainParams) {
        take(m_sidechainParam);
        take(m_sidechainMuteParam);
    }
    auto lockOf = [&](CAudioParamEntry* entry) -> CAudioParamLock* {
        for (int32_t i = 0; i < lockCount; ++i)
            if (locks[i]->entry() == entry) return &*locks[i];
        return nullptr;
    };

    const int32_t I = m_intChannelCount;
    bool isDefault = true;
    // Mid/side pairs block the rewrite.
    for (int32_t k = 0; isDefault && m_useMidSide && k < I; ++k) isDefault = roundedAt(m_msPairsParam, k) == 0;
    if (isDefault) {
        const CString& g0 = stringAt(m_groupNamesParam, 0);
        isDefault = g0 == "1" || g0 == "G1" || g0 == "G-1" || g0 == "MONO" || g0 == "STEREO" || g0 == "ALL CH" ||
                    g0 == "MULTI";
        for (int32_t k = 2; isDefault && k <= 8; ++k) isDefault = isGroupName(stringAt(m_groupNamesParam, k - 1), k);
    }
    int32_t muted = 0, firstMuted = -1, lastMuted = -1;
    if (isDefault && sidechainParams) {
        for (int32_t k = 0; k < I; ++k) {
            if (roundedAt(m_sidechainMuteParam, k) == 0) continue;
            ++muted;
            if (firstMuted < 0) firstMuted = k;
            lastMuted = k;
        }
        if (muted > 0)
            isDefault = lastMuted - firstMuted + 1 == muted && m_hostNamesKnown;
        else
            for (int32_t k = 0; isDefault && k < I; ++k) isDefault = roundedAt(m_sidechainParam, k) == k;
    }
    int32_t leading = 0;
    if (isDefault) {
        bool zeros = false;
        for (int32_t k = 0; isDefault && k < I; ++k) {
            const int32_t in = roundedAt(m_inRoutingParam, k);
            if (!zeros && in == k + 1)
                ++leading;
            else if (in == 0)
                zeros = true;
            else
                isDefault = false;
            const int32_t out = roundedAt(m_outRoutingParam, k);
            const bool mayBeSilent = muted > 0 && k >= firstMuted && k <= lastMuted && out == 0;
            if (isDefault && out != in && !mayBeSilent) isDefault = false;
        }
    }
    for (int32_t k = 0; isDefault && k < I; ++k)
        isDefault = roundedAt(m_groupingParam, k) == (k < leading ? 0 : k / 2);
    if (isDefault && sidechainParams && muted > 0) {
        const int32_t f = leading - muted;
        isDefault = f == firstMuted;
        for (int32_t k = f; isDefault && k <= lastMuted; ++k) isDefault = roundedAt(m_sidechainParam, k) == k;
        for (int32_t k = 0; isDefault && k < f; ++k) {
            const int32_t expected = muted == 1 ? f : (k < muted ? f + k : k);
            isDefault = roundedAt(m_sidechainParam, k) == expected;
        }
    }

    const int32_t H = m_hostInputNames.count();
    const int32_t C = m_hostSidechainNames.count();
    const int32_t N = H + C;
    if (isDefault && H > 0) {
        const CAudioParamChangeContext context{undo, list, false};
        CStringArray names;
        for (int32_t i = 0; i < H; ++i) names.add(m_hostInputNames[i]);
        for (int32_t i = 0; i < C; ++i) names.add(m_hostSidechainNames[i]);
        writeStrings(m_inChannelNamesParam, lockOf(m_inChannelNamesParam), names, this, context);

        CStringArray groups;
        groups.add(H == 1 ? CString("MONO") : H == 2 ? CString("STEREO") : CString("MULTI"));
        for (int32_t k = 2; k <= 8; ++k) groups.add(prefixed("G-", k));
        writeStrings(m_groupNamesParam, lockOf(m_groupNamesParam), groups, this, context);

        double values[kMaxHostChannels];
        for (int32_t k = 0; k < I; ++k) values[k] = k < N ? double(k + 1) : 0.0;
        writeDoubles(m_inRoutingParam, lockOf(m_inRoutingParam), values, I, this, context);

        int32_t muteFrom = 0, muteTo = 0;  // [from, to)
        if (sidechainParams) {
            double sidechain[kMaxHostChannels], mute[kMaxHostChannels];
            if (m_hostNamesKnown && C > 0 && H < I) {
                const int32_t L = std::min(N, I);
                const int32_t s = L - H;
                muteFrom = H;
                muteTo = L;
                for (int32_t k = 0; k < I; ++k) {
                    if (k < H)
                        sidechain[k] = s == 1 ? H : (k < s ? H + k : k);
                    else
                        sidechain[k] = k < L ? k : 0;
                    mute[k] = k >= H && k < L ? 1.0 : 0.0;
                }
            } else {
                for (int32_t k = 0; k < I; ++k) {
                    sidechain[k] = k;
                    mute[k] = 0.0;
                }
            }
            writeDoubles(m_sidechainParam, lockOf(m_sidechainParam), sidechain, I, this, context);
            writeDoubles(m_sidechainMuteParam, lockOf(m_sidechainMuteParam), mute, I, this, context);
        }
        for (int32_t k = 0; k < I; ++k) values[k] = k >= N || (k >= muteFrom && k < muteTo) ? 0.0 : double(k + 1);
        writeDoubles(m_outRoutingParam, lockOf(m_outRoutingParam), values, I, this, context);
        for (int32_t k = 0; k < I; ++k) values[k] = k < N ? 0.0 : double(k / 2);
        writeDoubles(m_groupingParam, lockOf(m_groupingParam), values, I, this, context);
    }
    while (lockCount > 0) locks[--lockCount].reset();
}

void CAudioWrapper::importChannelLabels()
{
    CAudioParamEntry* entry = bindParam("plugin.modMain.io-params.in-channel-names");
    if (!entry || !holds(entry, CAudioParamLayout::kString)) return;
    CAudioParamLock lock(entry, nullptr);
    CStringArray names;
    {
        CMutexLock guard(&m_mutex);
        const int32_t H = m_hostInputNames.count(), C = m_hostSidechainNames.count();
        bool same = true;
        for (int32_t k = 0; same && k < H; ++k) same = stringAt(entry, k) == m_hostInputNames[k];
        for (int32_t k = 0; same && k < C; ++k) same = stringAt(entry, H + k) == m_hostSidechainNames[k];
        if (same || H + C == 0) return;
        for (int32_t k = 0; k < H; ++k) names.add(m_hostInputNames[k]);
        for (int32_t k = 0; k < C; ++k) names.add(m_hostSidechainNames[k]);
    }
    auto* undo = new CAudioParamUndoData(CString("Channel label import"), false, 0);
    writeStrings(entry, &lock, names, this, CAudioParamChangeContext{undo, nullptr, false});
    if (m_interfaceBase)
        m_interfaceBase->addUndoData(undo);
    else
        delete undo;
}

// ---- Host state -------------------------------------------------------------------------------

CError* CAudioWrapper::getState(COutputStream& stream)
{
    CByteBuffer bytes;
    CError* e = getStateBankOrPreset(bytes, true, false);
    if (!e) e = stream.write(bytes.data(), bytes.length());
    return withLocation(e);
}

CError* CAudioWrapper::setState(CInputStream& stream)
{
    CByteBuffer bytes;
    if (m_registry) m_registry->takeRollbackIncomplete();  // of an earlier activation, not this one
    // The block is the state: bytes after it (a host's stream may run past the state's
    // chunk) are not the state's, and no sign of damage to it.
    CError* e = stream.readCompressedData(bytes, CAudioPreset::kBlockId);
    if (!e) {
        CMemoryReader reader(bytes.data(), bytes.length());
        e = m_registry->activatePreset(reader, true, -1);
    }
    return noteStateResult(withLocation(e));
}

CError* CAudioWrapper::noteStateResult(CError* error)
{
    if (!error) {
        m_stateRefusal.clear();
        return nullptr;
    }
    // A project that opens without its settings must not do so in silence: the log has the
    // whole record, the next editor (or the open one) tells the user once.
    CError::print(error);
    m_stateRefusal = CString::trim(error->message());
    CString notice;
    // Out of memory the settings changed so far may not all have been put back; the roll-back
    // knows that it met no memory, not what that cost.
    CError* told = m_registry && m_registry->takeRollbackIncomplete()
                       ? QEL_ERROR(nullptr, CString::empty(),
                                   "@qelstr_CAudioWrapper_setState_RefusedPartly The saved settings of this instance could not be read: %1 Some of its previous settings may not have been put back.",
                                   m_stateRefusal)
                       : QEL_ERROR(nullptr, CString::empty(),
                                   "@qelstr_CAudioWrapper_setState_Refused The saved settings of this instance could not be read: %1 The instance kept its previous settings.",
                                   m_stateRefusal);
    CError::takeText(told, notice, false);
    notice = CString::trim(notice);
    if (notice.isEmpty()) return error;  // no room for the words: the host's answer alone tells
    for (int32_t i = 0; i < m_stateNotices.count(); ++i)
        if (m_stateNotices[i] == notice) return error;
    // A host that keeps trying while no editor is open: the latest few are told.
    if (m_stateNotices.count() >= kMaxStateNotices) m_stateNotices.remove(0);
    m_stateNotices.add(notice);
    return error;
}

void CAudioWrapper::takeStateNotices(CStringArray& messages)
{
    for (int32_t i = 0; i < m_stateNotices.count(); ++i) messages.add(m_stateNotices[i]);
    m_stateNotices.clear();
}

CError* CAudioWrapper::getStateBankOrPreset(CByteBuffer& out, bool preset, bool header)
{
    if (!m_registry)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_getState_NotInitialised Plug-in not initialised.");
    CWriteSeqBuffer buffer;
    CError* e = preset ? m_registry->acquirePreset(false, -1, -1, buffer)
                       : m_registry->acquireBank(false, buffer);
    CByteBuffer data;
    if (!e) e = buffer.moveTo(data);
    if (e) return withLocation(e);
    CWriteSeqBuffer result;
    if (header) {
        const uint8_t zeros[kStateHeaderBytes] = {};
        e = result.write(zeros, kStateHeaderBytes);
    }
    if (!e) e = result.writeCompressedData(data, preset ? CAudioPreset::kBlockId : CAudioPresetBank::kBlockId);
    if (!e) e = result.moveTo(out);
    return withLocation(e);
}

CError* CAudioWrapper::setStateBankOrPreset(const void* data, int32_t size, bool preset, bool header)
{
    if (!m_registry)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioWrapper_getState_NotInitialised Plug-in not initialised.");
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (header) {
        // Only a state with nothing in it (no bytes, or a bare zero header) means "keep the
        // current values"; a shorter or non-zero header is a damaged state.
        bool empty = size <= 0 || !bytes;
        if (!empty && size == kStateHeaderBytes) {
            empty = true;
            for (int32_t i = 0; i < size; ++i) empty = empty && bytes[i] == 0;
        }
        if (empty) return nullptr;
        if (size <= kStateHeaderBytes)
            return noteStateResult(QEL_ERROR(nullptr, CString::empty(),
                                             "@qelstr_CAudioWrapper_setStateBankOrPreset_Truncated State data is truncated (%1 bytes).",
                                             CString::fromInt(size)));
        bytes += kStateHeaderBytes;
        size -= kStateHeaderBytes;
    }
    CMemoryReader reader(bytes, bytes ? std::max(size, 0) : 0);
    CByteBuffer block;
    m_registry->takeRollbackIncomplete();  // of an earlier activation, not this one
    CError* e = reader.readWholeCompressedData(block, preset ? CAudioPreset::kBlockId : CAudioPresetBank::kBlockId);
    if (!e) {
        CMemoryReader inner(block.data(), block.length());
        e = preset ? m_registry->activatePreset(inner, true, -1) : m_registry->activateBank(inner, true);
    }
    return noteStateResult(withLocation(e));
}

// ---- Editor size --------------------------------------------------------------------------------

namespace {

// What an editor counts on for its first size, which it keeps: a host's own bar and borders (a
// bar of up to 54 pixels above the editor, borders of 4) inside the window manager's frame, a
// title bar of 32 and borders of 4 and 8 or what the manager tells where that is more. Too large
// a guess opens the editor a step smaller than its host's window would have let it; too small a
// one leaves part of that window past the screen's edge, in hosts that keep the first size they
// are given as their window's smallest.
constexpr CFrameInsets kHostOwnGuess{4, 54, 4, 4};
constexpr CFrameInsets kManagerGuess{4, 32, 4, 8};

// The largest frame a host's window was measured with and the manager's frame, four sides of 16
// bits each; 0: none yet. Editors of every instance read and write them on the hosts' main
// thread, and a host may have several.
std::atomic<uint64_t> g_hostFrame{0};
std::atomic<uint64_t> g_managerFrame{0};

uint64_t side(int32_t v) { return uint64_t(std::clamp(v, 0, 0x7FFF)); }

// The bottom is kept one up, so that a frame of nothing is told from none measured.
uint64_t pack(const CFrameInsets& f)
{
    return side(f.left) << 48 | side(f.top) << 32 | side(f.right) << 16 | (side(f.bottom) + 1);
}
CFrameInsets unpack(uint64_t packed)
{
    return CFrameInsets{int32_t(packed >> 48), int32_t((packed >> 32) & 0xFFFF), int32_t((packed >> 16) & 0xFFFF),
                        int32_t(packed & 0xFFFF) - 1};
}

// Each side the wider of the two.
CFrameInsets widest(const CFrameInsets& a, const CFrameInsets& b)
{
    return CFrameInsets{std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
                        std::max(a.bottom, b.bottom)};
}

}  // namespace

CFrameInsets CAudioWrapper::guessedHostFrame()
{
    // The guess never depends on whether or when the manager answered, or on a host's window
    // measured with less: the same stored scale opens at the same size on every run.
    const uint64_t manager = g_managerFrame.load(std::memory_order_relaxed);
    const CFrameInsets m = manager ? widest(kManagerGuess, unpack(manager)) : kManagerGuess;
    const CFrameInsets guess{kHostOwnGuess.left + m.left, kHostOwnGuess.top + m.top, kHostOwnGuess.right + m.right,
                             kHostOwnGuess.bottom + m.bottom};
    const uint64_t measured = g_hostFrame.load(std::memory_order_relaxed);
    return measured ? widest(guess, unpack(measured)) : guess;
}

void CAudioWrapper::rememberHostFrame(const CFrameInsets& frame)
{
    // The widest measured: a host may hold editors in windows of several kinds.
    uint64_t seen = g_hostFrame.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t wanted = pack(seen ? widest(unpack(seen), frame) : frame);
        if (wanted == seen || g_hostFrame.compare_exchange_weak(seen, wanted, std::memory_order_relaxed)) return;
    }
}

void CAudioWrapper::forgetHostFrame()
{
    g_hostFrame.store(0, std::memory_order_relaxed);
    g_managerFrame.store(0, std::memory_order_relaxed);
}

void CAudioWrapper::rememberManagerFrame(const CFrameInsets& frame)
{
    g_managerFrame.store(pack(frame), std::memory_order_relaxed);
}

double CAudioWrapper::readUIScale() { return CWindowRenderer::storedUIScale(); }

void CAudioWrapper::getEditorSize()
{
    m_uiScale = readUIScale();
    m_editorLimitWidth = m_editorLimitHeight = 0;
    editorSizeAt(m_uiScale, &m_editorWidth, &m_editorHeight);
}

bool CAudioWrapper::windowSizeUnits(double* width, double* height)
{
    *width = 400.0;
    *height = 300.0;
    if (!hasStorage(m_windowSizeParam)) return true;
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    *width = valueAt(m_windowSizeParam, 0);
    *height = valueAt(m_windowSizeParam, 1);
    return std::isfinite(*width) && std::isfinite(*height);
}

namespace {

// `w` × `h` layout units at `scale` in pixels: at most the limit (where one is known), at least
// the minimum.
void pixelsAt(double w, double h, double scale, int32_t minWidth, int32_t minHeight, int32_t limitWidth,
              int32_t limitHeight, int32_t* width, int32_t* height)
{
    *width = roundPixels(w * scale);
    *height = roundPixels(h * scale);
    if (limitWidth > 0 && limitHeight > 0) {
        *width = std::min(*width, limitWidth);
        *height = std::min(*height, limitHeight);
    }
    if (minWidth > 0 && minHeight > 0) {
        *width = std::max(*width, roundPixels(minWidth * scale));
        *height = std::max(*height, roundPixels(minHeight * scale));
    }
}

}  // namespace

void CAudioWrapper::editorSizeAt(double scale, int32_t* width, int32_t* height)
{
    double w = 0.0, h = 0.0;
    if (!windowSizeUnits(&w, &h)) w = 400.0, h = 300.0;
    const int32_t minWidth = m_project ? m_project->getAttrString("min-window-width").toInt(0) : 0;
    const int32_t minHeight = m_project ? m_project->getAttrString("min-window-height").toInt(0) : 0;
    pixelsAt(w, h, scale, minWidth, minHeight, m_editorLimitWidth, m_editorLimitHeight, width, height);
}

CScreenRect CAudioWrapper::roomOn(const CScreenRect& visible, const CFrameInsets& frame)
{
    if (visible.width <= 0 || visible.height <= 0) return CScreenRect{};
    // A frame that leaves nothing leaves no room, which is not an unknown screen's.
    const int64_t width = std::max<int64_t>(1, int64_t(visible.width) - frame.left - frame.right);
    const int64_t height = std::max<int64_t>(1, int64_t(visible.height) - frame.top - frame.bottom);
    return CScreenRect{visible.x + frame.left, visible.y + frame.top, int32_t(width), int32_t(height)};
}

bool CAudioWrapper::fitsAt(double scale, const CScreenRect& room)
{
    if (room.width <= 0 || room.height <= 0) return true;
    double w = 400.0, h = 300.0;
    if (hasStorage(m_windowSizeParam)) {
        const CAudioParamStorage& d = m_windowSizeParam->info()->defaultValues;
        if (d.elementCount(0) >= 2) w = d.value(0, 0), h = d.value(0, 1);
    }
    const int32_t minWidth = m_project ? m_project->getAttrString("min-window-width").toInt(0) : 0;
    const int32_t minHeight = m_project ? m_project->getAttrString("min-window-height").toInt(0) : 0;
    int32_t width = 0, height = 0;
    pixelsAt(w, h, scale, minWidth, minHeight, 0, 0, &width, &height);
    return width <= room.width && height <= room.height;
}

double CAudioWrapper::fittingScale(double scale, const CScreenRect& room)
{
    if (fitsAt(scale, room)) return scale;
    // Whole steps of 5 %, down from the scale, at worst the smallest there is.
    for (double fit = std::floor(scale * 20.0) / 20.0; fit > CWindowRenderer::kMinUIScale; fit -= 0.05) {
        fit = std::round(fit * 20.0) / 20.0;
        if (fitsAt(fit, room)) return fit;
    }
    return CWindowRenderer::kMinUIScale;
}

void CAudioWrapper::fitEditorTo(const CScreenRect& visible, const CFrameInsets& frame)
{
    // The user's scale is everyone's: a screen too small for it changes this editor only.
    const CScreenRect room = roomOn(visible, frame);
    setEditorLimit(room);
    setUIScale(fittingScale(m_uiScale, room));
}

void CAudioWrapper::setEditorLimit(const CScreenRect& room)
{
    m_editorLimitWidth = room.width;
    m_editorLimitHeight = room.height;
}

bool CAudioWrapper::editorLimit(int32_t* width, int32_t* height) const
{
    if (m_editorLimitWidth <= 0 || m_editorLimitHeight <= 0) return false;
    *width = m_editorLimitWidth;
    *height = m_editorLimitHeight;
    return true;
}

void CAudioWrapper::setUIScale(double scale)
{
    m_uiScale = scale;
    editorSizeAt(m_uiScale, &m_editorWidth, &m_editorHeight);
}

bool CAudioWrapper::updateWindowSize()
{
    if (!m_useWindowResizing || !hasStorage(m_windowSizeParam)) return false;
    double w = 0.0, h = 0.0;
    if (!windowSizeUnits(&w, &h)) return false;
    int32_t width = 0, height = 0;
    editorSizeAt(m_uiScale, &width, &height);
    if (width == m_editorWidth && height == m_editorHeight) return true;
    m_editorWidth = width;
    m_editorHeight = height;
    return m_started ? onEditorSizeChanged() != 0 : true;
}

bool CAudioWrapper::checkSizeConstraint(int32_t* minWidth, int32_t* minHeight)
{
    if (!m_project) return false;
    const int32_t w = m_project->getAttrString("min-window-width").toInt(0);
    const int32_t h = m_project->getAttrString("min-window-height").toInt(0);
    if (w <= 0 || h <= 0) return false;
    *minWidth = roundPixels(w * m_uiScale);
    *minHeight = roundPixels(h * m_uiScale);
    return true;
}

void CAudioWrapper::setEditorSize(int32_t width, int32_t height, bool covering)
{
    if (!m_useWindowResizing || !holds(m_windowSizeParam, CAudioParamLayout::kDouble)) return;
    // The scale is clamped to positive steps, so both sizes stay finite. At most scales not
    // every size in pixels is a whole number of units: the nearest may come out a pixel short,
    // which a host's window that keeps its size would show as an unpainted strip.
    auto units = [this, covering](int32_t pixels) {
        double u = std::round(double(pixels) / m_uiScale);
        if (covering && roundPixels(u * m_uiScale) < pixels) u += 1.0;
        return u;
    };
    const double values[2] = {units(width), units(height)};
    CAudioParamLock lock(m_windowSizeParam, nullptr);
    writeDoubles(m_windowSizeParam, &lock, values, 2, this, CAudioParamChangeContext{});
}

}  // namespace qel
