#include "Platform/CX11ContentView.h"

#include <emmintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Other/CLinearBitmap.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11ErrorTrap.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace qel {

namespace {

// XEMBED protocol version 0, client mapped.
constexpr long kXEmbedMapped = 1;

// Bits and position of one channel in a pixel value.
struct CChannel {
    int shift = 0;
    int bits = 8;
    static CChannel of(unsigned long mask)
    {
        CChannel c;
        if (!mask) return c;
        c.shift = __builtin_ctzl(mask);
        c.bits = __builtin_popcountl(mask);
        return c;
    }
    uint32_t place(uint32_t value8) const
    {
        return bits >= 8 ? value8 << (shift + bits - 8) : (value8 >> (8 - bits)) << shift;
    }
};

}  // namespace

// The X side of a view: its window, the drawing context and the staging image the tiles are
// converted into before the server reads them.
struct CX11ContentView::CState : CX11EventTarget {
    CX11ContentView* view = nullptr;
    CX11Display* display = nullptr;
    Window window = 0;
    bool destroyed = false;
    GC gc = nullptr;

    // Staging image, as large as the view (grown when the view grows).
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    uint8_t* plainData = nullptr;
    bool shmPending = false;
    bool shmRefused = false;

    // Pixel layout of the image: fast cases, or channel by channel.
    int redShift = 16, greenShift = 8, blueShift = 0;
    bool byteLayout = false;
    uint32_t fill = 0;
    CChannel red, green, blue;

    // Exposed or requested area waiting for its "paint" (points).
    int32_t dirtyLeft = 0, dirtyTop = 0, dirtyRight = 0, dirtyBottom = 0;

    void addDirty(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        if (w <= 0 || h <= 0) return;
        if (dirtyRight <= dirtyLeft || dirtyBottom <= dirtyTop) {
            dirtyLeft = x;
            dirtyTop = y;
            dirtyRight = x + w;
            dirtyBottom = y + h;
        } else {
            if (x < dirtyLeft) dirtyLeft = x;
            if (y < dirtyTop) dirtyTop = y;
            if (x + w > dirtyRight) dirtyRight = x + w;
            if (y + h > dirtyBottom) dirtyBottom = y + h;
        }
        display->requestFinish(window);
    }

    void handleXEvent(XEvent& event) override
    {
        switch (event.type) {
        case Expose:
            addDirty(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window != window) break;
            destroyed = true;
            display->removeTarget(window);
            // The view may go with the event: nothing of it is touched after.
            if (view->m_needDestroyOwner && view->m_owner) {
                view->m_needDestroyOwner = false;
                view->runOwnerEvent("close-window", false, 0, 0, 0, 0);
            }
            break;
        default:
            break;
        }
    }

    void finishXEvents() override
    {
        if (dirtyRight <= dirtyLeft || dirtyBottom <= dirtyTop) return;
        const double x = dirtyLeft, y = dirtyTop, w = dirtyRight - dirtyLeft, h = dirtyBottom - dirtyTop;
        dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0;
        view->runOwnerEvent("paint", true, x, y, w, h);
    }

    void freeImage()
    {
        if (!image) return;
        Display* d = display->display();
        if (shmAttached) {
            XShmDetach(d, &shm);
            // The server must have let go of the segment before it is unmapped here.
            XSync(d, False);
            XDestroyImage(image);
            shmdt(shm.shmaddr);
            shmAttached = false;
        } else {
            image->data = nullptr;
            XDestroyImage(image);
            std::free(plainData);
            plainData = nullptr;
        }
        image = nullptr;
        shmPending = false;
    }

    bool attachShm(int32_t w, int32_t h)
    {
        Display* d = display->display();
        XImage* made = XShmCreateImage(d, display->visual(), unsigned(display->depth()), ZPixmap, nullptr, &shm,
                                       unsigned(w), unsigned(h));
        if (!made) return false;
        shm.shmid = shmget(IPC_PRIVATE, size_t(made->bytes_per_line) * size_t(made->height), IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            XDestroyImage(made);
            return false;
        }
        shm.shmaddr = made->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        bool attached = shm.shmaddr != reinterpret_cast<char*>(-1);
        if (attached) {
            // A server that cannot reach our memory (another host, another IPC namespace)
            // answers with an error: then plain image requests are used.
            CX11ErrorTrap trap(d);
            attached = XShmAttach(d, &shm) && trap.sync() == 0;
        }
        // Removed now, freed when both sides have let go.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
            made->data = nullptr;
            XDestroyImage(made);
            return false;
        }
        image = made;
        shmAttached = true;
        return true;
    }

    bool ensureImage(int32_t w, int32_t h)
    {
        if (image && image->width >= w && image->height >= h) return true;
        if (image) {
            if (image->width > w) w = image->width;
            if (image->height > h) h = image->height;
        }
        freeImage();
        if (w <= 0 || h <= 0) return false;
        if (display->hasShm() && !shmRefused) {
            if (attachShm(w, h)) return setLayout();
            shmRefused = true;
        }
        Display* d = display->display();
        image = XCreateImage(d, display->visual(), unsigned(display->depth()), ZPixmap, 0, nullptr, unsigned(w),
                             unsigned(h), 32, 0);
        if (!image) return false;
        plainData = static_cast<uint8_t*>(std::malloc(size_t(image->bytes_per_line) * size_t(h)));
        if (!plainData) {
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        image->data = reinterpret_cast<char*>(plainData);
        return setLayout();
    }

    bool setLayout()
    {
        int r = 0, g = 0, b = 0;
        byteLayout = image->bits_per_pixel == 32 && display->pixelShifts(&r, &g, &b);
        redShift = r;
        greenShift = g;
        blueShift = b;
        red = CChannel::of(image->red_mask ? image->red_mask : display->visual()->red_mask);
        green = CChannel::of(image->green_mask ? image->green_mask : display->visual()->green_mask);
        blue = CChannel::of(image->blue_mask ? image->blue_mask : display->visual()->blue_mask);
        const unsigned long rgb = display->visual()->red_mask | display->visual()->green_mask | display->visual()->blue_mask;
        // A visual with alpha bits shows the pixels opaque.
        fill = display->depth() == 32 ? uint32_t(~rgb) : 0u;
        return true;
    }

    uint32_t toPixel(uint32_t p) const
    {
        const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        if (byteLayout) return fill | (r << redShift) | (g << greenShift) | (b << blueShift);
        return red.place(r) | green.place(g) | blue.place(b);
    }

    // One row of `n` bitmap pixels (memory order red, green, blue, fourth byte) into the image.
    void convertRow(const uint32_t* src, int32_t n, int32_t x, int32_t y)
    {
        if (image->bits_per_pixel != 32) {
            for (int32_t i = 0; i < n; ++i) XPutPixel(image, x + i, y, toPixel(src[i]));
            return;
        }
        auto* dst = reinterpret_cast<uint32_t*>(image->data + int64_t(y) * image->bytes_per_line) + x;
        const bool swap = image->byte_order != LSBFirst;
        if (byteLayout && !swap && redShift == 16 && greenShift == 8 && blueShift == 0) {
            // The usual screen: red and blue change places, four pixels at a time.
            int32_t i = 0;
            const __m128i green = _mm_set1_epi32(0x0000FF00), low = _mm_set1_epi32(0xFF), high = _mm_set1_epi32(int(fill));
            for (; i + 4 <= n; i += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                const __m128i r = _mm_slli_epi32(_mm_and_si128(p, low), 16);
                const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 16), low);
                const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, green), high), _mm_or_si128(r, b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
            }
            for (; i < n; ++i) {
                const uint32_t p = src[i];
                dst[i] = fill | (p & 0x0000FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
            }
        } else if (byteLayout && !swap && redShift == 0 && greenShift == 8 && blueShift == 16) {
            for (int32_t i = 0; i < n; ++i) dst[i] = fill | (src[i] & 0x00FFFFFFu);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t v = toPixel(src[i]);
                dst[i] = swap ? __builtin_bswap32(v) : v;
            }
        }
    }
};

CError* CX11ContentView::create(CX11ContentView** out, unsigned long parent, int32_t width, int32_t height,
                                bool embedded)
{
    *out = nullptr;
    CX11Display* display = nullptr;
    if (CError* e = CX11Display::acquire(&display)) return QEL_PASS(e, CString::empty());
    auto* view = new CX11ContentView();
    auto* state = view ? new CState() : nullptr;
    if (!state) {
        delete view;
        display->release();
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CX11ContentView_create_NoMemory Out of memory.");
    }
    view->m_state = state;
    state->view = view;
    state->display = display;
    view->m_width = width < 1 ? 1 : width;
    view->m_height = height < 1 ? 1 : height;

    Display* d = display->display();
    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // no clearing to a colour before each paint
    attrs.border_pixel = 0;
    attrs.colormap = display->colormap();
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    int32_t errors = 0;
    {
        CX11ErrorTrap trap(d);
        state->window = XCreateWindow(d, Window(parent), 0, 0, unsigned(view->m_width), unsigned(view->m_height), 0,
                                      display->depth(), InputOutput, display->visual(),
                                      CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attrs);
        errors = trap.sync();
    }
    if (errors != 0 || !state->window) {
        // A host window that does not exist (or no longer does).
        state->destroyed = true;
        delete view;
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CX11ContentView_create_NoWindow Unable to create a window in X window 0x%1.",
                         CString::fromInt(int32_t(parent), 1, 16));
    }
    if (embedded) {
        const long info[2] = {0, kXEmbedMapped};
        XChangeProperty(d, state->window, display->atom(CX11Display::kXEmbedInfo),
                        display->atom(CX11Display::kXEmbedInfo), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    }
    state->gc = XCreateGC(d, state->window, 0, nullptr);
    display->addTarget(state->window, state);
    XMapWindow(d, state->window);
    display->flush();
    *out = view;
    return nullptr;
}

CX11ContentView::~CX11ContentView()
{
    CState* s = m_state;
    if (!s) return;
    CX11Display* display = s->display;
    Display* d = display->display();
    display->removeTarget(s->window);
    {
        // The host may have destroyed its window, and ours with it, before telling us.
        CX11ErrorTrap trap(d);
        s->freeImage();
        if (s->gc) XFreeGC(d, s->gc);
        if (!s->destroyed && s->window) XDestroyWindow(d, s->window);
    }
    display->flush();
    delete s;
    m_state = nullptr;
    display->release();
}

void CX11ContentView::bind(CObject* owner)
{
    m_owner = owner;
    m_needDestroyOwner = owner != nullptr;
}

void CX11ContentView::setDontNeedDestroyOwner() { m_needDestroyOwner = false; }

unsigned long CX11ContentView::xid() const { return m_state ? m_state->window : 0; }

bool CX11ContentView::isDestroyed() const { return !m_state || m_state->destroyed; }

bool CX11ContentView::usesSharedMemory() const { return m_state && m_state->shmAttached; }

void CX11ContentView::runOwnerEvent(const char* name, bool withParams, double x, double y, double w, double h)
{
    CObject* owner = m_owner;
    if (!owner) return;
    CError* e = nullptr;
    if (withParams) {
        CAttrMap params;
        params.setDouble("x", x);
        params.setDouble("y", y);
        params.setDouble("width", w);
        params.setDouble("height", h);
        e = owner->runEvent(CString(name), params);
    } else {
        e = owner->runEvent(CString(name));
    }
    // Nothing goes back to the X server: the failure is the log's.
    if (e) {
        CError::print(e);
        CError::release(e);
    }
}

void CX11ContentView::setFrameSize(int32_t width, int32_t height)
{
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    if (!m_state || m_state->destroyed) return;
    XResizeWindow(m_state->display->display(), m_state->window, unsigned(width), unsigned(height));
    m_state->display->flush();
}

void CX11ContentView::setNeedsDisplay() { setNeedsDisplayInRect(0, 0, m_width, m_height); }

void CX11ContentView::setNeedsDisplayInRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!m_state || m_state->destroyed) return;
    m_state->addDirty(x, y, width, height);
}

bool CX11ContentView::getScreenOrigin(double* x, double* y)
{
    if (!m_state || m_state->destroyed) return false;
    CX11Display* display = m_state->display;
    int rx = 0, ry = 0;
    Window child = 0;
    bool ok;
    {
        CX11ErrorTrap trap(display->display());
        ok = XTranslateCoordinates(display->display(), m_state->window, display->root(), 0, 0, &rx, &ry, &child) &&
             trap.sync() == 0;
    }
    display->flush();
    if (!ok) return false;
    int32_t ox = 0, oy = 0;
    display->screenOrigin(&ox, &oy);
    *x = double(rx - ox);
    *y = double(ry - oy);
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------------------

uint8_t* CX11ContentView::createPixels(int32_t, int32_t, void** handle)
{
    *handle = nullptr;
    return nullptr;
}

void CX11ContentView::destroyPixels(void*, uint8_t*) {}

void CX11ContentView::drawPixels(void*, const CLinearBitmap& bitmap, const CPixelRect& source, const CPixelRect& dest)
{
    CState* s = m_state;
    if (!s || s->destroyed || source.isEmpty() || dest.isEmpty() || !bitmap.pixels()) return;
    // The part of the destination inside the view.
    const int32_t left = dest.x < 0 ? 0 : dest.x, top = dest.y < 0 ? 0 : dest.y;
    const int32_t right = dest.x + dest.width > m_width ? m_width : dest.x + dest.width;
    const int32_t bottom = dest.y + dest.height > m_height ? m_height : dest.y + dest.height;
    if (right <= left || bottom <= top) return;
    if (!s->ensureImage(m_width, m_height)) return;
    const CPixelRect src = CPixelRect::clipTo(source, bitmap.width(), bitmap.height());
    if (src.isEmpty()) return;

    if (dest.width == source.width && dest.height == source.height) {
        // Source and destination move together; both stay inside the bitmap's clipped part.
        const int32_t sx = source.x + (left - dest.x);
        int32_t n = right - left;
        if (sx + n > src.x + src.width) n = src.x + src.width - sx;
        for (int32_t y = top; y < bottom; ++y) {
            const int32_t sy = source.y + (y - dest.y);
            if (sy < src.y || sy >= src.y + src.height || sx < src.x || n <= 0) continue;
            s->convertRow(bitmap.row(sy) + sx, n, left, y);
        }
    } else {
        // A window drawn at another scale than its points (retina mode on a screen of one
        // pixel per point): whole blocks are averaged, other ratios take the nearest pixel.
        const int32_t kx = source.width / dest.width, ky = source.height / dest.height;
        const bool box = kx >= 1 && ky >= 1 && kx * dest.width == source.width && ky * dest.height == source.height;
        uint32_t row[1024];
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x0 = left; x0 < right; x0 += 1024) {
                const int32_t n = right - x0 < 1024 ? right - x0 : 1024;
                for (int32_t i = 0; i < n; ++i) {
                    const int64_t x = x0 + i - dest.x, yy = y - dest.y;
                    if (box) {
                        uint32_t sum[4] = {0, 0, 0, 0};
                        for (int32_t v = 0; v < ky; ++v) {
                            const int32_t sy = int32_t(source.y + yy * ky + v);
                            for (int32_t u = 0; u < kx; ++u) {
                                const int32_t sx = int32_t(source.x + x * kx + u);
                                const uint32_t p = sx < bitmap.width() && sy < bitmap.height() ? bitmap.pixel(sx, sy) : 0;
                                for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                            }
                        }
                        const uint32_t k = uint32_t(kx * ky);
                        row[i] = ((sum[0] + k / 2) / k) | ((sum[1] + k / 2) / k) << 8 | ((sum[2] + k / 2) / k) << 16 |
                                 ((sum[3] + k / 2) / k) << 24;
                    } else {
                        int32_t sx = int32_t(source.x + x * source.width / dest.width);
                        int32_t sy = int32_t(source.y + yy * source.height / dest.height);
                        if (sx >= bitmap.width()) sx = bitmap.width() - 1;
                        if (sy >= bitmap.height()) sy = bitmap.height() - 1;
                        row[i] = bitmap.pixel(sx, sy);
                    }
                }
                s->convertRow(row, n, x0, y);
            }
        }
    }
    Display* d = s->display->display();
    if (s->shmAttached) {
        XShmPutImage(d, s->window, s->gc, s->image, left, top, left, top, unsigned(right - left), unsigned(bottom - top),
                     False);
        s->shmPending = true;
    } else {
        XPutImage(d, s->window, s->gc, s->image, left, top, left, top, unsigned(right - left), unsigned(bottom - top));
    }
}

void CX11ContentView::finishDraw()
{
    CState* s = m_state;
    if (!s) return;
    if (s->shmPending) {
        // The next paint writes the same memory: the server must have read it by then.
        XSync(s->display->display(), False);
        s->shmPending = false;
    }
    s->display->flush();
}

}  // namespace qel
