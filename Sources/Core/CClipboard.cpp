/*
 * Routes clipboard text between CString and the installed implementation, and turns raw flavour
 * bytes into a CString. The implementation pointer is held in an atomic but not owned, so it must
 * be removed with install(nullptr) before the object is destroyed. Writing converts to UTF-8 first
 * and touches the clipboard only when that has succeeded.
 */
#include "Core/CClipboard.h"

#include <cstring>

#include "Core/CError.h"

namespace qel {

constinit std::atomic<CClipboard*> CClipboard::s_installed{nullptr};

void CClipboard::install(CClipboard* clipboard) { s_installed.store(clipboard, std::memory_order_release); }

CClipboard* CClipboard::installed() { return s_installed.load(std::memory_order_acquire); }

void CClipboard::getClipboardText(CString& target)
{
    target.clear();
    if (CClipboard* c = installed()) c->readText(target);
}

void CClipboard::setClipboardText(const CString& text)
{
    CClipboard* c = installed();
    if (!c) return;
    CByteBuffer utf8;
    // Out of memory the clipboard keeps what it had rather than part of the text.
    if (!text.toUTF8(utf8)) {
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CClipboard_setClipboardText_NoMemory Out of memory for the text to copy: the "
                                 "clipboard was left as it was."));
        return;
    }
    // toUTF8 ends the bytes with a terminator, which writeText must not receive.
    if (utf8.length() > 0) utf8.resize(utf8.length() - 1);  // without the terminator
    c->writeText(utf8);
}

bool CClipboard::decodeFlavour(int32_t flavour, const uint8_t* data, int32_t count, CString& target)
{
    target.clear();
    if (count < 0 || (count > 0 && !data)) return false;
    switch (flavour) {
        case kUTF16: {
            // Integer division drops an odd last byte: 5 bytes give 2 units.
            int32_t units = count / 2;
            bool swap = false;
            auto unitAt = [&](int32_t k) -> uint32_t {
                uint16_t u;
                // memcpy because data need not be aligned for 16-bit reads.
                std::memcpy(&u, data + 2 * k, 2);
                return swap ? uint32_t(uint16_t((u >> 8) | (u << 8))) : u;
            };
            int32_t k = 0;
            if (units > 0 && (unitAt(0) == 0xFEFF || unitAt(0) == 0xFFFE)) {
                // swap is still false while this is evaluated, so the mark is compared as it was
                // read. Reading 0xFFFE means the bytes are in the opposite order, and later units
                // are swapped.
                swap = unitAt(0) == 0xFFFE;
                k = 1;
            }
            for (; k < units; ++k) {
                uint32_t c = unitAt(k);
                if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
                    const uint32_t low = unitAt(k + 1);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
                        // surrogate without its partner skips this step and is appended as it is.
                        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                        ++k;
                    }
                }
                if (!target.appendCodePoint(c)) {
                    target.clear();
                    return false;
                }
            }
            return true;
        }
        // (Out of memory both leave the text empty.)
        case kUTF8:
            // Empty input counts as success whatever the setter returns, so false is left for text
            // that could not be stored.
            return target.setUTF8(data, count) || count == 0;
        case kPlain:
            return target.assignChars(reinterpret_cast<const char*>(data), count) || count == 0;
        default:
            return false;
    }
}

}  // namespace qel
