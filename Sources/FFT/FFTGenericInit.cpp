#include "FFT/FFTGeneric.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace qel {

const double fftQuarterSineTable[257] = {
    0.0, 0.006135884649154475, 0.012271538285719925, 0.01840672990580482,
    0.024541228522912288, 0.030674803176636626, 0.03680722294135883, 0.04293825693494082,
    0.049067674327418015, 0.055195244349689934, 0.06132073630220858, 0.06744391956366405,
    0.07356456359966743, 0.07968243797143013, 0.0857973123444399, 0.09190895649713272,
    0.0980171403295606, 0.10412163387205459, 0.11022220729388306, 0.11631863091190475,
    0.1224106751992162, 0.12849811079379317, 0.13458070850712617, 0.1406582393328492,
    0.14673047445536175, 0.15279718525844344, 0.15885814333386145, 0.16491312048996992,
    0.17096188876030122, 0.17700422041214875, 0.18303988795514095, 0.1890686641498062,
    0.19509032201612825, 0.2011046348420919, 0.20711137619221856, 0.21311031991609136,
    0.2191012401568698, 0.22508391135979283, 0.2310581082806711, 0.2370236059943672,
    0.24298017990326387, 0.24892760574572015, 0.25486565960451457, 0.2607941179152755,
    0.26671275747489837, 0.272621355449949, 0.27851968938505306, 0.2844075372112719,
    0.29028467725446233, 0.2961508882436238, 0.3020059493192281, 0.30784964004153487,
    0.3136817403988915, 0.3195020308160157, 0.3253102921622629, 0.33110630575987643,
    0.33688985339222005, 0.3426607173119944, 0.34841868024943456, 0.35416352542049034,
    0.3598950365349881, 0.36561299780477385, 0.37131719395183754, 0.37700741021641826,
    0.3826834323650898, 0.38834504669882625, 0.3939920400610481, 0.3996241998456468,
    0.40524131400498986, 0.4108431710579039, 0.41642956009763715, 0.4220002707997997,
    0.4275550934302821, 0.43309381885315196, 0.43861623853852766, 0.4441221445704292,
    0.44961132965460654, 0.45508358712634384, 0.46053871095824, 0.4659764957679662,
    0.47139673682599764, 0.4767992300633221, 0.4821837720791227, 0.487550160148436,
    0.49289819222978404, 0.49822766697278187, 0.5035383837257176, 0.508830142543107,
    0.5141027441932217, 0.5193559901655896, 0.524589682678469, 0.5298036246862946,
    0.5349976198870972, 0.5401714727298929, 0.5453249884220465, 0.5504579729366048,
    0.5555702330196022, 0.560661576197336, 0.5657318107836131, 0.5707807458869673,
    0.5758081914178453, 0.5808139580957645, 0.5857978574564389, 0.5907597018588742,
    0.5956993044924334, 0.600616479383869, 0.6055110414043255, 0.6103828062763095,
    0.6152315905806268, 0.6200572117632891, 0.6248594881423863, 0.629638238914927,
    0.6343932841636455, 0.6391244448637757, 0.6438315428897914, 0.6485144010221124,
    0.6531728429537768, 0.6578066932970786, 0.6624157775901718, 0.6669999223036375,
    0.6715589548470183, 0.6760927035753159, 0.680600997795453, 0.6850836677727004,
    0.6895405447370668, 0.693971460889654, 0.6983762494089729, 0.7027547444572253,
    0.7071067811865475, 0.7114321957452164, 0.7157308252838186, 0.7200025079613817,
    0.724247082951467, 0.7284643904482252, 0.7326542716724128, 0.7368165688773699,
    0.7409511253549591, 0.7450577854414661, 0.7491363945234594, 0.7531867990436125,
    0.7572088465064846, 0.7612023854842618, 0.765167265622459, 0.7691033376455797,
    0.773010453362737, 0.7768884656732324, 0.7807372285720945, 0.7845565971555752,
    0.7883464276266063, 0.7921065773002124, 0.7958369046088836, 0.799537269107905,
    0.8032075314806449, 0.8068475535437993, 0.8104571982525948, 0.8140363297059484,
    0.8175848131515837, 0.8211025149911046, 0.8245893027850253, 0.8280450452577558,
    0.8314696123025452, 0.83486287498638, 0.8382247055548381, 0.8415549774368984,
    0.8448535652497071, 0.8481203448032972, 0.8513551931052652, 0.8545579883654005,
    0.8577286100002721, 0.8608669386377673, 0.8639728561215868, 0.8670462455156926,
    0.8700869911087115, 0.8730949784182901, 0.8760700941954066, 0.8790122264286335,
    0.881921264348355, 0.8847970984309378, 0.8876396204028539, 0.8904487232447579,
    0.8932243011955153, 0.8959662497561852, 0.8986744656939538, 0.901348847046022,
    0.9039892931234433, 0.9065957045149153, 0.9091679830905224, 0.9117060320054299,
    0.9142097557035307, 0.9166790599210427, 0.9191138516900578, 0.921514039342042,
    0.9238795325112867, 0.9262102421383114, 0.9285060804732156, 0.9307669610789837,
    0.932992798834739, 0.9351835099389476, 0.937339011912575, 0.9394592236021899,
    0.9415440651830208, 0.9435934581619604, 0.9456073253805213, 0.9475855910177411,
    0.9495281805930367, 0.9514350209690083, 0.9533060403541939, 0.9551411683057708,
    0.9569403357322088, 0.9587034748958716, 0.9604305194155658, 0.9621214042690416,
    0.9637760657954398, 0.9653944416976894, 0.9669764710448521, 0.9685220942744174,
    0.970031253194544, 0.9715038909862518, 0.9729399522055602, 0.9743393827855759,
    0.9757021300385286, 0.9770281426577544, 0.9783173707196277, 0.9795697656854405,
    0.9807852804032304, 0.9819638691095552, 0.9831054874312163, 0.984210092386929,
    0.9852776423889412, 0.9863080972445987, 0.9873014181578584, 0.9882575677307495,
    0.989176509964781, 0.9900582102622971, 0.99090263542778, 0.9917097536690995,
    0.99247953459871, 0.9932119492347945, 0.9939069700023561, 0.9945645707342554,
    0.9951847266721969, 0.9957674144676598, 0.996312612182778, 0.9968202992911657,
    0.9972904566786902, 0.9977230666441916, 0.9981181129001492, 0.9984755805732948,
    0.9987954562051724, 0.9990777277526454, 0.9993223845883495, 0.9995294175010931,
    0.9996988186962042, 0.9998305817958234, 0.9999247018391445, 0.9999811752826011,
    1.0,
};

namespace {

constexpr int32_t blockingTableSize = 31;

// Level split order A[m] and column-group order B[m].
constexpr int32_t splitOrders[blockingTableSize] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 6, 6,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
constexpr int32_t groupOrders[blockingTableSize] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 10, 10, 10, 13, 13,
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
};

// Spec and work bytes of the level recursion for complex order m (size query).
void levelSizes(int32_t m, int64_t& tables, int64_t& work)
{
    const int32_t r = m - splitOrders[m];
    if (r <= 14) {
        tables = 16 * (int64_t(1) << r) + 64;
        work = 16 * (int64_t(1) << r);
    } else {
        levelSizes(r, tables, work);
    }
    tables += 16 * (int64_t(1) << (m - 1));
    const int64_t tile = 16 * (int64_t(1) << groupOrders[m]);
    if (tile > work) work = tile;
}

// Twiddles of the passes after the first of the complex FFT of 2^m points.
uint8_t* buildComplexTwiddles(double* out, int32_t m, int32_t order, const FFTSineLookup& sine)
{
    int32_t radices[8];
    const int32_t passes = fftComplexPassPlan(m, radices);
    int32_t bitsDone = radices[0] == 8 ? 3 : 2;
    for (int32_t pass = 1; pass < passes; ++pass) {
        const int32_t radix = radices[pass];
        bitsDone += radix == 8 ? 3 : 2;
        const uint64_t length = uint64_t(1) << bitsDone;
        out = fftBuildPassTwiddles(out, sine, 2, radix, length / uint64_t(radix),
                                   (uint64_t(1) << order) / length);
    }
    return reinterpret_cast<uint8_t*>(out);
}

// Column twiddles of one level of complex order a, in the order the column passes read them.
void buildLevelTable(double* out, int32_t a, int32_t order, const FFTSineLookup& sine)
{
    const int32_t n = splitOrders[a];
    fftBuildLevelTwiddles(out, sine, 2, n, uint64_t(1) << (a - n),
                          uint64_t(1) << (groupOrders[a] - n), uint64_t(1) << (order - a));
}

}  // namespace

int32_t levelSplitOrder(int32_t m) { return m >= 0 && m < blockingTableSize ? splitOrders[m] : 0; }

int32_t columnGroupOrder(int32_t m) { return m >= 0 && m < blockingTableSize ? groupOrders[m] : 0; }

int32_t fftComplexPassPlan(int32_t m, int32_t radices[8])
{
    int32_t count = 0;
    radices[count++] = (m == 4 || m == 6) ? 4 : 8;
    int32_t done = radices[0] == 4 ? 2 : 3;
    while (done < m) {
        const int32_t left = m - done;
        const int32_t radix = (left == 2 || left == 4) ? 4 : 8;
        radices[count++] = radix;
        done += radix == 4 ? 2 : 3;
    }
    return count;
}

int32_t fftColumnPassPlan(int32_t n, int32_t radices[8]) { return fftRowCombinePlan(n, radices); }

int32_t fftGetSizeGeneric(int32_t order, int32_t flag, int32_t /*hint*/, int32_t* specBytes,
                          int32_t* initBytes, int32_t* workBytes)
{
    if (uint32_t(order) > 30u) return fftStatusBadOrder;
    if (!specBytes || !initBytes || !workBytes) return fftStatusNullPointer;
    if (flag != 1 && flag != 2 && flag != 4 && flag != 8) return fftStatusBadFlag;
    if (order > fftMaxOrder) return fftStatusBadOrder;

    const int64_t n = int64_t(1) << order;
    const int32_t m = order - 1;
    int64_t spec = 0, work = 0;
    if (order <= 5) {
        spec = 200;
    } else if (order == 6) {
        spec = 768;
    } else if (order <= 15) {
        const int64_t half = int64_t(1) << m;
        spec = 256 + (half + 64) + (16 * half + 64) + 2 * 4 * n;
        work = 16 * half + 64;
    } else {
        int64_t tables = 0, levelWork = 0;
        levelSizes(m, tables, levelWork);
        if (m >= 19) {
            tables += 4 * (int64_t(1) << (m - 12)) + 4160;
            if (levelWork < 131072) levelWork = 131072;
        } else {
            tables += (int64_t(1) << m) + 64;
        }
        const int64_t split = order < fftGenericTwoLevelOrder ? 4 * n : (int64_t(1) << (order - 7)) + 8192;
        spec = 256 + tables + 2 * split;
        work = levelWork + 64;
    }
    *specBytes = int32_t(spec);
    *initBytes = order <= 10 ? 0 : int32_t(2 * n + 128);
    *workBytes = int32_t(work);
    return fftStatusOk;
}

int32_t fftInitGeneric(FFTSpec** specOut, int32_t order, int32_t flag, int32_t hint,
                       uint8_t* specMemory, uint8_t* initBuffer)
{
    if (!specOut) return fftStatusNullPointer;
    if (uint32_t(order) > uint32_t(fftMaxOrder)) return fftStatusBadOrder;
    if (!specMemory) return fftStatusNullPointer;

    FFTSpec* spec = nullptr;
    if (const int32_t status = fftBeginSpec(specMemory, order, flag, hint, fftVariantTagGeneric, &spec))
        return status;
    uint8_t* base = reinterpret_cast<uint8_t*>(spec);

    if (order <= 5) {
        spec->id = fftSpecReadyId;
        *specOut = spec;
        return fftStatusOk;
    }

    bool missingBuffer = false;
    const FFTSineLookup sine = fftSineLookupFor(order, initBuffer, &missingBuffer);
    if (missingBuffer) return fftStatusNullPointer;
    const int32_t m = order - 1;

    uint8_t* cursor = base + sizeof(FFTSpec);
    if (order == 6) {
        spec->workBytes = 0;
    } else if (order <= 15) {
        spec->bitReverse = reinterpret_cast<int32_t*>(cursor);
        cursor = fftAlignUp(fftBuildBitReverseTable(reinterpret_cast<int32_t*>(cursor), m - 2));
        spec->twiddles = reinterpret_cast<double*>(cursor);
        cursor = fftAlignUp(buildComplexTwiddles(reinterpret_cast<double*>(cursor), m, order, sine));
        spec->workBytes = 16 << m;
    } else {
        spec->bitReverse = reinterpret_cast<int32_t*>(cursor);
        cursor = m <= 18 ? fftBuildBitReverseTable(reinterpret_cast<int32_t*>(cursor), m - 2)
                         : fftBuildBlockPermutation(reinterpret_cast<int32_t*>(cursor), m - 12, 64, 10);
        cursor = fftAlignUp(cursor);

        // Levels from the top down; the innermost rows are plain complex FFTs.
        int32_t levels[2];
        int32_t depth = 0;
        int32_t a = m;
        for (;;) {
            levels[depth++] = a;
            const int32_t r = a - splitOrders[a];
            if (r <= 14) {
                spec->twiddles = reinterpret_cast<double*>(cursor);
                cursor = fftAlignUp(
                    buildComplexTwiddles(reinterpret_cast<double*>(cursor), r, order, sine));
                break;
            }
            a = r;
        }
        int64_t work = 0;
        for (int32_t d = depth - 1; d >= 0; --d) {
            const int32_t level = levels[d];
            spec->levelTables[d] = reinterpret_cast<double*>(cursor);
            buildLevelTable(reinterpret_cast<double*>(cursor), level, order, sine);
            cursor += int64_t(16) << (level - 1);
            const int32_t r = level - splitOrders[level];
            if (r <= 14 && (int64_t(16) << r) > work) work = int64_t(16) << r;
            if ((int64_t(16) << groupOrders[level]) > work) work = int64_t(16) << groupOrders[level];
        }
        if (m >= 19 && work < 131072) work = 131072;
        spec->workBytes = int32_t(work);
    }

    const bool oneLevel = order < fftGenericTwoLevelOrder;
    spec->splitTable = reinterpret_cast<double*>(cursor);
    cursor = fftAlignUp(oneLevel ? fftBuildSplitTable(reinterpret_cast<double*>(cursor), order, sine)
                                 : fftBuildTwoLevelTable(reinterpret_cast<double*>(cursor), order, sine));
    spec->mergeTable = reinterpret_cast<double*>(cursor);
    if (oneLevel)
        fftBuildMergeTable(reinterpret_cast<double*>(cursor), order, sine);
    else
        fftBuildTwoLevelTable(reinterpret_cast<double*>(cursor), order, sine);

    spec->id = fftSpecReadyId;
    *specOut = spec;
    return fftStatusOk;
}

}  // namespace qel
