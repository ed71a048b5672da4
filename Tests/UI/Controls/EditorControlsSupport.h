// Controls against a real instance: the UI parameter fixture's editor "ui" with the window
// state (its opener keeps the popups asked for), a palette, a test window, the global
// settings and the editor's command template; a recorder of "popup-result"; value lists made
// from item texts; and the event bridge drained as the host's loop would.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../../Core/TestEventBridge.h"
#include "../UIParamTestSupport.h"
#include "ControlsTestSupport.h"
#include "UI/CGlobalSettings.h"

namespace qeltest {

// Notes each "popup-result" it receives: "index=<i>" and the other parameters it names.
class CResultLog : public qel::CObject {
public:
    qel::CError* onPopupResult(qel::CAttrMap& p)
    {
        std::string line = "index=" + std::to_string(p.getInt("index", -1));
        for (const char* key : {"text", "combine-changes", "object-value-string", "is-internal"})
            if (p.findValue(key)) line += std::string(" ") + key + "=" + str(p.getString(key));
        heard.push_back(line);
        return nullptr;
    }
    static void registerHandlers(qel::CClassInfo* info)
    {
        qel::CObject::registerHandlers(info);
        QEL_EVENT_HANDLER_PARAMS(info, "popup-result", CResultLog, onPopupResult);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
    std::vector<std::string> heard;
};

inline void registerEditorControlsTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"ctltest:result-log", QEL_CREATOR(CResultLog), CResultLog::registerHandlers},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(errorText(qel::CClassInfo::registerCreators(table)), "");
    });
}

// A manual value list of these items, in order.
inline DefNode itemList(const std::string& name, const std::vector<std::string>& items, Attrs attrs = {})
{
    std::vector<DefNode> children;
    for (const std::string& item : items) {
        if (!children.empty()) children.push_back(DefNode::object("ui:textview-p", "p"));
        children.push_back(DefNode::object("content", "c", {{"value", item}}));
    }
    return DefNode::object("ui:value-list-manual", name, std::move(attrs), std::move(children));
}

class CEditorControlsFixture : public UIParamFixture {
protected:
    void SetUp() override
    {
        UIParamFixture::SetUp();
        registerEditorControlsTestTypes();
        ASSERT_EQ(load(DefNode::object("viewtest:window-shared-data", "window-shared-data", {},
                                       {DefNode::object("viewtest:window-opener", "window-opener")})),
                  "");
        ASSERT_EQ(load(testPalette()), "");
        ASSERT_EQ(load(DefNode::object("viewtest:window", "win")), "");
        ASSERT_EQ(load(DefNode::object("ui:global-settings", "global-settings",
                                       {{"drag-precision", "0.8"},
                                        {"mouse-wheel-precision", "0.5"},
                                        {"shift-key-precision", "0.5"}})),
                  "");
        ASSERT_EQ(load(DefNode::templ("ui:view-command", "ui:view-command",
                                      {{"run-event-target", "."}, {"state-target", "."}, {"toggle-attr-target", "."}})),
                  "");
        shared = at<qel::CWindowSharedData>("ui.window-shared-data");
        popups = at<CRecordingWindowOpener>("ui.window-shared-data.window-opener");
        window = at<CTestWindow>("ui.win");
        settings = at<qel::CGlobalSettings>("ui.global-settings");
        ASSERT_TRUE(shared && popups && window && settings);
    }

    // Runs what was posted to the editor's event bridge (bridged releases and events).
    int drain() { return static_cast<CTestBridgeObject*>(ui)->bridge().drain(); }
    // Runs a named event; the error's first line, or "".
    static std::string run(qel::CObject* o, const char* event, qel::CAttrMap params = {})
    {
        return errorText(o->runEvent(qel::CString(event), params));
    }
    static std::string set(qel::CObject* o, const char* name, const char* value)
    {
        return errorText(o->setAttr(qel::CString(name), qel::CString(value), true));
    }
    // Sets an audio parameter's element 0 of group 0 as another editor or the host would,
    // and lets the change come back.
    void setAudio(const char* name, double value, int32_t elementSize = 1)
    {
        std::vector<double> v(size_t(elementSize), value);
        qel::CAudioParamEntry* entry = param(name);
        qel::CAudioParamLayout layout = layoutOf(elementSize);
        layout.isSingleGroup = entry->info() && entry->info()->isSingleGroup;
        entry->setValue(changeOf(0, 0, v, layout), nullptr, {});
        roundTrip();
    }

    qel::CWindowSharedData* shared = nullptr;
    CRecordingWindowOpener* popups = nullptr;
    CTestWindow* window = nullptr;
    qel::CGlobalSettings* settings = nullptr;
};

}  // namespace qeltest
