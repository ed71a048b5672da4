// What every process and module of an instance shares: environment, pool set, collectors,
// the pool row the graph takes its buffers from and the builder that makes processes while
// the audio thread runs. Filled by the plug-in shell before the graph is built, read-only
// afterwards, so any thread may read it.
#pragma once

#include <cstdint>

namespace qel {

class CAudioEnv;
class CAudioParamCollector;
class CAudioProcessBuilder;
class CAudioVizCollector;
class CBlockBufferPoolSet;
class CKWeightingShare;
class CLoudnessProgramme;
struct CBlockBufferPool;

struct CAudioProcessContext {
    CAudioEnv* env = nullptr;
    CBlockBufferPoolSet* poolSet = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CBlockBufferPool* pool = nullptr;  // row 0 of poolSet
    // Makes and destroys processes and modules off the audio thread; null: in place.
    CAudioProcessBuilder* builder = nullptr;
    // Audio thread only: raised by a solo switch for every sub-block in which it silences a
    // channel, so that the shell lets the host hear the graph's output then (null: not counted).
    uint32_t* soloSilences = nullptr;
    // Audio thread only: the loudness weighting the modules of one channel may share (null:
    // each weights on its own).
    CKWeightingShare* kWeightingShare = nullptr;
    // Audio thread only: the programme's loudness the statistics of every channel group sum
    // into (null: each group sums its own).
    CLoudnessProgramme* loudnessProgramme = nullptr;
};

}  // namespace qel
