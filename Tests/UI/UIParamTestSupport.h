// Fixture of the UI parameter tests: a real instance (parameter model, registries, the
// interface base behind the in-process connector) and an editor "ui" with its interface
// client, extra parameter declarations (frequency, two-component bands, single-group, enums,
// quality, raw), bridges to them, recording handlers and a view handler in indexed mode.
// Everything an edit sends reaches the audio side and comes back at the next poll.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Audio/ParamInterfaceFixture.h"
#include "Core/CObjectTemplate.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "ViewTestSupport.h"

namespace qeltest {

// A non-indexed handler that notes what its UI parameters tell it, by short name.
class CHandlerProbe : public qel::CObject, public qel::CUIParamUpdateHandler {
public:
    using qel::CObject::operator new;
    using qel::CObject::operator delete;

    void onUIParamRegister(qel::CUIParam* p) override { calls.push_back("register " + str(p->getShortName())); }
    void onUIParamActivate(qel::CUIParam* p) override { calls.push_back("activate " + str(p->getShortName())); }
    void onUIParamDeactivate(qel::CUIParam* p) override { calls.push_back("deactivate " + str(p->getShortName())); }
    qel::CError* updateParamState(qel::CUIParam* p, int32_t first, int32_t count) override
    {
        calls.push_back("update " + str(p->getShortName()) + " " + std::to_string(first) + "/" + std::to_string(count));
        if (failUpdates)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CHandlerProbe_updateParamState_Test Handler refused the update.");
        return nullptr;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    qel::CUIParam* param(const char* name) const { return dynamic_cast<qel::CUIParam*>(findChild(name)); }

    std::vector<std::string> calls;
    bool failUpdates = false;
};

// A view handler in indexed mode: "slots" lists the slot paths, a trailing '?' marks one not
// required; "absent-allowed" sets that switch. Notes each delivered update.
class CIndexedProbe : public qel::CView, public qel::CUIParamUpdateHandler {
public:
    using qel::CView::operator new;
    using qel::CView::operator delete;

    qel::CError* init() override
    {
        if (qel::CError* e = qel::CView::init()) return e;
        setTrace(getAttrBool("trace"));
        setAbsentAllowed(getAttrBool("absent-allowed"));
        qel::CStringArray paths;
        getAttrString("slots").split(' ', paths, true, true);
        for (int i = 0; i < paths.count(); ++i) {
            const bool optional = paths[i].charAt(paths[i].length() - 1) == '?';
            addUIParam(optional ? qel::CString::substring(paths[i], 0, paths[i].length() - 1) : paths[i], !optional);
        }
        return nullptr;
    }
    qel::CError* onIndexedUIParamUpdate(const CUpdate& u) override
    {
        updates.push_back(std::to_string(u.slot) + ":" + std::to_string(u.first) + "/" + std::to_string(u.count));
        return nullptr;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(updates);
        return out;
    }
    std::vector<std::string> updates;
};

// Counts the events it is told to listen to, by event name.
class CEventLog : public qel::CObject {
public:
    qel::CError* onHeard(qel::CAttrMap& p)
    {
        std::string line = str(p.getString("event-name"));
        if (p.findValue("index")) line += " " + std::to_string(p.getInt("index"));
        heard.push_back(line);
        return nullptr;
    }
    static void registerHandlers(qel::CClassInfo* info)
    {
        qel::CObject::registerHandlers(info);
        QEL_EVENT_HANDLER_PARAMS(info, "heard", CEventLog, onHeard);
    }
    void follow(qel::CObject* sender, const char* event)
    {
        listenObject(sender->getFullName(), qel::CString(event), qel::CString("heard"));
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
    std::vector<std::string> heard;
};

inline void registerUIParamTestTypes()
{
    registerViewTestTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"uiptest:handler", QEL_CREATOR(CHandlerProbe), qel::CObject::registerHandlers},
            {"uiptest:indexed", QEL_CREATOR(CIndexedProbe), qel::CView::registerHandlers},
            {"uiptest:event-log", QEL_CREATOR(CEventLog), CEventLog::registerHandlers},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(errorText(qel::CClassInfo::registerCreators(table)), "");
    });
}

// One extra declaration under "modMain": name, visual name and attributes.
struct ExtraParam {
    const char* name;
    const char* visual;
    AttrList attrs;
};

inline DefNode uiParam(const std::string& name, Attrs attrs = {})
{
    return DefNode::object("ui:ui-param", name, std::move(attrs));
}

class UIParamFixture : public ParamInterfaceFixture {
protected:
    void SetUp() override
    {
        startUIApplication();
        registerUIParamTestTypes();
        ParamInterfaceFixture::SetUp();
        // Definitions here may hold run-time templates: the real reader builds them.
        qel::CObjectTemplate::installBuilder();
        declareMore();
        std::vector<ExtraParam> params = extraParams();
        const std::vector<ExtraParam> more = moreParams();
        params.insert(params.end(), more.begin(), more.end());
        for (const ExtraParam& p : params) {
            AttrList attrs = p.attrs;
            attrs.push_back({"visual-name", p.visual});
            attrs.push_back({"is-storable", "true"});
            build<qel::CAudioParamDef>(modMainDef, "audio:param", p.name, attrs);
        }
        buildInstance({}, false);
        for (const ExtraParam& p : params) {
            auto* def = dynamic_cast<qel::CAudioParamDef*>(modMainDef->findChild(p.name));
            ASSERT_NE(def, nullptr) << p.name;
            param(p.name)->setInfo(&def->info(), nullptr, {nullptr, nullptr, true});
        }
        collector->bindParams();
        base->setDataProvider(&provider);
        editor = addEditor("ui", nullptr, false, "plugin.modMain.io-params.group-names");
        ui = editor.ui;
        client = editor.client;
        editor.poll();
    }

    // A fixture's own declarations beside the shared ones, and what they need declared first.
    virtual std::vector<ExtraParam> moreParams() const { return {}; }
    virtual void declareMore() {}

    static const std::vector<ExtraParam>& extraParams()
    {
        static const std::vector<ExtraParam> rows = {
            {"freq", "Frequency",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.freq"}, {"min-values", "20"},
              {"max-values", "20000"}, {"def-values", "1000"}}},
            {"bands", "Bands",
             {{"element-size", "2"}, {"converter", "shared::audio.paramcvt.freq"},
              {"converter2", "shared::audio.paramcvt.real"}, {"min-values", "20 -24"}, {"max-values", "20000 24"},
              {"def-values", "100 0,1000 0,10000 0"}}},
            {"single", "Single",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-100"},
              {"max-values", "100"}, {"def-values", "0"}, {"is-single-group", "true"}}},
            {"type", "Type",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
              {"max-values", "4"}, {"def-values", "0"}}},
            {"offline", "Offline",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum-enable"}, {"min-values", "0"},
              {"max-values", "1"}, {"def-values", "0"}}},
            {"secenable", "Second",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum-enable"}, {"min-values", "0"},
              {"max-values", "1"}, {"def-values", "0"}}},
            {"quality", "Quality",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-8"},
              {"max-values", "8"}, {"def-values", "0"}}},
            {"host-quality", "Host quality",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-8"},
              {"max-values", "8"}, {"def-values", "0"}}},
            {"groupsel", "Group",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
              {"max-values", "7"}, {"def-values", "0"}}},
            {"label", "Label",
             {{"element-size", "1"}, {"data-type", "string"}, {"converter", "shared::audio.paramcvt.text"},
              {"def-values", "Main"}}},
        };
        return rows;
    }

    // A bridge "<name>-bridge" under "ui" to "plugin.modMain.<name>", its description received.
    qel::CParamBridge* bridgeTo(const std::string& name)
    {
        const std::string bridgeName = name + "-bridge";
        const std::string path = "plugin.modMain." + name;
        auto* b = build<qel::CParamBridge>(ui, "ui:param-bridge", bridgeName.c_str(),
                                           {{"interface-client", "ui.interface-client"}, {"param", path.c_str()}});
        editor.poll();
        return b;
    }

    // Builds `def` under `owner` (default "ui") through the definition reader; the error's
    // first line, or "".
    std::string load(const DefNode& def, qel::CObject* owner = nullptr)
    {
        const std::vector<uint8_t> bytes = DefinitionWriter::compile(DefNode::object("", "", {}, {def}));
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        return errorText((owner ? owner : ui)->loadXMLDataStream(&reader, "uiparam.xml", false));
    }
    template <class T>
    T* at(const std::string& path)
    {
        return dynamic_cast<T*>(root->findObject(qel::CString(path.c_str())));
    }

    // A recording handler "ui.<name>" with UI parameter children built from definitions.
    CHandlerProbe* handler(const std::string& name, std::vector<DefNode> params)
    {
        EXPECT_EQ(load(DefNode::object("uiptest:handler", name, {}, std::move(params))), "");
        return at<CHandlerProbe>("ui." + name);
    }

    // The undo titles on the audio side after its first, "Undo history start", oldest first.
    std::vector<std::string> undoTitles()
    {
        std::vector<std::string> titles = history();
        if (!titles.empty()) titles.erase(titles.begin());
        return titles;
    }

    // Runs the audio side's queue and delivers what it sent back.
    void roundTrip() { editor.poll(); }

    Editor editor;
    qel::CObject* ui = nullptr;
    qel::CAudioInterfaceClient* client = nullptr;
};

}  // namespace qeltest
