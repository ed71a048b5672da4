// The preset manager window against a real instance, with its lists and button row as the
// definitions make them and a settings tree of its own: banks added and deleted reach a
// second window through the store, a preset added takes the current state under the
// registry's id, presets go to files and come back, foreign or damaged files change nothing
// and run the window's error command, the buttons follow the selection, presets are renamed,
// replaced, sorted and made the default, and a bank file goes out and comes back.
#include <gtest/gtest.h>

#include <fstream>

#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "PresetTestSupport.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

using namespace qel;
using namespace qeltest;

namespace {

class PresetManager : public PresetStoreFixture {
protected:
    void SetUp() override
    {
        PresetStoreFixture::SetUp();
        char tmpl[] = "/tmp/qel-presetfiles-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        files = std::string(tmpl) + "/";
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + files + "'").c_str());
        PresetStoreFixture::TearDown();
    }
    static DefNode errorCommand(const char* event)
    {
        return DefNode::object("ui:view-command", std::string("on-") + event,
                               {{"on-event", event}, {"set-attr", "last-error"}, {"set-attr-value", event}});
    }
    CPresetManager* manager(const char* name, Attrs extra = {})
    {
        Attrs attrs = {{"is-root-view", "true"},
                       {"window", "ui.win"},
                       {"interface-client", "ui.interface-client"},
                       {"param-registry", "plugin.param-registry"},
                       {"store-name", "shared-banks"},
                       {"defbankname", "Bank"},
                       {"defpresetname", "Preset"},
                       {"bank-list-path", "banks"},
                       {"preset-list-path", "presets"},
                       {"bank-buttons-path", "bank-buttons"},
                       {"preset-buttons-path", "preset-buttons"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto list = [](const char* n, const char* values, const char* renameEvent) {
            return DefNode::object("ui:textview", n,
                                   {{"text-source", values},
                                    {"text-source-single-value", "-1"},
                                    {"is-paragraph-selectable", "true"},
                                    {"editbox-can-rename-event", renameEvent},
                                    {"editbox-can-rename-target", "^"}});
        };
        std::vector<DefNode> presetButtons;
        for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
            presetButtons.push_back(DefNode::object("ui:view", b, {}));
        EXPECT_EQ(load(DefNode::object(
                      "ui:preset-manager", name, attrs,
                      {DefNode::object("ui:value-list-manual", "bank-values"),
                       DefNode::object("ui:value-list-manual", "preset-values"), list("banks", "^bank-values", "bank-can-rename"),
                       list("presets", "^preset-values", "preset-can-rename"),
                       DefNode::object("ui:view", "bank-buttons", {},
                                       {DefNode::object("ui:view", "add", {}), DefNode::object("ui:view", "delete", {})}),
                       DefNode::object("ui:view", "preset-buttons", {}, presetButtons), errorCommand("error-preset-load"),
                       errorCommand("error-bank-load"), errorCommand("error-preset-save")})),
                  "");
        editor.poll();
        return at<CPresetManager>(std::string("ui.") + name);
    }
    static std::vector<std::string> paragraphs(CTextView* list)
    {
        std::vector<std::string> out;
        CTextWrapper* w = list->getWrapper();
        w->updateLayout();
        for (int i = 0; i < w->paragraphCount(); ++i) out.push_back(str(w->paragraph(i).text));
        return out;
    }
    std::string run(CPresetManager* m, const char* event, Attrs params = {})
    {
        CAttrMap map;
        for (auto& [k, v] : params) map.setText(k.c_str(), CString(v.c_str()));
        std::string e = errorText(m->runEvent(CString(event), map));
        editor.poll();
        drainPosts();
        return e;
    }
    static void selectBank(CPresetManager* m, int32_t p)
    {
        m->bankList()->selectParagraph(p);
        EXPECT_EQ(errorText(m->rebuildLists()), "");
    }
    // A value's bytes, for comparing presets' values.
    static std::string bytes(const CByteBuffer* b)
    {
        return b ? std::string(reinterpret_cast<const char*>(b->data()), size_t(b->length())) : std::string("<none>");
    }
    std::string fileRun(CPresetManager* m, const char* event, const std::string& name)
    {
        return run(m, event, {{"path", files}, {"filename", name}});
    }

    std::string files;
};

}  // namespace

TEST_F(PresetManager, BanksAddedAndDeletedReachASecondWindowThroughTheStore)
{
    CPresetManager* a = manager("pm-a");
    CPresetManager* b = manager("pm-b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(paragraphs(a->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(a->registryId(), "Kvrn") << "the registry's update arrived";

    ASSERT_EQ(run(a, "bank-add"), "");
    EXPECT_EQ(paragraphs(a->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
    EXPECT_EQ(a->bankList()->getWrapper()->selectedParagraph(), 2);
    EXPECT_TRUE(a->bankList()->isEditBoxPending()) << "the new bank's rename box opens";
    EXPECT_EQ(paragraphs(b->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
    EXPECT_FALSE(b->bankList()->isEditBoxPending());

    // Inserted before the selected user bank; "Factory ROM" selected inserts first.
    selectBank(a, 1);
    ASSERT_EQ(run(a, "bank-add", {{"is-insert", "true"}}), "");
    EXPECT_EQ(a->userBanks().count(), 2);
    EXPECT_EQ(a->bankList()->getWrapper()->selectedParagraph(), 2);

    // The fixed entries keep their names: no rename box for them.
    selectBank(b, 0);
    b->bankList()->closeEditBox();
    ASSERT_EQ(run(b, "bank-can-rename"), "");
    EXPECT_FALSE(b->bankList()->isEditBoxPending());

    selectBank(a, 2);
    ASSERT_EQ(run(a, "bank-delete"), "");
    ASSERT_EQ(run(a, "bank-delete"), "");
    EXPECT_EQ(paragraphs(b->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(b->userBanks().count(), 0);
}

TEST_F(PresetManager, AnAddedPresetTakesTheCurrentStateAndGoesToAFileAndBack)
{
    CPresetManager* m = manager("pm");
    ASSERT_EQ(run(m, "bank-add"), "");
    m->bankList()->closeEditBox();
    setNum("gain", 4);
    ASSERT_EQ(run(m, "preset-add"), "");
    editor.poll();
    drainPosts();
    ASSERT_EQ(m->userBanks().bank(0)->count(), 1);
    const CAudioPreset* added = m->userBanks().bank(0)->preset(0);
    EXPECT_EQ(str(added->name).rfind("Kvrn:", 0), 0u) << str(added->name);
    EXPECT_EQ(m->presetList()->getWrapper()->selectedParagraph(), 0);
    EXPECT_TRUE(m->presetList()->isEditBoxPending()) << "the new preset's rename box opens";
    EXPECT_EQ(m->pendingRequestCount(), 0);

    // Saved to a file with the preset tag, read back by the preset reader.
    ASSERT_EQ(fileRun(m, "perform-preset-save", "mine.cpf"), "");
    CAudioPreset read;
    ASSERT_EQ(errorText(read.loadFile(CString((files + "mine.cpf").c_str()))), "");
    EXPECT_EQ(str(read.name), str(added->name));
    ASSERT_NE(read.findValue("gain"), nullptr);
    const CByteBuffer* a = read.findValue("gain");
    const CByteBuffer* b = added->findValue("gain");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->data()), size_t(a->length())),
              std::string(reinterpret_cast<const char*>(b->data()), size_t(b->length())));

    // Loaded again below the selection.
    ASSERT_EQ(fileRun(m, "perform-preset-load", "mine.cpf"), "");
    ASSERT_EQ(m->userBanks().bank(0)->count(), 2);
    EXPECT_EQ(m->presetList()->getWrapper()->selectedParagraph(), 1);
    EXPECT_EQ(m->getAttrString("last-error"), "");

    // Activating it puts its values back.
    setNum("gain", 9);
    ASSERT_EQ(run(m, "preset-activate"), "");
    EXPECT_EQ(num("gain"), 4.0);

    // Sorting and deleting work on the user bank and store it.
    ASSERT_EQ(run(m, "preset-delete"), "");
    EXPECT_EQ(m->userBanks().bank(0)->count(), 1);
    EXPECT_EQ(m->bankList()->getWrapper()->selectedParagraph(), 2) << "the bank stays selected";
}

TEST_F(PresetManager, ForeignOrDamagedFilesChangeNothingAndRunTheErrorCommand)
{
    CPresetManager* m = manager("pm", {{"preset-id-compat", "Old"}});
    ASSERT_EQ(run(m, "bank-add"), "");
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    CAudioPreset foreign;
    foreign.name = CString("Kvio:Routing");
    ASSERT_EQ(errorText(foreign.saveFile(CString((files + "foreign.cpf").c_str()))), "");
    std::ofstream(files + "damaged.cpf") << "aprs but nothing a preset reader takes";
    for (const char* file : {"damaged.cpf", "foreign.cpf", "missing.cpf"}) {
        ASSERT_EQ(errorText(m->setAttr("last-error", "", true)), "");
        ASSERT_EQ(fileRun(m, "perform-preset-load", file), "") << file;
        EXPECT_EQ(m->getAttrString("last-error"), "error-preset-load") << file;
        EXPECT_EQ(m->userBanks().bank(0)->count(), 0) << file;
    }

    // A preset of the compatible id is taken and given this registry's id.
    CAudioPreset older;
    older.name = CString("Old:Kept name");
    ASSERT_EQ(errorText(older.saveFile(CString((files + "older.cpf").c_str()))), "");
    ASSERT_EQ(errorText(m->setAttr("last-error", "", true)), "");
    ASSERT_EQ(fileRun(m, "perform-preset-load", "older.cpf"), "");
    EXPECT_EQ(m->getAttrString("last-error"), "");
    ASSERT_EQ(m->userBanks().bank(0)->count(), 1);
    EXPECT_EQ(str(m->userBanks().bank(0)->preset(0)->name), "Kvrn:Kept name");

    // A bank with one foreign preset adds nothing.
    CAudioPresetBank bank;
    bank.name = CString("Mixed");
    bank.addPreset()->name = CString("Kvrn:A");
    bank.addPreset()->name = CString("Kvio:B");
    ASSERT_EQ(errorText(bank.saveFile(CString((files + "mixed.cbf").c_str()))), "");
    ASSERT_EQ(fileRun(m, "perform-bank-load", "mixed.cbf"), "");
    EXPECT_EQ(m->getAttrString("last-error"), "error-bank-load");
    EXPECT_EQ(m->userBanks().count(), 1);

    // A file that cannot be written says so.
    ASSERT_EQ(errorText(m->setAttr("last-error", "", true)), "");
    m->presetList()->selectParagraph(0);
    ASSERT_EQ(run(m, "perform-preset-save", {{"path", files + "no/such/folder/"}, {"filename", "x.cpf"}}), "");
    EXPECT_EQ(m->getAttrString("last-error"), "error-preset-save");
}

TEST_F(PresetManager, ButtonsFollowTheSelection)
{
    CPresetManager* m = manager("pm");
    ASSERT_EQ(run(m, "bank-add"), "");
    selectBank(m, 1);
    EXPECT_TRUE(m->button(CPresetManager::kPresetAdd)->isDisabled()) << "nothing is added to the Factory ROM";
    EXPECT_TRUE(m->button(CPresetManager::kBankDelete)->isDisabled());
    EXPECT_EQ(m->getAttrInt("is-sort-button-hidden"), 1);
    selectBank(m, 2);
    EXPECT_FALSE(m->button(CPresetManager::kPresetAdd)->isDisabled());
    EXPECT_FALSE(m->button(CPresetManager::kBankDelete)->isDisabled());
    EXPECT_TRUE(m->button(CPresetManager::kPresetDelete)->isDisabled()) << "no preset selected";
    EXPECT_EQ(m->button(CPresetManager::kBankLoad), nullptr) << "a missing button is skipped";
}

// Presets of a user bank renamed, replaced by the current state under their own name, sorted by
// name and made the default; the bank written to a file comes back as a new bank with the same
// presets and values.
TEST_F(PresetManager, RenameReplaceSortDefaultAndABankFileRoundTrip)
{
    CPresetManager* m = manager("pm");
    ASSERT_EQ(run(m, "bank-add"), "");
    m->bankList()->closeEditBox();
    auto addNamed = [&](double gain, const char* name) {
        setNum("gain", gain);
        ASSERT_EQ(run(m, "preset-add"), "");
        m->presetList()->closeEditBox();
        const int32_t k = m->presetList()->getWrapper()->selectedParagraph();
        ASSERT_TRUE(m->presetList()->getWrapper()->setParagraphText(k, CString(name)));
        ASSERT_EQ(run(m, "preset-rename", {{"paragraph-index", std::to_string(k)}}), "");
    };
    addNamed(4, "Zeta");
    addNamed(2, "Alpha");
    // The window reads its banks again from the store after each change: asked for anew each time.
    auto bank = [&] { return m->userBanks().bank(0); };
    ASSERT_EQ(bank()->count(), 2);
    EXPECT_EQ(str(bank()->preset(0)->name), "Kvrn:Zeta");
    EXPECT_EQ(str(bank()->preset(1)->name), "Kvrn:Alpha");
    const std::string alphaGain = bytes(bank()->preset(1)->findValue("gain"));

    // Replace: "Zeta" takes the present state and keeps its name and place.
    m->presetList()->selectParagraph(0);
    setNum("gain", 7);
    const std::string zetaBefore = bytes(bank()->preset(0)->findValue("gain"));
    ASSERT_EQ(run(m, "preset-replace"), "");
    editor.poll();
    drainPosts();
    ASSERT_EQ(bank()->count(), 2);
    EXPECT_EQ(str(bank()->preset(0)->name), "Kvrn:Zeta");
    EXPECT_NE(bytes(bank()->preset(0)->findValue("gain")), zetaBefore) << "the new values";
    EXPECT_EQ(bytes(bank()->preset(1)->findValue("gain")), alphaGain) << "the other preset keeps its own";
    const std::string zetaGain = bytes(bank()->preset(0)->findValue("gain"));

    // Sort: by name, the values going with their presets; kept in the store.
    ASSERT_EQ(run(m, "bank-sort"), "");
    EXPECT_EQ(paragraphs(m->presetList()), (std::vector<std::string>{"Alpha", "Zeta"}));
    EXPECT_EQ(bytes(bank()->preset(0)->findValue("gain")), alphaGain);
    EXPECT_EQ(bytes(bank()->preset(1)->findValue("gain")), zetaGain);
    CPresetManager* other = manager("pm-other");
    ASSERT_EQ(other->userBanks().count(), 1);
    EXPECT_EQ(str(other->userBanks().bank(0)->preset(0)->name), "Kvrn:Alpha") << "the sorted bank was stored";

    // Set Default: the selected preset is the stored default preset.
    m->presetList()->selectParagraph(1);
    ASSERT_EQ(run(m, "preset-set-default"), "");
    CByteBuffer stored;
    CAppData::global()->load(CString(CPresetManager::kDefaultPresetItem), stored, CAudioPreset::kBlockId, true);
    if (stored.isEmpty())
        CAppData::local()->load(CString(CPresetManager::kDefaultPresetItem), stored, CAudioPreset::kBlockId, true);
    ASSERT_FALSE(stored.isEmpty()) << "a default preset is stored";
    CMemoryReader reader(stored.data(), stored.length());
    CAudioPreset defaultPreset;
    ASSERT_EQ(errorText(defaultPreset.load(reader)), "");
    EXPECT_EQ(str(defaultPreset.name), "Kvrn:Zeta");
    EXPECT_EQ(bytes(defaultPreset.findValue("gain")), zetaGain);

    // A bank file: written, then read back as a bank of its own after the selected one.
    ASSERT_EQ(fileRun(m, "perform-bank-save", "mine.cbf"), "");
    EXPECT_EQ(m->getAttrString("last-error"), "");
    ASSERT_EQ(fileRun(m, "perform-bank-load", "mine.cbf"), "");
    EXPECT_EQ(m->getAttrString("last-error"), "") << "a file of this registry's presets is accepted";
    ASSERT_EQ(m->userBanks().count(), 2);
    const CAudioPresetBank* loaded = m->userBanks().bank(1);
    ASSERT_EQ(loaded->count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(str(loaded->preset(i)->name), str(bank()->preset(i)->name));
        EXPECT_EQ(bytes(loaded->preset(i)->findValue("gain")), bytes(bank()->preset(i)->findValue("gain")));
    }
    EXPECT_EQ(m->bankList()->getWrapper()->selectedParagraph(), 3) << "the loaded bank is selected";
}

// A bank file loaded again refreshes the bank it made, in its place, as long as the user has left
// that bank as it came; a bank the user changed since stays, and the file comes in beside it. A
// file holding a Session Bank is listed by the file's name.
TEST_F(PresetManager, ABankFileLoadedAgainRefreshesTheBankItMadeUnlessTheUserChangedIt)
{
    CPresetManager* m = manager("pm");
    auto writeBank = [&](const char* file, const char* name, std::vector<const char*> presets) {
        CAudioPresetBank bank;
        bank.name = CString(name);
        for (const char* p : presets) bank.addPreset()->name = CString(p);
        ASSERT_EQ(errorText(bank.saveFile(CString((files + file).c_str()))), "");
    };
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < m->userBanks().count(); ++i)
            out.push_back(str(m->userBanks().bank(i)->name) + "/" + std::to_string(m->userBanks().bank(i)->count()));
        return out;
    };
    writeBank("two.cbf", "Two", {"Kvrn:A", "Kvrn:B"});
    writeBank("other.cbf", "Other", {"Kvrn:X"});
    ASSERT_EQ(fileRun(m, "perform-bank-load", "two.cbf"), "");
    ASSERT_EQ(fileRun(m, "perform-bank-load", "other.cbf"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Two/2", "Other/1"})) << "each file below the selected bank";
    ASSERT_EQ(fileRun(m, "perform-bank-load", "two.cbf"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Two/2", "Other/1"})) << "loaded again: no second bank";
    EXPECT_EQ(m->bankList()->getWrapper()->selectedParagraph(), 2) << "the file's bank is selected";

    // The file changed since: its bank takes the new presets in its place.
    writeBank("two.cbf", "Two", {"Kvrn:A", "Kvrn:B", "Kvrn:C"});
    ASSERT_EQ(fileRun(m, "perform-bank-load", "two.cbf"), "");
    ASSERT_EQ(names(), (std::vector<std::string>{"Two/3", "Other/1"}));
    EXPECT_EQ(str(m->userBanks().bank(0)->preset(2)->name), "Kvrn:C");

    // The user renamed the bank: it is theirs now, and the file comes in as a bank of its own.
    selectBank(m, 2);
    ASSERT_TRUE(m->bankList()->getWrapper()->setParagraphText(2, CString("Mine")));
    ASSERT_EQ(run(m, "bank-rename"), "");
    ASSERT_EQ(fileRun(m, "perform-bank-load", "two.cbf"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Mine/3", "Two/3", "Other/1"}));

    // A window opened later (another instance) knows the files too.
    CPresetManager* later = manager("pm-later");
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(fileRun(later, "perform-bank-load", "other.cbf"), "");
    EXPECT_EQ(later->userBanks().count(), 3);

    // A Session Bank written to a file, or a bank without a name, is listed by the file's name.
    writeBank("VIRN_Session Bank.cbf", "Session Bank", {"Kvrn:P1"});
    writeBank("Unnamed.CBF", "", {"Kvrn:P2"});
    ASSERT_EQ(fileRun(m, "perform-bank-load", "VIRN_Session Bank.cbf"), "");
    ASSERT_EQ(fileRun(m, "perform-bank-load", "Unnamed.CBF"), "");
    const std::vector<std::string> listed = paragraphs(m->bankList());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), std::string("Session Bank")), 1) << "only the list's own";
    EXPECT_EQ(std::count(listed.begin(), listed.end(), std::string("VIRN_Session Bank")), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), std::string("Unnamed")), 1);
}

// A preset of the Session Bank whose file waits for the registry's reply when the window goes
// is written all the same: the reply is taken as the window closes.
TEST_F(PresetManager, APresetFileWaitingForTheRegistryIsWrittenWhenTheWindowGoes)
{
    CPresetManager* m = manager("pm");
    selectBank(m, 0);
    m->presetList()->selectParagraph(0);
    CAttrMap params;
    params.setText("path", CString(files.c_str()));
    params.setText("filename", CString("session.cpf"));
    ASSERT_EQ(errorText(m->runEvent(CString("perform-preset-save"), params)), "");
    EXPECT_EQ(m->pendingRequestCount(), 1) << "the file waits for the registry's reply";
    m->release();
    CAudioPreset written;
    EXPECT_EQ(errorText(written.loadFile(CString((files + "session.cpf").c_str()))), "");
    EXPECT_EQ(str(written.name).rfind("Kvrn:", 0), 0u) << str(written.name);
}
