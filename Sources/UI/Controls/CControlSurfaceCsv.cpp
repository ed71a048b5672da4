// The current layer's points to and from CSV files: format 1 holds x and y of the xy parameter,
// format 2 frequency, gain, bandwidth, dynamics and filter mode of the band parameters.
#include <algorithm>
#include <cmath>
#include <new>

#include "Core/CFileWriter.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "UI/CFileDialog.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

namespace {

// One point read from a CSV file.
struct CCsvPoint {
    // Kept in the file's units; normalising waits until the rows are built for the parameters.
    double x = 0.0;
    CString yText;  // the first format's y, parsed by the y component's converter
    double y = 0.0;
    double bandwidth = 0.0;
    // Stays 0 when the fourth cell is there but holds no number.
    double dynamics = 0.0;
    CString filterModeText;
};

// The points of one load, freed with it.
struct CCsvPointList {
    CCsvPointList() = default;
    // The list owns its points, so a copy would delete them a second time.
    CCsvPointList(const CCsvPointList&) = delete;
    CCsvPointList& operator=(const CCsvPointList&) = delete;
    ~CCsvPointList()
    {
        for (CCsvPoint* p : items) delete p;
    }
    void removeAt(int i)
    {
        delete items[i];
        items.removeAt(i);
    }
    CArray<CCsvPoint*, 8> items;
};

// ok may be null, as csvFromText passes it, when the caller takes whatever the conversion gives.
double csvNumber(const CString& text, bool* ok)
{
    const CString t = CString::trim(text);
    return t.isWide() ? strToDoubleWide(t.data32(), ok) : strToDouble(t.cstr(), ok);
}

// Display value to normalised value of component 0, clamped.
double csvFromDisplay(CUIParam* param, double display)
{
    const CParamBridge* bridge = param->bridge();
    const double v = bridge ? bridge->fromDisplay(0, display) : param->displayToNormalized(0, display);
    // A result that is not finite becomes 0 here, because clamp alone would let NaN through.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// Text to normalised value of a component, through the component's converter.
double csvFromText(CUIParam* param, const CString& text, int32_t component)
{
    const CParamBridge* bridge = param->bridge();
    double v = 0.0;
    if (bridge) {
        v = bridge->toNormalized(component, bridge->parseText(text, component));
    } else {
        v = param->displayToNormalized(component, csvNumber(text, nullptr));
    }
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

CString csvPath(CAttrMap& params)
{
    // The two parts are joined as they are, with no separator put in, so path has to end in one.
    CString path = params.getString("path");
    path.append(params.getString("filename"));
    return path;
}

}  // namespace

CError* CControlSurfaceEvents::openCsvDialog(int32_t mode, const char* resultEvent)
{
    // Load and save share this request and differ in mode, title and the event named for the
    // result.
    CFileDialogRequest request;
    request.mode = mode;
    request.filters[CString("csv")] = CString("Comma-separated values file");
    request.resultEvent = CString(resultEvent);
    request.title = CString(mode == CFileDialogRequest::kSave ? "Save CSV file" : "Load CSV file");
    if (CError* e = CFileDialog::openOrShow(this, request, "CSV files")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onCsvLoad() { return openCsvDialog(CFileDialogRequest::kOpen, "on-csv-load"); }

CError* CControlSurfaceEvents::onCsvSave() { return openCsvDialog(CFileDialogRequest::kSave, "on-csv-save"); }

// Replaces the current layer's points with those of a file. The file is read and checked before
// the layer is changed, so a rejected one leaves the curve as it was. A file that cannot be read
// is reported through the error-csv-load command and not returned as an error.
CError* CControlSurfaceEvents::onPerformCsvLoad(CAttrMap& params)
{
    const int32_t format = getAttrInt("csv-table-format");
    if (format != 1 && format != 2) return nullptr;
    CLayer* l = layer(m_currentLayer);
    if (!l) return nullptr;
    CCSVTable table;
    if (CError* e = table.readFromFile(csvPath(params))) {
        CError::release(e);
        if (CError* c = runCommand(CString("error-csv-load"), nullptr)) return QEL_PASS(c, getFullName());
        return nullptr;
    }
    // The first format spans the whole band: missing edge rows are added at 0 dB.
    int32_t usable = 0;  // rows of the file itself that give a point
    // Usable rows are counted before the edge rows are added, so that the added ones do not make
    // an empty file look like a curve.
    if (format == 1) {
        bool has20 = false, has20000 = false;
        for (int r = 0; r < table.rowCount(); ++r) {
            const CStringArray& row = table.row(r);
            bool ok = false;
            const double x = row.count() > 0 ? csvNumber(row[0], &ok) : 0.0;
            if (ok && row.count() >= 2 && x >= 19.9 && x <= 20000.1) ++usable;
            // The edges are recognised within 0.01, closer than the 0.1 used for snapping. A row
            // at 20.05 is therefore usable but not taken as the edge: a row at 20.0 is added, both
            // snap to 20 below, and the one sorted last remains.
            if (!ok || !(x > 19.99 && x < 20000.01)) continue;
            if (std::fabs(x - 20.0) <= 0.01) has20 = true;
            if (std::fabs(x - 20000.0) <= 0.01) has20000 = true;
        }
        if (!has20) {
            if (CStringArray* row = table.addRow()) {
                row->addCStr("20.0");
                row->addCStr("0.0");
            }
        }
        if (!has20000) {
            if (CStringArray* row = table.addRow()) {
                row->addCStr("20000.0");
                row->addCStr("0.0");
            }
        }
    }
    // Sorting comes after the edge rows are added and before the points are built, because the
    // order decides which of two close rows survives.
    table.sortByColumn(0, true);

    CUIParam* dyn = l->params[kParamDyn];
    CCsvPointList points;
    for (int r = 0; r < table.rowCount(); ++r) {
        const CStringArray& row = table.row(r);
        if (row.count() < 2) continue;
        bool ok = false;
        double x = csvNumber(row[0], &ok);
        // Drops rows whose first cell is no number, such as a header line.
        if (!ok) continue;
        CCsvPoint p;
        if (format == 1) {
            if (std::fabs(x - 20.0) <= 0.1)
                x = 20.0;
            else if (std::fabs(x - 20000.0) <= 0.1)
                x = 20000.0;
            // Snapping comes before this test: 19.95 has become 20 and stays, while 19.8 is
            // dropped. The removal below runs from the end, so that taking an item out does not
            // shift those still to be tested.
            if (x < 20.0 || x > 20000.0) continue;
            // Of rows closer than 0.1 the one sorted last stays.
            for (int i = points.items.count() - 1; i >= 0; --i)
                if (std::fabs(points.items[i]->x - x) < 0.1) points.removeAt(i);
            p.x = x;
            p.yText = row[1];
        } else {
            // The second format does no snapping and does not merge close rows; frequency, gain
            // and bandwidth must be numbers or the row is skipped.
            if (x < 20.0 || x > 96000.0 || row.count() < 3) continue;
            bool yOk = false, bwOk = false;
            p.x = x;
            p.y = csvNumber(row[1], &yOk);
            p.bandwidth = csvNumber(row[2], &bwOk);
            if (!yOk || !bwOk) continue;
            // Dynamics is optional. A fourth cell that is no number leaves 0, while a missing cell
            // takes the parameter's default, or 0 if that text is no number either.
            if (row.count() >= 4) {
                bool dynOk = false;
                const double d = csvNumber(row[3], &dynOk);
                if (dynOk) p.dynamics = d;
            } else if (dyn) {
                bool dynOk = false;
                const double d = csvNumber(dyn->getDefaultValueText(0, 0, 0), &dynOk);
                p.dynamics = dynOk ? d : 0.0;
            }
            // A row without a fifth cell gets a mode by name, which the parameter's converter
            // parses later just like one from the file.
            p.filterModeText = row.count() >= 5 ? row[4] : CString("Peaking");
        }
        auto* point = new (std::nothrow) CCsvPoint(p);
        if (!point || !points.items.append(point)) {
            // The list owns the point only after append succeeds, so a refused one is freed here;
            // deleting null does nothing.
            delete point;
            // Out of memory the table is not taken in part: the curve stays as it was.
            if (CError* c = runCommand(CString("error-csv-load"), nullptr)) return QEL_PASS(c, getFullName());
            return nullptr;
        }
    }
    // No rows are added in the second format, so its points are the count.
    if (format == 2) usable = points.items.count();
    // A file without a single usable row is no table of points: replacing every point by
    // nothing (or by the bare edges) would silently lose the user's curve.
    if (usable == 0) {
        if (CError* c = runCommand(CString("error-csv-load"), nullptr)) return QEL_PASS(c, getFullName());
        return nullptr;
    }

    // Leaving freeform mode rewrites the xy rows and submits its own undo entry, so it has to come
    // before this load collects its parameters and writes the new rows.
    if (CError* e = setFreeformDrawing(m_currentLayer, false)) return QEL_PASS(e, getFullName());
    const int32_t order1[] = {kParamXY};
    const int32_t order2[] = {kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode};
    const int32_t* order = format == 1 ? order1 : order2;
    const int32_t orderCount = format == 1 ? 1 : 5;
    for (int32_t k = 0; k < orderCount; ++k)
        if (CUIParam* param = l->params[order[k]]) m_undo.addUIParam(param);
    const int32_t n = points.items.count();
    // The count is set before the rows. A failure here or in a row write below is released, so
    // that the remaining parameters are still filled.
    if (CUIParam* count = l->params[kParamCount]) {
        CUIParamValue v;
        v[0] = double(n);
        if (CError* e = count->setValue(0, -1, v)) CError::release(e);
    }
    // One pass for each parameter, with one row for each point: three points in the second format
    // give up to five writes of three rows. Parameters the layer lacks are skipped.
    for (int32_t k = 0; k < orderCount; ++k) {
        CUIParam* param = l->params[order[k]];
        if (!param) continue;
        CUIParamValueArray rows;
        for (int32_t i = 0; i < n; ++i) {
            const CCsvPoint& p = *points.items[i];
            CUIParamValue v;
            switch (order[k]) {
            case kParamXY:
                // x was already parsed as a number, while y is still text and goes through the
                // converter of component 1.
                v[0] = csvFromDisplay(param, p.x);
                v[1] = csvFromText(param, p.yText, 1);
                break;
            case kParamX: v[0] = csvFromDisplay(param, p.x); break;
            case kParamY: v[0] = csvFromDisplay(param, p.y); break;
            case kParamBW: v[0] = csvFromDisplay(param, p.bandwidth); break;
            case kParamDyn: v[0] = csvFromDisplay(param, p.dynamics); break;
            default: v[0] = csvFromText(param, p.filterModeText, 0); break;
            }
            rows.append(v);
        }
        if (CError* e = param->setNormalizedRows(0, n, rows, true, -1)) CError::release(e);
    }
    m_undo.submit(CString("CSV file load"));
    return nullptr;
}

// Collects the points as texts in a table, writes that to memory and then to the file. A failure
// to build the table therefore leaves an existing file untouched.
CError* CControlSurfaceEvents::onPerformCsvSave(CAttrMap& params)
{
    const int32_t format = getAttrInt("csv-table-format");
    if (format != 1 && format != 2) return nullptr;
    CLayer* l = layer(m_currentLayer);
    if (!l || !l->xRange.resolve() || !l->yRange.resolve()) return nullptr;
    int32_t count = 0, maximum = 0;
    if (CError* e = getPointCount(m_currentLayer, &count, &maximum, -1)) return QEL_PASS(e, getFullName());

    CCSVTable table;
    bool whole = true;
    for (int32_t i = 0; i < count && whole; ++i) {
        CStringArray* added = table.addRow();
        whole = added != nullptr;
        if (!whole) break;
        CStringArray& row = *added;
        // Fills one cell, widening the row when needed. A missing parameter adds no cell, but a
        // later one widens past it: without bandwidth, dynamics still goes to cell 3. A failed
        // resize clears whole, which ends the outer loop.
        auto put = [&](int32_t cell, CUIParam* param, int32_t component) {
            if (!param) return;
            if (row.count() <= cell && !row.resize(cell + 1)) {
                whole = false;
                return;
            }
            param->getValueText(i, row[cell], 3, -1, component);
        };
        if (format == 1) {
            put(0, l->params[kParamXY], 0);
            put(1, l->params[kParamXY], 1);
        } else {
            // The same column order as the load reads.
            const int32_t order[] = {kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode};
            for (int32_t c = 0; c < 5; ++c) put(c, l->params[order[c]], 0);
        }
    }
    table.sortByColumn(0, true);

    CWriteSeqBuffer buffer;
    // A table that did not fit in memory is not written over the file.
    if (!whole || !table.writeToStream(buffer)) {
        if (CError* c = runCommand(CString("error-csv-save"), nullptr)) return QEL_PASS(c, getFullName());
        return nullptr;
    }
    CFileWriter file;
    // The first error is the one kept. The buffer is written only after a successful open, close
    // runs in either case, and its error is released if another is already held.
    CError* e = file.open(csvPath(params), false);
    if (!e) e = buffer.writeTo(file);
    if (CError* closeError = file.close()) {
        if (e)
            CError::release(closeError);
        else
            e = closeError;
    }
    if (e) {
        // The failure is reported by the command and not returned, as with loading.
        CError::release(e);
        if (CError* c = runCommand(CString("error-csv-save"), nullptr)) return QEL_PASS(c, getFullName());
    }
    return nullptr;
}

}  // namespace qel
