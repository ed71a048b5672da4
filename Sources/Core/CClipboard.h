// Clipboard text. Core decodes the text flavours a system clipboard offers and keeps the
// installed implementation; the platform layer supplies that implementation (Core has no
// window-system code). The clipboard functions belong to the user-interface thread.
#pragma once

#include <atomic>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qel {

class CClipboard : public CCheckedObject {
public:
    // Text flavours, in the order of preference for one offered flavour.
    enum Flavour : int32_t { kNotText = 0, kUTF16 = 1, kUTF8 = 2, kPlain = 3 };

    ~CClipboard() override = default;

    // Implementation side. readText leaves target empty when there is no text.
    virtual void readText(CString& target) = 0;
    // The UTF-8 bytes without a terminator; an empty buffer still puts an empty text.
    virtual void writeText(const CByteBuffer& utf8) = 0;

    // The implementation the clipboard functions use (not owned); null: none, and the
    // functions do nothing. Installed and removed by the platform layer's start-up and
    // clean-up; the pointer is constant-initialised.
    static void install(CClipboard* clipboard);
    static CClipboard* installed();

    // Empties target, then fills it with the clipboard's text when there is some.
    static void getClipboardText(CString& target);
    // Puts the string's UTF-8 form as the clipboard's text.
    static void setClipboardText(const CString& text);

    // Decodes one flavour's bytes: UTF-16 units in the machine's order (a leading byte-order
    // mark is honoured and dropped; surrogate pairs become one character; an odd last byte is
    // ignored), UTF-8 (lenient), or 8-bit characters one to one. False for kNotText, and when
    // the text found no memory (the target is then empty, never part of the text).
    static bool decodeFlavour(int32_t flavour, const uint8_t* data, int32_t count, CString& target);

private:
    static std::atomic<CClipboard*> s_installed;
};

inline void getClipboardText(CString& target) { CClipboard::getClipboardText(target); }
inline void setClipboardText(const CString& text) { CClipboard::setClipboardText(text); }

}  // namespace qel
